#pragma once
// Result code of image and render work, and the rules that merge and produce it.

#include <cstdint>
#include <exception>
#include <new>
#include <type_traits>
#include <utility>

#include "imaging/RenderException.h"

enum TWResult : int32_t
{
    TWResult_Success = 0,
    TWResult_Aborted = 1,          // an abort tester reported that the work must stop
    TWResult_Failure = -1,         // general failure
    TWResult_OutOfMemory = -108,
};

// Severity rank: −108 (3) over −1 (2) over 1 (1) over 0 (0). Codes outside the four count as
// general failures.
constexpr int TWResultSeverity(TWResult r)
{
    switch (r) {
    case TWResult_Success: return 0;
    case TWResult_Aborted: return 1;
    case TWResult_OutOfMemory: return 3;
    default: return 2;
    }
}

// The more severe of two results (a when equally severe): the merge of parallel task results.
constexpr TWResult MergeResults(TWResult a, TWResult b)
{
    return TWResultSeverity(b) > TWResultSeverity(a) ? b : a;
}

// The code of an exception at the end of a unit of work: std::bad_alloc → −108,
// RenderAbortException → 1, anything else → −1. A null pointer gives 0.
TWResult ResultFromException(const std::exception_ptr& e);
// ResultFromException(std::current_exception()); call it inside a catch block.
TWResult ResultFromCurrentException();

// Runs f as one unit of work and returns its code: f's own TWResult (or 0 when f returns void),
// or the code of the exception that left it.
template <typename F>
TWResult RunAsUnitOfWork(F&& f)
{
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
            std::forward<F>(f)();
            return TWResult_Success;
        } else {
            return static_cast<TWResult>(std::forward<F>(f)());
        }
    } catch (...) {
        return ResultFromCurrentException();
    }
}
