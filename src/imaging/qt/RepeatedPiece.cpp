/*
 * Builds strip images from one-pixel frame pieces, reusing a caller-held cache, and rescales
 * drop-shadow pictures.
 */
#include "imaging/qt/RepeatedPiece.h"

#include <algorithm>
#include <cmath>
#include <cstring>

const QImage& RepeatedPiece(const QImage& piece, int count, bool down, QImage& cache)
{
    const QSize size = down ? QSize(piece.width(), count) : QSize(count, piece.height());
    // Reuse checks only size and format, not the piece's pixels.
    if (cache.size() == size && cache.format() == piece.format())
        return cache;
    cache = QImage(size, piece.format());
    if (cache.isNull())
        return cache;
    for (int y = 0; y < cache.height(); ++y) {
        auto* out = reinterpret_cast<quint32*>(cache.scanLine(y));
        // Down copies the piece's only row (width × 4 bytes) into every row; across repeats the
        // first pixel of row y.
        if (down)
            std::memcpy(out, piece.constScanLine(0), size_t(piece.width()) * 4u);
        else
            std::fill_n(out, count, reinterpret_cast<const quint32*>(piece.constScanLine(y))[0]);
    }
    return cache;
}

QImage ShadowAtRatio(const QImage& shadow, double ratio, int& side)
{
    const int half = shadow.width() / 2;
    // A 40-pixel shadow (half 20) at ratio 1.5 gives side 30 and a 60×60 picture.
    side = std::max(1, static_cast<int>(std::lround(half * ratio)));
    if (side == half)
        return shadow;
    return shadow.scaled(2 * side, 2 * side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
