/*
 * Turns the signed-in user's stored document into form values, checks what was entered and writes
 * it back. ownProfileFromUser() and ownProfileUpdate() are the two directions of that mapping.
 * load() must succeed first: it keeps the company id and raises m_loaded, and save() and
 * uploadPhoto() both go through requireLoadedUser(), which refuses without them. A photo is
 * uploaded first and its address then written to the same user document. Coroutines that need the
 * object after a wait hold a QPointer to it, because it may be destroyed while the backend
 * answers.
 */
#include "own_profile.h"

#include "protocol/profile_fields.h"
#include "backend/accounts.h"
#include "backend/backend.h"
#include "backend/documents.h"
#include "backend/files.h"
#include "domain/company/auth_service.h"
#include "domain/company/collection_names.h"
#include "domain/company/query_parts.h"
#include "domain/company/record_fields.h"
#include "domain/places/group.h"
#include "protocol/field_value.h"

#include <QDateTime>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace tarvio {

namespace {

using record_fields::optionalText;
using record_fields::text;

// A missing flag reads as false, so documents without the field still load.
bool flag(const QVariantMap &user, const QString &key)
{
    return record_fields::optionalFlag(user, key).value_or(false);
}

QStringList textList(const QVariantMap &user, const QString &key)
{
    return record_fields::textListOrEmpty(user, key);
}

// An absent text becomes a variant holding nullptr, an explicit null for the stored field, whereas
// an empty string stays an empty string.
QVariant nullable(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant::fromValue(nullptr);
}

} // namespace

// The conversion does not trim: texts reach the form as stored, and ownProfileUpdate() trims them
// on the way back.
OwnProfileValues ownProfileFromUser(const QVariantMap &user)
{
    OwnProfileValues values;
    values.name = text(user, u"name"_s);
    values.surname = text(user, u"surname"_s);
    values.email = text(user, u"email"_s);
    values.phone = text(user, u"phone"_s);
    values.street = text(user, u"street"_s);
    values.streetNumber = text(user, u"streetNumber"_s);
    values.zipCode = text(user, u"zipCode"_s);
    values.city = text(user, u"city"_s);
    values.province = text(user, u"province"_s);
    values.birthDate = text(user, u"birthDate"_s);
    values.photoUrl = optionalText(user, u"photoUrl"_s);
    values.hasDriverLicense = flag(user, u"hasDriverLicense"_s);
    values.licenseType = optionalText(user, u"licenseType"_s);
    values.hasCar = flag(user, u"hasCar"_s);
    // Certificates keep the order of their first appearance: a, b, a loads as a, b.
    for (const QString &id : textList(user, u"certificates"_s))
        if (!values.certificates.contains(id))
            values.certificates << id;
    // The trim here only tests for blankness. The id is kept exactly as stored, and repeated ids
    // stay.
    for (const QString &id : textList(user, u"groups"_s))
        if (!id.trimmed().isEmpty())
            values.groupIds << id;
    return values;
}

// Keys are the visible captions, unlike profileFieldErrors(), which uses field names; changing a
// caption here means changing whoever looks it up. An empty map means that the form passes. The
// two email checks are exclusive, so a blank address is reported as missing and not as malformed.
QMap<QString, QString> ownProfileFieldErrors(const OwnProfileValues &values)
{
    QMap<QString, QString> errors;
    if (values.name.trimmed().isEmpty())
        errors.insert(u"Nome"_s, u"Il nome è obbligatorio"_s);
    if (values.surname.trimmed().isEmpty())
        errors.insert(u"Cognome"_s, u"Il cognome è obbligatorio"_s);
    if (values.email.trimmed().isEmpty())
        errors.insert(u"Email"_s, u"L'email è obbligatoria"_s);
    else if (!values.email.contains(u'@'))
        errors.insert(u"Email"_s, u"Inserisci un indirizzo email valido"_s);
    // An absent licence class and an empty one count the same, and neither matters while the
    // licence box is off.
    if (values.hasDriverLicense && values.licenseType.value_or(QString()).isEmpty())
        errors.insert(u"Tipo di patente"_s, u"Seleziona il tipo di patente"_s);
    return errors;
}

