// The fuzz input of the mesh readers, the triangle selection and the clean-up: how bytes become a mesh, a
// selection and clean-up options, and the checks of what those functions promise. Shared by the fuzz
// target and the program that writes its seed corpus.
#pragma once

#include "DynamicMesh/DynamicMesh3.h"
#include "HSMeshCleanup.h"
#include "HSTriangleMesh.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace hs_mesh_fuzz {

// Reads the input front to back; past its end every read is zero, so any byte string is an input.
class FByteReader
{
public:
	FByteReader(const uint8_t* InData, size_t InSize) : Data(InData), Size(InSize) {}

	uint8_t U8() { return Offset < Size ? Data[Offset++] : 0; }
	double F64()
	{
		uint64_t Bits = 0;
		for (int Byte = 0; Byte < 8; ++Byte)
		{
			Bits |= static_cast<uint64_t>(U8()) << (8 * Byte);
		}
		double Value;
		std::memcpy(&Value, &Bits, sizeof(Value));
		return Value;
	}

private:
	const uint8_t* Data;
	size_t Size;
	size_t Offset = 0;
};

// First byte: how the mesh and the options are made.
enum EFlags : uint8_t
{
	RawCoordinates = 0x01,	// raw doubles (NaN, infinities, huge and denormal values) instead of grid points
	CapHoles = 0x02,		// FHSMeshCleanupOptions::bCapSimplePlanarHoles
	AnalyzeBoundaries = 0x04, // FHSMeshCleanupOptions::bAnalyzeBoundaries
	Attributes = 0x08,		// the optional arrays, each of full length or (second flag) of a wrong one
	WrongLength = 0x10,
	RawOptions = 0x20,		// tolerances and loop limit from the table of hostile values
	Selection = 0x40,		// a selection of a few triangle indices, some out of range
	DynamicMesh = 0x80,		// the mesh is read back from an engine dynamic mesh with holes in its IDs
};

