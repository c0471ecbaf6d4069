#pragma once
// Exceptions that leave deep image and render loops. Where a unit of work ends (a task, a
// request) they become TWResult codes: RenderAbortException → 1, RenderException and any other
// exception → −1, std::bad_alloc → −108 (see TWResult.h, ResultFromCurrentException).

#include <exception>

// A host call or a render step failed in a way that cannot be reported through a result code.
// Carries no data; what() is the standard text.
class RenderException : public std::exception
{
public:
    RenderException() = default;
    ~RenderException() override = default;
};

// Work must stop (thrown by AbortTester::TestThrow). It derives from RenderException, so a
// handler that maps aborts to code 1 must catch RenderAbortException FIRST.
class RenderAbortException : public RenderException
{
public:
    RenderAbortException() = default;
    ~RenderAbortException() override = default;
};
