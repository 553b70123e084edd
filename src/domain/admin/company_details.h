#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tarvio {

class Backend;

// The registry data of a company as the company details page edits it: the phone is kept as its
// calling code (none when the stored phone starts with none) and the number after it.
struct CompanyDetails {
    QString name;
    QString address;
    std::optional<QString> phonePrefix;
    QString phoneNumber;
    QString email;
    QString website;
    QString description;

    // From the company document; a missing or null field is "", any other non-text value throws
    // BackendError(InvalidArgument). The phone is split against the known calling codes.
    static CompanyDetails fromCompanyData(const QVariantMap &data);

    // What a save merges into the company document (without its time): every field trimmed, the
    // phone as `prefix` alone or `prefix`, one blank and the number.
    QVariantMap fieldsToSave(const QString &prefix) const;
};

// Reads and writes the company details of companies/{companyId}.
class CompanyDetailsService {
public:
    explicit CompanyDetailsService(Backend &backend);

    // The signed-in user's company; none without one.
    QCoro::Task<std::optional<QString>> companyId() const;
    // A missing document reads as empty details; read failures and wrong kinds throw.
    QCoro::Task<CompanyDetails> load(QString companyId) const;
    // Merges the trimmed fields and the server's time as updatedAt; the document's other keys
    // stay as they are.
    QCoro::Task<void> save(QString companyId, CompanyDetails details, QString prefix) const;
    // "company_details.manage", else an administrator, else a super administrator.
    QCoro::Task<bool> mayManage() const;

private:
    Backend *m_backend;
};

// "+39" alone for a blank number, otherwise "+39 333 1234567".
QString companyPhone(const QString &prefix, const QString &number);

// The country of a calling code in the known table; "Italia" for one outside it.
QString countryOfPrefix(const QString &prefix);

} // namespace tarvio
