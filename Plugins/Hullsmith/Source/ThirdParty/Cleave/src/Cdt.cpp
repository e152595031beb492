#include "Cdt.h"

namespace CDT {

struct Triangulation::Impl {};

Triangulation::Triangulation(VertexInsertionOrder, IntersectingConstraintEdges, double) {}
Triangulation::~Triangulation() = default;
void Triangulation::insertVertices(const std::vector<V2d>&) { throw std::logic_error("Triangulation is not built yet."); }
void Triangulation::insertEdges(const std::vector<Edge>&) { throw std::logic_error("Triangulation is not built yet."); }
void Triangulation::eraseOuterTrianglesAndHoles() { throw std::logic_error("Triangulation is not built yet."); }

} // namespace CDT
