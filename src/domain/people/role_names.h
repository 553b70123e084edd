#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace tarvio {

class Documents;

// The names of role documents, read once per role id and kept as long as this object lives. A
// role that cannot be read, or whose name is no text, is named by its id.
class RoleNames : public QObject {
    Q_OBJECT
public:
    explicit RoleNames(Documents &documents, QObject *parent = nullptr);

    // None while the name is being read; the first call for an id starts the read.
    std::optional<QString> name(const QString &roleId);

Q_SIGNALS:
    void resolved(const QString &roleId);

private:
    QCoro::Task<void> read(QString roleId);

    QPointer<Documents> m_documents;
    QHash<QString, std::optional<QString>> m_names;
};

} // namespace tarvio
