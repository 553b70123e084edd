/*
 * Prepares what the people dialogs send to the server and reads what comes back, without making
 * any call itself. For a new employee, newEmployeeErrors() is the check and addEmployeeArguments()
 * the payload; the second does not run the first, so the caller has to. For an invitation,
 * createInviteArguments() derives contact and recipient from the form, readInviteResult()
 * interprets the answer, and composeShareMessage() builds a text to pass on from a link and a
 * message.
 */
#include "domain/people/employee_calls.h"

#include "protocol/backend_error.h"

namespace tarvio {

using namespace Qt::StringLiterals;

QVariantMap assignRoleArguments(const QString &userId, const QString &roleId)
{
    return {{u"userId"_s, userId}, {u"roleId"_s, roleId}};
}

QVariantMap deleteEmployeeArguments(const QString &userId)
{
    return {{u"userId"_s, userId}};
}

// Holds at most one message per field, and all faulty fields are reported together instead of
// stopping at the first.
QMap<QString, QString> newEmployeeErrors(const NewEmployee &employee)
{
    QMap<QString, QString> errors;
    if (employee.name.isEmpty())
        errors.insert(u"name"_s, u"Inserisci il nome"_s);
    if (employee.surname.isEmpty())
        errors.insert(u"surname"_s, u"Inserisci il cognome"_s);
    if (employee.email.isEmpty())
        errors.insert(u"email"_s, u"Inserisci l'email"_s);
    // Empty is tested first so that it gets its own message instead of the length one. size()
    // counts UTF-16 units: "abc12" is refused with 5, "abc123" passes with 6, and a character
    // outside the basic plane counts as two.
    if (employee.password.isEmpty())
        errors.insert(u"password"_s, u"Inserisci la password"_s);
    else if (employee.password.size() < 6)
        errors.insert(u"password"_s, u"La password deve essere di almeno 6 caratteri"_s);
    return errors;
}

QVariantMap addEmployeeArguments(const QString &companyId, const NewEmployee &employee)
{
    return {{u"companyId"_s, companyId},     {u"name"_s, employee.name},
            {u"surname"_s, employee.surname}, {u"email"_s, employee.email},
            {u"password"_s, employee.password}, {u"role"_s, employee.role.value_or(QString())}};
}

std::optional<QString> preselectedRole(const QStringList &roles)
{
    // The comparison is case-sensitive: {"admin", "Dipendente"} does not match and falls through
    // to "admin".
    if (roles.contains(u"dipendente"_s))
        return u"dipendente"_s;
    // first() must not be called on an empty list.
    if (roles.isEmpty())
        return std::nullopt;
    return roles.first();
}

QString inviteContact(const InviteForm &form)
{
    // Any channel other than exactly "email" is treated as a phone channel.
    if (form.channel == u"email")
        return form.email.trimmed();
    const QString number = form.phone.trimmed();
    // A typed prefix overrides the chosen calling code: with "+39" selected, "12345" becomes "+39
    // 12345", while "+44 12345" stays as it is.
    if (number.startsWith(u'+'))
        return number;
    return form.callingCode.trimmed() % u' ' % number;
}

std::optional<QString> inviteRecipientName(const InviteForm &form)
{
    const QString joined = form.firstName.trimmed() % u' ' % form.surname.trimmed();
    // The second trim removes the joining blank when one part is empty: "Anna" and no surname give
    // "Anna". Two blank parts leave only that blank, and so no name.
    const QString name = joined.trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

namespace {

QVariant textOrNull(const std::optional<QString> &text)
{
    // fromValue(nullptr) makes a valid variant holding null, unlike a default QVariant, which is
    // invalid.
    return text ? QVariant(*text) : QVariant::fromValue(nullptr);
}

} // namespace

QVariantMap createInviteArguments(const QString &companyId, const InviteForm &form)
{
    const QString message = form.customMessage.trimmed();
    // A custom message of blanks is sent as null, not as empty text. Channel and groupId go out
    // exactly as the form holds them.
    return {{u"companyId"_s, companyId},
            {u"channel"_s, form.channel},
            {u"contact"_s, inviteContact(form)},
            {u"recipientName"_s, textOrNull(inviteRecipientName(form))},
            {u"customMessage"_s, textOrNull(message.isEmpty() ? std::nullopt : std::optional(message))},
            {u"groupId"_s, form.groupId}};
}

QString composeShareMessage(const std::optional<QString> &link, const QString &customMessage)
{
    QString text;
    // This part ends with one line break and the message part adds a second, which makes the empty
    // line: link "L" and message "Hi" give the heading, "L", an empty line and "Hi". A link alone
    // keeps its closing line break.
    if (link && !link->isEmpty())
        text += u"Ecco il tuo link di invito Tarvio:\n"_s % *link % u'\n';
    const QString message = customMessage.trimmed();
    if (!message.isEmpty()) {
        if (!text.isEmpty())
            text += u'\n';
        text += message;
    }
    return text;
}

namespace {

std::optional<QString> textOf(const QVariant &value)
{
    // The type is compared exactly because toString() would also convert numbers, turning 5 into
    // "5".
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

} // namespace

InviteResult readInviteResult(const QVariantMap &map)
{
    // Only a real boolean false gives false. A missing value, a null or the text "false" all count
    // as sent.
    const QVariant sent = map.value(u"sent"_s);
    InviteResult result{textOf(map.value(u"inviteLink"_s)), textOf(map.value(u"message"_s)),
                        sent.typeId() != QMetaType::Bool || sent.toBool()};
    // Trimming can leave a present but empty message, so testing the optional alone does not prove
    // there is text to show. The link is left untrimmed.
    if (result.message)
        result.message = result.message->trimmed();
    return result;
}

QString inviteFailureText(const BackendError &error)
{
    // Only a completely empty message gets the replacement; the error code is shown in either
    // case.
    const QString message = error.message().isEmpty() ? u"Impossibile inviare l'invito."_s : error.message();
    return u"Code: "_s % errorCodeName(error.code()) % u", Message: "_s % message;
}

const QStringList &inviteCallingCodes()
{
    // Built once, on the first call, so the returned reference stays valid while the program runs.
    // The order is numeric, not textual: "+98" comes before "+212", whereas sorting as text would
    // put "+212" right after "+20".
    static const QStringList codes{
        u"+1"_s, u"+7"_s, u"+20"_s, u"+27"_s, u"+30"_s, u"+31"_s, u"+32"_s, u"+33"_s, u"+34"_s, u"+36"_s,
        u"+39"_s, u"+40"_s, u"+41"_s, u"+43"_s, u"+44"_s, u"+45"_s, u"+46"_s, u"+47"_s, u"+48"_s, u"+49"_s,
        u"+51"_s, u"+52"_s, u"+53"_s, u"+54"_s, u"+55"_s, u"+56"_s, u"+57"_s, u"+58"_s, u"+60"_s, u"+61"_s,
        u"+62"_s, u"+63"_s, u"+64"_s, u"+65"_s, u"+66"_s, u"+81"_s, u"+82"_s, u"+84"_s, u"+86"_s, u"+90"_s,
        u"+91"_s, u"+92"_s, u"+93"_s, u"+94"_s, u"+95"_s, u"+98"_s, u"+212"_s, u"+213"_s, u"+216"_s,
        u"+218"_s, u"+220"_s, u"+221"_s, u"+222"_s, u"+223"_s, u"+224"_s, u"+225"_s, u"+226"_s, u"+227"_s,
        u"+228"_s, u"+229"_s, u"+230"_s, u"+231"_s, u"+232"_s, u"+233"_s, u"+234"_s, u"+235"_s, u"+236"_s,
        u"+237"_s, u"+238"_s, u"+239"_s, u"+240"_s, u"+241"_s, u"+242"_s, u"+243"_s, u"+244"_s, u"+245"_s,
        u"+246"_s, u"+247"_s, u"+248"_s, u"+249"_s, u"+250"_s, u"+251"_s, u"+252"_s, u"+253"_s, u"+254"_s,
        u"+255"_s, u"+256"_s, u"+257"_s, u"+258"_s, u"+260"_s, u"+261"_s, u"+262"_s, u"+263"_s, u"+264"_s,
        u"+265"_s, u"+266"_s, u"+267"_s, u"+268"_s, u"+269"_s, u"+290"_s, u"+291"_s, u"+297"_s, u"+298"_s,
        u"+299"_s, u"+350"_s, u"+351"_s, u"+352"_s, u"+353"_s, u"+354"_s, u"+355"_s, u"+356"_s, u"+357"_s,
        u"+358"_s, u"+359"_s, u"+370"_s, u"+371"_s, u"+372"_s, u"+373"_s, u"+374"_s, u"+375"_s, u"+376"_s,
        u"+377"_s, u"+378"_s, u"+380"_s, u"+381"_s, u"+382"_s, u"+383"_s, u"+385"_s, u"+386"_s, u"+387"_s,
        u"+389"_s, u"+420"_s, u"+421"_s, u"+423"_s, u"+500"_s, u"+501"_s, u"+502"_s, u"+503"_s, u"+504"_s,
        u"+505"_s, u"+506"_s, u"+507"_s, u"+508"_s, u"+509"_s, u"+590"_s, u"+591"_s, u"+592"_s, u"+593"_s,
        u"+594"_s, u"+595"_s, u"+596"_s, u"+597"_s, u"+598"_s, u"+599"_s, u"+670"_s, u"+672"_s, u"+673"_s,
        u"+674"_s, u"+675"_s, u"+676"_s, u"+677"_s, u"+678"_s, u"+679"_s, u"+680"_s, u"+681"_s, u"+682"_s,
        u"+683"_s, u"+684"_s, u"+685"_s, u"+686"_s, u"+687"_s, u"+688"_s, u"+689"_s, u"+690"_s, u"+691"_s,
        u"+692"_s, u"+850"_s, u"+852"_s, u"+853"_s, u"+855"_s, u"+856"_s, u"+880"_s, u"+886"_s, u"+960"_s,
        u"+961"_s, u"+962"_s, u"+963"_s, u"+964"_s, u"+965"_s, u"+966"_s, u"+967"_s, u"+968"_s, u"+970"_s,
        u"+971"_s, u"+972"_s, u"+973"_s, u"+974"_s, u"+975"_s, u"+976"_s, u"+977"_s, u"+992"_s, u"+993"_s,
        u"+994"_s, u"+995"_s, u"+996"_s, u"+998"_s};
    return codes;
}

} // namespace tarvio
