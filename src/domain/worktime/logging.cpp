/*
 * Defines the logging category that the worktime code writes its debug lines to.
 */
#include "domain/worktime/logging.h"

Q_LOGGING_CATEGORY(lcWorktime, "tarvio.worktime")
