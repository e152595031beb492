// Expansion arithmetic: a real number held as a sum of doubles that do not overlap, ordered by increasing
// magnitude, with zero components removed. Sums and products of such expansions are exact under
// round-to-nearest-even binary64 arithmetic (no fused multiply-add: the build forbids contraction).
// The sign of an expansion is the sign of its largest (last) component.
#include "CdtPredicates.h"

#include <cstddef>

namespace CDT::Predicates {
namespace {

// A + B = X + Y exactly, X the rounded sum.
inline void TwoSum(double A, double B, double& X, double& Y)
{
    X = A + B;
    const double BVirtual = X - A;
    const double AVirtual = X - BVirtual;
    const double BRound = B - BVirtual;
    const double ARound = A - AVirtual;
    Y = ARound + BRound;
}

// As TwoSum, valid when |A| >= |B| (or A is zero).
inline void FastTwoSum(double A, double B, double& X, double& Y)
{
    X = A + B;
    const double BVirtual = X - A;
    Y = B - BVirtual;
}

// A - B = X + Y exactly.
inline void TwoDiff(double A, double B, double& X, double& Y)
{
    X = A - B;
    const double BVirtual = A - X;
    const double AVirtual = X + BVirtual;
    const double BRound = BVirtual - B;
    const double ARound = A - AVirtual;
    Y = ARound + BRound;
}

// A = Hi + Lo with both halves of at most 26 significant bits, so their products are exact.
inline void Split(double A, double& Hi, double& Lo)
{
    constexpr double Splitter = 134217729.0; // 2^27 + 1
    const double C = Splitter * A;
    const double ABig = C - A;
    Hi = C - ABig;
    Lo = A - Hi;
}

// A * B = X + Y exactly (no underflow).
inline void TwoProduct(double A, double B, double& X, double& Y)
{
    X = A * B;
    double AHi, ALo, BHi, BLo;
    Split(A, AHi, ALo);
    Split(B, BHi, BLo);
    const double Err1 = X - (AHi * BHi);
    const double Err2 = Err1 - (ALo * BHi);
    const double Err3 = Err2 - (AHi * BLo);
    Y = (ALo * BLo) - Err3;
}

// A * B = X + Y exactly, with B already split.
inline void TwoProductPresplit(double A, double B, double BHi, double BLo, double& X, double& Y)
{
    X = A * B;
    double AHi, ALo;
    Split(A, AHi, ALo);
    const double Err1 = X - (AHi * BHi);
    const double Err2 = Err1 - (ALo * BHi);
    const double Err3 = Err2 - (AHi * BLo);
    Y = (ALo * BLo) - Err3;
}

// H = E + F. H must hold ELen + FLen components. Returns the length of H (at least 1).
int ExpansionSum(int ELen, const double* E, int FLen, const double* F, double* H)
{
    int EI = 0, FI = 0, HI = 0;
    double ENow = E[0];
    double FNow = F[0];
    double Q, QNew, HH;
    // Take the smaller-magnitude component first.
    if ((FNow > ENow) == (FNow > -ENow)) {
        Q = ENow;
        ++EI;
        ENow = EI < ELen ? E[EI] : 0.0;
    } else {
        Q = FNow;
        ++FI;
        FNow = FI < FLen ? F[FI] : 0.0;
    }
    if (EI < ELen && FI < FLen) {
        if ((FNow > ENow) == (FNow > -ENow)) {
            FastTwoSum(ENow, Q, QNew, HH);
            ++EI;
            ENow = EI < ELen ? E[EI] : 0.0;
        } else {
            FastTwoSum(FNow, Q, QNew, HH);
            ++FI;
            FNow = FI < FLen ? F[FI] : 0.0;
        }
        Q = QNew;
        if (HH != 0.0) {
            H[HI++] = HH;
        }
        while (EI < ELen && FI < FLen) {
            if ((FNow > ENow) == (FNow > -ENow)) {
                TwoSum(Q, ENow, QNew, HH);
                ++EI;
                ENow = EI < ELen ? E[EI] : 0.0;
            } else {
                TwoSum(Q, FNow, QNew, HH);
                ++FI;
                FNow = FI < FLen ? F[FI] : 0.0;
            }
            Q = QNew;
            if (HH != 0.0) {
                H[HI++] = HH;
            }
        }
    }
    while (EI < ELen) {
        TwoSum(Q, ENow, QNew, HH);
        ++EI;
        ENow = EI < ELen ? E[EI] : 0.0;
        Q = QNew;
        if (HH != 0.0) {
            H[HI++] = HH;
        }
    }
    while (FI < FLen) {
        TwoSum(Q, FNow, QNew, HH);
        ++FI;
        FNow = FI < FLen ? F[FI] : 0.0;
        Q = QNew;
        if (HH != 0.0) {
            H[HI++] = HH;
        }
    }
    if (Q != 0.0 || HI == 0) {
        H[HI++] = Q;
    }
    return HI;
}

// H = E * B. H must hold 2 * ELen components. Returns the length of H (at least 1).
int ScaleExpansion(int ELen, const double* E, double B, double* H)
{
    double BHi, BLo;
    Split(B, BHi, BLo);
    double Q, HH;
    TwoProductPresplit(E[0], B, BHi, BLo, Q, HH);
    int HI = 0;
    if (HH != 0.0) {
        H[HI++] = HH;
    }
    for (int EI = 1; EI < ELen; ++EI) {
        double Product1, Product0, Sum;
        TwoProductPresplit(E[EI], B, BHi, BLo, Product1, Product0);
        TwoSum(Q, Product0, Sum, HH);
        if (HH != 0.0) {
            H[HI++] = HH;
        }
        FastTwoSum(Product1, Sum, Q, HH);
        if (HH != 0.0) {
            H[HI++] = HH;
        }
    }
    if (Q != 0.0 || HI == 0) {
        H[HI++] = Q;
    }
    return HI;
}

// An expansion with a fixed capacity on the stack.
template <int N>
struct Expansion {
    double C[N];
    int Len = 0;
    double Sign() const { return C[Len - 1]; }
};

// The exact difference A - B as an expansion of one or two components.
Expansion<2> Diff(double A, double B)
{
    Expansion<2> R;
    double X, Y;
    TwoDiff(A, B, X, Y);
    if (Y != 0.0) {
        R.C[0] = Y;
        R.C[1] = X;
        R.Len = 2;
    } else {
        R.C[0] = X;
        R.Len = 1;
    }
    return R;
}

template <int NA, int NB, int NR>
void Add(const Expansion<NA>& A, const Expansion<NB>& B, Expansion<NR>& R)
{
    static_assert(NR >= NA + NB, "sum capacity");
    R.Len = ExpansionSum(A.Len, A.C, B.Len, B.C, R.C);
}

template <int N>
Expansion<N> Negated(const Expansion<N>& A)
{
    Expansion<N> R;
    R.Len = A.Len;
    for (int I = 0; I < A.Len; ++I) {
        R.C[I] = -A.C[I];
    }
    return R;
}

// R = A * B: the sum of A scaled by each component of B.
template <int NA, int NB, int NR>
void Mul(const Expansion<NA>& A, const Expansion<NB>& B, Expansion<NR>& R)
{
    static_assert(NR >= 2 * NA * NB, "product capacity");
    double Scaled[2 * NA];
    double Other[NR];
    R.Len = ScaleExpansion(A.Len, A.C, B.C[0], R.C);
    for (int J = 1; J < B.Len; ++J) {
        const int SLen = ScaleExpansion(A.Len, A.C, B.C[J], Scaled);
        const int OLen = ExpansionSum(R.Len, R.C, SLen, Scaled, Other);
        for (int I = 0; I < OLen; ++I) {
            R.C[I] = Other[I];
        }
        R.Len = OLen;
    }
}

// X * Y - Z * W for two-component differences.
Expansion<16> CrossTerm(const Expansion<2>& X, const Expansion<2>& Y, const Expansion<2>& Z, const Expansion<2>& W)
{
    Expansion<8> P, Q;
    Mul(X, Y, P);
    Mul(Z, W, Q);
    Expansion<16> R;
    Add(P, Negated(Q), R);
    return R;
}

Expansion<16> OrientExpansion(const V2d& A, const V2d& B, const V2d& C)
{
    const Expansion<2> Acx = Diff(A.x, C.x), Bcy = Diff(B.y, C.y);
    const Expansion<2> Acy = Diff(A.y, C.y), Bcx = Diff(B.x, C.x);
    return CrossTerm(Acx, Bcy, Acy, Bcx);
}

Expansion<16> Lift(const Expansion<2>& Dx, const Expansion<2>& Dy)
{
    Expansion<8> P, Q;
    Mul(Dx, Dx, P);
    Mul(Dy, Dy, Q);
    Expansion<16> R;
    Add(P, Q, R);
    return R;
}

// A double-double number Hi + Lo. Every one made below is the exact output of a TwoDiff or TwoSum, so
// |Lo| <= eps |Hi| (eps = 2^-53) throughout.
struct DoubleDouble {
    double Hi;
    double Lo;
};

inline DoubleDouble DdDiff(double A, double B)
{
    DoubleDouble R;
    TwoDiff(A, B, R.Hi, R.Lo);
    return R;
}

// Within 9 eps^2 |A| |B| of the product of the inputs: only Lo * Lo is dropped, and the two cross
// products and their sums are rounded at the eps^2 scale.
inline DoubleDouble DdMul(const DoubleDouble& A, const DoubleDouble& B)
{
    double P, E;
    TwoProduct(A.Hi, B.Hi, P, E);
    E = E + (A.Hi * B.Lo + A.Lo * B.Hi);
    DoubleDouble R;
    TwoSum(P, E, R.Hi, R.Lo);
    return R;
}

// Within 3 eps^2 (|A| + |B|) of the sum of the inputs.
inline DoubleDouble DdAdd(const DoubleDouble& A, const DoubleDouble& B)
{
    double S, E;
    TwoSum(A.Hi, B.Hi, S, E);
    E = E + (A.Lo + B.Lo);
    DoubleDouble R;
    TwoSum(S, E, R.Hi, R.Lo);
    return R;
}

inline DoubleDouble DdSub(const DoubleDouble& A, const DoubleDouble& B) { return DdAdd(A, {-B.Hi, -B.Lo}); }

} // namespace

bool InCircleDoubleDouble(const V2d& A, const V2d& B, const V2d& C, const V2d& D, double& Out)
{
    // The differences are exact. Carrying those bounds through the crosses (12 eps^2 of their
    // permanents), the lifts (12 eps^2 of their value), the three products (33 eps^2 of theirs) and the
    // two sums (6 eps^2) puts the result within 39 eps^2 of the permanent; the bound allows 2^17 eps^2,
    // which also covers the rounding of the permanent here. With every difference at most 2^215 in
    // magnitude nothing overflows, and what gradual underflow can lose (a few thousand units of 2^-1074,
    // scaled by factors below 2^432) stays far below the bound's absolute part.
    constexpr double MaxDifference = 0x1p215;
    const DoubleDouble Adx = DdDiff(A.x, D.x), Ady = DdDiff(A.y, D.y);
    const DoubleDouble Bdx = DdDiff(B.x, D.x), Bdy = DdDiff(B.y, D.y);
    const DoubleDouble Cdx = DdDiff(C.x, D.x), Cdy = DdDiff(C.y, D.y);
    const double Largest = std::fmax(std::fmax(std::fmax(std::fabs(Adx.Hi), std::fabs(Ady.Hi)),
                                               std::fmax(std::fabs(Bdx.Hi), std::fabs(Bdy.Hi))),
                                     std::fmax(std::fabs(Cdx.Hi), std::fabs(Cdy.Hi)));
    if (!(Largest <= MaxDifference)) {
        return false; // also a NaN coordinate
    }

    const DoubleDouble BdxCdy = DdMul(Bdx, Cdy), CdxBdy = DdMul(Cdx, Bdy);
    const DoubleDouble CdxAdy = DdMul(Cdx, Ady), AdxCdy = DdMul(Adx, Cdy);
    const DoubleDouble AdxBdy = DdMul(Adx, Bdy), BdxAdy = DdMul(Bdx, Ady);
    const DoubleDouble ALift = DdAdd(DdMul(Adx, Adx), DdMul(Ady, Ady));
    const DoubleDouble BLift = DdAdd(DdMul(Bdx, Bdx), DdMul(Bdy, Bdy));
    const DoubleDouble CLift = DdAdd(DdMul(Cdx, Cdx), DdMul(Cdy, Cdy));
    const DoubleDouble Det = DdAdd(DdAdd(DdMul(ALift, DdSub(BdxCdy, CdxBdy)), DdMul(BLift, DdSub(CdxAdy, AdxCdy))),
                                   DdMul(CLift, DdSub(AdxBdy, BdxAdy)));

    const double Permanent = (std::fabs(BdxCdy.Hi) + std::fabs(CdxBdy.Hi)) * ALift.Hi +
                             (std::fabs(CdxAdy.Hi) + std::fabs(AdxCdy.Hi)) * BLift.Hi +
                             (std::fabs(AdxBdy.Hi) + std::fabs(BdxAdy.Hi)) * CLift.Hi;
    const double Bound = 0x1p-89 * Permanent + 0x1p-600;
    // Det.Hi is the rounded value of Det, so it has Det's sign and nearly its magnitude.
    if (Det.Hi > Bound || -Det.Hi > Bound) {
        Out = Det.Hi;
        return true;
    }
    return false;
}

double InCircleAdaptive(const V2d& A, const V2d& B, const V2d& C, const V2d& D)
{
    double Value;
    if (InCircleDoubleDouble(A, B, C, D, Value)) {
        return Value;
    }
    return InCircleExact(A, B, C, D);
}

bool Orient2dDoubleDouble(const V2d& A, const V2d& B, const V2d& C, double& Out)
{
    // The differences are exact; the two products are within 9 eps^2 of theirs and the difference adds
    // 3 eps^2 of the sum of magnitudes: the result is within 12 eps^2 (|Left| + |Right|), far inside the
    // 2^17 eps^2 allowed (which also covers computing that sum from the rounded high parts). With every
    // difference at most 2^215 nothing overflows; gradual underflow loses a few units of 2^-1074 at most,
    // far below the bound's absolute part.
    constexpr double MaxDifference = 0x1p215;
    const DoubleDouble Acx = DdDiff(A.x, C.x), Bcy = DdDiff(B.y, C.y);
    const DoubleDouble Acy = DdDiff(A.y, C.y), Bcx = DdDiff(B.x, C.x);
    const double Largest = std::fmax(std::fmax(std::fabs(Acx.Hi), std::fabs(Bcy.Hi)), std::fmax(std::fabs(Acy.Hi), std::fabs(Bcx.Hi)));
    if (!(Largest <= MaxDifference)) {
        return false; // also a NaN coordinate
    }
    const DoubleDouble Left = DdMul(Acx, Bcy), Right = DdMul(Acy, Bcx);
    const DoubleDouble Det = DdSub(Left, Right);
    const double Bound = 0x1p-89 * (std::fabs(Left.Hi) + std::fabs(Right.Hi)) + 0x1p-600;
    if (Det.Hi > Bound || -Det.Hi > Bound) {
        Out = Det.Hi;
        return true;
    }
    return false;
}

double Orient2dSignAdaptive(const V2d& A, const V2d& B, const V2d& C)
{
    double Value;
    if (Orient2dDoubleDouble(A, B, C, Value)) {
        return Value;
    }
    return Orient2dExact(A, B, C);
}

double Orient2dExact(const V2d& A, const V2d& B, const V2d& C)
{
    return OrientExpansion(A, B, C).Sign();
}

double Orient2dAccurate(const V2d& A, const V2d& B, const V2d& C)
{
    const Expansion<16> E = OrientExpansion(A, B, C);
    // Smallest first: the rounding of the sum stays within an ulp or so of the exact value.
    double Sum = 0.0;
    for (int I = 0; I < E.Len; ++I) {
        Sum += E.C[I];
    }
    return Sum;
}

double InCircleExact(const V2d& A, const V2d& B, const V2d& C, const V2d& D)
{
    const Expansion<2> Adx = Diff(A.x, D.x), Ady = Diff(A.y, D.y);
    const Expansion<2> Bdx = Diff(B.x, D.x), Bdy = Diff(B.y, D.y);
    const Expansion<2> Cdx = Diff(C.x, D.x), Cdy = Diff(C.y, D.y);

    const Expansion<16> BcDet = CrossTerm(Bdx, Cdy, Cdx, Bdy);
    const Expansion<16> CaDet = CrossTerm(Cdx, Ady, Adx, Cdy);
    const Expansion<16> AbDet = CrossTerm(Adx, Bdy, Bdx, Ady);

    // Three products of up to 512 components each; kept static per thread to spare the stack of the
    // caller's worker threads.
    thread_local Expansion<512> TermA, TermB, TermC;
    thread_local Expansion<1024> SumAB;
    thread_local Expansion<1536> Total;
    Mul(Lift(Adx, Ady), BcDet, TermA);
    Mul(Lift(Bdx, Bdy), CaDet, TermB);
    Mul(Lift(Cdx, Cdy), AbDet, TermC);
    Add(TermA, TermB, SumAB);
    Add(SumAB, TermC, Total);
    return Total.Sign();
}

} // namespace CDT::Predicates
