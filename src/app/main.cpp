/*
 * Starts the program: it sets names, style and language, opens either a remote or an embedded
 * backend and runs the main window until the event loop ends. The application and organization
 * names come first, because the default QSettings storage is found through them. The backend is
 * opened before the window and closed after it, and a failure to open it ends the program with
 * status 1.
 */
#include "backend/backend.h"
#include "app/logging.h"
#include "platform/app_paths.h"
#include "platform/session_store.h"
#include "app/my_app.h"
#include "platform/device_info.h"
#include "platform/preferences.h"
#include "platform/system_browser.h"
#include "platform/termination_signals.h"
#include "ui/app_style.h"
#include "ui/text_selection.h"

#include <QApplication>
#include <QMessageBox>
#include <QSettings>
#include <QUrl>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

void configureApplication()
{
    QApplication::setApplicationName(QStringLiteral("tarvio"));
    QApplication::setOrganizationName(QStringLiteral("Tarvio"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarvio"));
    // Fusion looks the same on every desktop, so screenshots in the manual match what staff see.
    QApplication::setStyle(new tarvio::AppStyle);
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
}

// Qt's own dialogs and context menus (Annulla, Copia, ...) follow the Italian interface.
void installQtTranslations(QApplication &app)
{
    auto *translator = new QTranslator(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Looks for the default locale, so configureApplication must have set it to Italian before. If
    // no file is found, Qt's texts stay untranslated and the program carries on.
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"), folder))
        QApplication::installTranslator(translator);
    else
        delete translator;
}

// The shared server named in the preferences, or the embedded backend in the data folder.
struct BackendChoice {
    QUrl serverUrl;
    QString dataDirectory;

    static BackendChoice fromPreferences()
    {
        // A missing setting yields an empty address, which, like an invalid one, selects the
        // embedded backend.
        const QUrl url(QSettings().value(QStringLiteral("backend/url")).toString());
        return {url.isValid() && !url.isEmpty() ? url : QUrl(), tarvio::AppPaths::dataDirectory()};
    }
    // Names the chosen data source, so the session store receives a different key for each server
    // or data folder.
    QString identity() const { return serverUrl.isEmpty() ? dataDirectory : serverUrl.toString(); }
};

std::unique_ptr<tarvio::Backend> openBackend(const BackendChoice &choice, tarvio::SessionStore *sessions)
{
    if (!choice.serverUrl.isEmpty())
        return tarvio::Backend::openRemote(choice.serverUrl, sessions);
    return tarvio::Backend::openEmbedded(choice.dataDirectory, sessions);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    configureApplication();
    installQtTranslations(app);

    const BackendChoice choice = BackendChoice::fromPreferences();
    // Declared before the backend, which receives a pointer to it, so that it is destroyed later.
    tarvio::SessionStore sessions(choice.identity());
    std::unique_ptr<tarvio::Backend> backend;
    try {
        backend = openBackend(choice, &sessions);
    } catch (const tarvio::BackendError &error) {
        QMessageBox::critical(nullptr, QStringLiteral("Tarvio"),
                              QStringLiteral("Impossibile aprire i dati: ") + error.message());
        return 1;
    }
    backend->accounts().restoreSession();

    tarvio::Preferences preferences;
    tarvio::SystemDeviceInfo deviceInfo;
    tarvio::SystemBrowser browser;
    tarvio::installTextSelection(app);
    tarvio::quitOnTerminationSignals();
    int status = 0;
    {
        // The window receives a plain pointer to the backend. The inner block destroys the window
        // before the backend is reset below.
        tarvio::MyApp window({backend.get(), &preferences, &deviceInfo, &browser});
        window.show();
        // One optional argument: an invitation link handed over by the desktop or a browser.
        const QStringList arguments = QApplication::arguments();
        // The first argument is the program itself, so a link makes the count two. An unrecognized
        // link is only logged and the window opens as usual.
        if (arguments.size() > 1 && !window.openLink(arguments.at(1)))
            qCWarning(lcApp, "Collegamento non riconosciuto: %s", qPrintable(arguments.at(1)));
        status = QApplication::exec();
    }
    backend.reset();
    return status;
}
