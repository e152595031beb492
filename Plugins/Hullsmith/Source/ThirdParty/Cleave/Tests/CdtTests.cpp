#include "Cdt.h"
#include "CdtPredicates.h"
#include "Context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using CDT::Edge;
using CDT::V2d;

namespace {

using Loop = std::vector<V2d>;

double Shoelace(const Loop& L)
{
    double A = 0.0;
    for (size_t I = 0; I < L.size(); ++I) {
        const V2d& P = L[I];
        const V2d& Q = L[(I + 1) % L.size()];
        A += P.x * Q.y - Q.x * P.y;
    }
    return 0.5 * A;
}

// Points and closed-loop edges of several loops, numbered loop after loop.
struct Outline {
    std::vector<V2d> Points;
    std::vector<Edge> Edges;
    void AddLoop(const Loop& L)
    {
        const uint32_t Base = static_cast<uint32_t>(Points.size());
        for (size_t I = 0; I < L.size(); ++I) {
            Points.push_back(L[I]);
            Edges.push_back({Base + static_cast<uint32_t>(I), Base + static_cast<uint32_t>((I + 1) % L.size())});
        }
    }
};

Loop Rect(double X0, double Y0, double X1, double Y1) { return {{X0, Y0}, {X1, Y0}, {X1, Y1}, {X0, Y1}}; }

Loop Reversed(Loop L)
{
    std::reverse(L.begin(), L.end());
    return L;
}

struct Result {
    std::vector<V2d> Vertices;
    std::vector<CDT::Triangle> Triangles;
};

Result Triangulate(const Outline& O, CDT::VertexInsertionOrder Order = CDT::VertexInsertionOrder::Auto,
                   CDT::IntersectingConstraintEdges Mode = CDT::IntersectingConstraintEdges::TryResolve)
{
    CDT::Triangulation Cdt(Order, Mode, 5e-17);
    Cdt.InsertVertices(O.Points);
    Cdt.InsertEdges(O.Edges);
    Cdt.EraseOuterTrianglesAndHoles();
    return {Cdt.Vertices, Cdt.Triangles};
}

double Orient(const V2d& A, const V2d& B, const V2d& C)
{
    return CDT::Predicates::Orient2d(A, B, C);
}

// Every triangle counter-clockwise, a proper mesh (no directed edge twice), and its area.
double CheckMeshAndArea(const std::vector<V2d>& V, const std::vector<CDT::Triangle>& T)
{
    std::string Problem;
    EXPECT_TRUE(CDT::ValidateTriangulation(V, T, &Problem)) << Problem;
    if (!Problem.empty()) {
        return 0.0;
    }
    double Area = 0.0;
    for (const CDT::Triangle& Tr : T) {
        Area += 0.5 * CDT::Predicates::Orient2dAccurate(V[Tr.Vertices[0]], V[Tr.Vertices[1]], V[Tr.Vertices[2]]);
    }
    return Area;
}

bool HasEdge(const std::vector<CDT::Triangle>& T, uint32_t A, uint32_t B)
{
    for (const CDT::Triangle& Tr : T) {
        for (uint32_t K = 0; K < 3; ++K) {
            const uint32_t U = Tr.Vertices[K], W = Tr.Vertices[(K + 1) % 3];
            if ((U == A && W == B) || (U == B && W == A)) {
                return true;
            }
        }
    }
    return false;
}

// Convex hull area by the monotone chain, for comparing with an unconstrained triangulation.
double HullArea(std::vector<V2d> P)
{
    std::sort(P.begin(), P.end(), [](const V2d& A, const V2d& B) { return A.x != B.x ? A.x < B.x : A.y < B.y; });
    std::vector<V2d> H(2 * P.size());
    size_t K = 0;
    for (size_t I = 0; I < P.size(); ++I) {
        while (K >= 2 && Orient(H[K - 2], H[K - 1], P[I]) <= 0.0) {
            --K;
        }
        H[K++] = P[I];
    }
    for (size_t I = P.size() - 1, Lo = K + 1; I-- > 0;) {
        while (K >= Lo && Orient(H[K - 2], H[K - 1], P[I]) <= 0.0) {
            --K;
        }
        H[K++] = P[I];
    }
    H.resize(K - 1);
    double Area = 0.0; // a fan of accurate determinants: well defined even for slivers
    for (size_t I = 1; I + 1 < H.size(); ++I) {
        Area += 0.5 * CDT::Predicates::Orient2dAccurate(H[0], H[I], H[I + 1]);
    }
    return Area;
}

void ExpectDelaunay(const std::vector<V2d>& V, const std::vector<CDT::Triangle>& T)
{
    for (const CDT::Triangle& Tr : T) {
        const V2d& A = V[Tr.Vertices[0]];
        const V2d& B = V[Tr.Vertices[1]];
        const V2d& C = V[Tr.Vertices[2]];
        for (const V2d& Q : V) {
            ASSERT_LE(CDT::Predicates::InCircle(A, B, C, Q), 0.0)
                << "point (" << Q.x << ", " << Q.y << ") inside a circumcircle";
        }
    }
}

} // namespace

// --- Predicates ---------------------------------------------------------------------------------

// Coordinates on a 2^-53 grid near 0.5 and along the line through (12, 12) and (24, 24): the rounded
// determinant is useless there; the exact sign is checked against 128-bit integer arithmetic.
TEST(CdtPredicates, OrientationIsExactNearCollinearity)
{
    const double Ulp = std::ldexp(1.0, -53);
    const V2d Q{12.0, 12.0}, R{24.0, 24.0};
    const auto Scaled = [](double X) { return static_cast<__int128>(std::ldexp(X, 53)); };
    int Disagreements = 0, Zeros = 0;
    for (int I = 0; I < 64; ++I) {
        for (int J = 0; J < 64; ++J) {
            const V2d P{0.5 + I * Ulp, 0.5 + J * Ulp};
            const __int128 Det = (Scaled(P.x) - Scaled(R.x)) * (Scaled(Q.y) - Scaled(R.y)) -
                                 (Scaled(P.y) - Scaled(R.y)) * (Scaled(Q.x) - Scaled(R.x));
            const int Exact = Det > 0 ? 1 : (Det < 0 ? -1 : 0);
            const double O = CDT::Predicates::Orient2d(P, Q, R);
            const int Sign = O > 0 ? 1 : (O < 0 ? -1 : 0);
            Disagreements += Sign != Exact;
            Zeros += Exact == 0;
        }
    }
    EXPECT_EQ(Disagreements, 0);
    EXPECT_EQ(Zeros, 64); // the diagonal I == J
}

