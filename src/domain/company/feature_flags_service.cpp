/*
 * Reads and writes the feature flags of a company, filling gaps in the stored data with built-in
 * defaults, and lists companies with their user counts. Single reads and live events both pass
 * through fromData, so they are normalised alike. The company list is served by
 * CompaniesWithCountsWatch, which queues each snapshot, counts the users asynchronously and
 * reports only rows that belong to the newest snapshot.
 */
#include "domain/company/feature_flags_service.h"
#include "domain/company/collection_names.h"

#include "backend/backend.h"
#include "protocol/backend_error.h"
#include "protocol/field_value.h"
#include "protocol/value.h"

#include <QPointer>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

const QString kFlags = u"flags"_s;
const QString kNotifyUsers = u"notifyUsers"_s;
const QString kUpdatedAt = u"updatedAt"_s;
const QString kRappresentanza = u"rappresentanza"_s;
const QString kSampleProducts = u"sampleProducts"_s;

struct FlagDefault {
    const char *key;
    bool enabled;
};

// The one source for both featureKeys and defaultFlags: a flag added here appears in both, with
// the keys in this order.
constexpr FlagDefault kDefaults[] = {
    {"rappresentanza", false},     {"employees", true},       {"groupsLocations", true},
    {"calendar", true},            {"meetingOrganization", true}, {"weeklyReport", true},
    {"whatsappInvite", true},      {"mapSelection", false},   {"carMeeting", true},
    {"fuelManagement", false},     {"assignedArea", false},   {"studioModule", false},
    {"studioLogs", false},         {"importContacts", true},  {"appCustomization", false},
    {"sampleProducts", false},
};

bool isBoolean(const QVariant &value)
{
    return valueKind(value) == ValueKind::Boolean;
}

QString flagsPath(const QString &companyId)
{
    return u"feature_flags/"_s + companyId;
}

// A name that is missing, blank or not a text gives the Italian placeholder, so a row has a name
// to show.
QString companyNameOf(const DocumentSnapshot &company)
{
    const QVariant name = company.get(u"name"_s);
    const QString trimmed = valueKind(name) == ValueKind::String ? name.toString().trimmed() : QString();
    return trimmed.isEmpty() ? u"Azienda senza nome"_s : trimmed;
}

} // namespace

FeatureFlagsService::FeatureFlagsService(Backend &backend) : m_backend(backend) {}

const QStringList &FeatureFlagsService::featureKeys()
{
    // Built once, on the first call; later calls return the same list.
    static const QStringList keys = [] {
        QStringList list;
        for (const FlagDefault &flag : kDefaults)
            list << QString::fromLatin1(flag.key);
        return list;
    }();
    return keys;
}

QMap<QString, bool> FeatureFlagsService::defaultFlags()
{
    QMap<QString, bool> flags;
    for (const FlagDefault &flag : kDefaults)
        flags.insert(QString::fromLatin1(flag.key), flag.enabled);
    return flags;
}

QMap<QString, bool> FeatureFlagsService::normalizeFlags(const QVariant &stored)
{
    // Starting from the defaults means a key that was not stored, or not as a boolean, keeps its
    // default.
    QMap<QString, bool> flags = defaultFlags();
    if (valueKind(stored) != ValueKind::Map)
        return flags;
    const QVariantMap map = stored.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // Keys without a default are taken over as well, so the result can hold more than
        // featureKeys.
        if (isBoolean(it.value()))
            flags.insert(it.key(), it.value().toBool());
    }
    // Companies set up before the module was renamed still carry only the old key.
    const QVariant legacy = map.value(kSampleProducts);
    const QVariant current = map.value(kRappresentanza);
    const bool currentMissing = !current.isValid() || valueKind(current) == ValueKind::Null;
    // A stored {"sampleProducts": true} alone switches on both keys. With "rappresentanza": false
    // beside it, the new key stays false. A new key of the wrong type is not missing, so the old
    // one is not used and the default holds.
    if (isBoolean(legacy) && currentMissing)
        flags.insert(kRappresentanza, legacy.toBool());
    return flags;
}

bool FeatureFlagsService::normalizeNotifyUsers(const QVariant &stored)
{
    // Only a stored boolean true counts; a number or a text such as "true" gives false.
    return isBoolean(stored) && stored.toBool();
}

CompanyFlags FeatureFlagsService::fromData(const QVariantMap &data)
{
    CompanyFlags result;
    result.flags = normalizeFlags(data.value(kFlags));
    result.notifyUsers = normalizeNotifyUsers(data.value(kNotifyUsers));
    const QVariant updatedAt = data.value(kUpdatedAt);
    // A null time leaves updatedAt as CompanyFlags initialises it.
    if (valueKind(updatedAt) != ValueKind::Null)
        result.updatedAt = updatedAt;
    return result;
}

Subscription FeatureFlagsService::watchCompanyFlags(QObject *context, const QString &companyId,
                                                    std::function<void(const CompanyFlags &)> onEvent,
                                                    SnapshotErrorHandler onError) const
{
    return m_backend.documents().doc(flagsPath(companyId)).listen(
        context,
        [onEvent](const DocumentSnapshot &snapshot) { onEvent(fromData(snapshot.data())); },
        std::move(onError));
}

