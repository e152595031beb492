// Internals of the plain-function entry, for the library's own tests.
#pragma once

#include "Types.h"
#include "hs_cleave.h"

#include <vector>

namespace hs_cleave {

// Packs the pieces into a zeroed result record: the piece array first, then each piece's arrays, each
// stored in the record as soon as it is allocated, so hs_cleave_free_result releases whatever exists
// when a later check fails.
void PackPieces(const std::vector<MeshPiece>& Pieces, hs_cleave_result& Local);

} // namespace hs_cleave
