#include "imaging/TWResult.h"

TWResult ResultFromException(const std::exception_ptr& e)
{
    if (!e)
        return TWResult_Success;
    try {
        std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
        return TWResult_OutOfMemory;
    } catch (const RenderAbortException&) {
        // Must come before any RenderException handler: an abort is also a RenderException.
        return TWResult_Aborted;
    } catch (...) {
        return TWResult_Failure;
    }
}

TWResult ResultFromCurrentException()
{
    return ResultFromException(std::current_exception());
}
