// Robust planar predicates for the triangulation: a floating-point filter with a proven error bound, and
// an exact evaluation in expansion arithmetic (sums of non-overlapping doubles) when the filter cannot
// decide. Exact as long as no intermediate product overflows or underflows, which the triangulation
// guards by bounding the input coordinates.
#pragma once

#include "Cdt.h"

#include <cmath>

namespace CDT::Predicates {

// Out-of-line exact evaluations; their sign is the sign of the true determinant.
double Orient2dExact(const V2d& A, const V2d& B, const V2d& C);
double InCircleExact(const V2d& A, const V2d& B, const V2d& C, const V2d& D);

// The in-circle determinant in double-double arithmetic (exact differences, about 106-bit products and
// sums) with an error bound far above that arithmetic's worst case. True, with a value of the true
// determinant's sign in Out, when the bound decides; false when the determinant is too close to zero (or
// the magnitudes too extreme) to tell, which leaves the exact evaluation to decide.
bool InCircleDoubleDouble(const V2d& A, const V2d& B, const V2d& C, const V2d& D, double& Out);

// What the filter cannot decide: the double-double stage, then the exact evaluation.
double InCircleAdaptive(const V2d& A, const V2d& B, const V2d& C, const V2d& D);

// The orientation determinant in double-double arithmetic with an error bound far above its worst case:
// true, with a value of the true determinant's sign in Out, when the bound decides; false when the
// determinant is too close to zero (or the magnitudes too extreme) to tell.
bool Orient2dDoubleDouble(const V2d& A, const V2d& B, const V2d& C, double& Out);

// What the orientation filter cannot decide, when only the sign is wanted: the double-double stage,
// then the exact evaluation.
double Orient2dSignAdaptive(const V2d& A, const V2d& B, const V2d& C);

// The rounded orientation determinant with its proven error bound: true, with the determinant in Out,
// when the bound settles the sign.
inline bool Orient2dFiltered(const V2d& A, const V2d& B, const V2d& C, double& Out)
{
    // (3 + 16 eps) eps with eps = 2^-53: bounds the error of the rounded evaluation below.
    constexpr double ErrBound = (3.0 + 16.0 * 0x1p-53) * 0x1p-53;
    const double DetLeft = (A.x - C.x) * (B.y - C.y);
    const double DetRight = (A.y - C.y) * (B.x - C.x);
    Out = DetLeft - DetRight;
    // One test instead of a branch per sign case: when the two products differ in sign (or one is
    // zero) |Det| is at least |DetLeft + DetRight|, so the test passes, as the early return did; when
    // they agree, |DetLeft + DetRight| is bit for bit the sum of their magnitudes (rounding is
    // symmetric). The products are finite: the triangulation bounds the coordinates.
    return std::fabs(Out) >= ErrBound * std::fabs(DetLeft + DetRight);
}

// Positive when C lies left of the directed line A->B (A, B, C counter-clockwise), negative when right,
// zero when the three points are exactly collinear. Only the sign is exact.
inline double Orient2d(const V2d& A, const V2d& B, const V2d& C)
{
    double Det;
    return Orient2dFiltered(A, B, C, Det) ? Det : Orient2dExact(A, B, C);
}

// As Orient2d, but only the sign of the result is meaningful (the value may differ from Orient2d's
// where the rounded evaluation cannot decide): cheaper there, for callers that test the sign alone.
inline double Orient2dSign(const V2d& A, const V2d& B, const V2d& C)
{
    double Det;
    return Orient2dFiltered(A, B, C, Det) ? Det : Orient2dSignAdaptive(A, B, C);
}

// The rounded in-circle determinant with its proven error bound: true, with the determinant in Out,
// when the bound settles the sign.
inline bool InCircleFiltered(const V2d& A, const V2d& B, const V2d& C, const V2d& D, double& Out)
{
    // (10 + 96 eps) eps with eps = 2^-53.
    constexpr double ErrBound = (10.0 + 96.0 * 0x1p-53) * 0x1p-53;
    const double Adx = A.x - D.x, Ady = A.y - D.y;
    const double Bdx = B.x - D.x, Bdy = B.y - D.y;
    const double Cdx = C.x - D.x, Cdy = C.y - D.y;
    const double BdxCdy = Bdx * Cdy, CdxBdy = Cdx * Bdy;
    const double CdxAdy = Cdx * Ady, AdxCdy = Adx * Cdy;
    const double AdxBdy = Adx * Bdy, BdxAdy = Bdx * Ady;
    const double ALift = Adx * Adx + Ady * Ady;
    const double BLift = Bdx * Bdx + Bdy * Bdy;
    const double CLift = Cdx * Cdx + Cdy * Cdy;
    const double Det = ALift * (BdxCdy - CdxBdy) + BLift * (CdxAdy - AdxCdy) + CLift * (AdxBdy - BdxAdy);
    const double Permanent = (std::fabs(BdxCdy) + std::fabs(CdxBdy)) * ALift +
                             (std::fabs(CdxAdy) + std::fabs(AdxCdy)) * BLift +
                             (std::fabs(AdxBdy) + std::fabs(BdxAdy)) * CLift;
    const double Bound = ErrBound * Permanent;
    Out = Det;
    return Det > Bound || -Det > Bound;
}

// Positive when D lies strictly inside the circle through the counter-clockwise triangle A, B, C,
// negative when outside, zero when the four points are exactly cocircular. Only the sign is exact.
inline double InCircle(const V2d& A, const V2d& B, const V2d& C, const V2d& D)
{
    double Det;
    if (InCircleFiltered(A, B, C, D, Det)) {
        return Det;
    }
    return InCircleAdaptive(A, B, C, D);
}

// The orientation determinant to nearly full double precision (its exact expansion, summed), for
// computing intersection points where the value itself matters, not only its sign.
double Orient2dAccurate(const V2d& A, const V2d& B, const V2d& C);

} // namespace CDT::Predicates
