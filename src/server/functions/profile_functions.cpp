/*
 * Saves a person's profile, either as an ordinary save or as a registration through an invitation
 * token. The arguments are first read into a ProfileChanges, which settles shapes and bounds
 * before a document is touched. The chosen path then reads the stored users document, checks what
 * the caller may do and lays the changes over a copy of it. Both paths end in finish, which works
 * out the missing fields, reduces stored and wanted profile to one write and commits it, together
 * with the invitation's write on a registration. The code after a refuse call relies on that call
 * not returning.
 */
#include "server/functions/profile_functions.h"

#include "server/engine/document_engine.h"
#include "server/file_store.h"
#include "server/functions/function_arguments.h"
#include "server/functions/function_registry.h"
#include "server/functions/invitation_uploads.h"
#include "server/rules/access_rules.h"
#include "server/rules/company_roles.h"
#include "server/rules/invitations.h"
#include "server/rules/member_changes.h"
#include "server/rules/profile_fields.h"

#include "protocol/backend_error.h"
#include "protocol/field_value.h"
#include "protocol/resource_path.h"
#include "protocol/timestamp.h"
#include "protocol/value.h"
#include "protocol/write.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QSet>

using namespace Qt::StringLiterals;

namespace tarvio {

using namespace arguments;

namespace {

constexpr qsizetype kMaxUrlLength = 4096;
constexpr qsizetype kMaxListEntries = 200;
constexpr qsizetype kMaxTokenLength = 512;
constexpr qint64 kMaxValidityYears = 1000;

const QString kUsers = u"users"_s;
const QString kInvites = u"invites"_s;
const QString kCompanyId = u"companyId"_s;
// The role a registration through an invitation gives; a role sent in the arguments is not looked
// at on that path.
const QString kEmployeeRole = u"dipendente"_s;

// Text fields stored trimmed; an empty or null value removes the field.
const QStringList kOptionalTexts{u"phone"_s,    u"street"_s, u"streetNumber"_s, u"zipCode"_s,
                                 u"city"_s,     u"province"_s, u"birthDate"_s};
// Required text fields, stored trimmed (also when empty).
const QStringList kLicenceClasses{u"AM"_s, u"A"_s,  u"A1"_s, u"A2"_s, u"B"_s,
                                  u"BE"_s, u"C"_s,  u"CE"_s, u"D"_s,  u"DE"_s};

// Entries are trimmed, blanks and repeats dropped, and the order of first appearance kept: [" A ",
// "", "A", "B"] gives [A, B]. The size limit counts the entries as sent, so 201 blanks are refused
// although nothing of them would be stored.
QStringList textList(const QVariant &value, const QString &key)
{
    if (valueKind(value) != ValueKind::Array)
        refuse(ErrorCode::InvalidArgument, u"Il campo " % key % u" deve essere una lista.");
    const QVariantList list = value.toList();
    if (list.size() > kMaxListEntries)
        refuse(ErrorCode::InvalidArgument, u"Il campo " % key % u" ha troppi elementi.");
    QStringList texts;
    for (const QVariant &entry : list) {
        const QString text = boundedText(entry, key).trimmed();
        if (!text.isEmpty() && !texts.contains(text))
            texts << text;
    }
    return texts;
}

// Checks the container and its keys only; the values are left to the caller, which knows their
// type. Run it before walking a map from the arguments, so that the loop is bounded by
// kMaxListEntries.
QVariantMap boundedMap(const QVariant &value, const QString &key)
{
    if (valueKind(value) != ValueKind::Map)
        refuse(ErrorCode::InvalidArgument, u"Il campo " % key % u" deve essere una mappa.");
    const QVariantMap map = value.toMap();
    if (map.size() > kMaxListEntries)
        refuse(ErrorCode::InvalidArgument, u"Il campo " % key % u" ha troppi elementi.");
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (it.key().isEmpty() || it.key().size() > kMaxTextLength)
            refuse(ErrorCode::InvalidArgument, u"Il campo " % key % u" ha una chiave non valida.");
    return map;
}

// Keeps the trimmed text as it was sent and uses the parsed date just as a test, so the stored
// form is the sender's. An empty text does not parse and is refused: to drop one date, the caller
// sends the map without its key, since the stored map is replaced whole.
QVariantMap dateMap(const QVariant &value, const QString &key)
{
    QVariantMap dates;
    const QVariantMap map = boundedMap(value, key);
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QString text = boundedText(it.value(), key).trimmed();
        if (!QDateTime::fromString(text, Qt::ISODateWithMs).isValid()
            && !QDateTime::fromString(text, Qt::ISODate).isValid())
            refuse(ErrorCode::InvalidArgument, u"Data non valida nel campo " % key % u": " % text);
        dates.insert(it.key(), text);
    }
    return dates;
}

QVariantMap validityMap(const QVariant &value, const QString &key)
{
    QVariantMap years;
    const QVariantMap map = boundedMap(value, key);
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // The kind is tested because toLongLong would also convert a text such as "2". The
        // comparison as doubles refuses fractions: 2.0 becomes 2 and passes, while 2.5 turns into
        // a whole number that no longer equals it. Both ends of the range, 1 and
        // kMaxValidityYears, are accepted.
        const ValueKind kind = valueKind(it.value());
        const qint64 number = it.value().toLongLong();
        if ((kind != ValueKind::Integer && kind != ValueKind::Double) || number < 1
            || number > kMaxValidityYears || it.value().toDouble() != double(number))
            refuse(ErrorCode::InvalidArgument,
                   u"La validita' dell'attestato " % it.key() % u" deve essere un numero intero positivo.");
        years.insert(it.key(), number);
    }
    return years;
}

