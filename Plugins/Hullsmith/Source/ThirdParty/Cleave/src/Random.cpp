/*
 * Supplies the tree search with repeatable random draws and axis-aligned cutting planes. Planes
 * are built per axis from the mesh's box, then shuffled with draws from the calling thread's
 * generator. Results therefore depend on the order of draws on that thread, which deferred
 * shuffles must replay.
 */
#include "Random.h"

#include "Context.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace hs_cleave {

std::mt19937& ThreadRandom()
{
    thread_local std::mt19937 Generator; // the standard default seed, 5489
    return Generator;
}

uint32_t NextRandom() { return static_cast<uint32_t>(ThreadRandom()()); }

void ReseedThreadRandom(int32_t Seed) { ThreadRandom().seed(static_cast<uint32_t>(Seed)); }

uint32_t UnbiasedDraw(uint64_t Count)
{
    if (Count < 2u || Count > 4294967296ull) {
        throw std::logic_error("Shuffle draw outside 2 to 2^32 values.");
    }
    const uint64_t Quotient = 4294967295ull / Count;
    const uint64_t Remainder = 4294967295ull % Count;
    for (;;) {
        const uint64_t X = NextRandom();
        // Rejects the incomplete last block of outputs, which would favour low values. For Count 3
        // the quotient is 1431655765 and the remainder 0, so only 4294967295 is redrawn; a power
        // of two rejects nothing.
        if (X / Count < Quotient || Remainder == Count - 1u) {
            return static_cast<uint32_t>(X % Count);
        }
    }
}

CutPlane AxisCandidatePlane(int Axis, double Position)
{
    CutPlane Plane;
    Plane.a = Axis == 0 ? 1.0 : 0.0;
    Plane.b = Axis == 1 ? 1.0 : 0.0;
    Plane.c = Axis == 2 ? 1.0 : 0.0;
    // RefineCutPlane reads the position back as -d.
    Plane.d = -Position;
    return Plane;
}

void BuildAxisCandidatePlanes(const WorkMesh& Mesh, int32_t PlanesPerAxis, std::vector<CutPlane>& Out, bool bShuffle)
{
    for (int Axis = 0; Axis < 3; ++Axis) {
        const double Lo = Mesh.Box.Min(Axis);
        const double Hi = Mesh.Box.Max(Axis);
        // A box from 0 to 1 with 3 planes per axis gives step 0.25 and planes at 0.25, 0.5 and
        // 0.75.
        double Step = std::fabs(Lo - Hi) / (static_cast<double>(PlanesPerAxis) + 1.0);
        Step = Step > CandidatePlaneMinStep ? Step : CandidatePlaneMinStep;
        const double Margin = Step > CandidatePlaneMinMargin ? Step : CandidatePlaneMinMargin;
        // An empty box (+DBL_MAX minimum) has no positions; the loop test rejects it at once.
        for (double T = Lo + Margin; T <= Hi - Margin + CandidatePlaneEndSlack; T += Step) {
            PollCancellation();
            Out.push_back(AxisCandidatePlane(Axis, T));
        }
    }
    if (bShuffle) {
        ShuffleCandidatePlanes(Out);
    }
}

void ShuffleCandidatePlanes(std::vector<CutPlane>& Planes)
{
    for (size_t I = 1; I < Planes.size(); ++I) {
        const size_t K = UnbiasedDraw(static_cast<uint64_t>(I) + 1u);
        if (K != I) {
            std::swap(Planes[I], Planes[K]);
        }
    }
}

void SkipShuffleDraws(size_t Count)
{
    // Must keep the bounds and draw arguments of ShuffleCandidatePlanes, since rejected draws also
    // advance the generator.
    for (size_t I = 1; I < Count; ++I) {
        UnbiasedDraw(static_cast<uint64_t>(I) + 1u);
    }
}

} // namespace hs_cleave