// Clearing the licence flag also clears the class: with hasDriverLicense false and licenseType
// "B", the update carries null for licenseType. Without that, a class would stay stored for a user
// who no longer has a licence.
QVariantMap ownProfileUpdate(const OwnProfileValues &values)
{
    return {{u"name"_s, values.name.trimmed()},
            {u"surname"_s, values.surname.trimmed()},
            {u"email"_s, values.email.trimmed()},
            {u"phone"_s, values.phone.trimmed()},
            {u"street"_s, values.street.trimmed()},
            {u"streetNumber"_s, values.streetNumber.trimmed()},
            {u"zipCode"_s, values.zipCode.trimmed()},
            {u"city"_s, values.city.trimmed()},
            {u"province"_s, values.province.trimmed()},
            {u"birthDate"_s, values.birthDate.trimmed()},
            {u"hasDriverLicense"_s, values.hasDriverLicense},
            {u"licenseType"_s, nullable(values.hasDriverLicense ? values.licenseType : std::nullopt)},
            {u"hasCar"_s, values.hasCar},
            {u"certificates"_s, values.certificates},
            {u"photoUrl"_s, nullable(values.photoUrl)},
            {u"updatedAt"_s, FieldValue::serverTimestamp()}};
}

OwnProfileState::OwnProfileState(Backend &backend, QObject *parent) : QObject(parent), m_backend(backend) {}

// Gives nothing when nobody is signed in or when this object is destroyed during a wait, so
// callers must treat an empty result as "no form to show" and not as an empty profile.
QCoro::Task<std::optional<OwnProfileValues>> OwnProfileState::load()
{
    // Dropped before the first wait, so a save or upload attempted during a reload is refused, and
    // a reload that fails leaves them refused.
    m_loaded = false;
    QPointer<OwnProfileState> self(this);
    const std::optional<User> user = m_backend.accounts().currentUser();
    if (!user)
        co_return std::nullopt;
    // Copied out before waiting, so the document read below belongs to the user who was signed in
    // when the load began.
    const QString uid = user->uid;
    // The temporary AuthService lives until the whole co_await expression ends, so it outlasts the
    // wait.
    const std::optional<QString> companyId = co_await AuthService(m_backend).companyId();
    if (!self)
        co_return std::nullopt;
    // Members may be touched only after the check of self above; the result of the wait goes to a
    // local first for that reason.
    m_companyId = companyId;
    if (!m_companyId)
        throw OwnProfileRefusal(u"Il tuo account non è associato a nessuna azienda."_s);
    const DocumentSnapshot stored = co_await m_backend.documents().doc(collections::kUsers % u'/' % uid).get();
    if (!self)
        co_return std::nullopt;
    if (!stored.exists())
        throw OwnProfileRefusal(u"Profilo non trovato."_s);
    const OwnProfileValues values = ownProfileFromUser(stored.data());
    // Set last, because ownProfileFromUser() throws on a wrongly typed field and such a profile
    // must not become writable.
    m_loaded = true;
    co_return values;
}

// The parameters are taken by value, since a coroutine can outlive the caller's strings. Ids that
// match no group of the company add no name, so the result can be shorter than the ids and must
// not be paired with them by position.
QCoro::Task<QStringList> OwnProfileState::groupNames(QString companyId, QStringList ids)
{
    QPointer<OwnProfileState> self(this);
    QStringList names;
    for (const QStringList &chunk : disjunctionParts(ids, kGroupIdsPerQuery)) {
        // Covers the wait of the previous round too: if the object died meanwhile, the loop stops
        // before m_backend is used again, and the names gathered so far are returned.
        if (!self)
            break;
        QVariantList members;
        for (const QString &id : chunk)
            members << id;
        const QuerySnapshot groups = co_await m_backend.documents()
                                         .collection(collections::kGroups)
                                         .whereDocumentId(FilterOp::In, members)
                                         .where(u"companyId"_s, FilterOp::Equal, companyId)
                                         .get();
        for (const DocumentSnapshot &group : groups.docs()) {
            const QString name = Group::shownFromSnapshot(group).name;
            names << (name.isEmpty() ? u"Gruppo"_s : name);
        }
    }
    co_return names;
}