// Lattice points on one circle (x^2 + y^2 = 5^8) are exactly cocircular; moved by one unit they are
// not. Coordinates are scaled by 2^20 so that the rounded in-circle test is far from exact.
TEST(CdtPredicates, InCircleIsExactNearCocircularity)
{
    std::vector<std::pair<int64_t, int64_t>> OnCircle;
    const int64_t R2 = 390625; // 625^2
    for (int64_t X = -625; X <= 625; ++X) {
        const int64_t Y2 = R2 - X * X;
        const int64_t Y = static_cast<int64_t>(std::llround(std::sqrt(static_cast<double>(Y2))));
        if (Y * Y == Y2) {
            OnCircle.push_back({X, Y});
            if (Y != 0) {
                OnCircle.push_back({X, -Y});
            }
        }
    }
    ASSERT_GE(OnCircle.size(), 12u);
    const double Scale = std::ldexp(1.0, 20);
    const int64_t Offset = 1 << 20; // shifts every point by 2^40: ugly rounding of the differences
    std::mt19937 Random(7);
    int Checked = 0, Wrong = 0;
    for (int Trial = 0; Trial < 3000; ++Trial) {
        std::pair<int64_t, int64_t> Pt[4];
        for (auto& Q : Pt) {
            Q = OnCircle[Random() % OnCircle.size()];
        }
        if (Pt[0] == Pt[1] || Pt[1] == Pt[2] || Pt[0] == Pt[2]) {
            continue;
        }
        const int Nudge = static_cast<int>(Random() % 3) - 1;
        Pt[3].first += Nudge;
        __int128 X[4], Y[4];
        V2d D[4];
        for (int K = 0; K < 4; ++K) {
            X[K] = static_cast<__int128>(Pt[K].first * Scale) + (static_cast<__int128>(Offset) << 20);
            Y[K] = static_cast<__int128>(Pt[K].second * Scale);
            D[K] = {static_cast<double>(X[K]), static_cast<double>(Y[K])};
        }
        // Reference: exact determinant in integers (differences up to 2^31, products below 2^126).
        const __int128 Adx = X[0] - X[3], Ady = Y[0] - Y[3], Bdx = X[1] - X[3], Bdy = Y[1] - Y[3];
        const __int128 Cdx = X[2] - X[3], Cdy = Y[2] - Y[3];
        const __int128 Scaling = static_cast<__int128>(1) << 40; // divide the lifts to stay in range
        const __int128 ALift = (Adx * Adx + Ady * Ady) / Scaling;
        const __int128 BLift = (Bdx * Bdx + Bdy * Bdy) / Scaling;
        const __int128 CLift = (Cdx * Cdx + Cdy * Cdy) / Scaling;
        // The lifts are multiples of 2^40 (coordinates are multiples of 2^20), so the division is exact.
        const __int128 Det = ALift * ((Bdx * Cdy - Cdx * Bdy) / Scaling) +
                             BLift * ((Cdx * Ady - Adx * Cdy) / Scaling) +
                             CLift * ((Adx * Bdy - Bdx * Ady) / Scaling);
        const double O = CDT::Predicates::Orient2d(D[0], D[1], D[2]);
        if (O == 0.0) {
            continue;
        }
        const int Exact = Det > 0 ? 1 : (Det < 0 ? -1 : 0);
        const double IC = CDT::Predicates::InCircle(D[0], D[1], D[2], D[3]);
        const int Sign = IC > 0 ? 1 : (IC < 0 ? -1 : 0);
        Wrong += Sign != Exact;
        ++Checked;
    }
    EXPECT_GT(Checked, 1000);
    EXPECT_EQ(Wrong, 0);
}

// The double-double stage of the in-circle test against the full exact evaluation, on point sets where
// the rounded test fails often: whenever the stage decides, its sign must be the exact one, and the
// whole predicate must always give the exact sign. Exactly cocircular sets must never be decided by the
// stage (their determinant is zero); near-degenerate ones should mostly be.
struct InCircleStageCase {
    const char* Name;
    // Four points of one trial.
    void (*Make)(std::mt19937_64& Random, V2d (&P)[4]);
    bool bStageShouldDecide; // most trials the rounded test cannot decide are decided by the stage
};

double Uniform(std::mt19937_64& Random, double Lo, double Hi)
{
    return std::uniform_real_distribution<double>(Lo, Hi)(Random);
}

// A few ulps away from X.
double Nudged(std::mt19937_64& Random, double X)
{
    const int Steps = static_cast<int>(Random() % 9) - 4;
    for (int K = 0; K < std::abs(Steps); ++K) {
        X = std::nextafter(X, Steps > 0 ? INFINITY : -INFINITY);
    }
    return X;
}

// Corners of a rectangle turned by a random angle about a far-off centre: cocircular but for the rounding
// of the corners, as the corners of a box's cut outline projected into the cut plane are.
void TurnedRectangle(std::mt19937_64& Random, V2d (&P)[4])
{
    const double Angle = Uniform(Random, 0.0, 6.283185307179586);
    const double Cx = Uniform(Random, -300.0, 300.0), Cy = Uniform(Random, -300.0, 300.0);
    const double W = Uniform(Random, 0.1, 2.0), H = Uniform(Random, 0.1, 2.0);
    const double Cs = std::cos(Angle), Sn = std::sin(Angle);
    const double Corners[4][2] = {{-W, -H}, {W, -H}, {W, H}, {-W, H}};
    for (int K = 0; K < 4; ++K) {
        P[K] = {Cx + Cs * Corners[K][0] - Sn * Corners[K][1], Cy + Sn * Corners[K][0] + Cs * Corners[K][1]};
    }
}

std::vector<InCircleStageCase> InCircleStageCases()
{
    return {
        {"Random",
         [](std::mt19937_64& R, V2d(&P)[4]) {
             for (V2d& Q : P) {
                 Q = {Uniform(R, -1.0, 1.0), Uniform(R, -1.0, 1.0)};
             }
         },
         false},
        {"TurnedRectangle", TurnedRectangle, true},
        {"TurnedRectangleNudged",
         [](std::mt19937_64& R, V2d(&P)[4]) {
             TurnedRectangle(R, P);
             P[3] = {Nudged(R, P[3].x), Nudged(R, P[3].y)};
         },
         true},
        // Four points along one line, each rounded onto it: huge circles, tiny determinants.
        {"NearlyCollinear",
         [](std::mt19937_64& R, V2d(&P)[4]) {
             const double Slope = Uniform(R, -3.0, 3.0), Shift = Uniform(R, -50.0, 50.0);
             for (V2d& Q : P) {
                 const double X = Uniform(R, -10.0, 10.0);
                 Q = {X, Slope * X + Shift};
             }
         },
         true},
        // Points of a coarse grid far from the origin: many exactly cocircular quadruples (zero), the
        // rest decided by small integers.
        {"FarGrid",
         [](std::mt19937_64& R, V2d(&P)[4]) {
             for (V2d& Q : P) {
                 Q = {1048576.0 + static_cast<double>(R() % 4) * 0.25, -3.0 + static_cast<double>(R() % 4) * 0.25};
             }
         },
         false},
        {"FarGridNudged",
         [](std::mt19937_64& R, V2d(&P)[4]) {
             for (V2d& Q : P) {
                 Q = {Nudged(R, 1048576.0 + static_cast<double>(R() % 4) * 0.25),
                      Nudged(R, -3.0 + static_cast<double>(R() % 4) * 0.25)};
             }
         },
         true},
        // Exactly cocircular: the corners of an axis-aligned rectangle, in any order.
        {"Cocircular",
         [](std::mt19937_64& R, V2d(&P)[4]) {
             const double X0 = Uniform(R, -1e3, 1e3), Y0 = Uniform(R, -1e3, 1e3);
             const double X1 = X0 + Uniform(R, 1e-3, 10.0), Y1 = Y0 + Uniform(R, 1e-3, 10.0);
             V2d Corners[4] = {{X0, Y0}, {X1, Y0}, {X1, Y1}, {X0, Y1}};
             std::shuffle(std::begin(Corners), std::end(Corners), R);
             std::copy(std::begin(Corners), std::end(Corners), std::begin(P));
         },
         false},
        // Extreme magnitudes: far above and far below one; the stage must step aside or stay exact.
        {"HugeTurnedRectangle",
         [](std::mt19937_64& R, V2d(&P)[4]) {
             TurnedRectangle(R, P);
             for (V2d& Q : P) {
                 Q = {std::ldexp(Q.x, 180), std::ldexp(Q.y, 180)};
             }
         },
         true},
        {"TinyTurnedRectangle",
         [](std::mt19937_64& R, V2d(&P)[4]) {
             TurnedRectangle(R, P);
             for (V2d& Q : P) {
                 Q = {std::ldexp(Q.x, -200), std::ldexp(Q.y, -200)};
             }
         },
         false},
    };
}

int SignOf(double V) { return V > 0.0 ? 1 : (V < 0.0 ? -1 : 0); }

