/*
 * Checks that a company's logo and theme colour, changed in one place, reach another open window
 * through the shared backend. Two windows with separate preference files stand for two
 * installations. The logo is uploaded by a provider outside both windows, while the colour is set
 * through the office window's own provider. Updates arrive asynchronously, so the home side is
 * polled until it agrees.
 */
#include "app/my_app.h"
#include "platform/device_info.h"
#include "platform/preferences.h"
#include "platform/system_browser.h"
#include "domain/company/company_logo_provider.h"
#include "domain/company/company_theme_provider.h"
#include "shell/navigator.h"
#include "support/app_fixture.h"
#include "support/test_file_picker.h"

#include <QApplication>
#include <QImage>
#include <QTest>

using namespace tarvio;
using namespace Qt::Literals::StringLiterals;

namespace {

class FixedDevice : public DeviceInfo {
public:
    QCoro::Task<DeviceDetails> readMachine() const override
    {
        DeviceDetails details;
        details.deviceId = u"machine-1"_s;
        details.computerName = u"ufficio"_s;
        details.systemName = u"Linux"_s;
        details.majorVersion = 6;
        details.buildNumber = 1;
        co_return details;
    }
};

// One installation of the program with its own preferences and window on the shared backend.
struct Installation {
    Installation(test::AppFixture &fixture, const QString &name)
        : preferences(fixture.dir.filePath(name + u".ini"_s))
    {
        window = std::make_unique<MyApp>(AppContext::Services{fixture.backend.get(), &preferences, &device, &browser});
        window->navigator().setTransitionDuration(0);
        window->show();
    }

    // Members are destroyed in reverse order, so the window goes first, while the preferences,
    // device and browser it was given pointers to still exist. Keep it declared last.
    Preferences preferences;
    FixedDevice device;
    SystemBrowser browser;
    std::unique_ptr<MyApp> window;
};

} // namespace

class TestCompanyBrandingWindows : public QObject {
    Q_OBJECT

private slots:
    void logoAndColoursReachEveryWindow();
};

void TestCompanyBrandingWindows::logoAndColoursReachEveryWindow()
{
    test::AppFixture fixture;
    fixture.createMember(u"c1"_s, u"admin@c1.it"_s, QVariantMap{{u"role"_s, u"admin"_s}});
    fixture.signIn(u"admin@c1.it"_s);
    Installation office(fixture, u"office"_s);
    Installation home(fixture, u"home"_s);
    CompanyLogoProvider &homeLogo = home.window->context().holder<CompanyLogoProvider>();
    CompanyThemeProvider &homeTheme = home.window->context().holder<CompanyThemeProvider>();
    CompanyThemeProvider &officeTheme = office.window->context().holder<CompanyThemeProvider>();
    // The theme is changed through this provider later on, so the test first waits until it knows
    // its company.
    QTRY_VERIFY(officeTheme.companyId());

    Preferences uploaderPreferences(fixture.dir.filePath(u"uploader.ini"_s));
    test::TestFilePicker picker;
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    picker.next = test::TestFilePicker::file(u"logo.png"_s, test::TestFilePicker::encoded(picture), u"image/png"_s);
    // This provider has its own preferences file and belongs to neither window, so the home window
    // can learn the new address only through the backend.
    CompanyLogoProvider uploader(*fixture.backend, uploaderPreferences, &picker);
    test::await(uploader.pickAndUploadLogo());
    QVERIFY(uploader.logoUrl());
    QTRY_COMPARE(homeLogo.logoUrl(), uploader.logoUrl());
    // Compared without waiting: the address must already be stored when the provider reports it.
    QCOMPARE(home.preferences.text(u"company_logo_url"_s), uploader.logoUrl());

    const QColor green(0x2E, 0x7D, 0x32);
    CompanyTheme theme;
    theme.primaryColor = green;
    test::await(officeTheme.updateTheme(theme));
    QTRY_VERIFY(homeTheme.hasTheme());
    QCOMPARE(homeTheme.theme()->primaryColor, std::optional<QColor>(green));
    // The palette belongs to the whole application, so this check alone cannot tell which window
    // applied the colour.
    QTRY_COMPARE(QApplication::palette().color(QPalette::Highlight), green);
    home.window->grab().save(u"/tmp/h1-window-company-colours.png"_s);

    test::await(officeTheme.resetTheme());
    QTRY_VERIFY(!homeTheme.hasTheme());
    QTRY_VERIFY(QApplication::palette().color(QPalette::Highlight) != green);
}

QTEST_MAIN(TestCompanyBrandingWindows)
#include "tst_company_branding_windows.moc"
