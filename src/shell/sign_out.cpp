#include "shell/sign_out.h"
#include "shell/logging.h"

#include "shell/app_context.h"
#include "domain/company/auth_service.h"
#include "shell/navigator.h"

#include <QPointer>

namespace tarvio {

QCoro::Task<void> signOutToLogin(AuthService auth, QPointer<QObject> view, QPointer<Navigator> navigator)
{
    co_await auth.signOut();
    if (view && navigator)
        navigator->pushNamedAndRemoveAll(QStringLiteral("/login"));
}

namespace {

QCoro::Task<void> signOutFrom(AuthService auth, QPointer<QObject> view, QPointer<Navigator> navigator)
{
    try {
        co_await signOutToLogin(std::move(auth), std::move(view), std::move(navigator));
    } catch (const std::exception &error) {
        qCDebug(lcShell).noquote() << "Sign-out failed:" << error.what();
    }
}

} // namespace

void startSignOut(AppContext &context, QObject *view)
{
    signOutFrom(AuthService(context.backend()), view, &context.navigator());
}

} // namespace tarvio
