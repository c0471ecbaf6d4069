#pragma once
// Progress reporting of long operations. Sinks are passed as `ProgressUpdateSink*` throughout the
// imaging core and the render engine (a ProgressRange is one); null means that no progress is
// wanted. A function that reports into a part of its caller's range takes `from, to` after it. Update() is called from worker threads, often
// from several tasks at once: implementations must be safe for that.

class ProgressUpdateSink
{
public:
    // The operation has completed this fraction of its work: 0 at the start, 1 at the end.
    virtual void Update(double fraction) = 0;
    virtual ~ProgressUpdateSink() = default;
};

// Maps a sub-operation's 0..1 onto [from, to] of another sink: Update(f) forwards
// (to − from) · f + from, without clamping. Ranges nest (a range may target another range).
// The target is not owned and must outlive the range; a range without target reports nothing.
// Holds no mutable state: as thread-safe as its target.
class ProgressRange final : public ProgressUpdateSink
{
public:
    ProgressRange(ProgressUpdateSink* target, double from, double to) : target_(target), from_(from), to_(to) {}
    ~ProgressRange() override = default;

    void Update(double fraction) override
    {
        if (target_)
            target_->Update((to_ - from_) * fraction + from_);
    }

    ProgressUpdateSink* Target() const { return target_; }
    double From() const { return from_; }
    double To() const { return to_; }

private:
    ProgressUpdateSink* target_;
    double from_;
    double to_;
};
