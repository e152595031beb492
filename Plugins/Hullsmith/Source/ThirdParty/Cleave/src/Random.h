// The search's randomness: one mt19937 per thread, reseeded by every work item that draws, and the
// axis-aligned candidate cutting planes with their shuffle. (The triangulation keeps its own small
// generators for its point walk and insertion order; they never touch this one.)
#pragma once

#include "Types.h"

#include <cstdint>
#include <random>
#include <vector>

namespace hs_cleave {

// The calling thread's generator (default-seeded with 5489 on first use).
std::mt19937& ThreadRandom();

// Next 32-bit output of the calling thread's generator.
uint32_t NextRandom();

// Seeds the calling thread's generator with the seed taken as an unsigned 32-bit value.
void ReseedThreadRandom(int32_t Seed);

// Unbiased draw over Count values (2 to 2^32); a logic error outside that range.
uint32_t UnbiasedDraw(uint64_t Count);

// Candidate planes are at least this far apart, and keep at least the margin from the box's faces, so a
// flat or tiny box still gets planes that cut it.
constexpr double CandidatePlaneMinStep = 0.01;
constexpr double CandidatePlaneMinMargin = 0.015;
// Lets the last plane of an axis through when rounding puts it a hair past the far margin.
constexpr double CandidatePlaneEndSlack = 1e-6;

// The plane x = Position, y = Position or z = Position (Axis 0, 1, 2), facing the positive axis.
CutPlane AxisCandidatePlane(int Axis, double Position);

// Appends the candidate planes of the mesh's stored box (x, then y, then z) to Out, then shuffles the
// whole list when asked.
void BuildAxisCandidatePlanes(const WorkMesh& Mesh, int32_t PlanesPerAxis, std::vector<CutPlane>& Out, bool bShuffle);

// The shuffle of BuildAxisCandidatePlanes on its own, drawing from the calling thread's generator.
void ShuffleCandidatePlanes(std::vector<CutPlane>& Planes);

// Draws exactly what shuffling Count planes draws, and moves nothing: how many values a shuffle takes
// depends on the count alone, so work done elsewhere can leave the generator where the shuffle would.
void SkipShuffleDraws(size_t Count);

} // namespace hs_cleave
