/*
 * Gives each error code its text name and builds the texts of BackendError. The full text is made
 * once in the constructor, so what() can return a pointer to stored bytes without allocating or
 * throwing.
 */
#include "backend_error.h"

namespace tarvio {

QString errorCodeName(ErrorCode code)
{
    switch (code) {
    case ErrorCode::Ok: return QStringLiteral("ok");
    case ErrorCode::Cancelled: return QStringLiteral("cancelled");
    case ErrorCode::Unknown: return QStringLiteral("unknown");
    case ErrorCode::InvalidArgument: return QStringLiteral("invalid-argument");
    case ErrorCode::DeadlineExceeded: return QStringLiteral("deadline-exceeded");
    case ErrorCode::NotFound: return QStringLiteral("not-found");
    case ErrorCode::AlreadyExists: return QStringLiteral("already-exists");
    case ErrorCode::PermissionDenied: return QStringLiteral("permission-denied");
    case ErrorCode::ResourceExhausted: return QStringLiteral("resource-exhausted");
    case ErrorCode::FailedPrecondition: return QStringLiteral("failed-precondition");
    case ErrorCode::Aborted: return QStringLiteral("aborted");
    case ErrorCode::OutOfRange: return QStringLiteral("out-of-range");
    case ErrorCode::Unimplemented: return QStringLiteral("unimplemented");
    case ErrorCode::Internal: return QStringLiteral("internal");
    case ErrorCode::Unavailable: return QStringLiteral("unavailable");
    case ErrorCode::DataLoss: return QStringLiteral("data-loss");
    case ErrorCode::Unauthenticated: return QStringLiteral("unauthenticated");
    }
    // Reached only by a number outside the enumeration, for example one cast from an integer; it
    // gets the same name as Unknown.
    return QStringLiteral("unknown");
}

// m_what is declared last in the class, so the code and message that toString() reads are already
// set. Moving it above them would read members not yet constructed.
BackendError::BackendError(ErrorCode code, QString message, QString reason)
    : m_code(code), m_message(std::move(message)), m_reason(std::move(reason)),
      m_what(toString().toUtf8())
{
}

// The reason is left out, so callers that need it must ask reason().
QString BackendError::toString() const
{
    return errorCodeName(m_code) + QStringLiteral(": ") + m_message;
}

} // namespace tarvio
