// A signed-in program over a shared server that goes away and comes back: what the company
// holders derived from calls that failed meanwhile is derived again, and the window's notice
// follows the connection.
#include "support/await.h"
#include "support/remote_test_server.h"

#include "backend/backend.h"
#include "domain/company/auth_service.h"
#include "domain/company/company_settings_provider.h"
#include "domain/company/feature_flags_provider.h"
#include "server/accounts/account_service.h"
#include "shell/connection_notice.h"

#include <QSignalSpy>
#include <QTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Coming back gets 15 seconds, where the QTRY macros allow 5 by default.
constexpr int kReconnectTimeoutMs = 15000;

// Anna of company "acme", whose flags switch the fuel module on, signed in over the network.
struct SignedInProgram {
    SignedInProgram()
    {
        const AccountInfo anna = server.core().accounts().createAccount(u"anna@example.com"_s,
                                                                        u"segreta123"_s, u"Anna"_s);
        // Written directly into the server's core before anyone signs in. The user's companyId is
        // what leads from the account to the flags and the company named "acme".
        server.core().documents().commit(
            Caller::server(),
            {Write::set(u"users/"_s + anna.uid, {{u"companyId"_s, u"acme"_s}}),
             Write::set(u"feature_flags/acme"_s, {{u"flags"_s, QVariantMap{{u"fuelManagement"_s, true}}}}),
             Write::set(u"companies/acme"_s, {{u"name"_s, u"Acme"_s}})});
        backend = Backend::openRemote(server.url(), nullptr, quickTimeouts());
        await(backend->accounts().signInWithEmailAndPassword(u"anna@example.com"_s, u"segreta123"_s));
    }

    // Returns only once the backend has noticed the loss, so calls made afterwards meet a
    // connection known to be down.
    void cutOff()
    {
        server.stop();
        QTRY_VERIFY(!backend->isConnected());
    }

    // Declared before the backend, so the server outlives the client connected to it.
    RemoteTestServer server;
    std::unique_ptr<Backend> backend;
};

} // namespace

class TestReconnection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void unreachableServerIsNoMissingCompany();
    void featureFlagsAreReadAgain();
    void companySettingsAreReadAgain();
    void noticeShowsWhileTheServerIsAway();
};

void TestReconnection::unreachableServerIsNoMissingCompany()
{
    SignedInProgram program;
    const AuthService auth(*program.backend);
    // Answered once while connected, which shows that the later failure comes from the lost server
    // and not from the data.
    QCOMPARE(await(auth.reachableCompanyId()), std::optional<QString>(u"acme"_s));
    program.cutOff();
    expectError(auth.reachableCompanyId(), ErrorCode::Unavailable);
    // The plain question still answers a silent none.
    QCOMPARE(await(auth.companyId()), std::nullopt);
}

void TestReconnection::featureFlagsAreReadAgain()
{
    SignedInProgram program;
    program.cutOff();
    // Created while the server is away, so its very first read fails. Loading must end all the
    // same, with the flag off although the stored document says true.
    FeatureFlagsProvider flags(*program.backend);
    QTRY_VERIFY(!flags.isLoading());
    QVERIFY(!flags.isFeatureEnabled(u"fuelManagement"_s));

    program.server.restart();
    // Nothing here asks the provider to reload: it has to notice the connection's return by
    // itself.
    QTRY_VERIFY_WITH_TIMEOUT(flags.isFeatureEnabled(u"fuelManagement"_s), kReconnectTimeoutMs);
    // And they are followed live again.
    program.server.core().documents().commit(
        Caller::server(), {Write::set(u"feature_flags/acme"_s, {{u"flags"_s, QVariantMap{{u"fuelManagement"_s, false}}}})});
    QTRY_VERIFY(!flags.isFeatureEnabled(u"fuelManagement"_s));
}

void TestReconnection::companySettingsAreReadAgain()
{
    SignedInProgram program;
    program.cutOff();
    CompanySettingsProvider settings(*program.backend);
    // Completes without throwing although the server is gone; the failure shows only in the name
    // that stays empty.
    await(settings.loadCompanySettings());
    QCOMPARE(settings.companyName(), std::nullopt);

    program.server.restart();
    // As with the flags, the name must arrive without a second call to loadCompanySettings().
    QTRY_COMPARE_WITH_TIMEOUT(settings.companyName(), std::optional<QString>(u"Acme"_s), kReconnectTimeoutMs);
    QTRY_VERIFY(!settings.isLoading());
}

void TestReconnection::noticeShowsWhileTheServerIsAway()
{
    SignedInProgram program;
    QWidget window;
    // The window is its parent and deletes it.
    auto *notice = new ConnectionNotice(*program.backend, &window);
    // A child widget is visible only when its window is shown, so without this the check for
    // isVisible() below could never pass. isHidden() tells whether the notice itself was hidden.
    window.show();
    QVERIFY(notice->isHidden());
    program.cutOff();
    QTRY_VERIFY(notice->isVisible());
    program.server.restart();
    QTRY_VERIFY_WITH_TIMEOUT(notice->isHidden(), kReconnectTimeoutMs);
}

// Widgets need a full application object, which the guiless main does not create.
QTEST_MAIN(TestReconnection)
#include "tst_reconnection.moc"
