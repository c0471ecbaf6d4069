#pragma once
// Edges drawn as one strip: a one-pixel piece of a frame (a drop shadow's side, say) repeated
// along an edge, so that painting the edge is one image draw instead of one per row or column.

#include <QImage>

// count copies of a one-pixel-high (along: down) or one-pixel-wide (across) piece side by side in
// one image, kept in cache while count stays: drawn once, it leaves the pixels of count draws of the
// piece, without a painter call per row. The piece is a 32-bit image; a null cache comes back
// when the strip cannot be made.
const QImage& RepeatedPiece(const QImage& piece, int count, bool down, QImage& cache);

// A drop shadow's square picture (its corner pieces half its side) for drawing in device pixels
// at a pixel ratio: enlarged so that the shadow keeps its size in points; the picture itself at
// ratio 1. side receives the corner pieces' side in the result.
QImage ShadowAtRatio(const QImage& shadow, double ratio, int& side);
