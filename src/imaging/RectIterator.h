#pragma once
// Walks the points of an IntRect without an image, row by row, each left to right, with the
// same progress rule as the image iterators (one report per finished row).

#include "imaging/ImageWalk.h"
#include "imaging/IntRect.h"
#include "imaging/ProgressUpdateSink.h"
#include "imaging/Vector2.h"

class RectIteratorInterface
{
public:
    virtual ~RectIteratorInterface() = default;
    virtual void Start(const IntRect& rect, ProgressUpdateSink* sink, double from, double to) = 0;
    virtual void operator++(int) = 0;
    virtual bool Iterating() const = 0;
    virtual bool AtRowStart() const = 0;
};

class RectIteratorLeftToRightTopToBottom final : public RectIteratorInterface
{
public:
    RectIteratorLeftToRightTopToBottom() = default;
    // An empty rect ends the walk at once.
    void Start(const IntRect& rect, ProgressUpdateSink* sink = nullptr, double from = 0.0, double to = 1.0) override
    {
        walk_.Start(nullptr, rect, 0, 0, sink, from, to, dummy_);
    }
    void operator++(int) override { walk_.Advance(dummy_); }
    bool Iterating() const override { return walk_.iterating; }
    bool AtRowStart() const override { return walk_.AtLineStart(); }

    int X() const { return walk_.x; }
    int Y() const { return walk_.y; }
    Vector2<int> Position() const { return {walk_.x, walk_.y}; }

private:
    char* dummy_ = nullptr;   // the walk moves no pointer: both steps are 0
    imaging_detail::Walk<char, false> walk_;
};
