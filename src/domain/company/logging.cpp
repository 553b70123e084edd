/*
 * Defines the logging category under which the company code writes its diagnostics.
 */
#include "domain/company/logging.h"

Q_LOGGING_CATEGORY(lcCompany, "tarvio.company")
