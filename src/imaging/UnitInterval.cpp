/*
 * Computes the bias curve's constants c and p once, treating midpoints near 0.5 as the identity.
 */
#include "imaging/UnitInterval.h"

#include <cmath>

BiasCurve::BiasCurve(float midpointValue)
{
    m_identity = std::fabs(midpointValue - 0.5f) < 0.00001f;
    if (!m_identity) {
        m_c = 0.5f * midpointValue / (midpointValue - 0.5f);
        m_p = (m_c - 1.0f) * m_c;
    }
}
