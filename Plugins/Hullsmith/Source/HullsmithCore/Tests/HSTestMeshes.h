// Plugin meshes for the core's tests, made from the library's code-built fixtures (TestMeshes.h).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "CoreMinimal.h"
#include "HSTriangleMesh.h"
#include "TestMeshes.h"

namespace hs_core_test
{
inline FHSTriangleMesh ToTriangleMesh(const hs_test::TestMesh& In)
{
	FHSTriangleMesh Out;
	for (size_t I = 0; I + 2 < In.Vertices.size(); I += 3)
		Out.Vertices.Add(FVector(In.Vertices[I], In.Vertices[I + 1], In.Vertices[I + 2]));
	for (size_t I = 0; I + 2 < In.Indices.size(); I += 3)
		Out.Triangles.Add(FIntVector(In.Indices[I], In.Indices[I + 1], In.Indices[I + 2]));
	return Out;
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

// Appends Other as a separate shell.
inline void AppendMesh(FHSTriangleMesh& Mesh, const FHSTriangleMesh& Other)
{
	const int32 Offset = Mesh.Vertices.Num();
	Mesh.Vertices.Append(Other.Vertices);
	for (const FIntVector& Triangle : Other.Triangles)
		Mesh.Triangles.Add(FIntVector(Triangle.X + Offset, Triangle.Y + Offset, Triangle.Z + Offset));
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
	Out = ToTriangleMesh(Loaded);
	return true;
}
}
