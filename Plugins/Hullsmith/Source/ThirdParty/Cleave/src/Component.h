// One component's decomposition: parameters, working mesh, normalisation and the way back.
#pragma once

#include "Driver.h"
#include "Types.h"

#include <vector>

namespace hs_cleave {


// Returns the component's convex pieces in the component's own frame. Ahead, when given and ready,
// stands in for the first cutting round.
std::vector<MeshPiece> DecomposeComponent(const MeshPiece& Component, double Threshold, int32_t MaxHulls,
                                          int32_t SampleResolution, int32_t PlanesPerAxis, int32_t SearchIterations,
                                          int32_t SearchDepth, int32_t Seed, FirstRound* Ahead = nullptr);

// Works the first round of a component out, as DecomposeComponent would at its turn. Leaves Out not
// ready when the component fails before its first round (the turn then fails as it would have).
void WorkOutFirstRound(const MeshPiece& Component, double Threshold, int32_t SampleResolution,
                       int32_t PlanesPerAxis, int32_t SearchIterations, int32_t SearchDepth, int32_t Seed,
                       FirstRound& Out);

void BuildWorkMesh(WorkMesh& Out, const std::vector<Vec3>& Points, const std::vector<Triangle>& Triangles);

// Centres the mesh on its box and scales its longest side to span -1 to 1; returns the box from before.
Box6 NormalizeWorkMesh(WorkMesh& Mesh);

void RestoreNormalization(WorkMesh& Piece, const Box6& Saved);

} // namespace hs_cleave
