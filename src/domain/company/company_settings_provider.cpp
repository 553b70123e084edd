/*
 * Reads the company document into members for the pages and writes edits back to it. Loads and
 * edits are coroutines that first await the company id, then the document, and touch the members
 * last. The provider may be destroyed or the user may change during an await, so they hold a
 * QPointer to it, and those that store results also compare a copy of m_generation. The prefix,
 * zone and drawer order change only after a successful write, whereas certificates change at once
 * and are rolled back on failure. changed() announces values and flags alike.
 */
#include "domain/company/company_settings_provider.h"
#include "domain/company/company_requirements.h"
#include "domain/company/logging.h"

#include "domain/company/user_message.h"

#include "domain/company/auth_service.h"
#include "backend/backend.h"
#include "protocol/field_value.h"
#include "domain/company/timezone_options.h"

#include <QPointer>

#include <algorithm>

namespace tarvio {

namespace {

const QString kDefaultName = QStringLiteral("Tarvio");
const QString kDefaultCountryCode = QStringLiteral("+39");
const QString kDefaultColor = QStringLiteral("#2196F3");

// A missing key gives the fallback, but a value of another type throws. loadCompanySettings
// catches that and puts all fields back to their defaults, not just the wrong one.
QString textOrDefault(const QVariantMap &data, const QString &key, const QString &fallback)
{
    const QVariant value = data.value(key);
    if (!value.isValid())
        return fallback;
    if (value.metaType().id() != QMetaType::QString)
        throw CompanySettingsError(key + QStringLiteral(" non è un testo"));
    return value.toString();
}

// More lenient than textOrDefault: a value that is not a list counts as empty, and entries that
// are not text are skipped, so ["/a", 3, "/b"] gives ["/a", "/b"].
QStringList textEntries(const QVariant &value)
{
    QStringList entries;
    if (value.metaType().id() != QMetaType::QVariantList)
        return entries;
    for (const QVariant &entry : value.toList()) {
        if (entry.metaType().id() == QMetaType::QString)
            entries << entry.toString();
    }
    return entries;
}

// CompanyCertificate::fromMap is given a QVariantMap, so a hash is copied into one. Callers check
// with isMapEntry first; toHash() on any unrelated type would just give an empty map.
QVariantMap withTextKeys(const QVariant &entry)
{
    if (entry.metaType().id() == QMetaType::QVariantMap)
        return entry.toMap();
    QVariantMap copy;
    const QVariantHash hash = entry.toHash();
    for (auto it = hash.cbegin(); it != hash.cend(); ++it)
        copy.insert(it.key(), it.value());
    return copy;
}

bool isMapEntry(const QVariant &entry)
{
    const int type = entry.metaType().id();
    return type == QMetaType::QVariantMap || type == QMetaType::QVariantHash;
}

QList<CompanyCertificate> parseCertificates(const QVariant &value)
{
    QList<CompanyCertificate> certificates;
    if (value.metaType().id() != QMetaType::QVariantList)
        return certificates;
    for (const QVariant &entry : value.toList()) {
        if (!isMapEntry(entry))
            continue;
        const CompanyCertificate certificate = CompanyCertificate::fromMap(withTextKeys(entry));
        // An entry with a blank id or name is left out of the list shown; the stored array is not
        // touched here.
        if (!certificate.id.trimmed().isEmpty() && !certificate.name.trimmed().isEmpty())
            certificates << certificate;
    }
    return certificates;
}

QString companyPath(const QString &companyId)
{
    return QStringLiteral("companies/") + companyId;
}


} // namespace

CompanySettingsError::CompanySettingsError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

CompanySettingsProvider::CompanySettingsProvider(Backend &backend, QObject *parent)
    : QObject(parent), m_backend(backend)
{
    // The user already signed in is noted here, so that a later report of the same user is not
    // taken for a change and does not clear the settings.
    if (const std::optional<User> &user = m_backend.accounts().currentUser())
        m_uid = user->uid;
    // Nothing of a previous company may stay visible after sign-out or a change of user.
    m_backend.accounts().onAuthStateChanged(this, [this](const std::optional<User> &user) {
        const std::optional<QString> uid = user ? std::optional<QString>(user->uid) : std::nullopt;
        if (uid == m_uid)
            return;
        m_uid = uid;
        // Raising the number comes with clearing the values: coroutines still suspended for the
        // previous user see the difference when they resume and do not put that user's values
        // back.
        ++m_generation;
        clear();
    });
    // Settings read while the server could not be reached are the defaults: read them again.
    m_backend.onReconnected(this, [this] {
        // Reconnecting reloads only when a page has asked for the settings before and somebody is
        // signed in. clear() keeps m_loadRequested, so the request also holds for the next user.
        if (m_loadRequested && m_uid)
            loadCompanySettings();
    });
}

int CompanySettingsProvider::timezoneOffsetMinutes() const
{
    // Before a load, or after clear(), m_timezoneId is empty and the default zone answers in its
    // place.
    return timezoneOptionOrDefault(m_timezoneId.value_or(kDefaultTimezoneId)).offsetMinutes;
}

QString CompanySettingsProvider::timezoneLabel() const
{
    const TimezoneOption &option = timezoneOptionOrDefault(m_timezoneId.value_or(kDefaultTimezoneId));
    return option.label + QStringLiteral(" (") + tarvio::formatOffset(option.offsetMinutes)
           + QStringLiteral(")");
}

QString CompanySettingsProvider::formatOffset(int minutes)
{
    return tarvio::formatOffset(minutes);
}

QCoro::Task<void> CompanySettingsProvider::loadCompanySettings()
{
    QPointer<CompanySettingsProvider> self(this);
    const quint64 generation = m_generation;
    m_loadRequested = true;
    setLoading(true);
    try {
        const std::optional<QString> companyId = co_await AuthService(m_backend).companyId();
        // Leaving without setLoading(false) is right here: the change of user went through
        // clear(), which has already reset the flag, and a newer load may have set it again.
        if (!self || generation != m_generation)
            co_return;
        if (companyId) {
            const DocumentSnapshot snapshot = co_await m_backend.documents().doc(companyPath(*companyId)).get();
            if (!self || generation != m_generation)
                co_return;
            // Neither branch emits changed(); the setLoading(false) at the end announces the new
            // values together with the end of loading.
            if (snapshot.exists())
                applyDocument(snapshot.data());
            else
                setDefaults();
        }
    } catch (const std::exception &error) {
        qCDebug(lcCompany).noquote() << "Error loading company settings:" << userMessage(error, OtherErrorWords::Plain);
        if (self && generation == m_generation)
            setDefaults();
    }
    if (self)
        setLoading(false);
}

void CompanySettingsProvider::applyDocument(const QVariantMap &data)
{
    // Read everything before storing anything, so that a wrongly typed field leaves no half
    // loaded state behind when it falls back to the defaults.
    const QString name = textOrDefault(data, QStringLiteral("name"), kDefaultName);
    const QString countryCode = textOrDefault(data, QStringLiteral("countryCode"), kDefaultCountryCode);
    const QString timezoneId = textOrDefault(data, QStringLiteral("timezoneId"), kDefaultTimezoneId);
    m_companyName = name;
    m_countryCode = countryCode;
    m_timezoneId = timezoneId;
    m_certificates = parseCertificates(data.value(QStringLiteral("certificates")));
    m_drawerOrder = textEntries(data.value(QStringLiteral("drawerOrder")));
}

// Changes only what the pages show. Nothing is written, and the next successful load replaces it
// with the stored prefix.
void CompanySettingsProvider::setCountryCodeLocally(const QString &code)
{
    m_countryCode = code;
    Q_EMIT changed();
}

void CompanySettingsProvider::setCompanyNameLocally(const QString &name)
{
    const QString trimmed = name.trimmed();
    // A blank name is held as no name, so "  " gives nullopt and " Rossi " gives "Rossi".
    m_companyName = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    Q_EMIT changed();
}

QCoro::Task<void> CompanySettingsProvider::updateCountryCode(QString code)
{
    QPointer<CompanySettingsProvider> self(this);
    const quint64 generation = m_generation;
    setLoading(true);
    try {
        const std::optional<QString> companyId = co_await AuthService(m_backend).companyId();
        // Without a company nothing is written and m_countryCode stays as it was, yet the call
        // ends normally.
        if (companyId) {
            // The zone has writers of its own; a prefix change must never reset it.
            QVariantMap fields{{QStringLiteral("countryCode"), code},
                               {QStringLiteral("updatedAt"), FieldValue::serverTimestamp()}};
            co_await m_backend.documents().doc(companyPath(*companyId)).set(fields, SetOptions::merge());
            // The member follows the write, so a failed write leaves the old prefix showing. After
            // a change of user the write has still happened, but its value must not appear among
            // the new user's settings.
            if (self && generation == m_generation)
                m_countryCode = code;
        }
    } catch (const std::exception &error) {
        qCDebug(lcCompany).noquote() << "Error updating country code:" << userMessage(error, OtherErrorWords::Plain);
        // The flag has to be cleared before rethrowing, because the exception skips the
        // setLoading(false) at the end.
        if (self)
            setLoading(false);
        throw;
    }
    if (self)
        setLoading(false);
}

QCoro::Task<void> CompanySettingsProvider::updateTimezone(QString timezoneId)
{
    QPointer<CompanySettingsProvider> self(this);
    const quint64 generation = m_generation;
    // The id and the offset are both taken from this one table row, so the two stored fields agree
    // even when the given id is unknown and the default row is used.
    const TimezoneOption option = timezoneOptionOrDefault(timezoneId);
    setLoading(true);
    try {
        const std::optional<QString> companyId = co_await AuthService(m_backend).companyId();
        if (companyId) {
            QVariantMap fields{{QStringLiteral("timezoneId"), option.timezoneId},
                               {QStringLiteral("timezoneOffsetMinutes"), qint64(option.offsetMinutes)},
                               {QStringLiteral("updatedAt"), FieldValue::serverTimestamp()}};
            co_await m_backend.documents().doc(companyPath(*companyId)).set(fields, SetOptions::merge());
            if (self && generation == m_generation)
                m_timezoneId = option.timezoneId;
        }
    } catch (const std::exception &error) {
        qCDebug(lcCompany).noquote() << "Error updating timezone:" << userMessage(error, OtherErrorWords::Plain);
        if (self)
            setLoading(false);
        throw;
    }
    if (self)
        setLoading(false);
}

// Does not touch the loading flag. The new order is shown only once it is stored, so a failure
// needs no rollback; without a company the call ends with nothing changed.
QCoro::Task<void> CompanySettingsProvider::updateDrawerOrder(QStringList routes)
{
    QPointer<CompanySettingsProvider> self(this);
    const quint64 generation = m_generation;
    try {
        const std::optional<QString> companyId = co_await AuthService(m_backend).companyId();
        if (!companyId)
            co_return;
        QVariantMap fields{{QStringLiteral("drawerOrder"), routes},
                           {QStringLiteral("updatedAt"), FieldValue::serverTimestamp()}};
        co_await m_backend.documents().doc(companyPath(*companyId)).set(fields, SetOptions::merge());
    } catch (const std::exception &error) {
        qCDebug(lcCompany).noquote() << "Error updating drawer order:" << userMessage(error, OtherErrorWords::Plain);
        throw;
    }
    if (!self || generation != m_generation)
        co_return;
    m_drawerOrder = routes;
    Q_EMIT changed();
}

QCoro::Task<QString> CompanySettingsProvider::requireCompanyId() const
{
    // The tarvio:: prefix is needed, because the member of the same name hides the free function.
    co_return co_await tarvio::requireCompanyId(m_backend);
}

QCoro::Task<void> CompanySettingsProvider::upsertCertificate(QString name, QString iconKey, QString colorHex,
                                                             std::optional<QString> id,
                                                             std::optional<int> validityYears)
{
    // These checks run before the first await, so bad input is refused without asking for the
    // company. As this is a coroutine, the caller receives the exception when it awaits the task.
    if (name.trimmed().isEmpty())
        throw CompanySettingsError(QStringLiteral("Il nome dell'attestato non può essere vuoto."));
    if (iconKey.trimmed().isEmpty())
        throw CompanySettingsError(QStringLiteral("Seleziona un'icona valida per l'attestato."));
    const QString color = colorHex.trimmed().isEmpty() ? kDefaultColor : colorHex.trimmed();
    QPointer<CompanySettingsProvider> self(this);
    const QString companyId = co_await requireCompanyId();
    if (!self)
        co_return;
    // A blank id counts as none and gets a new one, while " a1 " becomes "a1", so that it can
    // match the stored entry.
    const QString givenId = id ? id->trimmed() : QString();
    const QString certificateId = givenId.isEmpty() ? newCertificateId() : givenId;
    // No value passes and means that no validity is given; 1 is the smallest number accepted, 0 is
    // refused. A missing company is reported before this, since its check has already run.
    if (validityYears && *validityYears < 1)
        throw CompanySettingsError(QStringLiteral("La validità deve essere un numero positivo."));
    const CompanyCertificate type{certificateId, name.trimmed(), iconKey.trimmed(), color, validityYears};
    co_await changeCertificates(companyId, CertificateChange::upsert(type), "Error saving certificate:");
}

QCoro::Task<void> CompanySettingsProvider::deleteCertificate(QString id)
{
    QPointer<CompanySettingsProvider> self(this);
    const QString companyId = co_await requireCompanyId();
    if (!self)
        co_return;
    // Only a type in the list shown now can be removed; for another id the call ends without a
    // write.
    const bool known = std::any_of(m_certificates.cbegin(), m_certificates.cend(),
                                   [&id](const CompanyCertificate &type) { return type.id == id; });
    if (!known)
        co_return;
    co_await changeCertificates(companyId, CertificateChange::remove(id), "Error deleting certificate:");
}

// The change is applied to the array as it is stored at the moment of writing, in one
// transaction, so that an edit made meanwhile by another administrator is never overwritten.
QCoro::Task<void> CompanySettingsProvider::changeCertificates(QString companyId, CertificateChange change,
                                                              const char *failureLine)
{
    // failureLine is kept as a bare pointer across the awaits, so callers must pass text that
    // lives on, such as a string literal.
    QPointer<CompanySettingsProvider> self(this);
    const quint64 generation = m_generation;
    // Taken before the change is applied, as the list to return to if the write fails.
    const QList<CompanyCertificate> previous = m_certificates;
    m_savingCertificates = true;
    m_certificates = change.applyTo(m_certificates);
    Q_EMIT changed();
    const DocumentRef company = m_backend.documents().doc(companyPath(companyId));
    QVariantList written;
    try {
        // company and change are captured by value. written is captured by reference, to bring the
        // resulting list out of the transaction; it lives in this coroutine's frame, which stays
        // alive until the transaction has been awaited.
        const auto applyToStored = [company, change, &written](Transaction &transaction) -> QCoro::Task<void> {
            const DocumentSnapshot current = co_await transaction.get(company);
            const QVariant stored = current.get(QStringLiteral("certificates"));
            // A missing field or one that is not a list counts as an empty catalogue, so the first
            // certificate can be added to it.
            const QVariantList entries = stored.metaType().id() == QMetaType::QVariantList ? stored.toList()
                                                                                           : QVariantList();
            bool differs = false;
            // written is assigned, not appended to, so a repeated run of this body would replace
            // the earlier result. It is filled even when nothing differs, because the list shown
            // afterwards is built from it.
            written = change.applyTo(entries, &differs);
            // An unchanged catalogue is not written, which also leaves updatedAt alone.
            if (!differs)
                co_return;
            QVariantMap fields{{QStringLiteral("certificates"), written},
                               {QStringLiteral("updatedAt"), FieldValue::serverTimestamp()}};
            transaction.update(company, fields);
        };
        QCoro::Task<void> transaction = m_backend.documents().runTransaction(applyToStored);
        co_await transaction;
    } catch (const std::exception &error) {
        qCDebug(lcCompany).noquote() << failureLine << userMessage(error, OtherErrorWords::Plain);
        // The rollback is only for the same user: previous belongs to the company shown when the
        // change began. The exception is passed on in either case.
        if (self && generation == m_generation) {
            m_certificates = previous;
            m_savingCertificates = false;
            Q_EMIT changed();
        }
        throw;
    }
    if (!self || generation != m_generation)
        co_return;
    // The stored result replaces the early guess. If the pages showed [A, B] and another
    // administrator had added C, changing B ends with A, the new B and C.
    m_certificates = parseCertificates(written);
    m_savingCertificates = false;
    Q_EMIT changed();
}

// Emits nothing itself; loadCompanySettings sends changed() through setLoading afterwards.
void CompanySettingsProvider::setDefaults()
{
    m_companyName = kDefaultName;
    m_countryCode = kDefaultCountryCode;
    m_timezoneId = kDefaultTimezoneId;
    m_certificates.clear();
    m_drawerOrder.clear();
}

// Unlike setDefaults, this leaves name, prefix and zone without a value, so the pages can tell
// "nothing loaded" from "defaults". Both flags are reset here because certificate changes of the
// old generation return without doing so.
void CompanySettingsProvider::clear()
{
    m_companyName.reset();
    m_countryCode.reset();
    m_timezoneId.reset();
    m_certificates.clear();
    m_drawerOrder.clear();
    m_loading = false;
    m_savingCertificates = false;
    Q_EMIT changed();
}

// Emits even when the flag keeps its value, since callers count on it to announce fields stored
// just before.
void CompanySettingsProvider::setLoading(bool loading)
{
    m_loading = loading;
    Q_EMIT changed();
}

} // namespace tarvio
