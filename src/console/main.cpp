#include "console/admin_commands.h"
#include "platform/app_paths.h"
#include "protocol/backend_error.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTextStream>
#include <QTranslator>
#include <cstdio>
#include <unistd.h>

namespace {

// The same names as the program's, so that both find the same per-user data folder.
void configureApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("tarvio"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvio"));
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
}

// The few messages of Qt's own command-line parser follow the Italian console too.
void installQtTranslations(QCoreApplication &app)
{
    auto *translator = new QTranslator(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"), folder))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    configureApplication();
    installQtTranslations(app);

    QTextStream output(stdout);
    QTextStream errors(stderr);
    QFile input;
    // Unbuffered, so that reading a password takes one line and nothing typed after it.
    input.open(stdin, QIODevice::ReadOnly | QIODevice::Unbuffered);
    const int terminalFd = isatty(STDIN_FILENO) ? STDIN_FILENO : -1;

    try {
        tarvio::AdminCommands commands(tarvio::AppPaths::dataDirectory(), {&input, &output, &errors, terminalFd});
        return commands.run(QCoreApplication::arguments());
    } catch (const tarvio::BackendError &error) {
        errors << "Errore: " << error.message() << Qt::endl;
    }
    return 1;
}
