/*
 * Declares the logging category, so that several sources can share one definition.
 */
#pragma once

#include <QLoggingCategory>

namespace tarvio {

Q_DECLARE_LOGGING_CATEGORY(lcPeoplePages)

} // namespace tarvio