class CdtInCircleStage : public ::testing::TestWithParam<InCircleStageCase> {};

TEST_P(CdtInCircleStage, AgreesWithTheExactEvaluation)
{
    std::mt19937_64 Random(20261226);
    int Hard = 0, Decided = 0, Zeros = 0;
    for (int Trial = 0; Trial < 20000; ++Trial) {
        V2d P[4];
        GetParam().Make(Random, P);
        const int Exact = SignOf(CDT::Predicates::InCircleExact(P[0], P[1], P[2], P[3]));
        ASSERT_EQ(SignOf(CDT::Predicates::InCircle(P[0], P[1], P[2], P[3])), Exact) << "trial " << Trial;
        double Value = 0.0;
        if (CDT::Predicates::InCircleDoubleDouble(P[0], P[1], P[2], P[3], Value)) {
            ASSERT_EQ(SignOf(Value), Exact) << "trial " << Trial;
            ASSERT_NE(Exact, 0) << "trial " << Trial;
        }
        Zeros += Exact == 0;
        // The trials the rounded test leaves to the later stages.
        double Rounded = 0.0;
        if (Exact != 0 && !CDT::Predicates::InCircleFiltered(P[0], P[1], P[2], P[3], Rounded)) {
            ++Hard;
            Decided += CDT::Predicates::InCircleDoubleDouble(P[0], P[1], P[2], P[3], Value) ? 1 : 0;
        }
    }
    if (GetParam().bStageShouldDecide) {
        EXPECT_GT(Hard, 100);
        EXPECT_GT(Decided, Hard * 9 / 10) << Decided << " of " << Hard;
    }
    if (std::string(GetParam().Name) == "Cocircular") {
        EXPECT_EQ(Zeros, 20000);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CdtInCircleStage, ::testing::ValuesIn(InCircleStageCases()),
                         [](const ::testing::TestParamInfo<InCircleStageCase>& Info) { return std::string(Info.param.Name); });

// The same for the orientation's double-double stage, on three of the points and on two of them with a
// point rounded onto the line between them (the walk's and the hull's nearly collinear tests). Its sign
// must be the exact one whenever it decides, and the sign-only predicate must always be exact.
class CdtOrientStage : public ::testing::TestWithParam<InCircleStageCase> {};

TEST_P(CdtOrientStage, AgreesWithTheExactEvaluation)
{
    std::mt19937_64 Random(20261227);
    int Hard = 0, Decided = 0;
    for (int Trial = 0; Trial < 20000; ++Trial) {
        V2d P[4];
        GetParam().Make(Random, P);
        const double T = Uniform(Random, 0.0, 1.0);
        const V2d OnLine = {P[0].x + T * (P[2].x - P[0].x), P[0].y + T * (P[2].y - P[0].y)};
        const V2d Triples[2][2] = {{P[1], P[2]}, {P[2], OnLine}};
        for (const auto& Triple : Triples) {
            const V2d& C = Triple[0];
            const V2d& D = Triple[1];
            const int Exact = SignOf(CDT::Predicates::Orient2dExact(P[0], C, D));
            ASSERT_EQ(SignOf(CDT::Predicates::Orient2dSign(P[0], C, D)), Exact) << "trial " << Trial;
            ASSERT_EQ(SignOf(CDT::Predicates::Orient2d(P[0], C, D)), Exact) << "trial " << Trial;
            double Value = 0.0;
            const bool bDecided = CDT::Predicates::Orient2dDoubleDouble(P[0], C, D, Value);
            if (bDecided) {
                ASSERT_EQ(SignOf(Value), Exact) << "trial " << Trial;
                ASSERT_NE(Exact, 0) << "trial " << Trial;
            }
            constexpr double ErrBound = (3.0 + 16.0 * 0x1p-53) * 0x1p-53;
            const double Left = (P[0].x - D.x) * (C.y - D.y), Right = (P[0].y - D.y) * (C.x - D.x);
            if (Exact != 0 && !(std::fabs(Left - Right) >= ErrBound * std::fabs(Left + Right))) {
                ++Hard;
                Decided += bDecided ? 1 : 0;
            }
        }
    }
    // Nearly collinear triples are where the rounded test fails; the stage must decide nearly all.
    if (std::string(GetParam().Name) == "NearlyCollinear") {
        EXPECT_GT(Hard, 1000);
    }
    if (GetParam().bStageShouldDecide && Hard > 100) {
        EXPECT_GT(Decided, Hard * 9 / 10) << Decided << " of " << Hard;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CdtOrientStage, ::testing::ValuesIn(InCircleStageCases()),
                         [](const ::testing::TestParamInfo<InCircleStageCase>& Info) { return std::string(Info.param.Name); });

// --- Polygons -----------------------------------------------------------------------------------

struct PolygonCase {
    const char* Name;
    std::vector<Loop> Loops;
    double ExpectedArea;
};

class CdtPolygon : public ::testing::TestWithParam<PolygonCase> {};

TEST_P(CdtPolygon, CoversExactlyTheOutlineCounterClockwise)
{
    const PolygonCase& Case = GetParam();
    Outline O;
    for (const Loop& L : Case.Loops) {
        O.AddLoop(L);
    }
    for (const auto Order : {CDT::VertexInsertionOrder::Auto, CDT::VertexInsertionOrder::AsProvided}) {
        const Result R = Triangulate(O, Order);
        ASSERT_GE(R.Vertices.size(), O.Points.size());
        for (size_t K = 0; K < O.Points.size(); ++K) {
            EXPECT_EQ(R.Vertices[K].x, O.Points[K].x);
            EXPECT_EQ(R.Vertices[K].y, O.Points[K].y);
        }
        const double Area = CheckMeshAndArea(R.Vertices, R.Triangles);
        EXPECT_NEAR(Area, Case.ExpectedArea, 1e-12 * std::max(1.0, std::fabs(Case.ExpectedArea)));
        // Every outline edge is an edge of the result (no crossings in these cases).
        if (R.Vertices.size() == O.Points.size()) {
            for (const Edge& E : O.Edges) {
                EXPECT_TRUE(HasEdge(R.Triangles, E.V1, E.V2)) << E.V1 << "-" << E.V2;
            }
        }
    }
}

namespace {

Loop Star(int Spikes, double Inner, double Outer, double Cx, double Cy)
{
    Loop L;
    for (int I = 0; I < 2 * Spikes; ++I) {
        const double A = 3.14159265358979323846 * I / Spikes;
        const double R = (I % 2 == 0) ? Outer : Inner;
        L.push_back({Cx + R * std::cos(A), Cy + R * std::sin(A)});
    }
    return L;
}

Loop Comb(int Teeth)
{
    // Base 0..Teeth wide, 1 high; teeth of width 0.5 and height 3 on top.
    Loop L{{0.0, 0.0}, {static_cast<double>(Teeth), 0.0}};
    for (int I = Teeth; I-- > 0;) {
        L.push_back({I + 1.0, 1.0});
        L.push_back({I + 1.0, 4.0});
        L.push_back({I + 0.5, 4.0});
        L.push_back({I + 0.5, 1.0});
    }
    L.erase(L.end() - 1);
    L.back() = {0.0, 4.0};
    return L;
}

// A thin quadrilateral along y = 0 whose bottom side is a chain of points off the line by +-1e-15.
Loop NearlyCollinearChain(int N)
{
    Loop L;
    for (int I = 0; I <= N; ++I) {
        L.push_back({static_cast<double>(I) / N, (I % 2 == 0 ? 1e-15 : -1e-15) * (I % 3 == 0 ? 0.0 : 1.0)});
    }
    L.push_back({0.5, 1e-3});
    return L;
}

std::vector<PolygonCase> PolygonCases()
{
    std::vector<PolygonCase> Cases;
    Cases.push_back({"Square", {Rect(0, 0, 1, 1)}, 1.0});
    Cases.push_back({"ClockwiseSquare", {Reversed(Rect(0, 0, 2, 1))}, 2.0});
    Cases.push_back({"SquareWithHole", {Rect(0, 0, 4, 4), Reversed(Rect(1, 1, 3, 2))}, 16.0 - 2.0});
    Cases.push_back({"HoleSameWinding", {Rect(0, 0, 4, 4), Rect(1, 1, 3, 2)}, 16.0 - 2.0});
    Cases.push_back({"ThreeNestedSquares", {Rect(0, 0, 6, 6), Rect(1, 1, 5, 5), Rect(2, 2, 4, 4)}, 36.0 - 16.0 + 4.0});
    Cases.push_back({"TwoHoles", {Rect(0, 0, 10, 3), Rect(1, 1, 2, 2), Rect(5, 1, 8, 2)}, 30.0 - 1.0 - 3.0});
    Cases.push_back({"TwoSeparateSquares", {Rect(0, 0, 1, 1), Rect(3, 0, 5, 2)}, 1.0 + 4.0});
    Cases.push_back({"LShape", {{{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}}}, 5.0});
    const Loop S = Star(7, 0.3, 1.0, 0.25, -0.5);
    Cases.push_back({"Star", {S}, Shoelace(S)});
    const Loop C = Comb(12);
    Cases.push_back({"Comb", {C}, Shoelace(C)});
    const Loop N = NearlyCollinearChain(200);
    Cases.push_back({"NearlyCollinearChain", {N}, Shoelace(N)});
    // Points exactly on the sides of the square, the sides given piecewise.
    Cases.push_back({"CollinearSidePoints",
                     {{{0, 0}, {0.25, 0}, {0.5, 0}, {1, 0}, {1, 0.5}, {1, 1}, {0.5, 1}, {0, 1}, {0, 0.75}}},
                     1.0});
    return Cases;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Cases, CdtPolygon, ::testing::ValuesIn(PolygonCases()),
                         [](const ::testing::TestParamInfo<PolygonCase>& Info) { return std::string(Info.param.Name); });

// A side given again in the same direction changes nothing: the outline of a cut through a ring of
// mesh vertices lying in the plane reports each side once from either half.
TEST(Cdt, RepeatedConstraintsChangeNothing)
{
    Outline O;
    O.AddLoop(Rect(0, 0, 4, 4));
    O.AddLoop(Reversed(Rect(1, 1, 2, 3)));
    const Result Once = Triangulate(O);
    Outline Repeated = O;
    for (int Round = 0; Round < 2; ++Round) {
        Repeated.Edges.insert(Repeated.Edges.end(), O.Edges.begin(), O.Edges.end());
    }
    const Result R = Triangulate(Repeated);
    EXPECT_NEAR(CheckMeshAndArea(R.Vertices, R.Triangles), 14.0, 1e-12);
    ASSERT_EQ(R.Triangles.size(), Once.Triangles.size());
    EXPECT_EQ(R.Vertices.size(), O.Points.size());
}

TEST(Cdt, SidesGivenBothWaysCancel)
{
    // Two squares side by side: their common side runs both ways, so it separates nothing and both
    // squares stay.
    Outline Side;
    Side.Points = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0}, {2, 1}};
    Side.Edges = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {1, 4}, {4, 5}, {5, 2}, {2, 1}};
    const Result R = Triangulate(Side);
    EXPECT_NEAR(CheckMeshAndArea(R.Vertices, R.Triangles), 2.0, 1e-12);
    EXPECT_TRUE(HasEdge(R.Triangles, 1, 2)); // still an edge of the triangulation

    // An island that exactly fills the hole of a frame (a rod in a tube whose gap closed): the hole's
    // outline and the island's run both ways, and the whole outer square is covered.
    Outline Island;
    Island.Points = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {1, 1}, {3, 1}, {3, 3}, {1, 3}};
    Island.Edges = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 7}, {7, 6}, {6, 5}, {5, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 4}};
    const Result I = Triangulate(Island);
    EXPECT_NEAR(CheckMeshAndArea(I.Vertices, I.Triangles), 16.0, 1e-12);

    // A spike into the square, there and back along one segment, leaves the square whole.
    Outline Spike;
    Spike.AddLoop(Rect(0, 0, 2, 2));
    Spike.Points.push_back({1, 1});
    Spike.Edges.push_back({0, 4});
    Spike.Edges.push_back({4, 0});
    const Result S = Triangulate(Spike);
    EXPECT_NEAR(CheckMeshAndArea(S.Vertices, S.Triangles), 4.0, 1e-12);
    EXPECT_TRUE(HasEdge(S.Triangles, 0, 4));

    // A loop and its reverse: nothing is inside.
    Outline Both;
    Both.AddLoop(Rect(0, 0, 1, 1));
    for (uint32_t K = 0; K < 4; ++K) {
        Both.Edges.push_back({(K + 1) % 4, K});
    }
    EXPECT_TRUE(Triangulate(Both).Triangles.empty());
}

