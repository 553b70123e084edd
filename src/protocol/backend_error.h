#pragma once

#include <QString>
#include <exception>

namespace tarvio {

// Canonical error codes; the numbers are the ones the wire uses.
enum class ErrorCode {
    Ok = 0,
    Cancelled = 1,
    Unknown = 2,
    InvalidArgument = 3,
    DeadlineExceeded = 4,
    NotFound = 5,
    AlreadyExists = 6,
    PermissionDenied = 7,
    ResourceExhausted = 8,
    FailedPrecondition = 9,
    Aborted = 10,
    OutOfRange = 11,
    Unimplemented = 12,
    Internal = 13,
    Unavailable = 14,
    DataLoss = 15,
    Unauthenticated = 16,
};

QString errorCodeName(ErrorCode code);

// The one error type of the backend. Inside coroutines it is thrown.
class BackendError : public std::exception {
public:
    // `reason` names the failure more precisely than the code, e.g. "auth/wrong-password".
    BackendError(ErrorCode code, QString message, QString reason = {});

    ErrorCode code() const { return m_code; }
    const QString &message() const { return m_message; }
    const QString &reason() const { return m_reason; }
    // Failures of the sign-in service: their reason starts with "auth/".
    bool isAuthError() const { return m_reason.startsWith(QLatin1String("auth/")); }
    // "not-found: Documento inesistente", the form pages append to their own text.
    QString toString() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    ErrorCode m_code;
    QString m_message;
    QString m_reason;
    QByteArray m_what;
};

} // namespace tarvio
