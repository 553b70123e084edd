#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>

namespace tarvio {

class Backend;

// The refusal of work that needs the signed-in user's company when the user has none. It is a
// failure of our own code to the user's eyes: userMessage shows it after "Exception: ".
class NoCompanyError : public std::runtime_error {
public:
    explicit NoCompanyError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// The words of that refusal: "Company ID non disponibile." unless a page's own text is older.
namespace noCompanyWords {
inline const QString kUnavailable = QStringLiteral("Company ID non disponibile.");
inline const QString kNotFound = QStringLiteral("Company ID not found");
} // namespace noCompanyWords

// The signed-in user's company id; throws NoCompanyError with `refusal` without one, so that a
// save that would write nothing says so.
QCoro::Task<QString> requireCompanyId(Backend &backend, QString refusal = noCompanyWords::kUnavailable);
// The same for a company id known already (a holder's, or read another way), where none or an
// empty one is no company.
QString requireCompanyId(const std::optional<QString> &companyId, const QString &refusal = noCompanyWords::kUnavailable);

// Whether the signed-in user may manage what `permissionKey` grants: the key, else an
// administrator, else a super administrator, each asked only when the one before said no; a
// failed question counts as no.
QCoro::Task<bool> mayManageWith(Backend &backend, QString permissionKey);

} // namespace tarvio
