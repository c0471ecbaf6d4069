// The desktop entry the installer writes for prefixes whose path needs quoting: TryExec is the
// plain path, Exec's program reads back as the path by the Desktop Entry rules, and where gio
// is installed it starts the program from the entry.
#include "InstallerTestSupport.h"

#include "installer/InstallFiles.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

using namespace lumi::installer;

namespace {

// A value's string escapes undone (\s \n \t \r \\).
QString StringValue(const QString& value)
{
    QString out;
    for (int i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const QChar e = value[++i];
        out += e == 's' ? QChar(' ') : e == 'n' ? QChar('\n') : e == 't' ? QChar('\t') : e == 'r' ? QChar('\r') : e;
    }
    return out;
}

// An Exec command line split into its arguments: blanks separate them outside double quotes;
// inside, a backslash takes the next character literally; "%%" is a percent sign.
QStringList ExecArguments(const QString& line)
{
    QStringList args;
    QString current;
    bool inQuotes = false, any = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (inQuotes) {
            if (c == '\\' && i + 1 < line.size())
                current += line[++i];
            else if (c == '"')
                inQuotes = false;
            else
                current += c;
        } else if (c == ' ') {
            if (any)
                args << current;
            current.clear();
            any = false;
            continue;
        } else if (c == '"') {
            inQuotes = true;
        } else {
            current += c;
        }
        any = true;
    }
    if (any)
        args << current;
    for (QString& a : args)
        if (a != "%F")
            a.replace("%%", "%");
    return args;
}

QString EntryValue(const QByteArray& entry, const QString& key)
{
    for (const QString& line : QString::fromUtf8(entry).split('\n'))
        if (line.startsWith(key + "="))
            return line.mid(key.size() + 1);
    return QString();
}

bool WaitUntil(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 20000)
        QThread::msleep(20);
    return done();
}

} // namespace

TEST(DesktopEntry, TryExecIsThePlainPathAndExecStartsTheProgram)
{
    const QString gio = QStandardPaths::findExecutable("gio");
    // GLib checks Exec's program before it undoes the "%%" of a literal percent sign, so gio
    // cannot start a program whose path has one; the parser checks that entry alone.
    // The payload's entry names its own prefix's program, plain or quoted (a staged prefix that
    // itself needed quoting).
    const struct { const char* name; bool gioCanStart; const char* stagedExec; } prefixes[] = {
        {"prefix", true, "/usr/local/bin/lumivane5"},
        {"my prefix", true, "\"/opt/my prefix/bin/lumivane5\""},
        {"it's \"quoted\" here", true, "\"/opt/it's \\\\\"q\\\\\" 5%% \\\\$x/bin/lumivane5\""},
        {"odd $HOME `x` back\\slash", true, "/usr/local/bin/lumivane5"},
        {"100% sure", false, "/usr/local/bin/lumivane5"},
    };
    for (const auto& [name, gioCanStart, stagedExec] : prefixes) {
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const QString payload = tmp.filePath("stage");
        const QString prefix = tmp.filePath(name);
        // The program writes its arguments beside itself.
        WriteFile(payload + "/bin/lumivane5", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n");
        QFile::setPermissions(payload + "/bin/lumivane5", QFileDevice::Permissions(0x7755));
        WriteFile(payload + "/share/applications/lumivane5.desktop",
                  "[Desktop Entry]\nType=Application\nName=Lumivane 5\nExec=" + QByteArray(stagedExec) +
                      " %F\nTryExec=/usr/local/bin/lumivane5\nMimeType=image/jpeg;image/tiff;\n");
        PlugInFilesModel files(payload, prefix, "Tesselwick", "Lumivane 5");
        FakeRunner runner(tmp.path());
        InstallEnvironment env;
        env.runner = &runner;
        env.homeFolder = tmp.filePath("home");
        InstallFiles install(files, env);
        install.installStandAloneApps();
        ASSERT_FALSE(install.fileOpErrorOccurred()) << name;

        const QString program = prefix + "/bin/lumivane5";
        const QString entryPath = prefix + "/share/applications/lumivane5.desktop";
        const QByteArray entry = ReadFile(entryPath);
        EXPECT_EQ(StringValue(EntryValue(entry, "TryExec")), program) << name << "\n" << entry.toStdString();
        EXPECT_EQ(ExecArguments(StringValue(EntryValue(entry, "Exec"))), (QStringList{program, "%F"}))
            << name << "\n" << entry.toStdString();

        const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
        if (!validator.isEmpty()) {
            QProcess validate;
            validate.setProcessChannelMode(QProcess::MergedChannels);
            validate.start(validator, {entryPath});
            validate.waitForFinished(60000);
            EXPECT_EQ(validate.exitCode(), 0) << name << ": " << validate.readAll().toStdString();
        }
        if (gio.isEmpty() || !gioCanStart)
            continue; // the parser above stands in for it
        const QString photo = tmp.filePath("a photo.jpg");
        WriteFile(photo, "jpeg");
        QProcess launch;
        QProcessEnvironment launchEnv = QProcessEnvironment::systemEnvironment();
        launchEnv.remove("DBUS_SESSION_BUS_ADDRESS");
        launchEnv.insert("HOME", tmp.filePath("home"));
        launchEnv.insert("XDG_DATA_HOME", tmp.filePath("home/data"));
        launchEnv.insert("XDG_CONFIG_HOME", tmp.filePath("home/config"));
        launch.setProcessEnvironment(launchEnv);
        launch.setProcessChannelMode(QProcess::MergedChannels);
        launch.start(gio, {"launch", entryPath, photo});
        ASSERT_TRUE(launch.waitForFinished(60000));
        EXPECT_EQ(launch.exitCode(), 0) << name << ": " << launch.readAll().toStdString();
        EXPECT_TRUE(WaitUntil([&] { return ReadFile(prefix + "/bin/args") == (photo + "\n").toUtf8(); }))
            << name << ": " << ReadFile(prefix + "/bin/args").toStdString();
    }
}