QString ownFileUrl(const QVariant &value, const QString &key, const FileStore &files);

// An entry with an empty address is left out instead of refused, so {"x": ""} results in an empty
// map, which then replaces the stored one and so clears its photos.
QVariantMap photoMap(const QVariant &value, const QString &key, const FileStore &files)
{
    QVariantMap photos;
    const QVariantMap map = boundedMap(value, key);
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QString url = ownFileUrl(it.value(), key, files);
        if (!url.isEmpty())
            photos.insert(it.key(), url);
    }
    return photos;
}

// A profile text as sent, trimmed, within the bound of the table all roads share; refused with
// the field's Italian label.
QString profileText(const QVariantMap &data, const QString &key)
{
    // Null reads as an empty text. What that means is up to readChanges: an optional field is
    // removed, a required one is stored empty.
    const QVariant value = data.value(key);
    if (isNull(value))
        return {};
    // A key without an entry in the table falls back to its own name as the label and to
    // kMaxTextLength as the bound.
    const profile_fields::Field *field = profile_fields::find(key);
    const QString label = field ? field->label.toString() : key;
    if (!isText(value))
        refuse(ErrorCode::InvalidArgument, u"Il campo " % label % u" deve essere un testo.");
    const QString text = value.toString().trimmed();
    if (text.size() > (field ? field->bound : kMaxTextLength))
        refuse(ErrorCode::InvalidArgument, field ? profile_fields::tooLongMessage(*field)
                                                 : u"Il campo " % key % u" e' troppo lungo."_s);
    return text;
}

// The profile fields of the arguments, checked and bounded before any document is read.
struct ProfileChanges {
    // Fields to store, each replacing the stored value whole; lists and maps are not merged with
    // what was there.
    QVariantMap set;
    // Fields to delete from the profile. A field found neither here nor in the set keeps its
    // stored value.
    QStringList removed;
    // No value means that groups were not sent and stay; an empty list is a real choice and takes
    // the person out of their groups.
    std::optional<QStringList> groups;
    QString roleId;
    QString companyId;
    // Empty stands for the caller.
    QString userId;
    // A non-empty token selects the registration path.
    QString inviteToken;
};

// The five certificate fields are independent of one another. One that is absent or null keeps its
// stored value, whereas an empty list or map is stored and so clears it.
void readCertificates(const QVariantMap &data, ProfileChanges &changes, const FileStore &files)
{
    const auto take = [&](const QString &key, auto reader) {
        const QVariant value = data.value(key);
        if (!isNull(value))
            changes.set.insert(key, reader(value, key));
    };
    take(u"certificates"_s, [](const QVariant &v, const QString &k) { return QVariant(textList(v, k)); });
    take(u"certificateRenewals"_s, dateMap);
    take(u"certificateIssueDates"_s, dateMap);
    take(u"certificateValidityYears"_s, validityMap);
    take(u"certificatePhotos"_s, [&](const QVariant &v, const QString &k) { return photoMap(v, k, files); });
}

