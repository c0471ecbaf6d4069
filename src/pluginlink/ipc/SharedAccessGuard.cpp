#include "pluginlink/ipc/SharedAccessGuard.h"

#include <csetjmp>
#include <csignal>
#include <mutex>
#include <pthread.h>

namespace {

thread_local sigjmp_buf* t_recovery = nullptr;

std::mutex g_installLock;
int g_activeGuards = 0;
struct sigaction g_previous = {};

void PassOn(int signal, siginfo_t* info, void* context)
{
    const struct sigaction previous = g_previous;
    if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    // The default action: a fault comes back when the instruction runs again and then ends the
    // process as it would have without us; a bus error sent by another process is raised again.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGBUS, &fallback, nullptr);
    if (!info || info->si_code <= 0)
        ::raise(signal);
}

void OnBusError(int signal, siginfo_t* info, void* context)
{
    if (sigjmp_buf* recovery = t_recovery) {
        t_recovery = nullptr;
        siglongjmp(*recovery, 1);
    }
    PassOn(signal, info, context);
}

void Install()
{
    std::lock_guard<std::mutex> hold(g_installLock);
    if (g_activeGuards++ > 0)
        return;
    struct sigaction action = {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &g_previous);
}

void Uninstall()
{
    std::lock_guard<std::mutex> hold(g_installLock);
    if (--g_activeGuards > 0)
        return;
    // Put the previous handler back unless somebody replaced ours meanwhile.
    struct sigaction current = {};
    ::sigaction(SIGBUS, nullptr, &current);
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == OnBusError)
        ::sigaction(SIGBUS, &g_previous, nullptr);
}

// Runs access with the recovery point in place; false when a bus error interrupted it. Kept out
// of line so that nothing of the caller's frame lives across the sigsetjmp.
__attribute__((noinline)) bool RunWithRecovery(const std::function<void()>& access)
{
    sigjmp_buf recovery;
    if (sigsetjmp(recovery, 1) != 0)
        return false;
    t_recovery = &recovery;
    access();
    t_recovery = nullptr;
    return true;
}

} // namespace

bool RunGuardedSharedAccess(const std::function<void()>& access)
{
    if (!access)
        return true;
    Install();
    // A bus error raised while SIGBUS is blocked on this thread is not delivered: the kernel
    // ends the process. The host may block it on its threads, so the access runs with SIGBUS
    // let through; the recovery point brings the mask of its sigsetjmp back, and the mask the
    // caller had comes back on every way out.
    sigset_t bus;
    sigemptyset(&bus);
    sigaddset(&bus, SIGBUS);
    sigset_t before;
    sigemptyset(&before);
    ::pthread_sigmask(SIG_UNBLOCK, &bus, &before);
    // An access that throws leaves normally: the recovery point of an enclosing guarded access
    // and the handler's state come back on every way out.
    struct Restore
    {
        sigjmp_buf* outer;
        const sigset_t& mask;
        ~Restore()
        {
            t_recovery = outer;
            if (sigismember(&mask, SIGBUS) == 1)
                ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
            Uninstall();
        }
    } restore{t_recovery, before};
    return RunWithRecovery(access);
}