QCoro::Task<CompanyFlags> FeatureFlagsService::fetchCompanyFlags(QString companyId) const
{
    const DocumentSnapshot snapshot = co_await m_backend.documents().doc(flagsPath(companyId)).get();
    co_return fromData(snapshot.data());
}

QCoro::Task<void> FeatureFlagsService::updateFlags(QString companyId, QMap<QString, bool> flags,
                                                   bool notifyUsers) const
{
    // The typed map is rebuilt as a QVariantMap, the kind normalizeFlags expects when it reads the
    // field back.
    QVariantMap storedFlags;
    for (auto it = flags.cbegin(); it != flags.cend(); ++it)
        storedFlags.insert(it.key(), it.value());
    QVariantMap data{{kFlags, storedFlags},
                     {kNotifyUsers, notifyUsers},
                     {kUpdatedAt, FieldValue::serverTimestamp()}};
    co_await m_backend.documents().doc(flagsPath(companyId)).set(std::move(data), SetOptions::merge());
}

CompaniesWithCountsWatch *FeatureFlagsService::watchCompaniesWithCounts(
    QObject *context, std::function<void(const QList<CompanyFeatureFlags> &)> onRows,
    SnapshotErrorHandler onError) const
{
    // The watch becomes a child of `context` and is deleted with it; a caller may delete it sooner
    // to end it.
    return new CompaniesWithCountsWatch(m_backend, context, std::move(onRows), std::move(onError));
}

CompaniesWithCountsWatch::CompaniesWithCountsWatch(
    Backend &backend, QObject *context, std::function<void(const QList<CompanyFeatureFlags> &)> onRows,
    SnapshotErrorHandler onError)
    : QObject(context), m_backend(backend), m_onRows(std::move(onRows)), m_onError(std::move(onError))
{
    // The watch is its own context for the callbacks, which use its members.
    m_subscription = m_backend.documents().collection(collections::kCompanies).listen(
        this, [this](const QuerySnapshot &snapshot) { enqueue(snapshot); },
        [this](const BackendError &error) { fail(error); });
}

CompaniesWithCountsWatch::~CompaniesWithCountsWatch() = default;

void CompaniesWithCountsWatch::enqueue(const QuerySnapshot &snapshot)
{
    // Only the newest company list is worth counting: an older one waiting is dropped.
    m_pending = snapshot.docs();
    ++m_generation;
    // A running drain picks up the new list by itself; starting a second would let two
    // recomputations overlap.
    if (!m_draining)
        drain();
}

void CompaniesWithCountsWatch::fail(const BackendError &error)
{
    if (m_onError)
        m_onError(error);
}

// One recomputation at a time. Rows counted for a company list that a newer one replaced while
// the counts ran are thrown away, so an older list never follows a newer one.
QCoro::Task<void> CompaniesWithCountsWatch::drain()
{
    // Both the awaits and the callbacks give the owner a chance to delete this object, so `self`
    // is tested after each before members are used.
    QPointer<CompaniesWithCountsWatch> self(this);
    // The coroutine runs up to its first suspension within the call, so the flag is set before
    // enqueue can be entered again.
    m_draining = true;
    while (m_pending) {
        // Emptying m_pending as the list is taken lets the loop tell a list that arrives during
        // the counting from the one in hand.
        const QList<DocumentSnapshot> companies = *std::exchange(m_pending, std::nullopt);
        const quint64 generation = m_generation;
        QList<CompanyFeatureFlags> rows;
        std::optional<BackendError> failure;
        try {
            // Rows arrive only once all counts have succeeded, so a single failed count reports an
            // error and no partial list.
            rows = co_await rowsOf(companies);
        } catch (const BackendError &error) {
            // Caught ahead of the general handler to keep the original error code; other
            // exceptions are wrapped as Unknown, as onError takes a BackendError.
            failure = error;
        } catch (const std::exception &error) {
            failure = BackendError(ErrorCode::Unknown, QString::fromUtf8(error.what()));
        }
        if (!self)
            co_return;
        // If list B arrives while A is counted, the generation goes from 1 to 2, A's rows or its
        // failure are dropped, and the next round takes B from m_pending.
        if (generation != m_generation)
            continue;
        if (failure)
            fail(*failure);
        else if (m_onRows)
            m_onRows(rows);
        if (!self)
            co_return;
    }
    // Nothing suspends between the last look at m_pending and this line, so no list is left
    // waiting without a drain.
    m_draining = false;
}

QCoro::Task<QList<CompanyFeatureFlags>> CompaniesWithCountsWatch::rowsOf(QList<DocumentSnapshot> companies)
{
    // The reference lives in the coroutine frame, so the loop can go on after an await without
    // touching this object, which may be deleted by then.
    Backend &backend = m_backend;
    QList<CompanyFeatureFlags> rows;
    for (const DocumentSnapshot &company : companies) {
        const Query users = backend.documents().collection(collections::kUsers).where(
            u"companyId"_s, Op::Equal, company.id());
        // The counts run one after another, one query per company, so the time taken grows with
        // the list.
        const qint64 userCount = co_await users.count();
        rows.append({company.id(), companyNameOf(company), userCount});
    }
    co_return QList<CompanyFeatureFlags>(rows);
}

} // namespace tarvio
