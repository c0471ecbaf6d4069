// lumivane5-installer: the installation wizard.
//
//   lumivane5-installer [--payload <staged prefix>] [--prefix <folder>] [--host-search-root <folder>]…
//
// Without options it installs the tree it was shipped in into the build's configured prefix.
#include "installer/SetupController.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char** argv)
{
    // The application object must exist before the parser reads its arguments and before any
    // widget is made.
    QApplication app(argc, argv);
    // These names set where a default-constructed QSettings keeps its values for the whole
    // process.
    QApplication::setOrganizationName(QStringLiteral("Tesselwick"));
    QApplication::setApplicationName(QStringLiteral("Lumivane 5 Installer"));

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption payload(QStringLiteral("payload"), QStringLiteral("Staged prefix to install from."),
                                     QStringLiteral("folder"));
    const QCommandLineOption prefix(QStringLiteral("prefix"), QStringLiteral("Folder to install into."),
                                    QStringLiteral("folder"));
    const QCommandLineOption roots(QStringLiteral("host-search-root"),
                                   QStringLiteral("Folder searched for host paths files (repeatable)."),
                                   QStringLiteral("folder"));
    parser.addOptions({payload, prefix, roots});
    // process() prints help or an error for unknown options and ends the program in those cases.
    parser.process(app);

    // Each option set on the command line overrides one system default; unset options keep theirs.
    auto env = lumi::installer::SetupEnvironment::ForThisSystem();
    if (parser.isSet(payload))
        env.payloadRoot = parser.value(payload);
    if (parser.isSet(prefix))
        env.prefix = parser.value(prefix);
    // All occurrences of the option are kept, replacing the default root list rather than adding
    // to it.
    if (parser.isSet(roots))
        env.hosts.pathsFileRoots = parser.values(roots);

    lumi::installer::SetupController window(env);
    window.show();
    window.start();
    // Nothing runs as events until exec(); start() above runs before the loop begins.
    return app.exec();
}
