#pragma once
// Running one tool with administrator rights.
//
// A run is one absolute tool path and one argument vector, never a shell string. The system
// runner runs the tool directly when the installer itself runs as root, else through
// "/usr/bin/pkexec" with the same vector. Results are codes: the exit status reduced to its low
// 16 bits read as a signed 16-bit number, so an authorisation status of -60006 arrives as 5530.
// Codes 5530 to 5540 are fatal (rights cancelled or refused); pkexec's own 126 (the user
// dismissed the prompt) and 127 (not authorised) are reported as 5530 and 5531. Any other
// non-zero code is an ordinary failure of that one command.
//
// Callers (the copy step) never pass a path inside the user's home: what lies there is written
// with the user's own rights.

#include <QString>
#include <QStringList>

namespace lumi::installer {

class IPrivilegedRunner {
public:
    virtual ~IPrivilegedRunner() = default;
    // Obtains the rights for one installation; false when they are refused.
    virtual bool Authorize() = 0;
    // Runs tool with args; with wait false returns 0 once it started.
    virtual int Run(const QString& tool, const QStringList& args, bool wait) = 0;
    // Gives the rights up at the end of the installation.
    virtual void Release() {}
    // Why the last run failed, in words for the user ("… is missing"); empty when it did not
    // fail or the runner cannot tell.
    virtual QString lastProblem() const { return {}; }
};

int ReduceStatus(qint64 status);
bool IsFatalAuthCode(int code);

// The code a run reports when the tool could not be started at all (not fatal).
constexpr int kToolDidNotStart = -1;

class SystemPrivilegedRunner : public IPrivilegedRunner {
public:
    explicit SystemPrivilegedRunner(QString pkexec = QStringLiteral("/usr/bin/pkexec"));
    // runDirectly: run tools without pkexec (the installer runs as root); tests pass false to
    // exercise the pkexec path with a stand-in.
    SystemPrivilegedRunner(QString pkexec, bool runDirectly);
    bool Authorize() override;
    int Run(const QString& tool, const QStringList& args, bool wait) override;
    QString lastProblem() const override { return m_lastProblem; }

    // The program and arguments a run starts (pkexec first unless running as root).
    QStringList CommandFor(const QString& tool, const QStringList& args) const;

private:
    int run(const QString& tool, const QStringList& args, bool wait);
    QString m_pkexec;
    bool m_isRoot;
    QString m_lastProblem;
};

} // namespace lumi::installer
