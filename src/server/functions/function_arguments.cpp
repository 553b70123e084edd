/*
 * Reads arguments out of a request map and refuses bad ones by throwing. requiredArgument builds
 * on optionalArgument, and that on boundedText, so a wrong type or length is reported before a
 * missing value.
 */
#include "server/functions/function_arguments.h"

#include "protocol/value.h"

using namespace Qt::StringLiterals;

namespace tarvio::arguments {

void refuse(ErrorCode code, const QString &message)
{
    throw BackendError(code, message);
}

bool isText(const QVariant &value)
{
    return valueKind(value) == ValueKind::String;
}

bool isNull(const QVariant &value)
{
    return !value.isValid() || valueKind(value) == ValueKind::Null;
}

QString boundedText(const QVariant &value, const QString &key, qsizetype maxLength)
{
    if (!isText(value))
        refuse(ErrorCode::InvalidArgument, u"Il campo " % key % u" deve essere un testo.");
    const QString text = value.toString();
    if (text.size() > maxLength)
        refuse(ErrorCode::InvalidArgument, u"Il campo " % key % u" e' troppo lungo.");
    return text;
}

QString optionalArgument(const QVariantMap &data, const QString &key, qsizetype maxLength)
{
    const QVariant value = data.value(key);
    // The length is checked before trimming, so outer spaces count: with maxLength 3, " ab " is
    // refused.
    return isNull(value) ? QString() : boundedText(value, key, maxLength).trimmed();
}

QString requiredArgument(const QVariantMap &data, const QString &key, const QString &missing, qsizetype maxLength)
{
    const QString text = optionalArgument(data, key, maxLength);
    // Text made of spaces alone has been trimmed to nothing and counts as missing.
    if (text.isEmpty())
        refuse(ErrorCode::InvalidArgument, missing);
    return text;
}

} // namespace tarvio::arguments
