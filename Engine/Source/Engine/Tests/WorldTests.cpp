/*
 * Checks how objects resolve their world through their outers and how each world type is
 * classified. Both tests build worlds directly, destroy them and then collect garbage, so no world
 * carries over into the next test.
 */
#include <gtest/gtest.h>

#include "CoreUObject.h"
#include "Engine/StaticMesh.h"
#include "Engine/World.h"

TEST(WorldTest, ObjectsFindTheirWorldThroughTheOuterChain)
{
	UWorld* World = UWorld::CreateWorld(EWorldType::Game, false, FName(TEXT("OuterChainWorld")));
	UObject* Middle = NewObject<UStaticMesh>(World);
	UStaticMesh* Deep = NewObject<UStaticMesh>(Middle, NAME_None, RF_Transient);
	UStaticMesh* Loose = NewObject<UStaticMesh>();

	EXPECT_EQ(World->GetWorld(), World);
	EXPECT_EQ(Middle->GetWorld(), World);
	EXPECT_EQ(Deep->GetWorld(), World);
	EXPECT_EQ(Loose->GetWorld(), nullptr);
	EXPECT_EQ(GetTransientPackage()->GetWorld(), nullptr);
	EXPECT_EQ(World->GetOuter()->GetWorld(), nullptr) << "the package holds the world; it is not inside it";
	EXPECT_EQ(World->GetGameInstance(), nullptr);
	EXPECT_TRUE(World->IsRooted());

	// Weak pointers do not keep their objects alive, so after the collection they can show whether
	// the world's contents and its package are gone. They are taken while the world still exists.
	TWeakObjectPtr<UStaticMesh> WeakDeep(Deep);
	TWeakObjectPtr<UObject> WeakPackage(World->GetOuter());
	// Loose has no outer inside the world, so destroying the world does not cover it and it is
	// marked separately.
	Loose->MarkAsGarbage();
	World->DestroyWorld(false);
	CollectGarbage();
	EXPECT_FALSE(WeakDeep.IsValid()) << "everything inside a destroyed world goes with it";
	EXPECT_FALSE(WeakPackage.IsValid());
}

TEST(WorldTest, GameWorldsAreTheGamePlayInEditorAndGamePreviewAndRpcWorlds)
{
	const struct
	{
		EWorldType::Type Type;
		bool bGame;
		bool bEditor;
	} Cases[] = {
		{EWorldType::None, false, false},
		{EWorldType::Game, true, false},
		{EWorldType::Editor, false, true},
		{EWorldType::PIE, true, true},
		{EWorldType::EditorPreview, false, true},
		{EWorldType::GamePreview, true, false},
		{EWorldType::GameRPC, true, false},
		{EWorldType::Inactive, false, false},
	};
	for (const auto& Case : Cases)
	{
		UWorld* World = UWorld::CreateWorld(Case.Type, false);
		// The cast makes a failure print the number of the world type that broke.
		EXPECT_EQ(World->IsGameWorld(), Case.bGame) << int(Case.Type);
		EXPECT_EQ(World->IsEditorWorld(), Case.bEditor) << int(Case.Type);
		EXPECT_EQ(World->WorldType, Case.Type);
		World->DestroyWorld(false);
	}
	CollectGarbage();
}
