#pragma once

namespace tarvio {

// Makes SIGTERM, SIGINT and SIGHUP (the desktop logging out, Ctrl+C in a terminal) end the event
// loop instead of the process, so that the program closes as its window would: what it owns is
// destroyed, temporary copies of files included. Call once, after the application object exists.
void quitOnTerminationSignals();

} // namespace tarvio
