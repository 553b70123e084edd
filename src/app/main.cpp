#include "platform/app_paths.h"
#include "shell/main_window.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>
#include <QTranslator>

namespace {

void configureApplication()
{
    QApplication::setApplicationName(QStringLiteral("tarvio"));
    QApplication::setOrganizationName(QStringLiteral("Tarvio"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarvio"));
    // Fusion looks the same on every desktop, so screenshots in the manual match what staff see.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
}

// Qt's own dialogs and context menus (Annulla, Copia, ...) follow the Italian interface.
void installQtTranslations(QApplication &app)
{
    auto *translator = new QTranslator(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"), folder))
        QApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    configureApplication();
    installQtTranslations(app);

    tarvio::MainWindow window(tarvio::AppPaths::dataDirectory());
    window.show();
    return QApplication::exec();
}
