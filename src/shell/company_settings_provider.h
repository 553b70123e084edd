#pragma once

#include <QObject>
#include <QStringList>

#include <QCoroTask>
#include <optional>

namespace tarvio {

class Backend;

// The signed-in user's company settings as the pages read them: name, dialling prefix, time zone
// and the company's order of the navigation drawer.
class CompanySettingsProvider : public QObject {
    Q_OBJECT
public:
    explicit CompanySettingsProvider(Backend &backend, QObject *parent = nullptr);

    std::optional<QString> companyName() const { return m_companyName; }
    std::optional<QString> countryCode() const { return m_countryCode; }
    std::optional<QString> timezoneId() const { return m_timezoneId; }
    QStringList drawerOrder() const { return m_drawerOrder; }
    bool isLoading() const { return m_loading; }
    int timezoneOffsetMinutes() const;

    // Never throws: a failure leaves the defaults and a debug line.
    QCoro::Task<void> loadCompanySettings();

Q_SIGNALS:
    void changed();

private:
    void setDefaults();
    void clear();

    Backend &m_backend;
    std::optional<QString> m_companyName;
    std::optional<QString> m_countryCode;
    std::optional<QString> m_timezoneId;
    QStringList m_drawerOrder;
    bool m_loading = false;
    quint64 m_generation = 0;
};

} // namespace tarvio
