/*
 * Turns a company's document into editable text fields and back. A load puts each field through
 * one text check and splits the stored phone into calling code and number; a save trims the
 * fields, joins the phone again and merges the result into the same document. The service holds a
 * plain pointer to the backend, so the backend must outlive it.
 */
#include "domain/admin/company_details.h"

#include "backend/backend.h"
#include "domain/company/company_requirements.h"
#include "domain/company/auth_service.h"
#include "domain/company/country_dial_codes.h"
#include "protocol/field_value.h"
#include "protocol/backend_error.h"
#include "protocol/value.h"

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

QString textOrEmpty(const QVariantMap &data, const QString &field)
{
    const QVariant value = data.value(field);
    const ValueKind kind = valueKind(value);
    // A missing key gives an invalid QVariant, so an absent field and a stored null both have to
    // end here, before the text check that would throw.
    if (kind == ValueKind::Null)
        return QString();
    if (kind != ValueKind::String)
        throw BackendError(ErrorCode::InvalidArgument, u"Il campo %1 dell'azienda non è un testo."_s.arg(field));
    return value.toString();
}

} // namespace

CompanyDetails CompanyDetails::fromCompanyData(const QVariantMap &data)
{
    CompanyDetails details;
    details.name = textOrEmpty(data, u"name"_s);
    details.address = textOrEmpty(data, u"address"_s);
    details.email = textOrEmpty(data, u"email"_s);
    details.website = textOrEmpty(data, u"website"_s);
    details.description = textOrEmpty(data, u"description"_s);
    const QString phone = textOrEmpty(data, u"phone"_s);
    // A blank phone is not split, which leaves phonePrefix unset rather than set to an empty code.
    if (!phone.trimmed().isEmpty()) {
        const PhoneParts parts = splitPhoneNumber(phone);
        details.phonePrefix = parts.code;
        details.phoneNumber = parts.number.trimmed();
    }
    return details;
}

QVariantMap CompanyDetails::fieldsToSave(const QString &prefix) const
{
    // The calling code comes from the argument and not from phonePrefix, which may be unset; the
    // caller thus decides the prefix for a company that had none.
    return {{u"name"_s, name.trimmed()},
            {u"address"_s, address.trimmed()},
            {u"phone"_s, companyPhone(prefix, phoneNumber)},
            {u"email"_s, email.trimmed()},
            {u"website"_s, website.trimmed()},
            {u"description"_s, description.trimmed()}};
}

CompanyDetailsService::CompanyDetailsService(Backend &backend) : m_backend(&backend) {}

QCoro::Task<std::optional<QString>> CompanyDetailsService::companyId() const
{
    co_return co_await AuthService(*m_backend).companyId();
}

QCoro::Task<CompanyDetails> CompanyDetailsService::load(QString companyId) const
{
    const DocumentSnapshot snapshot = co_await m_backend->documents().doc(u"companies/"_s % companyId).get();
    co_return CompanyDetails::fromCompanyData(snapshot.exists() ? snapshot.data() : QVariantMap());
}

QCoro::Task<void> CompanyDetailsService::save(QString companyId, CompanyDetails details, QString prefix) const
{
    QVariantMap fields = details.fieldsToSave(prefix);
    // Added here so that fieldsToSave() holds just the user's own values.
    fields.insert(u"updatedAt"_s, FieldValue::serverTimestamp());
    co_await m_backend->documents().doc(u"companies/"_s % companyId).set(fields, SetOptions::merge());
}

QCoro::Task<bool> CompanyDetailsService::mayManage() const
{
    co_return co_await mayManageWith(*m_backend, u"company_details.manage"_s);
}

QString companyPhone(const QString &prefix, const QString &number)
{
    const QString trimmedNumber = number.trimmed();
    // With the prefix blank as well the result is "", and a save then overwrites the old phone
    // with it.
    if (trimmedNumber.isEmpty())
        return prefix.trimmed();
    return combinePhoneNumber(prefix.trimmed(), trimmedNumber).trimmed();
}

QString countryOfPrefix(const QString &prefix)
{
    // The first match wins, so the table's order decides for a code that several countries share.
    // The prefix is compared as given, without trimming.
    for (const CountryDialCode &entry : countryDialCodes()) {
        if (entry.code == prefix)
            return entry.country;
    }
    return u"Italia"_s;
}

} // namespace tarvio
