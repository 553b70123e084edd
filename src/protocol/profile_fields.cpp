#include "protocol/profile_fields.h"

using namespace Qt::StringLiterals;

namespace tarvio::profile_fields {

const QList<TextField> &textFields()
{
    static const QList<TextField> fields{
        {u"name"_s, u"Nome"_s, 100},
        {u"surname"_s, u"Cognome"_s, 100},
        {u"email"_s, u"Email"_s, 320},
        {u"phone"_s, u"Telefono"_s, 40},
        {u"street"_s, u"Via"_s, 200},
        {u"streetNumber"_s, u"Numero civico"_s, 20},
        {u"zipCode"_s, u"CAP"_s, 20},
        {u"city"_s, u"Città"_s, 100},
        {u"province"_s, u"Provincia"_s, 100},
        {u"birthDate"_s, u"Data di nascita"_s, 40},
    };
    return fields;
}

std::optional<TextField> textField(const QString &key)
{
    for (const TextField &field : textFields())
        if (field.key == key)
            return field;
    return std::nullopt;
}

QString tooLongMessage(const TextField &field)
{
    return u"Il campo "_s + field.label + u" è troppo lungo (al massimo "_s + QString::number(field.maxLength)
        + u" caratteri)."_s;
}

QString firstTooLong(const QList<std::pair<QString, QString>> &values)
{
    for (const auto &[key, text] : values) {
        const std::optional<TextField> field = textField(key);
        if (field && text.trimmed().size() > field->maxLength)
            return tooLongMessage(*field);
    }
    return {};
}

} // namespace tarvio::profile_fields