TEST(Cdt, CrossingConstraintsAreSplitAtTheirIntersection)
{
    // A bow tie: its diagonals cross at (1, 1); both lobes are inside by parity.
    Outline O;
    O.Points = {{0, 0}, {2, 2}, {2, 0}, {0, 2}};
    O.Edges = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
    const Result R = Triangulate(O);
    ASSERT_EQ(R.Vertices.size(), 5u);
    EXPECT_DOUBLE_EQ(R.Vertices[4].x, 1.0);
    EXPECT_DOUBLE_EQ(R.Vertices[4].y, 1.0);
    EXPECT_NEAR(CheckMeshAndArea(R.Vertices, R.Triangles), 2.0, 1e-12);
    EXPECT_EQ(R.Triangles.size(), 2u);
    for (uint32_t K : {0u, 1u, 2u, 3u}) {
        EXPECT_TRUE(HasEdge(R.Triangles, K, 4));
    }
}

TEST(Cdt, ManyCrossingConstraintsStayConsistent)
{
    // A square with a grid of chords that all cross each other: every cell is cut out cleanly.
    Outline O;
    O.AddLoop(Rect(0, 0, 10, 10));
    const int N = 9;
    for (int I = 1; I <= N; ++I) {
        const uint32_t Base = static_cast<uint32_t>(O.Points.size());
        O.Points.push_back({static_cast<double>(I) + 0.013 * I, 0.0 + 1e-3});
        O.Points.push_back({static_cast<double>(I) - 0.011 * I, 10.0 - 1e-3});
        O.Points.push_back({0.0 + 1e-3, static_cast<double>(I) + 0.007 * I});
        O.Points.push_back({10.0 - 1e-3, static_cast<double>(I) - 0.017 * I});
        O.Edges.push_back({Base, Base + 1});
        O.Edges.push_back({Base + 2, Base + 3});
    }
    CDT::Triangulation Cdt(CDT::VertexInsertionOrder::Auto, CDT::IntersectingConstraintEdges::TryResolve, 5e-17);
    Cdt.InsertVertices(O.Points);
    Cdt.InsertEdges(O.Edges);
    EXPECT_EQ(Cdt.Vertices.size(), O.Points.size() + N * N);
    // Before erasure the triangulation covers the whole hull.
    EXPECT_NEAR(CheckMeshAndArea(Cdt.Vertices, Cdt.Triangles), 100.0, 1e-9);
    Cdt.EraseOuterTrianglesAndHoles();
    // The chords close cells among themselves; alternate rings of cells are holes by parity.
    const double Kept = CheckMeshAndArea(Cdt.Vertices, Cdt.Triangles);
    EXPECT_GT(Kept, 10.0);
    EXPECT_LT(Kept, 90.0);
}

