#pragma once

#include <QStringList>
#include <QVariantMap>

#include <initializer_list>
#include <utility>

// Short forms for the document data that tests write and expect.
namespace tarvio::test {

inline QVariantMap doc(std::initializer_list<std::pair<QString, QVariant>> fields)
{
    QVariantMap data;
    for (const auto &[key, value] : fields)
        data.insert(key, value);
    return data;
}

inline QVariantList list(const QStringList &items)
{
    QVariantList values;
    for (const QString &item : items)
        values.append(item);
    return values;
}

} // namespace tarvio::test