// A photo the program will fetch and show: only one of this server's own files.
QString ownFileUrl(const QVariant &value, const QString &key, const FileStore &files)
{
    // An empty address passes the check on purpose: the callers take it as "no photo", photoMap by
    // skipping the entry and readChanges by removing photoUrl.
    const QString url = boundedText(value, key, kMaxUrlLength).trimmed();
    if (!url.isEmpty() && !profile_fields::isOwnFileUrl(&files, url))
        refuse(ErrorCode::InvalidArgument, u"Il campo " % key % u" accetta solo indirizzi di file di questo server.");
    return url;
}

// Presence and value are told apart throughout: data.contains decides whether a text field is
// touched, its content whether it is stored or removed. Leaving a key out is therefore how a form
// saves without changing that field.
ProfileChanges readChanges(const QVariantMap &data, const FileStore &files)
{
    ProfileChanges changes;
    for (const QString &key : profile_fields::requiredTexts())
        if (data.contains(key))
            changes.set.insert(key, profileText(data, key));
    for (const QString &key : kOptionalTexts) {
        if (!data.contains(key))
            continue;
        const QString text = profileText(data, key);
        if (text.isEmpty())
            changes.removed << key;
        else
            changes.set.insert(key, text);
    }
    const QVariant photo = data.value(u"photoUrl"_s);
    if (data.contains(u"photoUrl"_s)) {
        const QString url = isNull(photo) ? QString() : ownFileUrl(photo, u"photoUrl"_s, files);
        if (url.isEmpty())
            changes.removed << u"photoUrl"_s;
        else
            changes.set.insert(u"photoUrl"_s, url);
    }
    // Unlike the texts, null counts here as not sent, so a stored flag can be switched to false
    // but not removed.
    for (const QString &key : {u"hasDriverLicense"_s, u"hasCar"_s}) {
        const QVariant value = data.value(key);
        if (isNull(value))
            continue;
        if (valueKind(value) != ValueKind::Boolean)
            refuse(ErrorCode::InvalidArgument, u"Il campo " % key % u" deve essere vero o falso.");
        changes.set.insert(key, value.toBool());
    }
    const QString licence = optionalArgument(data, u"licenseType"_s);
    // The class is taken only when the same call sets hasDriverLicense to true. Otherwise, naming
    // either key removes the stored class: {hasDriverLicense: false, licenseType: "B"} stores
    // false and drops the class, without checking it against the list. With neither key sent, the
    // stored class stays.
    if (changes.set.value(u"hasDriverLicense"_s).toBool() && !licence.isEmpty()) {
        if (!kLicenceClasses.contains(licence))
            refuse(ErrorCode::InvalidArgument, u"Tipo di patente non valido: " % licence);
        changes.set.insert(u"licenseType"_s, licence);
    } else if (data.contains(u"licenseType"_s) || data.contains(u"hasDriverLicense"_s)) {
        changes.removed << u"licenseType"_s;
    }
    readCertificates(data, changes, files);
    if (!isNull(data.value(u"groups"_s)))
        changes.groups = textList(data.value(u"groups"_s), u"groups"_s);
    changes.roleId = optionalArgument(data, u"roleId"_s);
    // "role" is accepted in place of "roleId" and read the same way, so the later code knows a
    // single field.
    if (changes.roleId.isEmpty())
        changes.roleId = optionalArgument(data, u"role"_s);
    changes.companyId = optionalArgument(data, kCompanyId);
    changes.userId = optionalArgument(data, u"userId"_s);
    const QVariant token = data.value(u"inviteToken"_s);
    changes.inviteToken = isNull(token) ? QString() : boundedText(token, u"inviteToken"_s, kMaxTokenLength).trimmed();
    return changes;
}

// A built-in role name as the company holds it: its role document of that name with its
// permissions, else the bare name.
CompanyRole builtInRole(const FunctionContext &context, const QString &companyId, const QString &name)
{
    if (std::optional<CompanyRole> stored = companyRoleNamed(context.documents, companyId, name))
        return *stored;
    return {name, name, {}};
}

struct Invitation {
    StoredDocument document;
    // For a one-person link the document names the user. A group link records just a count and a
    // time, so belonging to its company stands in for having used it.
    bool usedByCaller = false;
    bool isGroup = false;
};

