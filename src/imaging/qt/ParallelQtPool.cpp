// The band and tile work of Parallel.h runs on the application's global QThreadPool, the pool of
// the render stages. The pool is installed while static objects are initialised; the link
// interface of this library pulls this file into every program that links it (see
// src/imaging/CMakeLists.txt), so no program has to remember to install it.

#include "imaging/Parallel.h"

#include <QThreadPool>

#include <utility>

extern "C" {
// Referenced by the link options of lumi_imaging_qt so that the linker keeps this file.
extern const int lumi_parallel_qt_pool;
const int lumi_parallel_qt_pool = 1;
}

namespace {

class GlobalQtPool final : public Parallel::Pool
{
public:
    int ThreadCount() const override
    {
        // The global pool is gone once the application has been torn down: no helpers then.
        const QThreadPool* pool = QThreadPool::globalInstance();
        return pool ? pool->maxThreadCount() : 1;
    }

    bool TryStart(std::function<void()> task) override
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        return pool && pool->tryStart(std::move(task));
    }
};

// Never destroyed: band work may still run while other static objects are torn down.
const bool g_installed = [] {
    Parallel::SetPool(new GlobalQtPool);
    return true;
}();

} // namespace
