#include "Concavity.h"

#include "Context.h"
#include "KdTree.h"
#include "ParallelFor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

namespace hs_cleave {

namespace {

// 4 pi to the eight digits the volume cost has always used (the bits of its results depend on them).
constexpr double FourPi = 12.5663706;
constexpr double OneThird = 0.3333333333333333;

// Smaller of the two, keeping Current when Candidate is NaN: a NaN measurement must never replace a real
// one, or a distance could silently vanish and a concave part pass as convex.
inline double MinKeepingNumbers(double Current, double Candidate) { return Candidate < Current ? Candidate : Current; }

// Radical inverse with the base known at compile time, so the division becomes a multiplication.
// Same operations in the same order as RadicalInverse, so the same bits.
template <uint32_t Base>
inline double DigitSum(uint64_t Index)
{
    const double InvBase = 1.0 / static_cast<double>(Base);
    double Factor = InvBase;
    double Result = 0.0;
    while (Index > 0) {
        Result += static_cast<double>(Index % Base) * Factor;
        Index /= Base;
        Factor = Factor * InvBase;
    }
    return Result;
}

template <uint32_t Base>
inline double RadicalInverseOf(uint64_t Index)
{
    return DigitSum<Base>(Index);
}

// Base 2: every term of the sum is a power of two, and below 2^53 the index's bits span at most 53
// places, so the sum is exact at every step and equals the index's bits mirrored into the fraction. The
// mirrored bits convert to a double exactly; larger indices take the loop, whose last terms round.
template <>
inline double RadicalInverseOf<2>(uint64_t Index)
{
    if (Index >= (uint64_t(1) << 53)) {
        return DigitSum<2>(Index);
    }
    uint64_t Bits = Index;
    Bits = ((Bits >> 1) & 0x5555555555555555u) | ((Bits & 0x5555555555555555u) << 1);
    Bits = ((Bits >> 2) & 0x3333333333333333u) | ((Bits & 0x3333333333333333u) << 2);
    Bits = ((Bits >> 4) & 0x0F0F0F0F0F0F0F0Fu) | ((Bits & 0x0F0F0F0F0F0F0F0Fu) << 4);
    Bits = __builtin_bswap64(Bits);
    return static_cast<double>(Bits) * 0x1p-64;
}

// Non-negative double to a count; NaN and negatives give 0, values beyond the 64-bit range saturate.
inline uint64_t CountOf(double Value)
{
    if (!(Value >= 1.0)) {
        return 0;
    }
    if (Value >= 18446744073709549568.0) { // the largest double below 2^64
        return UINT64_MAX;
    }
    return static_cast<uint64_t>(Value);
}

constexpr size_t NeighbourCount = 10;

constexpr const char* BadSampleTriangle = "A surface sample names a triangle outside its mesh.";

// Distance from one query sample to the surface that Tree's samples lie on; 0 when the tree is empty.
// A pure function of its arguments (no random numbers, no shared state), so any thread computes the same
// bits. Throws std::invalid_argument when a sample it looks at names a triangle outside the surface.
//
// Most samples of a part lie on a face of its hull (and the other way round), where the nearest sample's
// triangle already gives a distance below 1e-14 and ends the search. So the nearest sample is looked up
// alone first (several times cheaper than ten); only when it does not settle the matter are the ten
// nearest fetched. A single-nearest query returns exactly the first entry of the ten-nearest query (the
// same traversal, the same first point among equal distances), so the result is the same either way.
//
// Floor is the running maximum the caller will compare the distance with. More neighbours can only lower
// the nearest sample's triangle distance, so when that is already no more than Floor the sample cannot
// raise the maximum and the ten-nearest search is skipped; the value returned is then that upper bound
// (still no more than Floor), not the exact distance. A negative Floor always measures in full; callers
// pass one whenever a skipped neighbour could name a bad triangle, which must still be refused.
inline double SampleDistance(const PointKdTree& Tree, const WorkMesh& Surface, const std::vector<int32_t>& SampleTriangles,
                             const Vec3& X, double Floor)
{
    const std::vector<Vec3>& Points = Surface.Points;
    const std::vector<Triangle>& Triangles = Surface.Triangles;
    const size_t TriangleCount = Triangles.size();
    uint32_t Found[NeighbourCount];
    double SquaredDistances[NeighbourCount];
    int32_t Measured[NeighbourCount];
    size_t MeasuredCount = 0;
    double Least = DBL_MAX;

    // Distance to the triangle of sample Index unless that triangle was measured already (measuring it
    // again cannot lower the least). True when the least is now below 1e-14, which ends the search.
    auto Measure = [&](uint32_t Index) {
        PollCancellation();
        const int32_t TriangleIndex = SampleTriangles[Index];
        if (TriangleIndex < 0 || static_cast<size_t>(TriangleIndex) >= TriangleCount) {
            throw std::invalid_argument(BadSampleTriangle);
        }
        for (size_t M = 0; M < MeasuredCount; ++M) {
            if (Measured[M] == TriangleIndex) {
                return false;
            }
        }
        if (MeasuredCount < NeighbourCount) {
            Measured[MeasuredCount++] = TriangleIndex;
        }
        const Triangle& T = Triangles[TriangleIndex];
        Least = MinKeepingNumbers(Least, PointTriangleDistance(X, Points[T[0]], Points[T[1]], Points[T[2]]));
        return Least < 1e-14;
    };

    if (Tree.Nearest(X, 1, Found, SquaredDistances) != 1) {
        return 0.0;
    }
    const double NearestSquared = SquaredDistances[0];
    if (!Measure(Found[0])) {
        if (Least <= Floor && Least <= 10.0) {
            return Least;
        }
        const size_t Count = Tree.Nearest(X, NeighbourCount, Found, SquaredDistances);
        for (size_t K = 0; K < Count; ++K) {
            if (Measure(Found[K])) {
                break;
            }
        }
    }
    // Far from every nearby triangle (or none measurable): fall back to the nearest sample itself.
    return Least <= 10.0 ? Least : std::sqrt(NearestSquared);
}

// Large sample sets are measured block by block: a block's distances are computed with the queries taken
// in the order of a space-filling curve (so that successive queries walk nearly the same path down the
// tree, which then stays in cache: on millions of samples a query in sample order misses the cache at
// almost every level), stored per sample, and then scanned in sample order exactly as the one-by-one loop
// does. Each distance is a pure function of its sample, so the result, the flag and the sample that ends
// the scan are the same; blocks start small and double, so an early exit computes little in vain.
thread_local size_t SortedMinQueries = CurveOrderMinQueries;
constexpr size_t SortedFirstBlock = 2048;
constexpr size_t SortedLargestBlock = 65536;

// Spreads the low 21 bits of V to every third bit.
inline uint64_t SpreadBits(uint64_t V)
{
    V &= 0x1fffffu;
    V = (V | V << 32) & 0x1f00000000ffffULL;
    V = (V | V << 16) & 0x1f0000ff0000ffULL;
    V = (V | V << 8) & 0x100f00f00f00f00fULL;
    V = (V | V << 4) & 0x10c30c30c30c30c3ULL;
    V = (V | V << 2) & 0x1249249249249249ULL;
    return V;
}

// Queries [Begin, End) visited along a Morton curve over their box; only the visiting order, so any
// order (a non-finite sample, a flat box) is as correct as any other.
void CurveOrder(const std::vector<Vec3>& Queries, size_t Begin, size_t End, std::vector<std::pair<uint64_t, uint32_t>>& Out)
{
    Vec3 Lo = Queries[Begin];
    Vec3 Hi = Queries[Begin];
    for (size_t I = Begin; I < End; ++I) {
        const Vec3& Q = Queries[I];
        Lo = {std::min(Lo.x, Q.x), std::min(Lo.y, Q.y), std::min(Lo.z, Q.z)};
        Hi = {std::max(Hi.x, Q.x), std::max(Hi.y, Q.y), std::max(Hi.z, Q.z)};
    }
    const double Side = std::max({Hi.x - Lo.x, Hi.y - Lo.y, Hi.z - Lo.z});
    const double Scale = Side > 0.0 && std::isfinite(Side) ? 2097151.0 / Side : 0.0;
    auto Cell = [Scale](double V, double Low) {
        const double C = (V - Low) * Scale;
        return C >= 0.0 && C <= 2097151.0 ? static_cast<uint64_t>(C) : 0u;
    };
    Out.resize(End - Begin);
    for (size_t I = Begin; I < End; ++I) {
        const Vec3& Q = Queries[I];
        const uint64_t Code =
            SpreadBits(Cell(Q.x, Lo.x)) | SpreadBits(Cell(Q.y, Lo.y)) << 1 | SpreadBits(Cell(Q.z, Lo.z)) << 2;
        Out[I - Begin] = {Code, static_cast<uint32_t>(I - Begin)};
    }
    std::sort(Out.begin(), Out.end());
}

// Distances of queries [Begin, End) into Values (block-relative), computed along the curve. Returns the
// block-relative index of the first sample (in sample order) that names a bad triangle, or SIZE_MAX.
size_t MeasureBlockAlongCurve(const PointKdTree& Tree, const WorkMesh& Surface,
                              const std::vector<int32_t>& SampleTriangles, const std::vector<Vec3>& Queries,
                              size_t Begin, size_t End, double Floor, bool bAnyOrder, std::vector<double>& Values,
                              std::vector<std::pair<uint64_t, uint32_t>>& Order);

// Raises a skipping floor as the running maximum would be raised; a negative floor (no skipping) stays.
inline void RaiseFloor(double Value, double& Floor)
{
    if (Floor >= 0.0 && Value > Floor && Value < DBL_MAX) {
        Floor = Value;
    }
}

// The running maximum's step for one sample value: raises Result; true when that raise exceeds Bound.
inline bool RaiseAndTest(double Value, double Bound, double& Result)
{
    if (Value > Result && Value < DBL_MAX) {
        Result = Value;
        if (Value > Bound) {
            return true;
        }
    }
    return false;
}

// A block's distances scanned in sample order as the one-by-one loop takes them: the bad sample (its
// index in the block, or SIZE_MAX) refused where the loop would reach it, true as soon as a distance that
// raised Result exceeds Bound.
bool ScanInSampleOrder(const std::vector<double>& Values, size_t Count, size_t Bad, double Bound, double& Result)
{
    for (size_t I = 0; I < Count; ++I) {
        if (I == Bad) {
            throw std::invalid_argument(BadSampleTriangle);
        }
        if (RaiseAndTest(Values[I], Bound, Result)) {
            return true;
        }
    }
    return false;
}

size_t MeasureBlockAlongCurve(const PointKdTree& Tree, const WorkMesh& Surface,
                              const std::vector<int32_t>& SampleTriangles, const std::vector<Vec3>& Queries,
                              size_t Begin, size_t End, double Floor, bool bAnyOrder, std::vector<double>& Values,
                              std::vector<std::pair<uint64_t, uint32_t>>& Order)
{
    CurveOrder(Queries, Begin, End, Order);
    Values.resize(End - Begin);
    size_t Bad = SIZE_MAX;
    for (const auto& Entry : Order) {
        const size_t I = Entry.second;
        PollCancellation();
        try {
            Values[I] = SampleDistance(Tree, Surface, SampleTriangles, Queries[Begin + I], Floor);
        } catch (const std::invalid_argument&) {
            Bad = std::min(Bad, I); // raised only if the scan reaches it, as the one-by-one loop would
            continue;
        }
        // Along the curve a value met earlier may lie after the sample that ends the scan; only when no
        // sample can end it (no finite bound) does every value bound the final maximum from below.
        if (bAnyOrder) {
            RaiseFloor(Values[I], Floor);
        }
    }
    return Bad;
}

// The fewest samples one work item takes, and the largest block of the parallel evaluation. Blocks start
// at one minimal item per thread and double up to the largest: an early exit (often within the first
// hundred samples) wastes little, a whole scan pays few region hand-outs.
constexpr size_t ParallelMinItemSamples = 128;
constexpr size_t ParallelBlockSamples = 8192;

// True on the calling thread of a parallel run, where the per-sample distances may be spread over the
// caller's threads. Inside a work item (and outside a run) everything stays serial: regions never nest.
bool SpreadsOverThreads(size_t QueryCount)
{
    const CallbackContext* Context = ActiveCallbackContext;
    return Context != nullptr && !Context->bWorker && Context->ParallelOptions != nullptr &&
           Context->ParallelOptions->parallel_for != nullptr && Context->Concurrency > 1 &&
           QueryCount >= 2 * ParallelMinItemSamples;
}

// MeasureAgainst on the caller's threads: the samples go in successive (growing) blocks, each block's
// distances computed in parallel items that write only their own slots, then scanned in sample order exactly as the
// serial loop does. So the result, the flag and the sample that ends the scan are the serial ones, and
// no block after the one holding that sample is computed. A sample naming a bad triangle is remembered
// rather than thrown from its item, and raised only if the scan reaches it, as the serial loop would.
bool MeasureAgainstInParallel(const PointKdTree& Tree, const WorkMesh& Surface,
                              const std::vector<int32_t>& SampleTriangles, const std::vector<Vec3>& Queries,
                              bool bCanSkip, double Bound, double& Result)
{
    const size_t QueryCount = Queries.size();
    const size_t Threads = static_cast<size_t>(ActiveCallbackContext->Concurrency);
    std::vector<double> Values(std::min(QueryCount, ParallelBlockSamples));
    // Per item: the block-relative index of its first bad sample, or SIZE_MAX.
    std::vector<size_t> BadAt;
    size_t BlockSamples = std::min(ParallelBlockSamples, ParallelMinItemSamples * Threads);
    for (size_t Begin = 0; Begin < QueryCount;) {
        const size_t End = std::min(QueryCount, Begin + BlockSamples);
        const size_t Size = End - Begin;
        const size_t Items = std::max<size_t>(1, std::min(Threads, Size / ParallelMinItemSamples));
        BadAt.assign(Items, SIZE_MAX);
        // The maximum only grows during the block's scan, so its value now bounds what the block may skip.
        const double Floor = bCanSkip ? Result : -1.0;
        const bool bNoExit = !(Bound < DBL_MAX);
        ParallelFor(
            static_cast<int32_t>(Items),
            [&](int32_t Item) {
                const size_t From = Size * static_cast<size_t>(Item) / Items;
                const size_t To = Size * (static_cast<size_t>(Item) + 1) / Items;
                if (Tree.Size() >= SortedMinQueries) {
                    std::vector<double> ItemValues;
                    std::vector<std::pair<uint64_t, uint32_t>> Order;
                    const size_t Bad = MeasureBlockAlongCurve(Tree, Surface, SampleTriangles, Queries, Begin + From,
                                                              Begin + To, Floor, bNoExit, ItemValues, Order);
                    std::copy(ItemValues.begin(), ItemValues.end(), Values.begin() + static_cast<ptrdiff_t>(From));
                    if (Bad != SIZE_MAX) {
                        BadAt[static_cast<size_t>(Item)] = From + Bad;
                    }
                    return;
                }
                // In sample order, so the item's own earlier values come before each sample in the scan
                // too and never exceed the maximum it will be compared with.
                double ItemFloor = Floor;
                for (size_t I = From; I < To; ++I) {
                    PollCancellation();
                    try {
                        Values[I] = SampleDistance(Tree, Surface, SampleTriangles, Queries[Begin + I], ItemFloor);
                    } catch (const std::invalid_argument&) {
                        BadAt[static_cast<size_t>(Item)] = I;
                        return; // the scan stops at this sample at the latest
                    }
                    RaiseFloor(Values[I], ItemFloor);
                }
            },
            ParallelForMode::FirstFailure);
        size_t Bad = SIZE_MAX;
        for (size_t At : BadAt) {
            Bad = std::min(Bad, At);
        }
        if (ScanInSampleOrder(Values, Size, Bad, Bound, Result)) {
            return true;
        }
        Begin = End;
        BlockSamples = std::min(ParallelBlockSamples, 2 * BlockSamples);
    }
    return false;
}

// True when every sample names a triangle of the surface, so that no neighbour search can refuse one.
bool AllTrianglesWithin(const std::vector<int32_t>& SampleTriangles, size_t TriangleCount)
{
    for (size_t I = 0; I < SampleTriangles.size(); ++I) {
        if ((I & 4095u) == 0) {
            PollCancellation();
        }
        const int32_t T = SampleTriangles[I];
        if (T < 0 || static_cast<size_t>(T) >= TriangleCount) {
            return false;
        }
    }
    return true;
}

// One direction of the sampled distance: every query sample against the surface that Tree's samples lie
// on. Raises Result to the largest per-sample distance; true (with Result that distance) as soon as one
// that raised it exceeds Bound.
bool MeasureAgainst(const PointKdTree& Tree, const WorkMesh& Surface, const std::vector<int32_t>& SampleTriangles,
                    const std::vector<Vec3>& Queries, double Bound, double& Result)
{
    const bool bCanSkip = AllTrianglesWithin(SampleTriangles, Surface.Triangles.size());
    if (SpreadsOverThreads(Queries.size())) {
        return MeasureAgainstInParallel(Tree, Surface, SampleTriangles, Queries, bCanSkip, Bound, Result);
    }
    const size_t QueryCount = Queries.size();
    if (QueryCount < SortedMinQueries) {
        for (const Vec3& X : Queries) {
            PollCancellation();
            if (RaiseAndTest(SampleDistance(Tree, Surface, SampleTriangles, X, bCanSkip ? Result : -1.0), Bound,
                             Result)) {
                return true;
            }
        }
        return false;
    }
    std::vector<double> Values;
    std::vector<std::pair<uint64_t, uint32_t>> Order;
    size_t BlockSamples = SortedFirstBlock;
    for (size_t Begin = 0; Begin < QueryCount;) {
        const size_t End = std::min(QueryCount, Begin + BlockSamples);
        const size_t Bad = MeasureBlockAlongCurve(Tree, Surface, SampleTriangles, Queries, Begin, End,
                                                  bCanSkip ? Result : -1.0, !(Bound < DBL_MAX), Values, Order);
        if (ScanInSampleOrder(Values, End - Begin, Bad, Bound, Result)) {
            return true;
        }
        Begin = End;
        BlockSamples = std::min(SortedLargestBlock, 2 * BlockSamples);
    }
    return false;
}

} // namespace

CurveOrderThresholdScope::CurveOrderThresholdScope(size_t MinQueries) : Previous(SortedMinQueries)
{
    SortedMinQueries = MinQueries;
}

CurveOrderThresholdScope::~CurveOrderThresholdScope() { SortedMinQueries = Previous; }

double RadicalInverse(uint64_t Index, uint32_t Base)
{
    if (Base < 2) {
        return 0.0; // base 1 would never end, base 0 would divide by zero
    }
    if (Base == 2) {
        return RadicalInverseOf<2>(Index);
    }
    const double InvBase = 1.0 / static_cast<double>(Base);
    double Factor = InvBase;
    double Result = 0.0;
    while (Index > 0) {
        Result += static_cast<double>(Index % Base) * Factor;
        Index /= Base;
        Factor = Factor * InvBase;
    }
    return Result;
}

void SampleSurface(const WorkMesh& Mesh, uint32_t Resolution, int32_t Seed, std::vector<Vec3>& OutSamples,
                   std::vector<int32_t>& OutTriangles)
{
    const std::vector<Triangle>& Triangles = Mesh.Triangles;
    const std::vector<Vec3>& Points = Mesh.Points;
    const uint64_t TriangleCount = Triangles.size();
    if (TriangleCount == 0) {
        return;
    }

    const double Area = SurfaceArea(Mesh);
    const uint64_t Budget = std::max<uint64_t>(1000, CountOf(std::trunc(Area * static_cast<double>(Resolution))));
    // Without area there is nothing to share out; only the guaranteed samples remain (inf x 0 otherwise).
    const double PerArea = Area > 0.0 ? static_cast<double>(Budget) / Area : 0.0;
    const bool bSparse = TriangleCount > Budget; // more triangles than samples
    const uint64_t FloorStep = bSparse ? TriangleCount / Budget : 2;

    // The area shares sum to about the budget; the guaranteed samples come on top. Reserving it all at
    // once also turns an impossible budget into an immediate allocation error instead of a long fill.
    const uint64_t Guaranteed = (TriangleCount + FloorStep - 1) / FloorStep + 16;
    const uint64_t Expected = Budget > UINT64_MAX - Guaranteed ? UINT64_MAX : Budget + Guaranteed;
    if (Expected > MaxSurfaceSamples) {
        throw std::runtime_error(SurfaceSamplesTooManyText);
    }
    const size_t Room = std::min(OutSamples.max_size() - OutSamples.size(), OutTriangles.max_size() - OutTriangles.size());
    if (Expected > Room) {
        throw std::length_error("The surface sample budget is too large.");
    }
    OutSamples.reserve(OutSamples.size() + static_cast<size_t>(Expected));
    OutTriangles.reserve(OutTriangles.size() + static_cast<size_t>(Expected));

    const uint64_t SeedBase = static_cast<uint64_t>(static_cast<uint32_t>(Seed)) * 4099u;
    for (uint64_t I = 0; I < TriangleCount; ++I) {
        PollCancellation();
        const Triangle& T = Triangles[I];
        const Vec3& P0 = Points[T[0]];
        const Vec3& P1 = Points[T[1]];
        const Vec3& P2 = Points[T[2]];
        const uint64_t Floor = (I % FloorStep == 0) ? 1 : 0;
        const uint64_t Share = PerArea > 0.0 ? CountOf(std::trunc(PerArea * TriangleArea(P0, P1, P2))) : 0;
        const uint64_t Count = std::max(Floor, Share);
        const uint64_t Base = SeedBase + I * 131u + 1u;
        for (uint64_t J = 0; J < Count; ++J) {
            PollCancellation();
            const uint64_t H = Base + J;
            const double R1 = RadicalInverseOf<2>(H);
            const double R2 = RadicalInverseOf<3>(H);
            const double S = std::sqrt(R1);
            const double W0 = 1.0 - S;
            const double W1 = S * (1.0 - R2);
            const double W2 = S * R2;
            OutSamples.push_back({W0 * P0.x + W1 * P1.x + W2 * P2.x, W0 * P0.y + W1 * P1.y + W2 * P2.y,
                                  W0 * P0.z + W1 * P1.z + W2 * P2.z});
            OutTriangles.push_back(static_cast<int32_t>(I));
        }
    }
}

double PointSegmentDistance(const Vec3& P, const Vec3& A, const Vec3& B)
{
    const Vec3 AB = A - B;
    const double Len = Length(AB);
    if (!(Len > 0.0)) {
        return DBL_MAX; // no length: the corner distance measures it (0 / 0 otherwise)
    }
    const Vec3 PB = P - B;
    const double Along = Dot(PB, AB) / Len;
    if (!(Along >= 0.0) || Along > Len) {
        return DBL_MAX;
    }
    // Rounding can leave a point on the line slightly below zero here.
    const double Squared = Dot(PB, PB) - Along * Along;
    return Squared > 0.0 ? std::sqrt(Squared) : 0.0;
}

double PointTriangleDistance(const Vec3& P, const Vec3& A, const Vec3& B, const Vec3& C)
{
    // For a degenerate triangle the normal is NaN: the plane distance and every inside test then fail
    // quietly and the edges and corners decide.
    const Vec3 N = TriangleUnitNormal(A, B, C);
    const double Signed = Dot(N, P) - Dot(N, A);
    const double Delta = std::fabs(Signed) / Length(N);
    Vec3 Q = P;
    if (Signed > 1e-8) {
        Q = P - N * Delta;
    } else if (Signed < -1e-8) {
        Q = P + N * Delta;
    }
    if (Dot(Cross(B - A, Q - A), N) > 0.0 && Dot(Cross(C - B, Q - B), N) > 0.0 && Dot(Cross(A - C, Q - C), N) > 0.0) {
        return Delta;
    }
    double Best = DBL_MAX;
    Best = MinKeepingNumbers(Best, PointSegmentDistance(P, A, B));
    Best = MinKeepingNumbers(Best, PointSegmentDistance(P, B, C));
    Best = MinKeepingNumbers(Best, PointSegmentDistance(P, C, A));
    Best = MinKeepingNumbers(Best, Length(P - A));
    Best = MinKeepingNumbers(Best, Length(P - B));
    Best = MinKeepingNumbers(Best, Length(P - C));
    return Best;
}

double SampledSurfaceDistance(const WorkMesh& MeshA, const std::vector<Vec3>& SamplesA,
                              const std::vector<int32_t>& TrianglesA, const WorkMesh& MeshB,
                              const std::vector<Vec3>& SamplesB, const std::vector<int32_t>& TrianglesB,
                              double Bound, bool* bExceeded)
{
    if (bExceeded != nullptr) {
        *bExceeded = false;
    }
    PollCancellation(true);
    if (SamplesA.size() != TrianglesA.size() || SamplesB.size() != TrianglesB.size()) {
        throw std::invalid_argument("A sample set needs one triangle index per sample.");
    }

    // The trees index the sample lists in place; B's is built only if A's direction stays within bound.
    double Result = 0.0;
    {
        const PointKdTree TreeA(SamplesA);
        if (MeasureAgainst(TreeA, MeshA, TrianglesA, SamplesB, Bound, Result)) {
            if (bExceeded != nullptr) {
                *bExceeded = true;
            }
            return Result;
        }
    }
    {
        const PointKdTree TreeB(SamplesB);
        if (MeasureAgainst(TreeB, MeshB, TrianglesB, SamplesA, Bound, Result)) {
            if (bExceeded != nullptr) {
                *bExceeded = true;
            }
            return Result;
        }
    }
    return Result;
}

SurfaceDistancePreparation::SurfaceDistancePreparation() = default;
SurfaceDistancePreparation::~SurfaceDistancePreparation() = default;
SurfaceDistancePreparation::SurfaceDistancePreparation(SurfaceDistancePreparation&&) noexcept = default;
SurfaceDistancePreparation& SurfaceDistancePreparation::operator=(SurfaceDistancePreparation&&) noexcept = default;

namespace {

// One side of a preparation: its samples, replacing what the lists held.
void PrepareSide(const WorkMesh& Mesh, uint32_t Resolution, int32_t Seed, std::vector<Vec3>& Samples,
                 std::vector<int32_t>& Triangles)
{
    Samples.clear();
    Triangles.clear();
    SampleSurface(Mesh, Resolution, Seed, Samples, Triangles);
}

} // namespace

void PrepareSurfaceDistance(const WorkMesh& Part, const WorkMesh& Hull, int32_t Resolution, int32_t Seed,
                            SurfaceDistancePreparation& Out)
{
    const uint32_t SampleResolution = Resolution > 0 ? static_cast<uint32_t>(Resolution) : 0u;
    Out.PartTree.reset();
    Out.HullTree.reset();
    // On the calling thread of a parallel run the two sides go side by side; each is pure, so the order
    // changes nothing.
    const CallbackContext* Context = ActiveCallbackContext;
    const bool bSideBySide = Context != nullptr && !Context->bWorker && Context->ParallelOptions != nullptr &&
                             Context->ParallelOptions->parallel_for != nullptr && Context->Concurrency > 1;
    auto Side = [&](int32_t Index) {
        if (Index == 0) {
            PrepareSide(Part, SampleResolution, Seed, Out.PartSamples, Out.PartTriangles);
        } else {
            PrepareSide(Hull, SampleResolution, Seed, Out.HullSamples, Out.HullTriangles);
        }
    };
    if (bSideBySide) {
        ParallelFor(2, Side, ParallelForMode::FirstFailure);
    } else {
        Side(0);
        Side(1);
    }
    if (Out.PartSamples.empty() || Out.HullSamples.empty()) {
        return;
    }
    auto Tree = [&](int32_t Index) {
        if (Index == 0) {
            Out.PartTree = std::make_unique<PointKdTree>(Out.PartSamples);
        } else {
            Out.HullTree = std::make_unique<PointKdTree>(Out.HullSamples);
        }
    };
    if (bSideBySide) {
        ParallelFor(2, Tree, ParallelForMode::FirstFailure);
    } else {
        Tree(0);
        Tree(1);
    }
}

double PreparedDistanceLowerBound(const WorkMesh& Part, const WorkMesh& Hull, const SurfaceDistancePreparation& Prepared,
                                  size_t Stride)
{
    if (Prepared.PartSamples.empty() || Prepared.HullSamples.empty()) {
        return 0.0;
    }
    if (Prepared.PartTree == nullptr || Prepared.HullTree == nullptr) {
        throw std::logic_error("A surface distance was bounded without its preparation.");
    }
    // The full measure's first direction takes these very samples, with the same tree and surface, and its
    // result is the largest of all its per-sample distances (a skipped search only ever stands for a value
    // no larger than the maximum), so the largest of a subset never exceeds it.
    const bool bCanSkip = AllTrianglesWithin(Prepared.PartTriangles, Part.Triangles.size());
    const size_t Step = std::max<size_t>(1, Stride);
    double Result = 0.0;
    for (size_t I = 0; I < Prepared.HullSamples.size(); I += Step) {
        PollCancellation();
        RaiseAndTest(SampleDistance(*Prepared.PartTree, Part, Prepared.PartTriangles, Prepared.HullSamples[I],
                                    bCanSkip ? Result : -1.0),
                     DBL_MAX, Result);
    }
    const bool bHullCanSkip = AllTrianglesWithin(Prepared.HullTriangles, Hull.Triangles.size());
    for (size_t I = 0; I < Prepared.PartSamples.size(); I += Step) {
        PollCancellation();
        RaiseAndTest(SampleDistance(*Prepared.HullTree, Hull, Prepared.HullTriangles, Prepared.PartSamples[I],
                                    bHullCanSkip ? Result : -1.0),
                     DBL_MAX, Result);
    }
    return Result;
}

double MeasurePreparedSurfaceDistance(const WorkMesh& Part, const WorkMesh& Hull,
                                      const SurfaceDistancePreparation& Prepared, double Bound, bool* bExceeded)
{
    if (bExceeded != nullptr) {
        *bExceeded = false;
    }
    if (Prepared.PartSamples.empty() || Prepared.HullSamples.empty()) {
        return DBL_MAX;
    }
    if (Prepared.PartTree == nullptr || Prepared.HullTree == nullptr) {
        throw std::logic_error("A surface distance was measured without its preparation.");
    }
    // What SampledSurfaceDistance does, on the trees built already.
    PollCancellation(true);
    double Result = 0.0;
    if (MeasureAgainst(*Prepared.PartTree, Part, Prepared.PartTriangles, Prepared.HullSamples, Bound, Result) ||
        MeasureAgainst(*Prepared.HullTree, Hull, Prepared.HullTriangles, Prepared.PartSamples, Bound, Result)) {
        if (bExceeded != nullptr) {
            *bExceeded = true;
        }
    }
    return Result;
}

double SurfaceDistanceCost(const WorkMesh& Part, const WorkMesh& Hull, int32_t Resolution, int32_t Seed, double Bound,
                           bool* bExceeded)
{
    if (SpreadsOverThreads(SIZE_MAX)) {
        SurfaceDistancePreparation Prepared;
        PrepareSurfaceDistance(Part, Hull, Resolution, Seed, Prepared);
        return MeasurePreparedSurfaceDistance(Part, Hull, Prepared, Bound, bExceeded);
    }
    if (bExceeded != nullptr) {
        *bExceeded = false;
    }
    // A negative resolution would read as billions of samples; it means no more than the minimum budget.
    const uint32_t SampleResolution = Resolution > 0 ? static_cast<uint32_t>(Resolution) : 0u;
    std::vector<Vec3> PartSamples;
    std::vector<int32_t> PartTriangles;
    std::vector<Vec3> HullSamples;
    std::vector<int32_t> HullTriangles;
    SampleSurface(Part, SampleResolution, Seed, PartSamples, PartTriangles);
    SampleSurface(Hull, SampleResolution, Seed, HullSamples, HullTriangles);
    if (PartSamples.empty() || HullSamples.empty()) {
        return DBL_MAX;
    }
    return SampledSurfaceDistance(Part, PartSamples, PartTriangles, Hull, HullSamples, HullTriangles, Bound,
                                  bExceeded);
}

double HullDistance(const WorkMesh& MeshA, const WorkMesh& MeshB)
{
    if (MeshA.Points.empty()) {
        return DBL_MAX;
    }
    double Best = DBL_MAX;
    if (MeshB.Points.empty()) {
        // Nothing to query: every point of A counts as infinitely far, in the form the callers expect.
        for (size_t I = 0; I < MeshA.Points.size(); ++I) {
            PollCancellation();
            Best = MinKeepingNumbers(Best, std::sqrt(DBL_MAX));
        }
        return Best;
    }
    const PointKdTree Tree(MeshB.Points);
    uint32_t Found = 0;
    double Squared = 0.0;
    for (const Vec3& P : MeshA.Points) {
        PollCancellation();
        if (Tree.Nearest(P, 1, &Found, &Squared) == 1) {
            Best = MinKeepingNumbers(Best, std::sqrt(Squared));
            if (Best == 0.0) {
                break; // nothing can come closer than a shared point
            }
        }
    }
    return Best;
}

void FillTreePoints(const std::vector<Vec3>& Source, std::vector<Vec3>& Out)
{
    Out.resize(Source.size());
    for (size_t I = 0; I < Source.size(); ++I) {
        PollCancellation();
        Out[I] = Source[I];
    }
}

double TriangleArea(const Vec3& P0, const Vec3& P1, const Vec3& P2) { return 0.5 * Length(Cross(P1 - P0, P2 - P0)); }

Vec3 TriangleUnitNormal(const Vec3& P0, const Vec3& P1, const Vec3& P2)
{
    const Vec3 N = Cross(P1 - P0, P2 - P0);
    return N / Length(N);
}

double TetraVolume(const Vec3& P0, const Vec3& P1, const Vec3& P2) { return Dot(P0, Cross(P1, P2)) * 0.16666666666666666; }

bool SamePoint(const Vec3& P, const Vec3& Q, float Tolerance)
{
    return std::fabs(P.x - Q.x) < Tolerance && std::fabs(P.y - Q.y) < Tolerance && std::fabs(P.z - Q.z) < Tolerance;
}

double SurfaceArea(const WorkMesh& Mesh)
{
    double Sum = 0.0;
    for (const Triangle& T : Mesh.Triangles) {
        PollCancellation();
        Sum += TriangleArea(Mesh.Points[T[0]], Mesh.Points[T[1]], Mesh.Points[T[2]]);
    }
    return Sum;
}

double EnclosedVolume(const WorkMesh& Mesh)
{
    double Sum = 0.0;
    for (const Triangle& T : Mesh.Triangles) {
        PollCancellation();
        Sum += TetraVolume(Mesh.Points[T[0]], Mesh.Points[T[1]], Mesh.Points[T[2]]);
    }
    return Sum;
}

double VolumeConcavity(const WorkMesh& Part, const WorkMesh& Hull, double Weight)
{
    const double Difference = std::fabs(EnclosedVolume(Part) - EnclosedVolume(Hull));
    return Weight * std::pow(Difference * 3.0 / FourPi, OneThird);
}

double MaxHalfConcavity(const WorkMesh& Part1, const WorkMesh& Hull1, const WorkMesh& Part2, const WorkMesh& Hull2,
                        double Weight)
{
    const double First = VolumeConcavity(Part1, Hull1, Weight);
    const double Second = VolumeConcavity(Part2, Hull2, Weight);
    return First > Second ? First : Second;
}

} // namespace hs_cleave
