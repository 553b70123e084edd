/*
 * Defines the logging category that the header declares.
 */
#include "sales/logging.h"

Q_LOGGING_CATEGORY(lcSalesPages, "tarvio.sales.pages")
