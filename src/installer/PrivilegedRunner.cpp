/*
 * Runs one absolute tool with an argument vector, prefixed with pkexec unless the runner counts as
 * root, and turns each outcome into a code plus a sentence for the user. Run clears lastProblem,
 * delegates to run, and supplies a generic "ended with status" sentence when a failure left none.
 * run checks the tool, the arguments and pkexec, then either starts the tool detached or waits for
 * it while capturing its error output. Exit statuses pass through ReduceStatus, and pkexec's
 * refusals are mapped into the range IsFatalAuthCode reports.
 */
#include "installer/PrivilegedRunner.h"

#include <QDebug>
#include <QFileInfo>
#include <QProcess>

#include <cstdint>
#include <cstdio>
#include <unistd.h>

namespace lumi::installer {

// Keeps the low 16 bits read as signed: -60005 becomes 5531, -60006 becomes 5530, -1 stays -1, and
// 70000 becomes 4464.
int ReduceStatus(qint64 status)
{
    return static_cast<int16_t>(static_cast<uint16_t>(status & 0xFFFF));
}

bool IsFatalAuthCode(int code)
{
    return code >= 5530 && code <= 5540;
}

SystemPrivilegedRunner::SystemPrivilegedRunner(QString pkexec)
    : m_pkexec(std::move(pkexec))
    , m_isRoot(::geteuid() == 0)
{
}

SystemPrivilegedRunner::SystemPrivilegedRunner(QString pkexec, bool runDirectly)
    : m_pkexec(std::move(pkexec))
    , m_isRoot(runDirectly)
{
}

bool SystemPrivilegedRunner::Authorize()
{
    // pkexec asks at each run; there is nothing to obtain ahead. Without pkexec a user can
    // still install into folders of their own; a run that needs rights then fails fatally.
    return true;
}

QStringList SystemPrivilegedRunner::CommandFor(const QString& tool, const QStringList& args) const
{
    QStringList command;
    if (!m_isRoot)
        command << m_pkexec;
    command << tool << args;
    return command;
}

int SystemPrivilegedRunner::Run(const QString& tool, const QStringList& args, bool wait)
{
    m_lastProblem.clear();
    const int code = run(tool, args, wait);
    // run can return without a message, as for an argument holding a NUL character; the caller
    // then gets "<tool> ended with status -1."
    if (code != 0 && m_lastProblem.isEmpty())
        m_lastProblem = QStringLiteral("%1 ended with status %2.").arg(tool).arg(code);
    return code;
}

int SystemPrivilegedRunner::run(const QString& tool, const QStringList& args, bool wait)
{
    const QFileInfo toolInfo(tool);
    // Only an absolute path to an executable file is accepted, so no search path decides which
    // program starts.
    if (!toolInfo.isAbsolute() || !toolInfo.isExecutable()) {
        qWarning().noquote() << "not an absolute, executable tool:" << tool;
        m_lastProblem = QStringLiteral("%1 is missing.").arg(tool);
        return kToolDidNotStart;
    }
    for (const QString& a : args)
        if (a.contains(QChar(0)))
            return kToolDidNotStart;
    // Checked only when pkexec will be used; the resulting 5531 lies in the range IsFatalAuthCode
    // treats as fatal.
    if (!m_isRoot && !QFileInfo(m_pkexec).isExecutable()) {
        qWarning().noquote() << "administrator rights are needed, but" << m_pkexec << "is missing";
        m_lastProblem = QStringLiteral("Administrator rights are needed, but %1 is missing.").arg(m_pkexec);
        return ReduceStatus(-60005);
    }
    QStringList command = CommandFor(tool, args);
    const QString program = command.takeFirst();
    // A detached start reports only whether the process launched; its exit status is never seen,
    // so 0 here means started, not succeeded.
    if (!wait) {
        if (QProcess::startDetached(program, command))
            return 0;
        m_lastProblem = QStringLiteral("%1 could not be started.").arg(program);
        return kToolDidNotStart;
    }

    // The tool's error output still reaches the console; its last line is also the reason a
    // failed run gives ("… No space left on device").
    QProcess process;
    // Standard output goes straight to the console while standard error stays captured, so its
    // last line can become the message; it is then echoed to stderr by hand.
    process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    process.start(program, command);
    if (!process.waitForStarted(-1)) {
        m_lastProblem = QStringLiteral("%1 could not be started.").arg(program);
        return kToolDidNotStart;
    }
    process.waitForFinished(-1);
    const QByteArray errors = process.readAllStandardError();
    if (!errors.isEmpty()) {
        std::fwrite(errors.constData(), 1, static_cast<size_t>(errors.size()), stderr);
        std::fflush(stderr);
        const QList<QByteArray> lines = errors.trimmed().split('\n');
        m_lastProblem = QString::fromLocal8Bit(lines.last().trimmed());
        if (!m_lastProblem.isEmpty() && !m_lastProblem.endsWith(QLatin1Char('.')))
            m_lastProblem += QLatin1Char('.');
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        m_lastProblem = QStringLiteral("%1 ended abnormally.").arg(tool);
        return ReduceStatus(-1);
    }
    const int status = process.exitCode();
    // A successful run discards any warning text the tool printed, keeping lastProblem empty.
    if (status == 0)
        m_lastProblem.clear();
    // These statuses are read as pkexec's only when pkexec ran: 126 becomes 5530 and 127 becomes
    // 5531; as root a tool's own 126 or 127 passes through as an ordinary failure.
    if (!m_isRoot && (status == 126 || status == 127)) {
        m_lastProblem = status == 126 ? QStringLiteral("The administrator password was not given.")
                                      : QStringLiteral("%1 did not authorise %2.").arg(m_pkexec, tool);
        return ReduceStatus(status == 126 ? -60006 : -60005);
    }
    return ReduceStatus(status);
}

} // namespace lumi::installer
