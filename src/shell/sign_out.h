#pragma once

class QObject;

namespace tarvio {

class AppContext;

// Starts signing out from a button: the page stack is then replaced by the sign-in page, while
// `view` is still shown. A failure is only logged, since the view may be gone by then.
void startSignOut(AppContext &context, QObject *view);

} // namespace tarvio
