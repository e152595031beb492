/*
 * Loads a static mesh from line-based cooked text and reports its asset data to the garbage
 * collector. LoadCookedText reads strictly in order: CPU access, collision level, the levels of
 * detail with positions and triangles, user data, then an optional list of collision spheres.
 * Counts are checked against fixed limits before memory is reserved for them. Render data is built
 * aside and installed at the very end, while flags and user data go onto the mesh as they are
 * read, so a failed load can leave those changed.
 */
#include "Engine/StaticMesh.h"

#include <atomic>
#include <cmath>
#include <limits>

#include "Engine/AssetUserData.h"
#include "Engine/CookedContentTestHooks.h"
#include "PhysicsEngine/BodySetup.h"
#include "UObject/Class.h"
#include "UObject/CookedText.h"
#include "UObject/GarbageCollection.h"
#include "UObject/UObjectGlobals.h"

namespace
{
// A cooked mesh larger than this is refused.
constexpr int64 MaxCookedVertices = 1 << 22;
// Three indices for each of 4194304 triangles make 12582912, which fits the int32 used to reserve
// the index array.
constexpr int64 MaxCookedTriangles = 1 << 22;
constexpr int64 MaxCookedLODs = 8;
constexpr int64 MaxCookedUserData = 64;

std::atomic<bool> GAddAuthoringData{false};

// Stands for the editor's authoring data, as it would appear in an asset cooked without stripping it.
class UHSAuthoringData : public UAssetUserData
{
};
UE_CLASS_MODULE(UHSAuthoringData, HullsmithEditor)
}

void UStaticMesh::AddAssetUserData(UAssetUserData* InUserData)
{
	AssetUserData.Add(InUserData);
}

void UStaticMesh::AddReferencedObjects(FReferenceCollector& Collector)
{
	UObject::AddReferencedObjects(Collector);
	Collector.AddReferencedObjects(AssetUserData);
	Collector.AddReferencedObject(BodySetup);
}

