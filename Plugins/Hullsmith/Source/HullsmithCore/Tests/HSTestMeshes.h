// Plugin meshes for the core's tests, made from the library's code-built fixtures (TestMeshes.h).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "CoreMinimal.h"
#include "HSTriangleMesh.h"
#include "HSTypes.h"
#include "TestMeshes.h"

namespace hs_core_test
{

// Light decomposition settings: a Cleave solve takes a fraction of a second yet still cuts a concave
// solid (the coarser threshold keeps the merging of many small pieces short). Backend: a registry
// name, or null to keep the default.
inline FHSDecompositionSettings QuickDecompositionSettings(const TCHAR* Backend = nullptr)
{
	FHSDecompositionSettings Settings;
	if (Backend != nullptr)
		Settings.BackendName = FName(Backend);
	Settings.Threshold = 0.1;
	Settings.MaxHulls = 32;
	Settings.SampleResolution = 500;
	Settings.SearchIterations = 8;
	Settings.SearchDepth = 2;
	return Settings;
}

// The mesh with the triangles at the given indices removed (to open a closed mesh); the vertices stay,
// and the per-triangle arrays lose the same entries.
inline FHSTriangleMesh WithoutTriangles(const FHSTriangleMesh& Mesh, std::initializer_list<int32> Drop)
{
	FHSTriangleMesh Out;
	Out.Vertices = Mesh.Vertices;
	Out.SourceVertexIds = Mesh.SourceVertexIds;
	for (int32 Index = 0; Index < Mesh.Triangles.Num(); ++Index)
	{
		if (std::find(Drop.begin(), Drop.end(), Index) != Drop.end())
			continue;
		Out.Triangles.Add(Mesh.Triangles[Index]);
		for (auto [From, To] : {std::pair{&Mesh.MaterialIds, &Out.MaterialIds}, std::pair{&Mesh.GroupIds, &Out.GroupIds},
								std::pair{&Mesh.UVIslandIds, &Out.UVIslandIds},
								std::pair{&Mesh.SourceTriangleIds, &Out.SourceTriangleIds}})
		{
			if (From->Num() == Mesh.Triangles.Num())
				To->Add((*From)[Index]);
		}
	}
	return Out;
}

// A convex shape of the given points (in the shape's frame).
inline FHSShape MakeConvexShape(const TArray<FVector>& Vertices, const FTransform& Transform = FTransform::Identity)
{
	FHSShape S;
	S.Type = EHSHullType::Convex;
	S.Vertices = Vertices;
	S.Transform = Transform;
	return S;
}

// A sphere shape of the given radius about Centre.
inline FHSShape MakeSphereShape(double Radius, const FVector& Centre = FVector(0, 0, 0))
{
	FHSShape S;
	S.Type = EHSHullType::Sphere;
	S.Radius = Radius;
	S.Transform = FTransform(Centre);
	return S;
}

inline FHSTriangleMesh FromTestMesh(const hs_test::TestMesh& Source)
{
	FHSTriangleMesh Mesh;
	for (size_t Index = 0; Index + 2 < Source.Vertices.size(); Index += 3)
		Mesh.Vertices.Add(FVector(Source.Vertices[Index], Source.Vertices[Index + 1], Source.Vertices[Index + 2]));
	for (size_t Index = 0; Index + 2 < Source.Indices.size(); Index += 3)
		Mesh.Triangles.Add(FIntVector(Source.Indices[Index], Source.Indices[Index + 1], Source.Indices[Index + 2]));
	return Mesh;
}

inline FHSTriangleMesh ToTriangleMesh(const hs_test::TestMesh& In)
{
	return FromTestMesh(In);
}

// Every triangle's second and third index swapped.
inline FHSTriangleMesh Reversed(FHSTriangleMesh Mesh)
{
	for (FIntVector& Triangle : Mesh.Triangles)
		Swap(Triangle.Y, Triangle.Z);
	return Mesh;
}

// An axis-aligned box wound counter-clockwise seen from outside (bInward: reversed).
inline FHSTriangleMesh MakeBoxMesh(const FVector& Min, const FVector& Max, bool bInward = false)
{
	const FHSTriangleMesh Box = FromTestMesh(hs_test::MakeBox(Min.X, Min.Y, Min.Z, Max.X, Max.Y, Max.Z));
	return bInward ? Reversed(Box) : Box;
}

// Appends Other as a separate shell (indices shifted).
inline void AppendMesh(FHSTriangleMesh& Mesh, const FHSTriangleMesh& Other)
{
	const int32 Base = Mesh.Vertices.Num();
	for (const FVector& Vertex : Other.Vertices)
		Mesh.Vertices.Add(Vertex);
	for (const FIntVector& Triangle : Other.Triangles)
		Mesh.Triangles.Add(FIntVector(Triangle.X + Base, Triangle.Y + Base, Triangle.Z + Base));
}

// A flat square at height Z, wound to face up (bUp) or down.
inline FHSTriangleMesh MakeSquareMesh(double Size, double Z, bool bUp = true)
{
	FHSTriangleMesh Mesh;
	Mesh.Vertices = {FVector(0, 0, Z), FVector(Size, 0, Z), FVector(Size, Size, Z), FVector(0, Size, Z)};
	if (bUp)
		Mesh.Triangles = {FIntVector(0, 1, 2), FIntVector(0, 2, 3)};
	else
		Mesh.Triangles = {FIntVector(0, 2, 1), FIntVector(0, 3, 2)};
	return Mesh;
}

// Signed enclosed volume, positive when the triangles face outward.
inline double SignedVolume(const FHSTriangleMesh& Mesh)
{
	double Sum = 0.0;
	for (const FIntVector& Triangle : Mesh.Triangles)
		Sum += Mesh.Vertices[Triangle.X] | (Mesh.Vertices[Triangle.Y] ^ Mesh.Vertices[Triangle.Z]);
	return Sum / 6.0;
}

// Every triangle gets its own copies of its corners, as a renderer that splits every edge stores a mesh.
inline FHSTriangleMesh Unshared(const FHSTriangleMesh& Mesh)
{
	FHSTriangleMesh Out;
	for (const FIntVector& Triangle : Mesh.Triangles)
	{
		const int32 First = Out.Vertices.Num();
		for (int32 Corner = 0; Corner < 3; ++Corner)
			Out.Vertices.Add(Mesh.Vertices[Triangle[Corner]]);
		Out.Triangles.Add(FIntVector(First, First + 1, First + 2));
	}
	return Out;
}

inline FHSTriangleMesh Scaled(FHSTriangleMesh Mesh, double Scale, const FVector& Offset = FVector(0, 0, 0))
{
	for (FVector& Vertex : Mesh.Vertices)
		Vertex = Vertex * Scale + Offset;
	return Mesh;
}

// A capsule along Z: segment Length between the cap centres, Radius, CapRings rings per half sphere (the
// equator included), Slices around; outward winding.
inline FHSTriangleMesh MakeCapsuleMesh(double Radius, double Length, int32 CapRings, int32 Slices)
{
	struct FRing
	{
		double RingRadius;
		double Z;
	};
	TArray<FRing> Rings;
	for (int32 Ring = 1; Ring <= CapRings; ++Ring)
	{
		const double Polar = 0.5 * UE_DOUBLE_PI * Ring / CapRings;
		Rings.Add(FRing{Radius * std::sin(Polar), 0.5 * Length + Radius * std::cos(Polar)});
	}
	for (int32 Ring = CapRings; Ring >= 1; --Ring)
	{
		const double Polar = 0.5 * UE_DOUBLE_PI * Ring / CapRings;
		Rings.Add(FRing{Radius * std::sin(Polar), -0.5 * Length - Radius * std::cos(Polar)});
	}
	FHSTriangleMesh Mesh;
	Mesh.Vertices.Add(FVector(0, 0, 0.5 * Length + Radius));
	for (const FRing& Ring : Rings)
	{
		for (int32 Slice = 0; Slice < Slices; ++Slice)
		{
			const double Angle = 2.0 * UE_DOUBLE_PI * Slice / Slices;
			Mesh.Vertices.Add(FVector(Ring.RingRadius * std::cos(Angle), Ring.RingRadius * std::sin(Angle), Ring.Z));
		}
	}
	const int32 Bottom = Mesh.Vertices.Add(FVector(0, 0, -0.5 * Length - Radius));
	auto At = [Slices](int32 Ring, int32 Slice) { return 1 + Ring * Slices + Slice % Slices; };
	for (int32 Slice = 0; Slice < Slices; ++Slice)
	{
		Mesh.Triangles.Add(FIntVector(0, At(0, Slice), At(0, Slice + 1)));
		for (int32 Ring = 0; Ring + 1 < Rings.Num(); ++Ring)
		{
			Mesh.Triangles.Add(FIntVector(At(Ring, Slice), At(Ring + 1, Slice), At(Ring + 1, Slice + 1)));
			Mesh.Triangles.Add(FIntVector(At(Ring, Slice), At(Ring + 1, Slice + 1), At(Ring, Slice + 1)));
		}
		const int32 Last = Rings.Num() - 1;
		Mesh.Triangles.Add(FIntVector(Bottom, At(Last, Slice + 1), At(Last, Slice)));
	}
	return Mesh;
}

// A shared mesh by file name; false (the caller skips) when the shared folder is absent.
inline bool LoadSharedTriangleMesh(const std::string& Name, FHSTriangleMesh& Out)
{
	hs_test::TestMesh Loaded;
	if (!hs_test::LoadSharedMesh(Name, Loaded))
		return false;
	Out = FromTestMesh(Loaded);
	return true;
}
}
