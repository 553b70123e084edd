/*
 * Defines the lcSales logging category, filterable at run time as "tarvio.sales".
 */
#include "domain/sales/logging.h"

Q_LOGGING_CATEGORY(lcSales, "tarvio.sales")