bool UStaticMesh::LoadCookedText(FCookedTextReader& Reader, FString& OutError)
{
	TArray<FString> Values;
	int64 Number = 0;
	bool bFlag = false;
	// Puts the reader's current line number in front of the message and returns false, so a
	// failing check can report and leave in one statement.
	auto Bad = [&](const TCHAR* What) {
		OutError = FString::Printf(TEXT("line %d: %s"), Reader.GetLineNumber(), What);
		return false;
	};
	if (!Reader.ExpectLine(TEXT("cpuaccess"), 1, Values, OutError))
		return false;
	if (!FCookedTextReader::ParseBool(Values[0], bFlag))
		return Bad(TEXT("cpuaccess must be true or false"));
	// Has to be read before the levels, because their buffers are set up according to it.
	bAllowCPUAccess = bFlag;
	if (!Reader.ExpectLine(TEXT("lodforcollision"), 1, Values, OutError))
		return false;
	// The number of levels is not known yet, so this checks only against the fixed maximum; the
	// comparison with the real count follows after the levels are read.
	if (!FCookedTextReader::ParseInt(Values[0], 0, MaxCookedLODs - 1, Number))
		return Bad(TEXT("lodforcollision out of range"));
	LODForCollision = static_cast<int32>(Number);
	if (!Reader.ExpectLine(TEXT("lods"), 1, Values, OutError))
		return false;
	int64 NumLODs = 0;
	if (!FCookedTextReader::ParseInt(Values[0], 1, MaxCookedLODs, NumLODs))
		return Bad(TEXT("lods must be 1 to 8"));

	TUniquePtr<FStaticMeshRenderData> Data = MakeUnique<FStaticMeshRenderData>();
	Data->LODResources.AddDefaulted(static_cast<int32>(NumLODs));
	for (int64 LOD = 0; LOD < NumLODs; ++LOD)
	{
		if (!Reader.ExpectLine(TEXT("positions"), 1, Values, OutError))
			return false;
		int64 NumVertices = 0;
		if (!FCookedTextReader::ParseInt(Values[0], 1, MaxCookedVertices, NumVertices))
			return Bad(TEXT("positions count out of range"));
		TArray<FVector3f> Positions;
		Positions.Reserve(static_cast<int32>(NumVertices));
		TArray<FString> Words;
		for (int64 Vertex = 0; Vertex < NumVertices; ++Vertex)
		{
			double X, Y, Z;
			if (!Reader.NextLine(Words) || Words.Num() != 3 || !FCookedTextReader::ParseDouble(Words[0], X)
				|| !FCookedTextReader::ParseDouble(Words[1], Y) || !FCookedTextReader::ParseDouble(Words[2], Z))
				return Bad(TEXT("a position is three finite numbers"));
			// The text is parsed as double but stored as float. A value such as 1e39 is finite as
			// a double and has no finite float, so it is refused before the cast.
			const double Limit = std::numeric_limits<float>::max();
			if (std::fabs(X) > Limit || std::fabs(Y) > Limit || std::fabs(Z) > Limit)
				return Bad(TEXT("a position is beyond single precision"));
			Positions.Add(FVector3f(float(X), float(Y), float(Z)));
		}
		if (!Reader.ExpectLine(TEXT("triangles"), 1, Values, OutError))
			return false;
		int64 NumTriangles = 0;
		if (!FCookedTextReader::ParseInt(Values[0], 1, MaxCookedTriangles, NumTriangles))
			return Bad(TEXT("triangles count out of range"));
		TArray<uint32> Indices;
		Indices.Reserve(static_cast<int32>(NumTriangles * 3));
		for (int64 Triangle = 0; Triangle < NumTriangles; ++Triangle)
		{
			if (!Reader.NextLine(Words) || Words.Num() != 3)
				return Bad(TEXT("a triangle is three vertex indices"));
			for (const FString& Word : Words)
			{
				int64 Index = 0;
				// The upper bound is the last vertex of this same level, so the index buffer
				// cannot refer past the positions just read.
				if (!FCookedTextReader::ParseInt(Word, 0, NumVertices - 1, Index))
					return Bad(TEXT("a triangle names a vertex that does not exist"));
				Indices.Add(static_cast<uint32>(Index));
			}
		}
		FStaticMeshLODResources& Resources = Data->LODResources[static_cast<int32>(LOD)];
		Resources.VertexBuffers.PositionVertexBuffer.Init(Positions, bAllowCPUAccess);
		Resources.VertexBuffers.StaticMeshVertexBuffer.Init(static_cast<uint32>(NumVertices), 1, bAllowCPUAccess);
		// Up to 65535 vertices the highest index is 65534 and 16 bits are enough. From 65536
		// vertices on, 32-bit indices are used, so index 65535 never appears in a 16-bit buffer.
		Resources.IndexBuffer.SetIndices(Indices, NumVertices > 65535 ? EIndexBufferStride::Force32Bit : EIndexBufferStride::Force16Bit);
		// Must follow SetIndices, which supplies the data being dropped.
		if (!bAllowCPUAccess)
			Resources.IndexBuffer.DiscardCPUData();
		FStaticMeshSection Section;
		Section.FirstIndex = 0;
		Section.NumTriangles = static_cast<uint32>(NumTriangles);
		Section.MinVertexIndex = 0;
		Section.MaxVertexIndex = static_cast<uint32>(NumVertices - 1);
		Resources.Sections.Add(Section);
	}
	// With two levels, 0 and 1 are accepted and 2 is refused.
	if (LODForCollision >= NumLODs)
		return Bad(TEXT("lodforcollision names a missing level of detail"));

	if (!Reader.ExpectLine(TEXT("userdata"), 1, Values, OutError))
		return false;
	int64 NumUserData = 0;
	if (!FCookedTextReader::ParseInt(Values[0], 0, MaxCookedUserData, NumUserData))
		return Bad(TEXT("userdata count out of range"));
	TArray<FString> Words;
	for (int64 Entry = 0; Entry < NumUserData; ++Entry)
	{
		if (!Reader.NextLine(Words) || Words.Num() != 1)
			return Bad(TEXT("a user-data entry is one word"));
		if (Words[0].Equals(TEXT("null")))
		{
			AssetUserData.Add(nullptr);
			continue;
		}
		// The name may belong to a class that is not user data. The object made from it is then
		// marked as garbage and a null entry takes its place, so the list keeps one entry per line
		// of text.
		UClass* Class = UClass::FindByName(Words[0]);
		UObject* Made = Class ? Class->Construct(this, NAME_None, RF_Public) : nullptr;
		UAssetUserData* UserData = dynamic_cast<UAssetUserData*>(Made);
		if (UserData == nullptr)
		{
			if (Made)
				Made->MarkAsGarbage();
			// A class the game does not carry loads as a null entry, as a cooked reference to it would.
			AssetUserData.Add(nullptr);
			continue;
		}
		AssetUserData.Add(UserData);
	}
	// The text may end here. In that case no body setup is created and an existing one is left
	// alone.
	if (Reader.NextLine(Words))
	{
		int64 NumSpheres = 0;
		if (Words.Num() != 2 || !Words[0].Equals(TEXT("spheres")) || !FCookedTextReader::ParseInt(Words[1], 0, MaxCookedUserData, NumSpheres))
			return Bad(TEXT("unexpected text after the user data"));
		TArray<FKSphereElem> Spheres;
		for (int64 Entry = 0; Entry < NumSpheres; ++Entry)
		{
			double V[4];
			if (!Reader.NextLine(Words) || Words.Num() != 4)
				return Bad(TEXT("a sphere element is a centre and a radius"));
			for (int32 Index = 0; Index < 4; ++Index)
				if (!FCookedTextReader::ParseDouble(Words[Index], V[Index]))
					return Bad(TEXT("a sphere element value is not a number"));
			// Written as a negated comparison so that NaN would be refused along with zero and
			// negative radii.
			if (!(V[3] > 0))
				return Bad(TEXT("a sphere element's radius must be positive"));
			FKSphereElem Sphere(static_cast<float>(V[3]));
			Sphere.Center = FVector(V[0], V[1], V[2]);
			Spheres.Add(Sphere);
		}
		if (Reader.NextLine(Words))
			return Bad(TEXT("unexpected text after the sphere elements"));
		// Reached once all spheres have parsed. The list replaces the sphere elements of the
		// setup, whether that is new or was there before; other element kinds are not touched.
		CreateBodySetup();
		GetBodySetup()->AggGeom.SphereElems = MoveTemp(Spheres);
	}

	// This entry comes on top of the ones counted in the text. The switch is shared by the process
	// and affects loads that reach this point while it is on.
	if (GAddAuthoringData.load())
		AssetUserData.Add(NewObject<UHSAuthoringData>(this));
	SetRenderData(MoveTemp(Data));
	return true;
}

namespace UE::AssetLoading
{
void SetAddAuthoringDataForTesting(bool bAdd)
{
	GAddAuthoringData.store(bAdd);
}

UClass* GetAuthoringDataClassForTesting()
{
	return StaticClass<UHSAuthoringData>();
}
}
