#include "sign_out.h"

#include "app_context.h"
#include "auth_service.h"
#include "navigator.h"

#include <QDebug>
#include <QPointer>

namespace tarvio {

namespace {

QCoro::Task<void> signOutFrom(AuthService auth, QPointer<QObject> view, QPointer<Navigator> navigator)
{
    try {
        co_await auth.signOut(view, navigator);
    } catch (const std::exception &error) {
        qDebug().noquote() << "Sign-out failed:" << error.what();
    }
}

} // namespace

void startSignOut(AppContext &context, QObject *view)
{
    signOutFrom(AuthService(context.backend()), view, &context.navigator());
}

} // namespace tarvio
