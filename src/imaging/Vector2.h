#pragma once
// A point or size with two components, over int (pixels), float, double (sub-pixel positions)
// or fixdec (fixed-point positions).

#include "imaging/fixdec.h"

template <typename T>
struct Vector2
{
    T x{};
    T y{};

    constexpr Vector2() = default;
    constexpr Vector2(T x_, T y_) : x(x_), y(y_) {}

    // Explicit conversion between component types (int → double and so on); truncates like a cast.
    template <typename U>
    constexpr explicit Vector2(const Vector2<U>& o) : x(static_cast<T>(o.x)), y(static_cast<T>(o.y)) {}

    constexpr Vector2 operator+(const Vector2& o) const { return Vector2(x + o.x, y + o.y); }
    constexpr Vector2 operator-(const Vector2& o) const { return Vector2(x - o.x, y - o.y); }
    constexpr Vector2 operator-() const { return Vector2(-x, -y); }
    constexpr Vector2& operator+=(const Vector2& o) { x += o.x; y += o.y; return *this; }
    constexpr Vector2& operator-=(const Vector2& o) { x -= o.x; y -= o.y; return *this; }
    constexpr Vector2 operator*(T s) const { return Vector2(x * s, y * s); }
    constexpr Vector2& operator*=(T s) { x = x * s; y = y * s; return *this; }

    constexpr bool operator==(const Vector2&) const = default;

    // x² + y² in the component type.
    constexpr T LengthSquared() const { return x * x + y * y; }
    constexpr T Dot(const Vector2& o) const { return x * o.x + y * o.y; }
};

// Division by a scalar exists only for the arithmetic component types.
template <typename T>
constexpr Vector2<T> operator/(const Vector2<T>& v, T s) { return Vector2<T>(v.x / s, v.y / s); }

using Vector2i = Vector2<int>;
using Vector2f = Vector2<float>;
using Vector2d = Vector2<double>;
using Vector2fx = Vector2<fixdec>;

// fixdec has no implicit conversion from the arithmetic types: convert with these.
inline Vector2<fixdec> ToFixdec(const Vector2<double>& v) { return {fixdec::FromDouble(v.x), fixdec::FromDouble(v.y)}; }
inline Vector2<double> ToDouble(const Vector2<fixdec>& v) { return {v.x.ToDouble(), v.y.ToDouble()}; }
