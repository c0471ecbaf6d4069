// The program's entry: display platform, assertion handler, render pipelines, the application
// object and the alerts for exceptions that end the run.
#include "app/StandaloneHostApplication.h"
#include "imaging/qt/Console.h"
#include "imaging/qt/widgets/Alert.h"
#include "imaging/qt/widgets/DebugUtil.h"
#include "render/LumivaneRenderPipeline.h"

#include <QByteArray>
#include <QCoreApplication>

#include <new>
#include <stdexcept>

namespace {

bool IsSet(const std::function<QByteArray(const char*)>& variable, const char* name)
{
    return !variable(name).isEmpty();
}

void ShowStartupAlert(const char* text)
{
    // The application object is gone by now, so the alert is a console line unless the
    // presenter was replaced; both strings in the local 8-bit encoding.
    const QString message = QCoreApplication::translate("QObject", text);
    DisplayAlert(QStringLiteral("Tesselwick").toLocal8Bit().toStdString(), message.toLocal8Bit().toStdString());
}

} // namespace

DisplayChoice ChooseDisplayPlatform(const QStringList& arguments, const std::function<QByteArray(const char*)>& variable)
{
    DisplayChoice choice;
    if (IsSet(variable, "QT_QPA_PLATFORM"))
        return choice;
    choice.displayAvailable = IsSet(variable, "DISPLAY") || IsSet(variable, "WAYLAND_DISPLAY");
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i].startsWith(QLatin1String("-no-ui")))
            choice.platform = QStringLiteral("offscreen");
    }
    if (!choice.displayAvailable)
        choice.platform = QStringLiteral("offscreen");
    return choice;
}

int LumivaneMain(int argc, char** argv, StandaloneHostApplication::Environment environment)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const DisplayChoice display = ChooseDisplayPlatform(arguments, [](const char* name) { return qgetenv(name); });
    if (!display.platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", display.platform.toLatin1());
    environment.displayAvailable = environment.displayAvailable && display.displayAvailable;

    RegisterLumivaneRenderPipelines();
    try {
        DebugUtil::Instance().setAssertHandler(GenfilterAssertFailed);
        // Qt 6 has one graphics system, and the platform has no ".Lucida Grande UI" to substitute.
        StandaloneHostApplication application(argc, argv, std::move(environment));
        const int status = application.exec();
        application.RethrowPendingException();
        return status;
    } catch (const std::runtime_error&) {
        ShowStartupAlert("A general error occurred at runtime. Please try again.");
    } catch (const std::bad_alloc&) {
        ShowStartupAlert("Application ran out of memory. Please reduce the size of your image or install more memory. "
                         "If you are using a 32-bit OS, upgrade to a 64-bit OS.");
    } catch (...) {
        ShowStartupAlert("A general error occurred while starting the application.  Reinstalling may fix the "
                         "problem.");
    }
    return StandaloneHostApplication::kExitStartFailed;
}
