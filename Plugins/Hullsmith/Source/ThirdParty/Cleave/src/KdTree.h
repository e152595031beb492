// k-d tree over a point list (nanoflann): one single-tree index, 3 dimensions, squared Euclidean metric,
// leaves of at most 10 points, exact k-nearest-neighbour queries. The build polls for cancellation.
#pragma once

#include "Context.h"
#include "Types.h"

#include <nanoflann.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace hs_cleave {

// nanoflann dataset adaptor that views a point list in place (no copy). While the tree is being built,
// every 32nd coordinate read makes a counter poll: nanoflann's own loops cannot poll, and Cancelled
// leaves through them untouched (nanoflann catches nothing, and its node pool is freed by its
// destructor). A node division reads each of its points' coordinates several times, so that is still
// more than a poll per division; a poll on every read made the build of a large set half again slower.
class TreePointSet {
public:
    TreePointSet(const Vec3* InPoints, size_t InCount) : Points(InPoints), Count(InCount) {}

    size_t kdtree_get_point_count() const { return Count; }

    double kdtree_get_pt(uint32_t Index, size_t Dim) const
    {
        if (bPollOnAccess && (++ReadsSincePoll & 31u) == 0u) {
            PollCancellation();
        }
        const Vec3& P = Points[Index];
        return Dim == 0 ? P.x : (Dim == 1 ? P.y : P.z);
    }

    // The point itself, for the distance below (no poll: queries poll per query in their callers).
    const Vec3& Point(uint32_t Index) const { return Points[Index]; }

    // Let nanoflann measure the box itself (through the polling accessor).
    template <class BoxType>
    bool kdtree_get_bbox(BoxType&) const
    {
        return false;
    }

    // Set only while the index is built; queries poll per query in their callers instead.
    mutable bool bPollOnAccess = false;
    mutable uint32_t ReadsSincePoll = 0;

private:
    const Vec3* Points;
    size_t Count;
};

// Squared Euclidean distance, the same operations in the same order as nanoflann's own L2 metric (the
// sum starts at zero, then x, y and z), so the same bits; but one call reads the whole point, where the
// generic metric calls the dataset once per coordinate from the leaf loop of every query.
class TreeMetric {
public:
    using ElementType = double;
    using DistanceType = double;

    explicit TreeMetric(const TreePointSet& InSet) : Set(InSet) {}

    double evalMetric(const double* A, uint32_t Index, size_t) const
    {
        const Vec3& P = Set.Point(Index);
        double Result = 0.0;
        const double Dx = A[0] - P.x;
        Result += Dx * Dx;
        const double Dy = A[1] - P.y;
        Result += Dy * Dy;
        const double Dz = A[2] - P.z;
        Result += Dz * Dz;
        return Result;
    }

    template <typename U, typename V>
    double accum_dist(const U A, const V B, size_t) const
    {
        return (A - B) * (A - B);
    }

private:
    const TreePointSet& Set;
};

// The index over one point list. The list must outlive the tree and stay unchanged while it is used.
class PointKdTree {
public:
    static constexpr size_t MaxLeafSize = 10;
    // From this many points on, the build polls from inside nanoflann (see TreePointSet); a smaller tree
    // builds in a few milliseconds, where the poll before the build is enough, and the counting on every
    // coordinate read would make its build a third slower.
    static constexpr size_t PollingBuildMinPoints = 16384;

    explicit PointKdTree(const std::vector<Vec3>& InPoints)
        : Set(InPoints.data(), InPoints.size()),
          Index(3, Set,
                nanoflann::KDTreeSingleIndexAdaptorParams(MaxLeafSize,
                                                          nanoflann::KDTreeSingleIndexAdaptorFlags::SkipInitialBuildIndex))
    {
        if (InPoints.size() > std::numeric_limits<uint32_t>::max()) {
            throw std::length_error("Too many points for a k-d tree.");
        }
        // A poll per tree, so that even trees too small to reach the counted polls below can stop a run.
        PollCancellation();
        Set.bPollOnAccess = InPoints.size() >= PollingBuildMinPoints;
        Index.buildIndex();
        Set.bPollOnAccess = false;
    }

    PointKdTree(const PointKdTree&) = delete;
    PointKdTree& operator=(const PointKdTree&) = delete;

    size_t Size() const { return Set.kdtree_get_point_count(); }

    // The K nearest points, nearest first, with their squared distances; returns how many were found
    // (fewer than K only when the tree holds fewer points). Both output arrays hold at least K entries.
    size_t Nearest(const Vec3& Query, size_t K, uint32_t* OutIndices, double* OutSquaredDistances) const
    {
        if (K == 0 || Size() == 0) {
            return 0;
        }
        const double Q[3] = {Query.x, Query.y, Query.z};
        return Index.knnSearch(Q, K, OutIndices, OutSquaredDistances);
    }

private:
    using Metric = TreeMetric;
    using IndexType = nanoflann::KDTreeSingleIndexAdaptor<Metric, TreePointSet, 3, uint32_t>;

    TreePointSet Set; // declared before Index: the index keeps a reference to it
    IndexType Index;
};

} // namespace hs_cleave
