/*
 * Defines the logging category that the profile page writes its debug messages to.
 */
#include "people/logging.h"

namespace tarvio {

Q_LOGGING_CATEGORY(lcPeoplePages, "tarvio.people.pages")

} // namespace tarvio