TEST(Cdt, OverlappingLoopsKeepTheirSymmetricDifference)
{
    // Two squares that cross each other twice: the overlap has depth 2 and is dropped.
    Outline O;
    O.AddLoop(Rect(0, 0, 2, 2));
    O.AddLoop(Rect(1, 1, 3, 3));
    const Result R = Triangulate(O);
    ASSERT_EQ(R.Vertices.size(), 10u);
    EXPECT_NEAR(CheckMeshAndArea(R.Vertices, R.Triangles), 6.0, 1e-12);
}

TEST(Cdt, ThreeConstraintsThroughNearlyOnePoint)
{
    // Three chords of a square meeting within rounding of (0.5, 0.5).
    Outline O;
    O.AddLoop(Rect(0, 0, 1, 1));
    O.Points.push_back({0.1, 0.0});
    O.Points.push_back({0.9, 1.0});
    O.Points.push_back({0.0, 0.3});
    O.Points.push_back({1.0, 0.7});
    O.Points.push_back({1.0 / 3.0, 1.0});
    O.Points.push_back({2.0 / 3.0, 0.0});
    O.Edges.push_back({4, 5});
    O.Edges.push_back({6, 7});
    O.Edges.push_back({8, 9});
    CDT::Triangulation Cdt(CDT::VertexInsertionOrder::Auto, CDT::IntersectingConstraintEdges::TryResolve, 5e-17);
    Cdt.InsertVertices(O.Points);
    Cdt.InsertEdges(O.Edges);
    EXPECT_GE(Cdt.Vertices.size(), O.Points.size() + 1);
    EXPECT_LE(Cdt.Vertices.size(), O.Points.size() + 3);
    EXPECT_NEAR(CheckMeshAndArea(Cdt.Vertices, Cdt.Triangles), 1.0, 1e-12);
    Cdt.EraseOuterTrianglesAndHoles();
    CheckMeshAndArea(Cdt.Vertices, Cdt.Triangles);
}

TEST(Cdt, RandomCrossingSegmentsProduceAValidTriangulation)
{
    std::mt19937_64 Random(12345);
    std::uniform_real_distribution<double> U(-1.0, 1.0);
    for (int Trial = 0; Trial < 20; ++Trial) {
        Outline O;
        for (int I = 0; I < 60; ++I) {
            O.Points.push_back({U(Random), U(Random)});
        }
        for (int I = 0; I < 40; ++I) {
            O.Edges.push_back({static_cast<uint32_t>(Random() % 60), static_cast<uint32_t>(Random() % 60)});
        }
        CDT::Triangulation Cdt(CDT::VertexInsertionOrder::Auto, CDT::IntersectingConstraintEdges::TryResolve, 5e-17);
        Cdt.InsertVertices(O.Points);
        Cdt.InsertEdges(O.Edges);
        const double Hull = HullArea(O.Points);
        EXPECT_NEAR(CheckMeshAndArea(Cdt.Vertices, Cdt.Triangles), Hull, 1e-9);
        Cdt.EraseOuterTrianglesAndHoles();
        CheckMeshAndArea(Cdt.Vertices, Cdt.Triangles);
    }
}

namespace {

// Q lies within Tol of segment (A, B), its projection inside.
bool NearSegment(const V2d& A, const V2d& B, const V2d& Q, double Tol)
{
    const double L = std::hypot(B.x - A.x, B.y - A.y);
    const double D = std::fabs((B.x - A.x) * (Q.y - A.y) - (B.y - A.y) * (Q.x - A.x)) / L;
    const double T = ((Q.x - A.x) * (B.x - A.x) + (Q.y - A.y) * (B.y - A.y)) / (L * L);
    return D < Tol && T > -1e-9 && T < 1.0 + 1e-9;
}

// Segment (A, B) of the input is represented: a path of result edges from A to B through vertices
// within Tol of the segment.
bool ConstraintPresent(const std::vector<V2d>& V, const std::map<uint32_t, std::vector<uint32_t>>& Adjacent,
                       uint32_t A, uint32_t B, double Tol)
{
    const auto Near = [&](uint32_t I) { return NearSegment(V[A], V[B], V[I], Tol); };
    std::vector<uint32_t> Stack{A};
    std::set<uint32_t> Seen{A};
    while (!Stack.empty()) {
        const uint32_t I = Stack.back();
        Stack.pop_back();
        if (I == B) {
            return true;
        }
        const auto It = Adjacent.find(I);
        if (It == Adjacent.end()) {
            continue;
        }
        for (const uint32_t J : It->second) {
            if (Near(J) && Seen.insert(J).second) {
                Stack.push_back(J);
            }
        }
    }
    return false;
}

} // namespace

// Random "soups" of points and constraints in the distributions that trouble a triangulation: lattice
// points (collinear and cocircular), points on lines perturbed by 1e-15 or 1e-12, points on a circle.
// Each result must be a proper counter-clockwise mesh of the hull, hold every constraint, and be
// constrained Delaunay: an edge failing the in-circle test lies along a constraint. Among these trials
// are cavities with vertices inside them and crossed triangles that enclose others.
TEST(Cdt, RandomConstraintSoupsAreConstrainedDelaunay)
{
    int Trials = 0;
    for (int Trial = 4600; Trial < 4900; ++Trial) {
        std::mt19937_64 Random(3 * 1000003ull + static_cast<uint64_t>(Trial));
        const int Kind = static_cast<int>(Random() % 6);
        const int N = 3 + static_cast<int>(Random() % 80);
        const int M = static_cast<int>(Random() % 60);
        std::vector<V2d> Points;
        std::set<std::pair<double, double>> Seen;
        std::uniform_real_distribution<double> U(-1, 1);
        for (int I = 0; I < N; ++I) {
            double X, Y;
            switch (Kind) {
            case 0: X = U(Random); Y = U(Random); break;
            case 1: X = static_cast<int>(Random() % 7) * 0.25; Y = static_cast<int>(Random() % 7) * 0.25; break;
            case 2: { const double T = U(Random); X = T; Y = 0.3 * T + (Random() % 3 == 0 ? 1e-15 * U(Random) : 0.0); } break;
            case 3: { const double A = U(Random) * 3.14159; X = std::cos(A); Y = std::sin(A); } break;
            case 4:
                X = Random() % 2 ? U(Random) : static_cast<int>(Random() % 5) * 0.5;
                Y = Random() % 2 ? U(Random) * 1e-12 : static_cast<int>(Random() % 5) * 0.5;
                break;
            default: {
                const double T = U(Random);
                const int L = static_cast<int>(Random() % 3);
                X = T;
                Y = L == 0 ? T : (L == 1 ? -T : 0.5);
                if (Random() % 4 == 0) {
                    X += 1e-16 * U(Random);
                }
            } break;
            }
            if (Seen.insert({X, Y}).second) {
                Points.push_back({X, Y});
            }
        }
        std::vector<Edge> Edges;
        for (int J = 0; J < M && Points.size() > 1; ++J) {
            Edges.push_back({static_cast<uint32_t>(Random() % Points.size()), static_cast<uint32_t>(Random() % Points.size())});
        }
        const auto Order = Random() % 2 ? CDT::VertexInsertionOrder::Auto : CDT::VertexInsertionOrder::AsProvided;
        CDT::Triangulation Cdt(Order, CDT::IntersectingConstraintEdges::TryResolve, 5e-17);
        Cdt.InsertVertices(Points);
        Cdt.InsertEdges(Edges);
        const std::vector<V2d>& V = Cdt.Vertices;
        const std::vector<CDT::Triangle>& T = Cdt.Triangles;
        if (T.empty()) {
            continue; // all collinear
        }
        ++Trials;
        SCOPED_TRACE(Trial);
        const double Hull = HullArea(V);
        EXPECT_NEAR(CheckMeshAndArea(V, T), Hull, 1e-9 * std::fabs(Hull));
        std::map<uint32_t, std::vector<uint32_t>> Adjacent;
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> Apex;
        for (const CDT::Triangle& Tr : T) {
            for (int K = 0; K < 3; ++K) {
                const uint32_t A = Tr.Vertices[K], B = Tr.Vertices[(K + 1) % 3];
                Adjacent[A].push_back(B);
                Adjacent[B].push_back(A);
                Apex[{A, B}] = Tr.Vertices[(K + 2) % 3];
            }
        }
        for (const Edge& E : Edges) {
            if (E.V1 != E.V2) {
                EXPECT_TRUE(ConstraintPresent(V, Adjacent, E.V1, E.V2, 1e-9)) << E.V1 << "-" << E.V2;
            }
        }
        for (const auto& [Ed, X] : Apex) {
            const auto Other = Apex.find({Ed.second, Ed.first});
            if (Other == Apex.end() || CDT::Predicates::InCircle(V[Ed.first], V[Ed.second], V[X], V[Other->second]) <= 0.0) {
                continue;
            }
            bool bAlong = false;
            for (const Edge& E : Edges) {
                if (E.V1 == E.V2) {
                    continue;
                }
                if (NearSegment(V[E.V1], V[E.V2], V[Ed.first], 1e-9) &&
                    NearSegment(V[E.V1], V[E.V2], V[Ed.second], 1e-9)) {
                    bAlong = true;
                    break;
                }
            }
            EXPECT_TRUE(bAlong) << "edge " << Ed.first << "-" << Ed.second << " is neither Delaunay nor a constraint";
        }
        Cdt.EraseOuterTrianglesAndHoles();
        CheckMeshAndArea(Cdt.Vertices, Cdt.Triangles);
    }
    EXPECT_GT(Trials, 250);
}

