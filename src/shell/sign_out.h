#pragma once

#include <QCoroTask>
#include <QPointer>

class QObject;
class QWidget;

namespace tarvio {

class AppContext;
class AuthService;
class Navigator;

// Signs out, then replaces the page stack by the sign-in page, but only when `view` is still
// alive once the sign-out is over. Failures of the sign-out propagate.
QCoro::Task<void> signOutToLogin(AuthService auth, QPointer<QObject> view, QPointer<Navigator> navigator);

// Starts signing out from a button: the page stack is then replaced by the sign-in page, while
// the page holding `view` is still on the stack. The page, not the button's own widget, decides:
// signing out resets the feature flags, and a gated page then rebuilds its content (drawer
// included) before the sign-out is over. A failure is only logged, since the page may be gone.
void startSignOut(AppContext &context, QWidget *view);

} // namespace tarvio
