#include "domain/company/user_message.h"

#include "domain/company/record_fields.h"
#include "platform/file_saver.h"
#include "platform/location_service.h"
#include "protocol/backend_error.h"

namespace tarvio {

QString userMessage(const std::exception &error, OtherErrorWords other)
{
    // A stored field of the wrong type is told in its own words, without the backend's code.
    if (const auto *fieldError = dynamic_cast<const FieldTypeError *>(&error))
        return fieldError->message();
    // The backend's own words say what went wrong; its code word ("failed-precondition") is for
    // the program, and stands in only when the backend gave no words.
    if (const auto *backendError = dynamic_cast<const BackendError *>(&error))
        return backendError->message().isEmpty() ? errorCodeName(backendError->code()) : backendError->message();
    if (const auto *locationError = dynamic_cast<const LocationServiceException *>(&error))
        return locationError->message();
    if (const auto *platformError = dynamic_cast<const PositionPlatformError *>(&error))
        return platformError->message();
    if (dynamic_cast<const FileSaverError *>(&error))
        return QString::fromUtf8(error.what());
    if (other == OtherErrorWords::Prefixed)
        return QStringLiteral("Exception: ") + QString::fromUtf8(error.what());
    return QString::fromUtf8(error.what());
}

} // namespace tarvio