// Random closed loops, self-crossing and overlapping (lattice points make shared and collinear
// edges): a sample point is covered exactly when a ray from it crosses the input loops an odd number
// of times, each distinct (start, end) edge counted once.
TEST(Cdt, RandomLoopsFollowTheEvenOddRule)
{
    for (int Trial = 0; Trial < 200; ++Trial) {
        SCOPED_TRACE(Trial);
        std::mt19937_64 Random(777 + static_cast<uint64_t>(Trial));
        std::uniform_real_distribution<double> U(-1.0, 1.0);
        const bool bLattice = Trial % 2 == 0;
        Outline O;
        std::set<std::pair<double, double>> Seen;
        for (int L = 1 + static_cast<int>(Random() % 3); L-- > 0;) {
            Loop Points;
            for (int K = 3 + static_cast<int>(Random() % 12); K-- > 0;) {
                const V2d Q = bLattice ? V2d{static_cast<int>(Random() % 9) * 0.25 - 1.0, static_cast<int>(Random() % 9) * 0.25 - 1.0}
                                       : V2d{U(Random), U(Random)};
                if (Seen.insert({Q.x, Q.y}).second) {
                    Points.push_back(Q);
                }
            }
            if (Points.size() >= 2) {
                O.AddLoop(Points);
            }
        }
        const Result R = Triangulate(O);
        CheckMeshAndArea(R.Vertices, R.Triangles);
        for (int S = 0; S < 200; ++S) {
            const V2d Q{1.1 * U(Random), 1.1 * U(Random)};
            std::set<std::pair<uint32_t, uint32_t>> Distinct;
            int Crossings = 0;
            double Nearest = 1e9;
            for (const Edge& E : O.Edges) {
                const V2d A = O.Points[E.V1], B = O.Points[E.V2];
                const double L2 = (B.x - A.x) * (B.x - A.x) + (B.y - A.y) * (B.y - A.y);
                const double T = std::clamp(((Q.x - A.x) * (B.x - A.x) + (Q.y - A.y) * (B.y - A.y)) / L2, 0.0, 1.0);
                Nearest = std::min(Nearest, std::hypot(A.x + T * (B.x - A.x) - Q.x, A.y + T * (B.y - A.y) - Q.y));
                if (Distinct.insert({E.V1, E.V2}).second && (A.y > Q.y) != (B.y > Q.y) &&
                    A.x + (Q.y - A.y) * (B.x - A.x) / (B.y - A.y) > Q.x) {
                    ++Crossings;
                }
            }
            if (Nearest < 1e-6) {
                continue; // too close to the outline to tell
            }
            bool bCovered = false;
            for (const CDT::Triangle& Tr : R.Triangles) {
                const V2d& A = R.Vertices[Tr.Vertices[0]];
                const V2d& B = R.Vertices[Tr.Vertices[1]];
                const V2d& C = R.Vertices[Tr.Vertices[2]];
                if (Orient(A, B, Q) >= 0.0 && Orient(B, C, Q) >= 0.0 && Orient(C, A, Q) >= 0.0) {
                    bCovered = true;
                    break;
                }
            }
            ASSERT_EQ(bCovered, Crossings % 2 == 1) << "sample (" << Q.x << ", " << Q.y << ")";
        }
    }
}

TEST(Cdt, CrossingIsAnErrorWhenNotAllowed)
{
    Outline O;
    O.Points = {{0, 0}, {2, 2}, {2, 0}, {0, 2}};
    O.Edges = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
    CDT::Triangulation Cdt(CDT::VertexInsertionOrder::Auto, CDT::IntersectingConstraintEdges::NotAllowed, 5e-17);
    Cdt.InsertVertices(O.Points);
    EXPECT_THROW(Cdt.InsertEdges(O.Edges), CDT::IntersectingConstraintsError);
    // The object refuses further work instead of using an inconsistent state.
    EXPECT_THROW(Cdt.EraseOuterTrianglesAndHoles(), CDT::Error);
}

TEST(Cdt, ConstraintThroughAVertexIsSplitThere)
{
    // The bottom side is one constraint 0-1 passing through vertex 4 at (1, 0).
    Outline O;
    O.Points = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 0}};
    O.Edges = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
    const Result R = Triangulate(O);
    EXPECT_EQ(R.Vertices.size(), 5u);
    EXPECT_NEAR(CheckMeshAndArea(R.Vertices, R.Triangles), 4.0, 1e-12);
    EXPECT_TRUE(HasEdge(R.Triangles, 0, 4));
    EXPECT_TRUE(HasEdge(R.Triangles, 4, 1));
}

TEST(Cdt, VertexWithinTheMinimumDistanceCountsAsOnTheConstraint)
{
    // Vertex 4 is 1e-17 above the bottom side: closer than 5e-17, so the side runs through it and no
    // sliver of the square is lost below it.
    Outline O;
    O.Points = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 1e-17}};
    O.Edges = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
    const Result R = Triangulate(O);
    EXPECT_TRUE(HasEdge(R.Triangles, 0, 4));
    EXPECT_TRUE(HasEdge(R.Triangles, 4, 1));
    EXPECT_FALSE(HasEdge(R.Triangles, 0, 1));
    CheckMeshAndArea(R.Vertices, R.Triangles);
    // Farther than the minimum distance, the side stays straight beneath the vertex.
    O.Points[4] = {0.5, 1e-9};
    const Result Far = Triangulate(O);
    EXPECT_TRUE(HasEdge(Far.Triangles, 0, 1));
    EXPECT_NEAR(CheckMeshAndArea(Far.Vertices, Far.Triangles), 1.0, 1e-15);
}

// --- Vertex sets --------------------------------------------------------------------------------

