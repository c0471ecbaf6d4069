/*
 * Converts toolkit points and rectangles to the core's types and back, copying each coordinate one
 * to one.
 */
#include "imaging/qt/GeometryConversions.h"

IntRect toIntRect(const QRect& q) { return IntRect(q.left(), q.top(), q.right(), q.bottom()); }

// toIntRect followed by toQRect gives back the same QRect, since both copy the four edges
// unchanged.
QRect toQRect(const IntRect& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom)); }

Vector2<int> toIntVector2(const QPoint& p) { return Vector2<int>(p.x(), p.y()); }

Vector2<double> toDoubleVector2(const QPointF& p) { return Vector2<double>(p.x(), p.y()); }

QPointF toQPointF(const Vector2<double>& v) { return QPointF(v.x, v.y); }

QPointF toQPointF(const Vector2<float>& v) { return QPointF(static_cast<double>(v.x), static_cast<double>(v.y)); }