// A valid, unexpired invitation not yet used up, or one through which the caller already
// joined (`storedCompany` is the caller's company), who saves again.
Invitation openInvitation(const FunctionContext &context, const QString &token, const QString &storedCompany)
{
    // The document id is derived from the token, so the token itself does not appear in the path.
    const QString path = kInvites % u'/' % invitations::inviteDocumentId(token);
    const std::optional<StoredDocument> invite = context.documents.getUnchecked(path);
    if (!invite || invite->data.value(kCompanyId).toString().isEmpty())
        refuse(ErrorCode::NotFound, u"Invito non valido."_s);
    const bool isGroup = invite->data.value(u"kind"_s).toString() == u"group";
    const QVariant usedBy = invite->data.value(u"usedBy"_s);
    // These two returns must come before the state check: once the caller has joined, a one-person
    // link is spent and a group link may have expired, and inviteState could then refuse somebody
    // who merely saves the form again.
    if (!isGroup && usedBy.toString() == context.caller.uid)
        return {*invite, true, false};
    if (isGroup && !storedCompany.isEmpty() && storedCompany == invite->data.value(kCompanyId).toString())
        return {*invite, true, true};
    // The refusing cases have no break because refuse does not return; a new state that lets the
    // caller in needs its own break.
    switch (invitations::inviteState(invite->data)) {
    case InviteState::UsedUp:
        refuse(ErrorCode::FailedPrecondition, u"Invito gia' utilizzato."_s);
    case InviteState::Expired:
        refuse(ErrorCode::FailedPrecondition, u"Invito scaduto."_s);
    case InviteState::Open:
        break;
    }
    return {*invite, false, isGroup};
}

// The invitation's part of the registering commit: a link for one person is spent, a group link
// counts one more person.
Write spend(const Invitation &invitation, const QString &uid)
{
    if (invitation.isGroup) {
        // Only the count changes, so registrations through one link at once do not refuse each other.
        Write counted = Write::update(invitation.document.path,
                                      {{FieldPath(QStringList{u"useCount"_s}), FieldValue::increment(1)},
                                       {FieldPath(QStringList{u"lastUsedAt"_s}), FieldValue::serverTimestamp()}});
        // The invitation must still be there at the commit; if it was deleted in the meantime, the
        // registration fails with it.
        counted.precondition = Precondition::exists();
        return counted;
    }
    Write used = Write::merge(invitation.document.path,
                              {{u"used"_s, true}, {u"usedBy"_s, uid}, {u"usedAt"_s, FieldValue::serverTimestamp()}});
    // Ties the spending to the version that was read. When two accounts open the same link at
    // once, the first commit changes the update time and the second is refused, its profile
    // included, since both writes travel in one commit.
    used.precondition = Precondition::updatedAt(invitation.document.updateTime);
    return used;
}

// Works on its own copy, so the stored document stays untouched and can later be compared with the
// result in profileWrite.
QVariantMap applied(QVariantMap profile, const ProfileChanges &changes)
{
    for (auto it = changes.set.cbegin(); it != changes.set.cend(); ++it)
        profile.insert(it.key(), it.value());
    for (const QString &key : changes.removed)
        profile.remove(key);
    return profile;
}

QVariantMap answer(const QStringList &missing)
{
    return {{u"missingFields"_s, missing}, {u"profileCompleted"_s, missing.isEmpty()}};
}

// The fields that changed, each replaced whole: what else the document holds is left as it is.
// Nothing when nothing changed.
std::optional<Write> profileWrite(const QString &path, const std::optional<StoredDocument> &stored,
                                  const QVariantMap &profile)
{
    if (!stored) {
        Write created = Write::set(path, profile);
        // A document created since the read makes the commit fail instead of being overwritten.
        created.precondition = Precondition::missing();
        return created;
    }
    QList<std::pair<FieldPath, QVariant>> fields;
    // Example: stored {phone: "1", city: "X", role: "r"} and wanted {phone: "2", role: "r"} give
    // an update of phone and a deletion of city, with role left out. Looking the key up with
    // constFind tells an absent field from one holding null. The profile must therefore be
    // complete: a stored key missing from it is deleted.
    for (auto it = profile.cbegin(); it != profile.cend(); ++it) {
        const auto before = stored->data.constFind(it.key());
        if (before == stored->data.cend() || !valuesEqual(*before, it.value()))
            fields.append({FieldPath(QStringList{it.key()}), it.value()});
    }
    for (auto it = stored->data.cbegin(); it != stored->data.cend(); ++it)
        if (!profile.contains(it.key()))
            fields.append({FieldPath(QStringList{it.key()}), FieldValue::deleteField()});
    if (fields.isEmpty())
        return std::nullopt;
    Write update = Write::update(path, fields);
    // The difference is valid only against the version it was computed from, so a document changed
    // since then refuses the save.
    update.precondition = Precondition::updatedAt(stored->updateTime);
    return update;
}