TEST(Cdt, RandomPointsGiveTheDelaunayTriangulationOfTheirHull)
{
    std::mt19937_64 Random(2024);
    std::uniform_real_distribution<double> U(-10.0, 10.0);
    for (const auto Order : {CDT::VertexInsertionOrder::Auto, CDT::VertexInsertionOrder::AsProvided}) {
        std::vector<V2d> Points(700);
        for (V2d& Q : Points) {
            Q = {U(Random), U(Random)};
        }
        CDT::Triangulation Cdt(Order, CDT::IntersectingConstraintEdges::TryResolve, 5e-17);
        Cdt.InsertVertices(Points);
        EXPECT_NEAR(CheckMeshAndArea(Cdt.Vertices, Cdt.Triangles), HullArea(Points), 1e-9);
        ExpectDelaunay(Cdt.Vertices, Cdt.Triangles);
    }
}

TEST(Cdt, DegenerateGridIsDelaunayAndCoversTheRectangle)
{
    // Lattice points: many cocircular quadruples and collinear hull points.
    std::vector<V2d> Points;
    for (int I = 0; I < 17; ++I) {
        for (int J = 0; J < 13; ++J) {
            Points.push_back({I * 0.1, J * 0.1});
        }
    }
    CDT::Triangulation Cdt(CDT::VertexInsertionOrder::Auto, CDT::IntersectingConstraintEdges::TryResolve, 5e-17);
    Cdt.InsertVertices(Points);
    EXPECT_EQ(Cdt.Triangles.size(), 2u * 16u * 12u);
    EXPECT_NEAR(CheckMeshAndArea(Cdt.Vertices, Cdt.Triangles), HullArea(Points), 1e-12);
    ExpectDelaunay(Cdt.Vertices, Cdt.Triangles);
}

TEST(Cdt, PointsOnALinePerturbedByTinyAmounts)
{
    // 300 points along y = x with offsets of 1e-15: nearly collinear, but not exactly.
    std::vector<V2d> Points;
    for (int I = 0; I < 300; ++I) {
        const double T = I / 299.0;
        const double Off = (I * 7919 % 5 - 2) * 1e-15;
        Points.push_back({T + Off, T - Off});
    }
    CDT::Triangulation Cdt(CDT::VertexInsertionOrder::Auto, CDT::IntersectingConstraintEdges::TryResolve, 5e-17);
    Cdt.InsertVertices(Points);
    const double Hull = HullArea(Points);
    EXPECT_GT(Hull, 0.0);
    EXPECT_NEAR(CheckMeshAndArea(Cdt.Vertices, Cdt.Triangles), Hull, 1e-9 * Hull);
    ExpectDelaunay(Cdt.Vertices, Cdt.Triangles);
}

TEST(Cdt, ExactDuplicateVertexFails)
{
    for (const auto Order : {CDT::VertexInsertionOrder::Auto, CDT::VertexInsertionOrder::AsProvided}) {
        CDT::Triangulation Cdt(Order, CDT::IntersectingConstraintEdges::TryResolve, 5e-17);
        std::vector<V2d> Points{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0.5}, {1, 0}};
        EXPECT_THROW(Cdt.InsertVertices(Points), CDT::DuplicateVertexError);
        // A duplicate of the very first point, and duplicates among points that are all collinear.
        CDT::Triangulation First(Order, CDT::IntersectingConstraintEdges::TryResolve, 5e-17);
        EXPECT_THROW(First.InsertVertices({{3, 3}, {3, 3}, {1, 0}}), CDT::DuplicateVertexError);
        CDT::Triangulation Line(Order, CDT::IntersectingConstraintEdges::TryResolve, 5e-17);
        EXPECT_THROW(Line.InsertVertices({{0, 0}, {1, 1}, {2, 2}, {1, 1}}), CDT::DuplicateVertexError);
    }
    // Nearly duplicate points are fine.
    CDT::Triangulation Cdt(CDT::VertexInsertionOrder::Auto, CDT::IntersectingConstraintEdges::TryResolve, 5e-17);
    Cdt.InsertVertices({{0, 0}, {1, 0}, {0, 1}, {1, std::nextafter(0.0, 1.0)}});
    EXPECT_EQ(Cdt.Triangles.size(), 2u);
}

TEST(Cdt, CollinearOrTooFewPointsGiveNoTriangles)
{
    CDT::Triangulation Cdt(CDT::VertexInsertionOrder::Auto, CDT::IntersectingConstraintEdges::TryResolve, 5e-17);
    Cdt.InsertVertices({{0, 0}, {1, 1}, {3, 3}, {-2, -2}});
    Cdt.InsertEdges({{0, 2}, {2, 3}});
    Cdt.EraseOuterTrianglesAndHoles();
    EXPECT_TRUE(Cdt.Triangles.empty());
    EXPECT_EQ(Cdt.Vertices.size(), 4u);

    // A later point off the line starts the triangulation with all the waiting points.
    CDT::Triangulation Late(CDT::VertexInsertionOrder::Auto, CDT::IntersectingConstraintEdges::TryResolve, 5e-17);
    Late.InsertVertices({{0, 0}, {1, 0}, {2, 0}});
    EXPECT_TRUE(Late.Triangles.empty());
    Late.InsertEdges({{0, 2}});
    Late.InsertVertices({{1, 1}});
    EXPECT_EQ(Late.Triangles.size(), 2u);
    EXPECT_NEAR(CheckMeshAndArea(Late.Vertices, Late.Triangles), 1.0, 1e-15);
    // The constraint given meanwhile applies once there is a triangulation.
    Late.InsertEdges({{2, 3}, {3, 0}});
    Late.EraseOuterTrianglesAndHoles();
    EXPECT_EQ(Late.Triangles.size(), 2u);

    CDT::Triangulation Empty(CDT::VertexInsertionOrder::Auto, CDT::IntersectingConstraintEdges::TryResolve, 5e-17);
    Empty.InsertVertices({});
    Empty.InsertEdges({});
    Empty.EraseOuterTrianglesAndHoles();
    EXPECT_TRUE(Empty.Triangles.empty());
}

TEST(Cdt, BadInputIsAClearError)
{
    CDT::Triangulation Nan(CDT::VertexInsertionOrder::Auto, CDT::IntersectingConstraintEdges::TryResolve, 5e-17);
    EXPECT_THROW(Nan.InsertVertices({{0, 0}, {std::nan(""), 1}, {1, 0}}), CDT::Error);
    CDT::Triangulation Inf(CDT::VertexInsertionOrder::Auto, CDT::IntersectingConstraintEdges::TryResolve, 5e-17);
    EXPECT_THROW(Inf.InsertVertices({{0, 0}, {HUGE_VAL, 1}, {1, 0}}), CDT::Error);
    CDT::Triangulation Range(CDT::VertexInsertionOrder::Auto, CDT::IntersectingConstraintEdges::TryResolve, 5e-17);
    Range.InsertVertices({{0, 0}, {1, 0}, {0, 1}});
    EXPECT_THROW(Range.InsertEdges({{0, 3}}), CDT::Error);
    // Degenerate edges are ignored.
    CDT::Triangulation Loop(CDT::VertexInsertionOrder::Auto, CDT::IntersectingConstraintEdges::TryResolve, 5e-17);
    Loop.InsertVertices({{0, 0}, {1, 0}, {0, 1}});
    Loop.InsertEdges({{1, 1}, {0, 1}, {1, 2}, {2, 0}});
    Loop.EraseOuterTrianglesAndHoles();
    EXPECT_EQ(Loop.Triangles.size(), 1u);
    EXPECT_THROW(Loop.InsertVertices({{5, 5}}), CDT::Error);
}

