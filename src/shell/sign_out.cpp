#include "shell/sign_out.h"
#include "shell/logging.h"

#include "shell/app_context.h"
#include "domain/company/auth_service.h"
#include "shell/navigator.h"

#include <QPointer>
#include <QStackedWidget>

namespace tarvio {

QCoro::Task<void> signOutToLogin(AuthService auth, QPointer<QObject> view, QPointer<Navigator> navigator)
{
    co_await auth.signOut();
    if (view && navigator)
        navigator->pushNamedAndRemoveAll(QStringLiteral("/login"));
}

namespace {

// The page of the stack that holds `view`: the navigator shows its pages in a stacked widget of
// its own. The page outlives whatever it rebuilds inside itself.
QWidget *pageHolding(QWidget *view)
{
    for (QWidget *w = view; w; w = w->parentWidget()) {
        QWidget *parent = w->parentWidget();
        if (qobject_cast<QStackedWidget *>(parent) && qobject_cast<Navigator *>(parent->parentWidget()))
            return w;
    }
    return nullptr;
}

QCoro::Task<void> signOutFrom(AuthService auth, QPointer<QObject> view, QPointer<Navigator> navigator)
{
    try {
        co_await signOutToLogin(std::move(auth), std::move(view), std::move(navigator));
    } catch (const std::exception &error) {
        qCDebug(lcShell).noquote() << "Sign-out failed:" << error.what();
    }
}

} // namespace

void startSignOut(AppContext &context, QWidget *view)
{
    QWidget *page = pageHolding(view);
    signOutFrom(AuthService(context.backend()), page ? page : view, &context.navigator());
}

} // namespace tarvio
