/*
 * Defines the "tarvio.shell" logging category, which the login page uses for its debug lines.
 */
#include "shell/logging.h"

Q_LOGGING_CATEGORY(lcShell, "tarvio.shell")
