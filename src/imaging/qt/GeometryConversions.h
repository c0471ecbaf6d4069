#pragma once
// Conversions between the toolkit's rectangles and points and the imaging core's IntRect and
// Vector2.
//
// The rectangle conversions keep the four coordinates, not the size: QRect's right() and
// bottom() are inclusive while IntRect's are exclusive, so a QRect of width w becomes an
// IntRect of width w - 1 and back. Callers that need the size compensate.
#include "imaging/IntRect.h"
#include "imaging/Vector2.h"

#include <QPoint>
#include <QPointF>
#include <QRect>

// IntRect(q.left(), q.top(), q.right(), q.bottom()).
IntRect toIntRect(const QRect& q);
// The QRect whose left(), top(), right(), bottom() are r.left, r.top, r.right, r.bottom.
QRect toQRect(const IntRect& r);
Vector2<int> toIntVector2(const QPoint& p);
Vector2<double> toDoubleVector2(const QPointF& p);
QPointF toQPointF(const Vector2<double>& v);
// The float components widened to double.
QPointF toQPointF(const Vector2<float>& v);
