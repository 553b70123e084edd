/*
 * Checks one profile value against its field's kind and bound, and lists what a profile still
 * lacks. violation picks the check by the field's kind; each check returns the sentence to show,
 * or an empty string when the value fits. File addresses pass the text check first and are then
 * compared with this server's own. The two halves are independent: a profile can hold only valid
 * values and still be incomplete.
 */
#include "server/rules/profile_fields.h"

#include "server/file_store.h"

#include "protocol/backend_error.h"
#include "protocol/value.h"

namespace tarvio::profile_fields {

using namespace Qt::StringLiterals;

namespace {

QString tooLong(const Field &field, qsizetype bound)
{
    // The bound is a parameter because in a list `field.bound` counts the entries, while each
    // entry's length has its own limit.
    return u"Il campo «%1» supera %2 caratteri."_s.arg(field.label).arg(bound);
}

QString textViolation(const Field &field, const QVariant &value)
{
    if (valueKind(value) == ValueKind::Null)
        return {};
    if (valueKind(value) != ValueKind::String)
        return u"Il campo «%1» deve essere un testo."_s.arg(field.label);
    return value.toString().size() > field.bound ? tooLongMessage(field) : QString();
}

QString listViolation(const Field &field, const QVariant &value)
{
    // Null is refused here, unlike in texts and file addresses; clearing a list means storing an
    // empty one.
    if (valueKind(value) != ValueKind::Array)
        return u"Il campo «%1» deve essere una lista."_s.arg(field.label);
    const QVariantList entries = value.toList();
    if (entries.size() > field.bound)
        return u"Il campo «%1» ha più di %2 elementi."_s.arg(field.label).arg(field.bound);
    for (const QVariant &entry : entries) {
        if (valueKind(entry) != ValueKind::String)
            return u"Il campo «%1» deve contenere solo testi."_s.arg(field.label);
        if (entry.toString().size() > kMaxEntryLength)
            return tooLong(field, kMaxEntryLength);
    }
    return {};
}

QString urlViolation(const Field &field, const QVariant &value, const FileStore *files)
{
    if (valueKind(value) == ValueKind::Null)
        return {};
    const QString text = textViolation(field, value);
    if (!text.isEmpty())
        return text;
    // Blanks around the address are ignored for this test only, and a blank address passes, which
    // lets a photo be cleared.
    const QString url = value.toString().trimmed();
    if (url.isEmpty() || isOwnFileUrl(files, url))
        return {};
    return u"Il campo «%1» accetta solo indirizzi di file di questo server."_s.arg(field.label);
}

} // namespace

bool isOwnFileUrl(const FileStore *files, const QString &url)
{
    if (!files || !files->isOwnUrl(url))
        return false;
    // pathFromUrl reports a malformed address by throwing, so reaching the next line is the proof
    // that it is well formed.
    try {
        files->pathFromUrl(url);
        return true;
    } catch (const BackendError &) {
        return false;
    }
}

QString violation(const Field &field, const QVariant &value, const FileStore *files)
{
    switch (field.kind) {
    case Kind::Text:
        return textViolation(field, value);
    case Kind::Flag:
        return valueKind(value) == ValueKind::Boolean ? QString()
                                                       : u"Il campo «%1» deve essere vero o falso."_s.arg(field.label);
    case Kind::TextList:
        return listViolation(field, value);
    case Kind::FileUrl:
        return urlViolation(field, value, files);
    case Kind::Timestamp:
        return valueKind(value) == ValueKind::Timestamp ? QString()
                                                         : u"Il campo «%1» deve essere una data."_s.arg(field.label);
    // No value fits such a field, not even null.
    case Kind::Removed:
        return u"Il campo «%1» si può solo eliminare."_s.arg(field.label);
    }
    return {};
}

const QStringList &requiredTexts()
{
    static const QStringList texts{u"name"_s, u"surname"_s, u"email"_s};
    return texts;
}

QStringList missing(const QVariantMap &profile)
{
    QStringList missing;
    // Blanks count as absent: name "Ada", surname " " and no email give surname and email, in the
    // order of requiredTexts.
    for (const QString &key : requiredTexts())
        if (profile.value(key).toString().trimmed().isEmpty())
            missing << key;
    // The licence type is asked only of those who declare a licence.
    if (profile.value(u"hasDriverLicense"_s).toBool() && profile.value(u"licenseType"_s).toString().isEmpty())
        missing << u"licenseType"_s;
    return missing;
}

} // namespace tarvio::profile_fields
