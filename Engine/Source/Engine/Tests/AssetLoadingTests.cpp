/*
 * Checks loading of cooked static meshes by object path, from the path through the file to the
 * finished object. The first tests load the project's own cube and compare its geometry, identity
 * and user data, with and without the test hooks. The later ones feed in bad paths and damaged
 * files and expect null. The hooks and the project directory outlive a single test, so the fixture
 * restores them after each one, then collects garbage.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "CoreUObject.h"
#include "Engine/AssetUserData.h"
#include "Engine/CookedContentTestHooks.h"
#include "Engine/StaticMesh.h"
#include "Misc/Paths.h"

namespace
{
const TCHAR* const CubePath = TEXT("/Hullsmith/Tests/Cube.Cube");

class AssetLoadingTest : public ::testing::Test
{
protected:
	void TearDown() override
	{
		// The settings are put back before the collection. Collecting last lets go of meshes that
		// nothing references, so the next test does not get an object that was loaded under this
		// test's settings.
		UE::AssetLoading::ClearHiddenAssetsForTesting();
		UE::AssetLoading::SetAddAuthoringDataForTesting(false);
		FPaths::SetProjectDirForTesting(FString());
		CollectGarbage();
	}
};
}

TEST_F(AssetLoadingTest, TheCookedCubeLoadsCpuReadableWithItsUserDataList)
{
	UStaticMesh* Mesh = LoadObject<UStaticMesh>(nullptr, CubePath);
	ASSERT_NE(Mesh, nullptr) << *UE::AssetLoading::GetLastLoadError();
	EXPECT_STREQ(*Mesh->GetName(), "Cube");
	// The outer is the package, named by the part of the path before the dot; the mesh takes the
	// part after it.
	EXPECT_STREQ(*Mesh->GetOuter()->GetName(), "/Hullsmith/Tests/Cube");
	EXPECT_FALSE(Mesh->HasAnyFlags(RF_Transient));
	EXPECT_EQ(Mesh->GetWorld(), nullptr);
	EXPECT_TRUE(Mesh->bAllowCPUAccess);
	ASSERT_EQ(Mesh->GetNumLODs(), 1);
	const FStaticMeshLODResources& LOD = Mesh->GetRenderData()->LODResources[0];
	EXPECT_EQ(LOD.GetNumVertices(), 8);
	EXPECT_EQ(LOD.GetNumTriangles(), 12);
	// Three indices per triangle: 12 * 3 = 36.
	EXPECT_EQ(LOD.IndexBuffer.GetArrayView().Num(), 36);
	EXPECT_EQ(LOD.VertexBuffers.PositionVertexBuffer.VertexPosition(6), FVector3f(100, 100, 100));
	ASSERT_NE(Mesh->GetAssetUserDataArray(), nullptr);
	ASSERT_EQ(Mesh->GetAssetUserDataArray()->Num(), 1);
	EXPECT_EQ((*Mesh->GetAssetUserDataArray())[0], nullptr) << "a stripped entry reads as null";

	// Loaded once: the same object while it lives.
	EXPECT_EQ(LoadObject<UStaticMesh>(nullptr, CubePath), Mesh);
	// Differs from CubePath only in case, and must find the object already loaded.
	EXPECT_EQ(LoadObject<UStaticMesh>(nullptr, TEXT("/hullsmith/tests/cube.cube")), Mesh);
}

TEST_F(AssetLoadingTest, TestHooksHideTheCubeOrAddAuthoringData)
{
	UE::AssetLoading::SetAssetHiddenForTesting(CubePath, true);
	EXPECT_EQ(LoadObject<UStaticMesh>(nullptr, CubePath), nullptr);
	UE::AssetLoading::SetAssetHiddenForTesting(CubePath, false);

	// Switched on before the load, since the extra entry is expected in the mesh that this load
	// builds: the null entry from the file at index 0, the added one at index 1.
	UE::AssetLoading::SetAddAuthoringDataForTesting(true);
	UStaticMesh* Mesh = LoadObject<UStaticMesh>(nullptr, CubePath);
	ASSERT_NE(Mesh, nullptr);
	// A reference into the mesh's own array, not a copy, so it can be used only while the mesh
	// lives. That is why the mesh is rooted before the collection below.
	const TArray<UAssetUserData*>& UserData = *Mesh->GetAssetUserDataArray();
	ASSERT_EQ(UserData.Num(), 2);
	EXPECT_EQ(UserData[0], nullptr);
	ASSERT_NE(UserData[1], nullptr);
	EXPECT_STREQ(*UserData[1]->GetClass()->GetName(), "HSAuthoringData");
	EXPECT_STREQ(*UserData[1]->GetClass()->GetPathName(), "/Script/HullsmithEditor.HSAuthoringData");
	// The entry is held by the mesh while the caller holds the mesh.
	Mesh->AddToRoot();
	CollectGarbage();
	EXPECT_TRUE(IsValid(UserData[1]));
	Mesh->RemoveFromRoot();
}

TEST_F(AssetLoadingTest, PathsThatAreMalformedOrLeaveTheirContentFolderLoadNothing)
{
	// Among the cases are a missing leading slash, parent-folder steps, an empty folder name, a
	// second dot, an empty object name, an unknown root, a backslash and a trailing newline. Each
	// must also leave an error text.
	for (const TCHAR* Path : {TEXT(""), TEXT("Hullsmith/Tests/Cube.Cube"), TEXT("/Hullsmith/../Tests/Cube.Cube"),
			 TEXT("/Hullsmith/Tests/../../../etc/passwd"), TEXT("/Hullsmith/Tests//Cube.Cube"), TEXT("/Hullsmith/Tests/Cube.Cube.Cube"),
			 TEXT("/Hullsmith/Tests/Cube."), TEXT("/Hullsmith"), TEXT("/Nowhere/Tests/Cube.Cube"), TEXT("/Hullsmith/Tests/Missing.Missing"),
			 TEXT("/Hullsmith/Tests\\Cube.Cube"), TEXT("/Hullsmith/Tests/Cube.Cube\n")})
	{
		EXPECT_EQ(LoadObject<UStaticMesh>(nullptr, Path), nullptr) << Path;
		EXPECT_FALSE(UE::AssetLoading::GetLastLoadError().IsEmpty()) << Path;
	}
	EXPECT_TRUE(ResolveAssetPathToFile(TEXT("/Hullsmith/Tests/../../x.x")).IsEmpty());
	EXPECT_TRUE(ResolveAssetPathToFile(CubePath).EndsWith(TEXT("Plugins/Hullsmith/Content/Tests/Cube.hsasset")));
	EXPECT_EQ(LoadObject<UStaticMesh>(nullptr, static_cast<const TCHAR*>(nullptr)), nullptr);
}

TEST_F(AssetLoadingTest, RejectedFilesLeaveNoObjectBehind)
{
	// The process id keeps test runs going on at the same time out of each other's folder.
	const std::filesystem::path Project = std::filesystem::temp_directory_path() / ("hs_asset_test_" + std::to_string(::getpid()));
	std::filesystem::create_directories(Project / "Content");
	FPaths::SetProjectDirForTesting(FString(Project.string() + "/"));
	// The smallest mesh used here: three positions and one triangle. Every bad case but the empty
	// one is this text with a single change, so a refusal points to that change.
	const std::string Good = "HSCookedAsset 1\nclass StaticMesh\ncpuaccess true\nlodforcollision 0\nlods 1\npositions 3\n0 0 0\n1 0 0\n0 1 0\n"
							 "triangles 1\n0 1 2\nuserdata 0\n";
	// Changes the first occurrence only. From must occur in Good, otherwise find gives npos and
	// replace throws std::out_of_range.
	auto Replace = [&](const std::string& From, const std::string& To) {
		std::string Text = Good;
		Text.replace(Text.find(From), From.size(), To);
		return Text;
	};
	const struct
	{
		const char* Why;
		std::string Text;
	} Cases[] = {
		{"another format", Replace("HSCookedAsset 1", "HSCookedAsset 2")},
		{"another class", Replace("class StaticMesh", "class DynamicMesh")},
		{"a vertex index out of range", Replace("0 1 2", "0 1 3")},
		{"a negative index", Replace("0 1 2", "0 -1 2")},
		{"a non-finite position", Replace("1 0 0", "nan 0 0")},
		{"a position beyond single precision", Replace("1 0 0", "1e300 0 0")},
		{"a huge vertex count", Replace("positions 3", "positions 99999999999")},
		{"fewer positions than counted", Replace("positions 3", "positions 4")},
		{"a collision level that does not exist", Replace("lodforcollision 0", "lodforcollision 1")},
		{"a word that is not a number", Replace("triangles 1", "triangles one")},
		{"text after the end", Good + "extra\n"},
		{"no user-data list", Replace("userdata 0\n", "")},
		{"empty", ""},
	};
	int32 Number = 0;
	for (const auto& Case : Cases)
	{
		// A new name per case, from Bad0 to Bad12 for the 13 cases, so that no case can meet an
		// object or file of an earlier one.
		const std::string Name = "Bad" + std::to_string(Number++);
		// The temporary stream is destroyed at the end of this statement, which flushes and closes
		// the file before the load reads it.
		std::ofstream(Project / "Content" / (Name + ".hsasset")) << Case.Text;
		// Collecting before both counts keeps unrelated garbage out of the comparison; a higher
		// second count means the failed load left something that is still referenced.
		CollectGarbage();
		const int32 Before = GetNumLiveObjects();
		EXPECT_EQ(LoadObject<UStaticMesh>(nullptr, *FString("/Game/" + Name + "." + Name)), nullptr) << Case.Why;
		CollectGarbage();
		EXPECT_EQ(GetNumLiveObjects(), Before) << Case.Why;
	}
	// The unchanged text must load from the same folder, which shows that the cases above failed
	// through their edits and not through the setup.
	std::ofstream(Project / "Content" / "Fine.hsasset") << Good;
	EXPECT_NE(LoadObject<UStaticMesh>(nullptr, TEXT("/Game/Fine.Fine")), nullptr);
	std::filesystem::remove_all(Project);
}
