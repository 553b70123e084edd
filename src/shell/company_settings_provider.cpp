/*
 * Loads the company's name, country code, time zone and drawer order from its document and holds
 * them for synchronous reading. A load signals changed() when it starts and again when it ends, so
 * listeners can follow the loading state. An auth change empties everything and raises the
 * generation, which makes loads still under way drop their results.
 */
#include "company_settings_provider.h"

#include "auth_service.h"
#include "backend/backend.h"

#include <QDebug>
#include <QPointer>

namespace tarvio {

namespace {

const QString kDefaultName = QStringLiteral("Tarvio");
const QString kDefaultCountryCode = QStringLiteral("+39");
const QString kDefaultTimezone = QStringLiteral("Europe/Rome");

// Only an absent key gives the fallback; an empty text is returned as it is. Another type throws,
// and the handler in loadCompanySettings() then resets all fields, so a numeric timezoneId also
// discards a name already read.
std::optional<QString> textOrDefault(const QVariantMap &data, const QString &key, const QString &fallback)
{
    const QVariant value = data.value(key);
    if (!value.isValid())
        return fallback;
    if (value.metaType().id() != QMetaType::QString)
        throw std::runtime_error(qPrintable(key + QStringLiteral(" non è un testo")));
    return value.toString();
}

} // namespace

CompanySettingsProvider::CompanySettingsProvider(Backend &backend, QObject *parent)
    : QObject(parent), m_backend(backend)
{
    // Nothing of a previous company may stay visible after sign-out or a change of user.
    m_backend.accounts().onAuthStateChanged(this, [this](const std::optional<User> &) {
        ++m_generation;
        clear();
    });
}

int CompanySettingsProvider::timezoneOffsetMinutes() const
{
    // Minutes ahead of UTC, negative to the west: 240 for Dubai is four hours ahead, -300 for New
    // York five behind.
    static const QHash<QString, int> offsets{
        {QStringLiteral("Europe/Rome"), 60},          {QStringLiteral("Europe/London"), 0},
        {QStringLiteral("Europe/Berlin"), 60},        {QStringLiteral("Europe/Madrid"), 60},
        {QStringLiteral("America/New_York"), -300},   {QStringLiteral("America/Los_Angeles"), -480},
        {QStringLiteral("America/Sao_Paulo"), -180},  {QStringLiteral("Asia/Dubai"), 240},
        {QStringLiteral("Asia/Singapore"), 480},      {QStringLiteral("Asia/Tokyo"), 540},
        {QStringLiteral("Australia/Sydney"), 600},
    };
    // No zone set means Europe/Rome; a zone not in the table also gives 60.
    return offsets.value(m_timezoneId.value_or(kDefaultTimezone), 60);
}

QCoro::Task<void> CompanySettingsProvider::loadCompanySettings()
{
    QPointer<CompanySettingsProvider> self(this);
    const quint64 generation = m_generation;
    m_loading = true;
    Q_EMIT changed();
    try {
        const std::optional<QString> companyId = co_await AuthService(m_backend).companyId();
        // No need to reset m_loading here, as clear() did so when the generation changed.
        if (!self || generation != m_generation)
            co_return;
        // Without a company the fields stay as they are and only the loading state ends.
        if (companyId) {
            const DocumentSnapshot snapshot =
                co_await m_backend.documents().doc(QStringLiteral("companies/") + *companyId).get();
            if (!self || generation != m_generation)
                co_return;
            if (!snapshot.exists()) {
                setDefaults();
            } else {
                const QVariantMap data = snapshot.data();
                m_companyName = textOrDefault(data, QStringLiteral("name"), kDefaultName);
                m_countryCode = textOrDefault(data, QStringLiteral("countryCode"), kDefaultCountryCode);
                m_timezoneId = textOrDefault(data, QStringLiteral("timezoneId"), kDefaultTimezone);
                m_drawerOrder.clear();
                for (const QVariant &route : data.value(QStringLiteral("drawerOrder")).toList()) {
                    // Entries that aren't text are skipped one by one, without failing the load.
                    if (route.metaType().id() == QMetaType::QString)
                        m_drawerOrder << route.toString();
                }
            }
        }
    } catch (const std::exception &error) {
        qDebug().noquote() << "Error loading company settings:" << error.what();
        if (self && generation == m_generation)
            setDefaults();
    }
    if (!self)
        co_return;
    m_loading = false;
    Q_EMIT changed();
}

void CompanySettingsProvider::setDefaults()
{
    m_companyName = kDefaultName;
    m_countryCode = kDefaultCountryCode;
    m_timezoneId = kDefaultTimezone;
    m_drawerOrder.clear();
}

void CompanySettingsProvider::clear()
{
    m_companyName.reset();
    m_countryCode.reset();
    m_timezoneId.reset();
    m_drawerOrder.clear();
    m_loading = false;
    Q_EMIT changed();
}

} // namespace tarvio
