#include "Driver.h"

#include "Clip.h"
#include "Concavity.h"
#include "Context.h"
#include "Hull.h"
#include "Merge.h"
#include "ParallelFor.h"
#include "Random.h"
#include "TreeSearch.h"

#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

namespace hs_cleave {

namespace {

constexpr double MergeClosenessBound = 0.01;
constexpr double RefineTolerance = 1e-4;

} // namespace

void ProcessPart(const WorkMesh& Part, const SolverParams& Params, PartSlot& Slot)
{
    ReseedThreadRandom(Params.Seed);

    ComputeHull(Part, Slot.Hull, Params.ApproximationMode, true);
    double Cost = VolumeConcavity(Part, Slot.Hull, Params.VolumeWeight);
    // The sampled distance is costly: only parts the volume measure would accept pay for it.
    if (Cost <= Params.Threshold) {
        const double Distance =
            SurfaceDistanceCost(Part, Slot.Hull, Params.SampleResolution, Params.Seed, Params.Threshold, nullptr);
        Cost = Cost > Distance ? Cost : Distance;
    }
    if (Cost <= Params.Threshold) {
        Slot.bAccepted = 1;
        return;
    }

    CutPlane Plane;
    double PlaneCost = DBL_MAX;
    CutPath BestPath;
    {
        std::unique_ptr<SearchNode> Root =
            std::make_unique<SearchNode>(Params, MakeRootState(Params, Part), nullptr);
        const SearchNode* Chosen = MctsSearch(Params, *Root, BestPath);
        if (Chosen == nullptr) {
            // Nothing worth cutting was found: keep the part as it is.
            FreeSearchNode(Root);
            Slot.bAccepted = 1;
            return;
        }
        Plane = Chosen->State.Plane;
        PlaneCost = Chosen->BestCost;
        // The tree is done with once its choice is read; freeing it now keeps it out of the
        // refinement's and the cut's peak memory (it is freed on unwinding too).
        FreeSearchNode(Root);
    }
    Slot.Hull = WorkMesh();

    RefineCutPlane(Part, Params, Plane, BestPath, PlaneCost, RefineTolerance);

    if (!ClipByPlane(Part, Slot.Positive, Slot.Negative, Plane)) {
        throw std::runtime_error("Wrong clip proposal!");
    }
    Slot.bPositive = Slot.Positive.Triangles.empty() ? 0 : 1;
    Slot.bNegative = Slot.Negative.Triangles.empty() ? 0 : 1;
    if (!Slot.bPositive) {
        Slot.Positive = WorkMesh();
    }
    if (!Slot.bNegative) {
        Slot.Negative = WorkMesh();
    }
}

std::vector<WorkMesh> ComputeDecomposition(const WorkMesh& Mesh, const SolverParams& Params)
{
    std::vector<WorkMesh> Queue;
    Queue.push_back(Mesh);
    std::vector<WorkMesh> Pieces;
    std::vector<WorkMesh> AcceptedParts;
    std::vector<WorkMesh> NextQueue;
    std::vector<PartSlot> Slots;

    ReportProgress(0.15, "Decomposing mesh");
    for (double Iteration = 1.0; !Queue.empty(); Iteration += 1.0) {
        PollCancellation();
        if (Queue.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
            throw std::length_error("Cleave decomposition has more parts than a parallel region can hold.");
        }
        const int32_t Count = static_cast<int32_t>(Queue.size());
        Slots.clear();
        Slots.resize(Queue.size());
        ParallelFor(
            Count, [&Queue, &Params, &Slots](int32_t I) { ProcessPart(Queue[I], Params, Slots[I]); },
            ParallelForMode::FirstFailure);

        NextQueue.clear();
        for (size_t I = 0; I < Slots.size(); ++I) {
            PollCancellation();
            PartSlot& Slot = Slots[I];
            if (Slot.bAccepted) {
                Pieces.push_back(std::move(Slot.Hull));
                AcceptedParts.push_back(std::move(Queue[I]));
            }
            if (Slot.bPositive) {
                NextQueue.push_back(std::move(Slot.Positive));
            }
            if (Slot.bNegative) {
                NextQueue.push_back(std::move(Slot.Negative));
            }
        }
        Slots.clear();
        Queue.swap(NextQueue);
        ReportProgress(0.15 + 0.6 * (1.0 - 1.0 / (Iteration + 1.0)), "Decomposing mesh");
    }
    NextQueue.clear();
    NextQueue.shrink_to_fit();

    ReportProgress(0.8, "Merging convex pieces");
    MergeToHullBudget(AcceptedParts, Pieces, Params, MergeClosenessBound);
    return Pieces;
}

} // namespace hs_cleave