// Last step of both paths. It commits as the server and not as the caller, so the rights must have
// been checked before it is called. The profile passed in has to be the full wanted document, not
// just the changes.
QVariantMap finish(const FunctionContext &context, const QString &path,
                   const std::optional<StoredDocument> &stored, QVariantMap profile,
                   QList<Write> extra = {})
{
    const QStringList missing = profile_fields::missing(profile);
    // The two derived fields join the profile before the comparison, so a save that completes the
    // profile also stores its new state, and one that alters nothing adds no write for them.
    profile.insert(u"missingProfileFields"_s, missing);
    profile.insert(u"profileCompleted"_s, missing.isEmpty());
    if (std::optional<Write> write = profileWrite(path, stored, profile))
        extra.prepend(*std::move(write));
    // Nothing is committed when the profile is unchanged and no extra write was given, which
    // leaves the document's update time alone.
    if (!extra.isEmpty())
        context.documents.commit(Caller::server(), extra);
    return answer(missing);
}

QVariantMap registerThroughInvite(const FunctionContext &context, const ProfileChanges &changes)
{
    const QString uid = context.caller.uid;
    if (!changes.userId.isEmpty() && changes.userId != uid)
        refuse(ErrorCode::PermissionDenied, u"Un invito registra solo il proprio account."_s);
    const QString path = kUsers % u'/' % uid;
    const std::optional<StoredDocument> stored = context.documents.getUnchecked(path);
    const QString storedCompany = stored ? stored->data.value(kCompanyId).toString() : QString();
    const Invitation invitation = openInvitation(context, changes.inviteToken, storedCompany);
    const QVariantMap &invite = invitation.document.data;
    const QString companyId = invite.value(kCompanyId).toString();
    // Saving again after the registration changes only the profile.
    if (invitation.usedByCaller && storedCompany == companyId)
        return finish(context, path, stored, applied(stored->data, changes));
    // This also stops a member who opens an unused one-person link of their own company: the link
    // stays open for somebody else.
    if (!storedCompany.isEmpty())
        refuse(ErrorCode::FailedPrecondition, u"Questo account appartiene gia' a un'azienda."_s);

    // An account may already have a document without a company; its other fields are kept. The
    // company, role, permissions and groups are inserted after the changes are applied, so the
    // invitation's values win.
    QVariantMap profile = applied(stored ? stored->data : QVariantMap(), changes);
    profile.insert(kCompanyId, companyId);
    profile.insert(u"companyName"_s, invite.value(u"companyName"_s).toString());
    const CompanyRole role = builtInRole(context, companyId, kEmployeeRole);
    profile.insert(u"role"_s, role.name);
    profile.insert(u"roleId"_s, role.id);
    profile.insert(u"permissions"_s, role.permissions);
    profile.insert(u"groups"_s, invite.value(u"groupIds"_s).toList());
    // A creation time already stored survives the registration.
    if (!profile.contains(u"createdAt"_s))
        profile.insert(u"createdAt"_s, FieldValue::serverTimestamp());

    // The profile has to be committed before the clean-up that follows, which goes by the photos
    // profiles name: until then the caller's new ones would still count as unnamed. A group link
    // stays in use by others, so there the clean-up is given the caller's uid.
    const QVariantMap registered = finish(context, path, stored, profile, {spend(invitation, uid)});
    // A link for one person is spent: every newcomer's photos through it that no profile names go.
    invitation_uploads::removeUnnamed(context.documents, context.files, invitation.document.id(),
                                      invitation.isGroup ? uid : QString());
    return registered;
}

// Groups of the company, or of its older place: a save never puts somebody into another's. A
// group the person already holds stays as it is, even one removed since, so that a save of the
// other fields never fails over it.
void requireGroupsOf(const FunctionContext &context, const QStringList &groups, const QString &companyId,
                     const QStringList &held)
{
    DocumentEngine &documents = context.documents;
    for (const QString &group : groups) {
        // The id becomes part of a document path below, so its form is checked first, for held
        // groups too.
        requireValidId(group);
        if (held.contains(group))
            continue;
        // A group in the common collection must name the company in its data. In the older place
        // the path already contains the company, so it is enough that the document exists.
        const std::optional<StoredDocument> stored = documents.getUnchecked(u"groups/"_s % group);
        const bool ofCompany = stored && stored->data.value(kCompanyId).toString() == companyId;
        if (!ofCompany && !documents.getUnchecked(u"companies/"_s % companyId % u"/groups/"_s % group))
            refuse(ErrorCode::InvalidArgument, u"Il gruppo scelto non appartiene all'azienda."_s);
    }
}

