#pragma once

#include "work_session.h"

class QWidget;

namespace tarvio {

class AppContext;

// Opens the details of one session (times, places, map, car use and receipts) in the window's
// dialog layer; the dialog follows the session's document live.
void openSessionDetails(AppContext &context, QWidget *from, const WorkSession &session);

} // namespace tarvio