// Shared gate of save() and uploadPhoto(). Once it returns, m_companyId is known to hold a value,
// which uploadPhoto() relies on when it dereferences it.
QString OwnProfileState::requireLoadedUser() const
{
    const std::optional<User> user = m_backend.accounts().currentUser();
    if (!m_loaded || !m_companyId || !user)
        throw OwnProfileRefusal(u"Il profilo non è stato caricato: impossibile salvare."_s);
    return user->uid;
}

// Checks the load and the text lengths, but not the rules of ownProfileFieldErrors(); a caller
// that wants those runs them first.
QCoro::Task<void> OwnProfileState::save(OwnProfileValues values)
{
    const QString uid = requireLoadedUser();
    const QString tooLong = profile_fields::firstTooLong({{u"name"_s, values.name},
                                                          {u"surname"_s, values.surname},
                                                          {u"email"_s, values.email},
                                                          {u"phone"_s, values.phone},
                                                          {u"street"_s, values.street},
                                                          {u"streetNumber"_s, values.streetNumber},
                                                          {u"zipCode"_s, values.zipCode},
                                                          {u"city"_s, values.city},
                                                          {u"province"_s, values.province},
                                                          {u"birthDate"_s, values.birthDate}});
    // firstTooLong() answers with a text that is shown to the user as it is; empty means that the
    // lengths are fine.
    if (!tooLong.isEmpty())
        throw OwnProfileRefusal(tooLong);
    co_await m_backend.documents().doc(collections::kUsers % u'/' % uid).update(ownProfileUpdate(values));
}

// The time in the name gives a later upload its own path. For company c1, user u1, 1700000000000
// ms and a PNG the result is companies/c1/profiles/u1/u1_profile_1700000000000.png. suffix() comes
// without its dot, so the dot is added here.
QString OwnProfileState::photoPath(const QString &companyId, const QString &uid, qint64 millis, const PickedImage &image)
{
    return u"companies/"_s % companyId % u"/profiles/"_s % uid % u'/' % uid % u"_profile_"_s % QString::number(millis)
        % u'.' % image.suffix();
}

QCoro::Task<QString> OwnProfileState::uploadPhoto(PickedImage image)
{
    const QString uid = requireLoadedUser();
    // The limit itself is allowed: 10485760 bytes pass, one more is refused. Both checks come
    // before the upload, so a refused picture stores nothing.
    if (image.bytes.size() > kMaxProfilePhotoBytes)
        throw OwnProfileRefusal(u"L'immagine supera i 10 MB: scegline una più piccola."_s);
    if (!image.contentType.startsWith(u"image/"_s))
        throw OwnProfileRefusal(u"Il file scelto non è un'immagine."_s);
    const QString path = photoPath(*m_companyId, uid, QDateTime::currentMSecsSinceEpoch(), image);
    QPointer<OwnProfileState> self(this);
    const QString url = co_await m_backend.files().put(path, image.bytes, image.contentType);
    // The file is stored by now, but with the object gone m_backend cannot be reached, so the user
    // document keeps its former photo address.
    if (!self)
        co_return url;
    // Only the photo and the time are updated, so edits in the form that are not yet saved are
    // neither written nor lost.
    QVariantMap fields{{u"photoUrl"_s, url}, {u"updatedAt"_s, FieldValue::serverTimestamp()}};
    co_await m_backend.documents().doc(collections::kUsers % u'/' % uid).update(fields);
    co_return url;
}

} // namespace tarvio
