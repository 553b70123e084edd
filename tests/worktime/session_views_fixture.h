#pragma once

#include "platform/system_browser.h"
#include "server/functions/function_registry.h"
#include "shell/app_context.h"
#include "domain/company/company_logo_provider.h"
#include "domain/company/company_settings_provider.h"
#include "domain/company/feature_flags_provider.h"
#include "domain/company/map_preferences_provider.h"
#include "shell/navigator.h"
#include "shell/onboarding_service.h"
#include "shell/signed_in_page.h"
#include "support/page_window.h"
#include "support/recording_browser.h"
#include "support/test_file_picker.h"
#include "support/app_fixture.h"
#include "worktime/report_page.h"
#include "domain/worktime/session_location_resolver.h"

#include <QDir>
#include <QUrl>

namespace tarvio::test {

// One window of the program around the session views: the embedded backend with its rules on,
// the holders the signed-in frame and the session views read, a page stack whose
// "/weekly-report" is the report, a test file picker, a saver into a folder of the test and a
// browser that only records. Company "acme" has an administrator and two employees.
struct SessionViewsFixture {
    SessionViewsFixture()
        : window(
              *app.backend, app.dir.filePath(QStringLiteral("prefs.ini")),
              [](AppContext &context, const RouteSettings &settings) -> QWidget * {
                  if (settings.name == u"/weekly-report")
                      return new ReportPage(context);
                  return new SignedInPage(context, settings.name);
              },
              PageWindowServices{&picker, &browser, app.dir.filePath(QStringLiteral("saved"))})
    {
        QDir(app.dir.path()).mkpath(QStringLiteral("saved"));
        admin = member(QStringLiteral("capo@acme.it"), QStringLiteral("Carla"), QStringLiteral("Rossi"),
                       QStringLiteral("admin"));
        anna = member(QStringLiteral("anna@acme.it"), QStringLiteral("Anna"), QStringLiteral("Bianchi"));
        bruno = member(QStringLiteral("bruno@acme.it"), QStringLiteral("Bruno"), QStringLiteral("Verdi"));
    }

    // A member of "acme" who has already seen the report's tour.
    QString member(const QString &email, const QString &name, const QString &surname,
                   const QString &role = QStringLiteral("dipendente"))
    {
        return app.createMember(QStringLiteral("acme"), email,
                                {{QStringLiteral("name"), name},
                                 {QStringLiteral("surname"), surname},
                                 {QStringLiteral("role"), role},
                                 {QStringLiteral("onboardingFlags"), QStringList{QStringLiteral("pageTours.weeklyReport")}}});
    }

    static QVariant at(const QDateTime &localTime)
    {
        return QVariant::fromValue(Timestamp::fromDateTime(localTime));
    }

    // A completed session of `userId` whose company clock read `start` to `start + minutes`.
    QVariantMap completed(const QString &userId, const QDateTime &start, int minutes)
    {
        const QDateTime end = start.addSecs(minutes * 60);
        return {{QStringLiteral("userId"), userId},
                {QStringLiteral("companyId"), QStringLiteral("acme")},
                {QStringLiteral("status"), QStringLiteral("completed")},
                {QStringLiteral("startTimestamp"), at(start)},
                {QStringLiteral("startTimestampLocal"), at(start)},
                {QStringLiteral("endTimestamp"), at(end)},
                {QStringLiteral("endTimestampLocal"), at(end)}};
    }

    void addSession(const QString &id, const QVariantMap &data)
    {
        app.setAsServer(QStringLiteral("workSessions/") + id, data);
    }

    // Answers "reverseGeocodeCoordinates" with `address` for every position asked.
    void answerReverseGeocode(const QString &address)
    {
        app.core().functions().add(QStringLiteral("reverseGeocodeCoordinates"),
                                   [this, address](const FunctionContext &, const QVariantMap &data) {
                                       geocodeRequests.append(data);
                                       return QVariantMap{{QStringLiteral("formattedAddress"), address}};
                                   });
    }

    void signIn(const QString &email) { app.signIn(email); }

    ReportPage *openReport()
    {
        navigator.pushNamedAndRemoveAll(QStringLiteral("/weekly-report"));
        return qobject_cast<ReportPage *>(navigator.currentPage());
    }

    QWidget *openBlankPage()
    {
        navigator.pushNamedAndRemoveAll(QStringLiteral("/blank"));
        return navigator.currentPage();
    }

    AppFixture app;
    RecordingBrowser browser;
    TestFilePicker picker;
    PageWindow window;
    AppContext &context = window.context;
    Navigator &navigator = window.navigator;
    QString admin;
    QString anna;
    QString bruno;
    QList<QVariantMap> geocodeRequests;
};

} // namespace tarvio::test
