#pragma once

#include <QCoroTask>
#include <QPointer>

class QObject;

namespace tarvio {

class AppContext;
class AuthService;
class Navigator;

// Signs out, then replaces the page stack by the sign-in page, but only when `view` is still
// alive once the sign-out is over. Failures of the sign-out propagate.
QCoro::Task<void> signOutToLogin(AuthService auth, QPointer<QObject> view, QPointer<Navigator> navigator);

// Starts signing out from a button: the page stack is then replaced by the sign-in page, while
// `view` is still shown. A failure is only logged, since the view may be gone by then.
void startSignOut(AppContext &context, QObject *view);

} // namespace tarvio
