// The exact-arithmetic convex hull computer: points snapped to an integer grid, divide and conquer with
// integer predicates only. Its result is a polygonal hull in half-edge form; ComputeExactHull (ExactHull.h)
// fans it into triangles.
#pragma once

#include "Types.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace hs_cleave {

// The four storage functions every allocation of the computer goes through. Process-wide, never written.
struct HullAllocator {
    void* (*Allocate)(size_t Size);
    void (*Free)(void* Pointer);
    void* (*AlignedAllocate)(size_t Size, size_t Alignment);
    void (*AlignedFree)(void* Pointer);
};
const HullAllocator& GetHullAllocator();

// Aligned allocate that never hands back null: exhausted storage (or a size that cannot be represented)
// is the standard allocation error, like everywhere else in the library.
void* HullAllocateOrThrow(size_t Size);
void HullRelease(void* Pointer);

// Growable array of trivially copyable elements on the hull allocator. The capacity doubles when full.
template <typename T>
class HullArray {
    static_assert(std::is_trivially_copyable_v<T>, "hull arrays move their elements bytewise");

public:
    HullArray() = default;
    HullArray(const HullArray&) = delete;
    HullArray& operator=(const HullArray&) = delete;
    ~HullArray() { Release(); }

    size_t Size() const { return Count; }
    size_t CapacityOf() const { return Capacity; }
    T* Data() { return Elements; }
    const T* Data() const { return Elements; }
    T& operator[](size_t I) { return Elements[I]; }
    const T& operator[](size_t I) const { return Elements[I]; }
    void Clear() { Count = 0; }

    void Reserve(size_t Wanted)
    {
        if (Wanted > Capacity) {
            Reallocate(Wanted);
        }
    }
    void PushBack(const T& Value)
    {
        if (Count == Capacity) {
            if (Capacity > (SIZE_MAX / sizeof(T)) / 2) {
                throw std::bad_alloc();
            }
            Reallocate(Capacity == 0 ? 1 : Capacity * 2);
        }
        Elements[Count++] = Value;
    }
    void Release()
    {
        if (bOwnsStorage) {
            HullRelease(Elements);
        }
        Elements = nullptr;
        Count = 0;
        Capacity = 0;
        bOwnsStorage = false;
    }

private:
    void Reallocate(size_t NewCapacity)
    {
        if (NewCapacity > SIZE_MAX / sizeof(T)) {
            throw std::bad_alloc();
        }
        T* Block = static_cast<T*>(HullAllocateOrThrow(NewCapacity * sizeof(T)));
        if (Count > 0) {
            std::memcpy(static_cast<void*>(Block), static_cast<const void*>(Elements), Count * sizeof(T));
        }
        if (bOwnsStorage) {
            HullRelease(Elements);
        }
        Elements = Block;
        Capacity = NewCapacity;
        bOwnsStorage = true;
    }

    size_t Count = 0;
    size_t Capacity = 0;
    T* Elements = nullptr;
    bool bOwnsStorage = false;
};

// One half-edge of the result: offsets to the next edge around its source and to its twin, and its target.
struct ExactHullEdge {
    int32_t Next;
    int32_t Reverse;
    int32_t Target;
};

struct ExactHullVertex {
    float x;
    float y;
    float z;
};

// The result of one computation; its arrays are released when it ends (or by Release).
class ExactHullComputer {
public:
    HullArray<ExactHullVertex> Vertices;
    HullArray<ExactHullEdge> Edges;
    HullArray<int32_t> Faces; // one edge of each face
    // Per vertex, the input position of the point it was snapped from (the lowest one when several
    // points share its grid point): the caller can place the hull's corners on the input points.
    HullArray<int32_t> Sources;
    // Per vertex, its grid point's image in double precision. The single-precision vertices round each
    // coordinate, which can tip a sliver face far enough to leave a neighbouring corner above it.
    HullArray<Vec3> Exact;

    // Hull of the points; no error of its own, no cancellation polls inside.
    void Compute(const Vec3* Points, size_t Count);
    void Compute(const std::vector<Vec3>& Points) { Compute(Points.data(), Points.size()); }
    void Release()
    {
        Vertices.Release();
        Edges.Release();
        Faces.Release();
        Sources.Release();
        Exact.Release();
    }

    // Next edge of the face on the left of edge E (counter-clockwise seen from outside).
    int32_t NextInFace(int32_t E) const
    {
        const int32_t Twin = E + Edges[static_cast<size_t>(E)].Reverse;
        return Twin + Edges[static_cast<size_t>(Twin)].Next;
    }
    int32_t SourceOf(int32_t E) const
    {
        return Edges[static_cast<size_t>(E + Edges[static_cast<size_t>(E)].Reverse)].Target;
    }
};

} // namespace hs_cleave
