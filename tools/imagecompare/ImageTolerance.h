#pragma once
// Compares two decoded pictures within a stated tolerance.
//
// The factory textures are drawn partly by the toolkit's painter, whose blending routines are
// chosen at run time by processor, and stored as PNG or JPEG. A picture made on another
// machine may differ from the committed one by a level here and there; a change that a
// photographer could see (a mark moved, added or lost, a colour shifted across the picture)
// must still be found. Two limits together say which is which:
//   - no sample (red, green, blue or alpha) differs by more than maxLevels, and
//   - no more than maxShare of the pixels differ at all.
// Size, alpha and grey form must agree exactly.

#include <QImage>
#include <QString>

namespace imagecompare {

struct Tolerance
{
    int maxLevels;    // largest difference of one 8-bit sample
    double maxShare;  // largest fraction (0..1) of pixels with any difference
};

// PNG is lossless: a level in one or two samples per mark edge, nothing more.
inline constexpr Tolerance kLosslessTolerance{2, 0.01};
// JPEG spreads a changed input level over its 8 x 8 block (and the 16 x 16 block of the
// subsampled colour), so more pixels may differ, each by a few levels.
inline constexpr Tolerance kJpegTolerance{6, 0.05};

// The tolerance of a file by its name: JPEG for ".jpg" and ".jpeg", lossless otherwise.
Tolerance ToleranceForFile(const QString& fileName);

struct Comparison
{
    bool withinTolerance = false;
    int largestDifference = 0;  // of one sample, over the whole picture
    qint64 differingPixels = 0;
    qint64 pixels = 0;
    QString problem;  // why the pictures are not comparable, or the limit they exceed; empty when within
};

// Compares two decoded pictures (any QImage format; samples are read as 8-bit ARGB).
Comparison Compare(const QImage& made, const QImage& reference, Tolerance tolerance);

}  // namespace imagecompare
