/*
 * Defines the logging category that the header declares for this library's messages.
 */
#include "domain/people/logging.h"

namespace tarvio {

Q_LOGGING_CATEGORY(lcPeople, "tarvio.people")

} // namespace tarvio
