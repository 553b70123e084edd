/*
 * Defines the logging category used for warnings from the backend code.
 */
#include "backend/logging.h"

Q_LOGGING_CATEGORY(lcBackend, "tarvio.backend")