// Tolerances worth trying: the callers' own, zero, large, and values the options must refuse.
inline double ToleranceFromByte(uint8_t Byte)
{
	static const double Values[] = {1e-5, 0.0, 1e-10, 1e-3, 0.1, 1.0, 100.0, 1e300, 4.9e-324, -1e-5,
									std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
	return Values[Byte % (sizeof(Values) / sizeof(Values[0]))];
}

struct FCase
{
	uint8_t Flags = 0;
	FHSTriangleMesh Mesh;
	TArray<int32> Selection;
	FHSMeshCleanupOptions Options;
	// Vertex and triangle IDs removed from the dynamic mesh after it was built (its IDs then have holes).
	std::vector<uint8_t> RemoveTriangle;
};

inline FCase ReadCase(const uint8_t* Data, size_t Size)
{
	FByteReader R(Data, Size);
	FCase C;
	C.Flags = R.U8();
	const int32 NumVertices = R.U8() % 48;
	const int32 NumTriangles = R.U8() % 96;
	for (int32 V = 0; V < NumVertices; ++V)
	{
		if (C.Flags & RawCoordinates)
		{
			const double X = R.F64();
			const double Y = R.F64();
			C.Mesh.Vertices.Add(FVector(X, Y, R.F64()));
		}
		else
		{
			// Points of a coarse grid: coincident, collinear and coplanar corners come often.
			const double X = static_cast<int8_t>(R.U8()) / 16.0;
			const double Y = static_cast<int8_t>(R.U8()) / 16.0;
			C.Mesh.Vertices.Add(FVector(X, Y, static_cast<int8_t>(R.U8()) / 16.0));
		}
	}
	for (int32 T = 0; T < NumTriangles; ++T)
	{
		// Now and then a corner one or two past the last vertex, or -1.
		auto Corner = [&R, NumVertices]() { return static_cast<int32>(R.U8() % (NumVertices + 3)) - 1; };
		const int32 A = Corner();
		const int32 B = Corner();
		C.Mesh.Triangles.Add(FIntVector(A, B, Corner()));
		C.RemoveTriangle.push_back(R.U8() < 24 ? 1 : 0);
	}
	if (C.Flags & Attributes)
	{
		const int32 Cut = (C.Flags & WrongLength) ? 1 + R.U8() % 2 : 0;
		auto Fill = [&R](TArray<int32>& Array, int32 Count) {
			for (int32 I = 0; I < Count; ++I)
			{
				Array.Add(static_cast<int8_t>(R.U8()));
			}
		};
		const uint8_t Which = R.U8();
		Fill(C.Mesh.MaterialIds, (Which & 1) ? NumTriangles - ((Which & 0x20) ? Cut : 0) : 0);
		Fill(C.Mesh.GroupIds, (Which & 2) ? NumTriangles : 0);
		Fill(C.Mesh.UVIslandIds, (Which & 4) ? NumTriangles : 0);
		Fill(C.Mesh.SourceTriangleIds, (Which & 8) ? NumTriangles + ((Which & 0x40) ? Cut : 0) : 0);
		Fill(C.Mesh.SourceVertexIds, (Which & 16) ? NumVertices - ((Which & 0x80) ? Cut : 0) : 0);
	}
	if (C.Flags & Selection)
	{
		const int32 Count = R.U8() % 8;
		for (int32 I = 0; I < Count; ++I)
		{
			C.Selection.Add(static_cast<int32>(R.U8() % (NumTriangles + 2)) - 1);
		}
	}
	C.Options.bCapSimplePlanarHoles = (C.Flags & CapHoles) != 0;
	C.Options.bAnalyzeBoundaries = (C.Flags & AnalyzeBoundaries) != 0;
	if (C.Flags & RawOptions)
	{
		C.Options.WeldTolerance = ToleranceFromByte(R.U8());
		C.Options.DegenerateTolerance = ToleranceFromByte(R.U8());
		C.Options.MaxBoundaryLoopEdges = static_cast<int32>(R.U8()) - 4;
	}
	return C;
}

// Builds an engine dynamic mesh of the case (the corners it accepts), removes the marked triangles so its
// IDs have holes, and reads it back through the plugin's reader.
inline bool ReadThroughDynamicMesh(FCase& C, FString& OutError)
{
	UE::Geometry::FDynamicMesh3 Dynamic;
	for (const FVector& Vertex : C.Mesh.Vertices)
	{
		Dynamic.AppendVertex(Vertex);
	}
	std::vector<int32> Ids;
	for (const FIntVector& Triangle : C.Mesh.Triangles)
	{
		Ids.push_back(Dynamic.AppendTriangle(Triangle.X, Triangle.Y, Triangle.Z));
	}
	for (size_t T = 0; T < Ids.size(); ++T)
	{
		if (C.RemoveTriangle[T] && Dynamic.IsTriangle(Ids[T]))
		{
			Dynamic.RemoveTriangle(Ids[T]);
		}
	}
	FHSTriangleMesh Read;
	Read.Vertices.Add(FVector(7, 7, 7)); // a sentinel: a failed read must leave the output alone
	if (!ExtractDynamicMesh(Dynamic, Read, OutError))
	{
		return Read.Vertices.Num() == 1 && !OutError.IsEmpty();
	}
	if (Read.Vertices.Num() != Dynamic.VertexCount() || Read.Triangles.Num() != Dynamic.TriangleCount() ||
		Read.SourceVertexIds.Num() != Read.Vertices.Num() || Read.SourceTriangleIds.Num() != Read.Triangles.Num())
	{
		OutError = TEXT("the read mesh does not hold the dynamic mesh's vertices and triangles");
		return false;
	}
	for (int32 T = 0; T < Read.Triangles.Num(); ++T)
	{
		const FIntVector& Triangle = Read.Triangles[T];
		for (const int32 Corner : {Triangle.X, Triangle.Y, Triangle.Z})
		{
			if (Corner < 0 || Corner >= Read.Vertices.Num())
			{
				OutError = TEXT("the read mesh has a corner out of range");
				return false;
			}
		}
	}
	C.Mesh = MoveTemp(Read);
	return true;
}

} // namespace hs_mesh_fuzz
