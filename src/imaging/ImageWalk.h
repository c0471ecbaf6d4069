#pragma once
// Internal machinery shared by the image and rectangle iterators: the walk of a rectangle in
// row-major or column-major order over a raw sample pointer, with one progress report per
// finished row (column). A step is one increment and one comparison; nothing is allocated and
// no bound is checked per pixel.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "imaging/IntRect.h"
#include "imaging/ProgressUpdateSink.h"

namespace imaging_detail {

// Progress of a walk: after v of total pixels, sink receives from + (to − from) · v / total;
// the report after the last row (column) is exactly `to`.
struct WalkProgress
{
    ProgressUpdateSink* sink = nullptr;
    double from = 0.0;
    double to = 1.0;
    uint64_t total = 0;   // width × height in 64 bits

    void Report(uint64_t visited) const
    {
        if (!sink)
            return;
        if (visited >= total)
            sink->Update(to);
        else
            sink->Update(from + (to - from) * static_cast<double>(visited) / static_cast<double>(total));
    }
};

// State of one walk. S is the sample type (const for read-only walks). The current sample
// pointer lives with the caller (a Pixel's samples or a plain pointer) and is passed to Advance.
template <typename S, bool ColumnMajor>
struct Walk
{
    IntRect rect;             // being walked; (0, 0, 0, 0) until started
    int x = 0;
    int y = 0;
    bool iterating = false;
    S* lineStart = nullptr;   // first pixel of the current row (column)
    ptrdiff_t along = 0;      // samples from one pixel to the next of the walk
    ptrdiff_t across = 0;     // samples from one row (column) start to the next
    uint64_t lineLength = 0;  // pixels per row (column)
    WalkProgress progress;

    // Starts on r (already clipped by the caller); origin is the address of pixel (r.left, r.top).
    // An empty r ends the walk at once.
    void Start(S* origin, const IntRect& r, ptrdiff_t pixelStep, ptrdiff_t rowStep, ProgressUpdateSink* sink,
               double from, double to, S*& current)
    {
        if (r.IsEmpty()) {
            rect = IntRect();
            x = y = 0;
            iterating = false;
            return;
        }
        rect = r;
        x = r.left;
        y = r.top;
        iterating = true;
        lineStart = origin;
        current = origin;
        along = ColumnMajor ? rowStep : pixelStep;
        across = ColumnMajor ? pixelStep : rowStep;
        lineLength = static_cast<uint64_t>(ColumnMajor ? r.Height() : r.Width());
        progress.sink = sink;
        progress.from = from;
        progress.to = to;
        progress.total = static_cast<uint64_t>(r.Width()) * static_cast<uint64_t>(r.Height());
    }

    inline void Advance(S*& current)
    {
        if constexpr (!ColumnMajor) {
            if (++x < rect.right) {
                current += along;
                return;
            }
            x = rect.left;
            ++y;
            if (y < rect.bottom) {
                lineStart += across;
                current = lineStart;
            } else {
                iterating = false;
            }
            progress.Report(static_cast<uint64_t>(y - rect.top) * lineLength);
        } else {
            if (++y < rect.bottom) {
                current += along;
                return;
            }
            y = rect.top;
            ++x;
            if (x < rect.right) {
                lineStart += across;
                current = lineStart;
            } else {
                iterating = false;
            }
            progress.Report(static_cast<uint64_t>(x - rect.left) * lineLength);
        }
    }

    bool AtLineStart() const { return ColumnMajor ? y == rect.top : x == rect.left; }
};

// The calls every image iterator answers (Image<T>::IteratorInterface and the others name it),
// for code that takes any iterator: one virtual call a step.
class ImageIteratorInterface
{
public:
    virtual ~ImageIteratorInterface() = default;
    virtual void Start(const IntRect& rect, ProgressUpdateSink* sink, double from, double to) = 0;
    virtual void Start(ProgressUpdateSink* sink, double from, double to) = 0;
    virtual void operator++(int) = 0;
    virtual bool Iterating() const = 0;
    virtual bool AtRowStart() const = 0;
};

// What the iterators of Image and SingleChannelImage share: Start clips the rectangle to the
// image and walks it with the image's steps; AtRowStart is true at the first pixel of every row
// (of every column for a column-major walk). ImageT is the image type (const for read-only
// iterators), S the type the sample pointer points at. Cursor is what the iterator shows of
// the current pixel: the sample pointer itself, or a Pixel whose samples pointer the walk moves
// (built in place from cursorArgs: a Pixel's copy would be free-standing). The overrides are
// final, so calls through a concrete iterator are direct.
template <typename ImageT, typename S, typename Cursor, bool ColumnMajor>
class ImageIteratorBase : public ImageIteratorInterface
{
public:
    void Start(const IntRect& rect, ProgressUpdateSink* sink = nullptr, double from = 0.0, double to = 1.0) final
    {
        const IntRect r = rect.Intersection(image_.Rect());
        walk_.Start(r.IsEmpty() ? nullptr : image_.PixelAddress(r.left, r.top), r, image_.PixelStep(),
                    image_.RowStep(), sink, from, to, samples());
    }
    void Start(ProgressUpdateSink* sink = nullptr, double from = 0.0, double to = 1.0) final
    {
        Start(image_.Rect(), sink, from, to);
    }
    void operator++(int) final { walk_.Advance(samples()); }
    bool Iterating() const final { return walk_.iterating; }
    bool AtRowStart() const final { return walk_.AtLineStart(); }

    int X() const { return walk_.x; }
    int Y() const { return walk_.y; }
    Vector2<int> Position() const { return {walk_.x, walk_.y}; }

protected:
    template <typename... CursorArgs>
    explicit ImageIteratorBase(ImageT& image, CursorArgs&&... cursorArgs)
        : image_(image), cursor_(std::forward<CursorArgs>(cursorArgs)...)
    {
    }

    S*& samples()
    {
        if constexpr (std::is_pointer_v<Cursor>)
            return cursor_;
        else
            return cursor_.samples;
    }

    ImageT& image_;
    Cursor cursor_;
    Walk<S, ColumnMajor> walk_;
};

}  // namespace imaging_detail