// Everybody saves their own profile; another member's, the company's administrators and the
// members holding "employees.manage", as far as they may change that member. Groups and role
// come only from them, the role with its permissions by the rules of "assignRoleToUser".
QVariantMap saveProfile(const FunctionContext &context, const ProfileChanges &changes)
{
    const QString uid = changes.userId.isEmpty() ? context.caller.uid : changes.userId;
    // The id may come from the arguments and is about to become part of a path.
    requireValidId(uid);
    const QString path = kUsers % u'/' % uid;
    DocumentEngine &documents = context.documents;
    const std::optional<StoredDocument> stored = documents.getUnchecked(path);
    // Users documents are made by "addEmployee", by a registration and by the device binding at
    // the first sign-in; one that is gone went with its account, whose ID token may still be
    // valid for an hour, and stays gone.
    if (!stored)
        refuse(ErrorCode::NotFound, u"Profilo inesistente."_s);
    const QString companyId = stored->data.value(kCompanyId).toString();
    const bool isOwn = uid == context.caller.uid;
    // Without a company nobody manages the profile, so such a person can save only their own
    // fields.
    const bool manages = !companyId.isEmpty()
                      && (callerIsAdminOf(context.caller, documents, companyId)
                          || callerHoldsPermission(context.caller, documents, companyId, u"employees.manage"_s));
    if (!isOwn && !manages)
        refuse(ErrorCode::PermissionDenied, u"Non puoi modificare il profilo di questo utente."_s);
    // The company sent along is merely compared with the stored one; a save does not move anybody.
    if (!changes.companyId.isEmpty() && changes.companyId != companyId)
        refuse(ErrorCode::PermissionDenied, u"Il profilo non appartiene a questa azienda."_s);
    const member_changes::Changer changer{context.caller, documents, context.accounts};
    // Holding the permission is not enough for another member: the rules on who may change whom
    // are applied as well, before anything is prepared.
    if (!isOwn)
        member_changes::requireMayChange(changer, uid, companyId);

    QVariantMap profile = applied(stored->data, changes);
    // Groups sent by somebody who does not manage the company are passed over without a refusal,
    // so a form that sends them back still saves its other fields. The role below is treated the
    // same way.
    if (manages && changes.groups) {
        QStringList held;
        for (const QVariant &group : stored->data.value(u"groups"_s).toList())
            held << group.toString();
        requireGroupsOf(context, *changes.groups, companyId, held);
        profile.insert(u"groups"_s, *changes.groups);
    }
    // The form sends the stored role back with every save: only a change is an assignment.
    const bool roleChanged = changes.roleId != profile.value(u"roleId"_s).toString().trimmed();
    if (manages && !changes.roleId.isEmpty() && roleChanged) {
        // This runs for the manager's own profile too, where requireMayChange was skipped. The
        // result holds the fields belonging to the new role, which go over the profile and so into
        // the same write.
        const QVariantMap role = member_changes::roleChange(changer, uid, companyId, changes.roleId);
        for (auto it = role.cbegin(); it != role.cend(); ++it)
            profile.insert(it.key(), it.value());
    }
    return finish(context, path, stored, profile);
}

} // namespace

// The sign-in check comes first because both paths rely on the caller's uid, one as the account to
// register and the other as the default target.
QVariantMap ProfileFunctions::updateUserProfile(const FunctionContext &context, const QVariantMap &data)
{
    if (!context.caller.isSignedIn())
        refuse(ErrorCode::Unauthenticated, u"Accesso richiesto."_s);
    const ProfileChanges changes = readChanges(data, context.files);
    if (!changes.inviteToken.isEmpty())
        return registerThroughInvite(context, changes);
    return saveProfile(context, changes);
}

void ProfileFunctions::registerIn(FunctionRegistry &registry)
{
    registry.add(u"updateUserProfile"_s, &ProfileFunctions::updateUserProfile);
}

} // namespace tarvio