TEST(Cdt, ResultsAreDeterministic)
{
    std::mt19937_64 Random(99);
    std::uniform_real_distribution<double> U(0.0, 1.0);
    Outline O;
    Loop L;
    for (int I = 0; I < 300; ++I) {
        const double A = 2.0 * 3.14159265358979323846 * I / 300;
        const double R = 0.5 + 0.4 * U(Random);
        L.push_back({R * std::cos(A), R * std::sin(A)});
    }
    O.AddLoop(L);
    const Result A = Triangulate(O);
    const Result B = Triangulate(O);
    ASSERT_EQ(A.Triangles.size(), B.Triangles.size());
    EXPECT_EQ(A.Triangles.size(), L.size() - 2);
    for (size_t I = 0; I < A.Triangles.size(); ++I) {
        for (int K = 0; K < 3; ++K) {
            EXPECT_EQ(A.Triangles[I].Vertices[K], B.Triangles[I].Vertices[K]);
        }
    }
    EXPECT_NEAR(CheckMeshAndArea(A.Vertices, A.Triangles), Shoelace(L), 1e-12);
}

// A thread keeps its last triangulation's state for the next one: whatever ran before on the thread (a
// larger outline, a failure part-way, crossing constraints), each outline must come out exactly as on a
// thread of its own, where the state is new.
TEST(Cdt, ReusedStateBuildsWhatANewOneBuilds)
{
    std::mt19937_64 Random(5);
    std::uniform_real_distribution<double> U(0.0, 1.0);
    std::vector<Outline> Outlines(4);
    Loop Star;
    for (int I = 0; I < 400; ++I) {
        const double A = 2.0 * 3.14159265358979323846 * I / 400;
        const double R = 0.5 + 0.4 * U(Random);
        Star.push_back({R * std::cos(A), R * std::sin(A)});
    }
    Outlines[0].AddLoop(Star);
    Outlines[1].AddLoop(Rect(0, 0, 4, 4));
    Outlines[1].AddLoop(Reversed(Rect(1, 1, 2, 3)));
    Outlines[2].AddLoop({{0, 0}, {2, 2}, {2, 0}, {0, 2}}); // a bow tie: its sides cross
    Outlines[3].AddLoop({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}}); // collinear first points
    const auto Run = [&](size_t K) { return Triangulate(Outlines[K]); };
    std::vector<Result> Fresh(Outlines.size());
    for (size_t K = 0; K < Outlines.size(); ++K) {
        std::thread([&, K] { Fresh[K] = Run(K); }).join();
        ASSERT_FALSE(Fresh[K].Triangles.empty()) << K;
    }
    const auto Same = [](const Result& A, const Result& B) {
        if (A.Vertices.size() != B.Vertices.size() || A.Triangles.size() != B.Triangles.size()) {
            return false;
        }
        for (size_t I = 0; I < A.Vertices.size(); ++I) {
            if (A.Vertices[I].x != B.Vertices[I].x || A.Vertices[I].y != B.Vertices[I].y) {
                return false;
            }
        }
        for (size_t I = 0; I < A.Triangles.size(); ++I) {
            for (int C = 0; C < 3; ++C) {
                if (A.Triangles[I].Vertices[C] != B.Triangles[I].Vertices[C]) {
                    return false;
                }
            }
        }
        return true;
    };
    for (const std::vector<size_t>& Sequence : {std::vector<size_t>{0, 1, 2, 3, 0}, std::vector<size_t>{3, 2, 1, 0, 3, 1}}) {
        for (size_t K : Sequence) {
            {
                // A failure part-way leaves its state behind for the next triangulation.
                CDT::Triangulation Broken(CDT::VertexInsertionOrder::Auto, CDT::IntersectingConstraintEdges::NotAllowed, 0.0);
                EXPECT_THROW(Broken.TriangulateOutline({{0, 0}, {2, 2}, {2, 0}, {0, 2}}, {{0, 1}, {2, 3}}),
                             CDT::IntersectingConstraintsError);
            }
            EXPECT_TRUE(Same(Run(K), Fresh[K])) << "outline " << K;
            EXPECT_TRUE(Same(Run(K), Fresh[K])) << "outline " << K << " again";
        }
    }
}

// --- Cancellation -------------------------------------------------------------------------------

namespace {

int32_t CancelAlways(void*) { return 1; }

} // namespace

TEST(Cdt, CancellationPassesThroughVertexAndEdgeInsertion)
{
    std::vector<V2d> Points;
    Loop L;
    for (int I = 0; I < 2000; ++I) {
        const double A = 2.0 * 3.14159265358979323846 * I / 2000;
        L.push_back({std::cos(A), std::sin(A)});
    }
    Outline O;
    O.AddLoop(L);
    hs_cleave_callbacks Callbacks{};
    Callbacks.cancel = &CancelAlways;
    {
        hs_cleave::CallbackContext Context;
        Context.Callbacks = &Callbacks;
        hs_cleave::CallbackContextScope Scope(&Context);
        CDT::Triangulation Cdt(CDT::VertexInsertionOrder::Auto, CDT::IntersectingConstraintEdges::TryResolve, 5e-17);
        EXPECT_THROW(Cdt.InsertVertices(O.Points), hs_cleave::Cancelled);
        EXPECT_GE(Context.PollCounter, 128);
    }
    {
        CDT::Triangulation Cdt(CDT::VertexInsertionOrder::Auto, CDT::IntersectingConstraintEdges::TryResolve, 5e-17);
        Cdt.InsertVertices(O.Points);
        hs_cleave::CallbackContext Context;
        Context.Callbacks = &Callbacks;
        hs_cleave::CallbackContextScope Scope(&Context);
        EXPECT_THROW(Cdt.InsertEdges(O.Edges), hs_cleave::Cancelled);
    }
    {
        // Without a context nothing is polled and the triangulation completes.
        const Result R = Triangulate(O);
        EXPECT_EQ(R.Triangles.size(), L.size() - 2);
    }
}

// --- Size ---------------------------------------------------------------------------------------

TEST(Cdt, HundredThousandPointsOnACircleWithTheirPolygon)
{
    const int N = 100000;
    Loop L;
    L.reserve(N);
    for (int I = 0; I < N; ++I) {
        const double A = 2.0 * 3.14159265358979323846 * I / N;
        L.push_back({100.0 * std::cos(A), 100.0 * std::sin(A)});
    }
    Outline O;
    O.AddLoop(L);
    const Result R = Triangulate(O);
    EXPECT_EQ(R.Triangles.size(), static_cast<size_t>(N - 2));
    double Area = 0.0;
    for (const CDT::Triangle& Tr : R.Triangles) {
        const V2d& A = R.Vertices[Tr.Vertices[0]];
        const V2d& B = R.Vertices[Tr.Vertices[1]];
        const V2d& C = R.Vertices[Tr.Vertices[2]];
        ASSERT_GT(Orient(A, B, C), 0.0);
        Area += 0.5 * ((B.x - A.x) * (C.y - A.y) - (B.y - A.y) * (C.x - A.x));
    }
    EXPECT_NEAR(Area, Shoelace(L), 1e-9 * Shoelace(L));
}

TEST(CdtValidator, RefusesEachBrokenRule)
{
    const std::vector<V2d> Square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const struct {
        const char* Name;
        std::vector<CDT::Triangle> Triangles;
        bool bValid;
    } Cases[] = {
        {"two counter-clockwise halves", {{{0, 1, 2}}, {{0, 2, 3}}}, true},
        {"a corner past the vertices", {{{0, 1, 4}}}, false},
        {"a repeated corner", {{{0, 1, 1}}}, false},
        {"clockwise", {{{0, 2, 1}}}, false},
        {"one directed edge twice", {{{0, 1, 2}}, {{0, 1, 3}}}, false},
    };
    for (const auto& C : Cases) {
        std::string Problem;
        EXPECT_EQ(CDT::ValidateTriangulation(Square, C.Triangles, &Problem), C.bValid) << C.Name << ": " << Problem;
        EXPECT_EQ(Problem.empty(), C.bValid) << C.Name;
    }
}
