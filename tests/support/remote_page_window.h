#pragma once

// A window of the program signed in over a shared server: Carla, the administrator of company
// "acme", whose guided tours were seen, with the pages the test routes to. The server can be
// stopped and restarted under the signed-in window.
#include "backend/backend.h"
#include "server/accounts/account_service.h"
#include "support/await.h"
#include "support/page_window.h"
#include "support/remote_test_server.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace tarvio::test {

struct RemotePageWindow {
    explicit RemotePageWindow(PageWindow::Routes routes)
    {
        using namespace Qt::StringLiterals;
        const QString uid =
            server.core().accounts().createAccount(u"capo@acme.it"_s, u"password-1"_s, u"Carla"_s).uid;
        const QStringList seenTours{u"pageTours.employees"_s, u"pageTours.groups"_s, u"pageTours.settings"_s};
        server.core().documents().commit(
            Caller::server(),
            {Write::set(u"companies/acme"_s, {{u"name"_s, u"Acme Impianti"_s}}),
             Write::set(u"users/"_s + uid, {{u"companyId"_s, u"acme"_s}, {u"role"_s, u"admin"_s},
                                            {u"name"_s, u"Carla"_s}, {u"email"_s, u"capo@acme.it"_s},
                                            {u"profileCompleted"_s, true}, {u"onboardingFlags"_s, seenTours}})});
        backend = Backend::openRemote(server.url(), nullptr, quickTimeouts());
        await(backend->accounts().signInWithEmailAndPassword(u"capo@acme.it"_s, u"password-1"_s));
        window = std::make_unique<PageWindow>(*backend, dir.filePath(u"prefs.ini"_s), std::move(routes));
    }

    // Closes the server's port and waits until the program noticed.
    bool cutOff()
    {
        server.stop();
        return QTest::qWaitFor([this] { return !backend->isConnected(); }, 10000);
    }

    RemoteTestServer server;
    std::unique_ptr<Backend> backend;
    QTemporaryDir dir;
    // Declared last, so its pages go before the backend they use.
    std::unique_ptr<PageWindow> window;
};

} // namespace tarvio::test
