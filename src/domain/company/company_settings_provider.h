#pragma once

#include "domain/company/company_certificate.h"

#include <QObject>
#include <QStringList>

#include <QCoroTask>
#include <optional>
#include <stdexcept>

namespace tarvio {

class Backend;

// A refused change of the company settings; what() is an Italian message for the user.
class CompanySettingsError : public std::runtime_error {
public:
    explicit CompanySettingsError(const QString &message);
    QString message() const { return QString::fromUtf8(what()); }
};

// The signed-in user's company settings as the pages read them: name, dialling prefix, time
// zone, the catalogue of certificate types and the company's order of the navigation drawer.
// Values of a previous user are dropped as soon as the signed-in user changes.
class CompanySettingsProvider : public QObject {
    Q_OBJECT
public:
    explicit CompanySettingsProvider(Backend &backend, QObject *parent = nullptr);

    std::optional<QString> companyName() const { return m_companyName; }
    std::optional<QString> countryCode() const { return m_countryCode; }
    std::optional<QString> timezoneId() const { return m_timezoneId; }
    QList<CompanyCertificate> certificates() const { return m_certificates; }
    QStringList drawerOrder() const { return m_drawerOrder; }
    bool isLoading() const { return m_loading; }
    bool isSavingCertificates() const { return m_savingCertificates; }
    // From the fixed zone table; an unknown or missing zone counts as "Europe/Rome".
    int timezoneOffsetMinutes() const;
    // "Europa (Roma) (UTC+01:00)".
    QString timezoneLabel() const;
    static QString formatOffset(int minutes);

    // Never throws: a failure leaves the defaults and a debug line.
    QCoro::Task<void> loadCompanySettings();
    void setCountryCodeLocally(const QString &code);
    void setCompanyNameLocally(const QString &name);

    // The writes below merge into companies/{companyId} and pass backend failures on.
    QCoro::Task<void> updateCountryCode(QString code);
    // An id missing from the zone table stores "Europe/Rome".
    QCoro::Task<void> updateTimezone(QString timezoneId);
    QCoro::Task<void> updateDrawerOrder(QStringList routes);
    // Replaces the type with the same id in place, or appends a new one with a random id; the
    // list shows the change at once and goes back when the write fails. Both this and the
    // removal change only their own entry of the catalogue as stored at the moment of writing,
    // and then show that stored catalogue. Throws CompanySettingsError for
    // invalid input or when no company is known.
    QCoro::Task<void> upsertCertificate(QString name, QString iconKey, QString colorHex,
                                        std::optional<QString> id = std::nullopt,
                                        std::optional<int> validityYears = std::nullopt);
    QCoro::Task<void> deleteCertificate(QString id);

Q_SIGNALS:
    void changed();

private:
    void applyDocument(const QVariantMap &data);
    void setDefaults();
    void clear();
    void setLoading(bool loading);
    QCoro::Task<QString> requireCompanyId() const;
    QCoro::Task<void> changeCertificates(QString companyId, CertificateChange change, const char *failureLine);

    Backend &m_backend;
    std::optional<QString> m_uid;
    bool m_loadRequested = false;
    std::optional<QString> m_companyName;
    std::optional<QString> m_countryCode;
    std::optional<QString> m_timezoneId;
    QList<CompanyCertificate> m_certificates;
    QStringList m_drawerOrder;
    bool m_loading = false;
    bool m_savingCertificates = false;
    quint64 m_generation = 0;
};

} // namespace tarvio
