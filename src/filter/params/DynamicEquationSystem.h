#pragma once
// A dense square linear system of size n, solved by Gaussian elimination with partial pivoting
// (Solve_Base). Used by the tone-curve spline; every step is done in the coefficient type so
// that results match the single-precision reference bit for bit.

#include <cmath>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

template <typename T>
class DynamicEquation
{
public:
    explicit DynamicEquation(std::size_t n) : coefficients(n, T(0)), count(n) {}

    std::vector<T> coefficients;
    T rightHandSide = T(0);
    std::size_t count;
};

template <typename T>
class DynamicEquationSystem
{
public:
    explicit DynamicEquationSystem(std::size_t n) : m_size(n)
    {
        m_equations.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            m_equations.push_back(std::make_shared<DynamicEquation<T>>(n));
    }

    std::size_t Size() const { return m_size; }
    T& Coefficient(std::size_t row, std::size_t column) { return m_equations[row]->coefficients[column]; }
    T& RightHandSide(std::size_t row) { return m_equations[row]->rightHandSide; }
    T Solution(std::size_t row) const { return m_equations[row]->rightHandSide; }

    // Forward elimination with the largest pivot of each column (a later row replaces the
    // candidate only when strictly larger), then back substitution. Returns false, leaving the
    // system half eliminated, when a pivot's magnitude is below 1e-10; the right-hand sides
    // then hold whatever the elimination reached.
    bool Solve_Base()
    {
        const std::size_t n = m_size;
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t pivotRow = i;
            T pivotMagnitude = std::abs(Coefficient(i, i));
            for (std::size_t r = i + 1; r < n; ++r) {
                const T magnitude = std::abs(Coefficient(r, i));
                if (magnitude > pivotMagnitude) {
                    pivotMagnitude = magnitude;
                    pivotRow = r;
                }
            }
            if (!(static_cast<double>(pivotMagnitude) >= 1e-10))
                return false;
            std::swap(m_equations[i], m_equations[pivotRow]);

            DynamicEquation<T>& pivot = *m_equations[i];
            const T p = pivot.coefficients[i];
            for (std::size_t c = i + 1; c < n; ++c)
                pivot.coefficients[c] /= p;
            pivot.rightHandSide /= p;
            pivot.coefficients[i] = T(1);

            for (std::size_t k = i + 1; k < n; ++k) {
                DynamicEquation<T>& row = *m_equations[k];
                const T factor = row.coefficients[i];
                for (std::size_t c = i + 1; c < n; ++c)
                    row.coefficients[c] -= pivot.coefficients[c] * factor;
                row.rightHandSide -= pivot.rightHandSide * factor;
                row.coefficients[i] = T(0);
            }
        }
        for (std::size_t j = n; j-- > 1;) {
            for (std::size_t r = 0; r < j; ++r) {
                DynamicEquation<T>& row = *m_equations[r];
                row.rightHandSide -= m_equations[j]->rightHandSide * row.coefficients[j];
                row.coefficients[j] = T(0);
            }
        }
        return true;
    }

private:
    std::size_t m_size;
    std::vector<std::shared_ptr<DynamicEquation<T>>> m_equations;
};
