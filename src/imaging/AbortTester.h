#pragma once
// The question whether long work must stop. Implementations are called from worker threads,
// often from several tasks at once, and must be safe for that (an atomic flag, typically).

#include "imaging/RenderException.h"

class AbortTester
{
public:
    // True when the work must stop.
    virtual bool Test() const = 0;
    // Returns normally when the work may go on; throws RenderAbortException when Test() would
    // return true.
    virtual void TestThrow() const = 0;
    virtual ~AbortTester() = default;
};

// Never aborts; passed where an operation requires a tester but the caller cannot cancel.
class DummyAbortTester final : public AbortTester
{
public:
    bool Test() const override { return false; }
    void TestThrow() const override {}
    ~DummyAbortTester() override = default;
};

// Abort testers are passed as `const AbortTester*` throughout the imaging core and the render
// engine; null never aborts. Code that asks in a loop takes the tester to ask from here.
inline const AbortTester& AbortOrNever(const AbortTester* abort)
{
    static const DummyAbortTester never;
    return abort ? *abort : never;
}
