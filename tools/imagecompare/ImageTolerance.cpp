/*
 * Decides whether a rendered picture matches its reference closely enough. ToleranceForFile picks
 * the limits from the file suffix. Compare first rejects pictures that are unreadable or that
 * differ in size, alpha or grey form. It then reads both pictures in one shared format and scans
 * every pixel, counting the pixels that differ and keeping the largest single-sample difference.
 * The per-sample limit is checked before the share limit, so problem reports only the first limit
 * that is broken.
 */
#include "ImageTolerance.h"

#include <algorithm>
#include <cstdlib>

namespace imagecompare {

Tolerance ToleranceForFile(const QString& fileName)
{
    // Lower-casing makes the suffix test ignore case, so "SCENE.JPEG" gets the JPEG limits; any
    // other suffix, or none at all, gets the lossless limits.
    const QString lower = fileName.toLower();
    if (lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg")))
        return kJpegTolerance;
    return kLosslessTolerance;
}

Comparison Compare(const QImage& made, const QImage& reference, Tolerance tolerance)
{
    Comparison result;
    // Each early return leaves withinTolerance false and every count at zero, and problem says why
    // no scan was made.
    if (made.isNull() || reference.isNull()) {
        result.problem = QStringLiteral("a picture cannot be read");
        return result;
    }
    if (made.size() != reference.size()) {
        result.problem = QStringLiteral("sizes differ");
        return result;
    }
    if (made.hasAlphaChannel() != reference.hasAlphaChannel() || made.isGrayscale() != reference.isGrayscale()) {
        result.problem = QStringLiteral("pixel forms differ (alpha or grey)");
        return result;
    }
    // Both pictures are read the same way, sample by sample; pixel() gives straight ARGB for
    // every format the decoders hand over.
    const QImage a = made.format() == QImage::Format_ARGB32 || made.format() == QImage::Format_RGB32 ||
                             made.format() == QImage::Format_Grayscale8
                         ? made
                         : made.convertToFormat(QImage::Format_ARGB32);
    // The reference is brought to whatever format a ended up with, so pixel() reads the same
    // sample layout from both pictures.
    const QImage b = reference.format() == a.format() ? reference : reference.convertToFormat(a.format());
    // Widened to qint64 before multiplying, so the pixel count of a large picture cannot overflow
    // int.
    result.pixels = qint64(a.width()) * a.height();
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            // Identical pixels add nothing. A pixel that differs in any sample counts once,
            // however many of its samples differ.
            if (p == q)
                continue;
            ++result.differingPixels;
            // Example: p has red 100 and green 50, and q has red 103 and green 47. The pixel
            // counts once and gives a difference of 3. A change in alpha alone counts in the same
            // way.
            result.largestDifference = std::max({result.largestDifference, std::abs(qRed(p) - qRed(q)),
                                                 std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)),
                                                 std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    // An empty picture gives a share of 0 rather than dividing by zero. Example: 12,000 differing
    // pixels out of 1,000,000 give 0.012, which passes the JPEG share of 0.05 but fails the
    // lossless share of 0.01.
    const double share = result.pixels > 0 ? double(result.differingPixels) / double(result.pixels) : 0.0;
    if (result.largestDifference > tolerance.maxLevels)
        result.problem = QStringLiteral("a sample differs by %1 levels (at most %2 allowed)")
                             .arg(result.largestDifference)
                             .arg(tolerance.maxLevels);
    else if (share > tolerance.maxShare)
        result.problem = QStringLiteral("%1 of %2 pixels differ (at most %3 % allowed)")
                             .arg(result.differingPixels)
                             .arg(result.pixels)
                             .arg(tolerance.maxShare * 100.0);
    // The result is within tolerance exactly when none of the checks above set a message.
    result.withinTolerance = result.problem.isEmpty();
    return result;
}

}  // namespace imagecompare
