/*
 * Defines the lcAdmin logging category, which filter rules address as "tarvio.admin".
 */
#include "domain/admin/logging.h"

Q_LOGGING_CATEGORY(lcAdmin, "tarvio.admin")
