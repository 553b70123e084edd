/*
 * Defines the logging category for administration pages under the name "tarvio.admin.pages".
 */
#include "admin/logging.h"

namespace tarvio {

Q_LOGGING_CATEGORY(lcAdminPages, "tarvio.admin.pages")

} // namespace tarvio
