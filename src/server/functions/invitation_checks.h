#pragma once

#include <QString>
#include <QVariantMap>

namespace tarvio {

struct FunctionContext;

// What the functions that make invitations check of a request.
namespace invitations {

// The phone number under `key`: digits (blanks between them allowed), an optional leading "+".
QString requirePhoneNumber(const QVariantMap &data, const QString &key);

// Refuses with ResourceExhausted once the company made its hourly number of invitations.
void requireMakingAllowed(const FunctionContext &context, const QString &companyId);

} // namespace invitations

} // namespace tarvio
