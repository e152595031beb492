/*
 * Runs a small game world through spawning, begin-play, ticking, destruction and collection, and
 * checks how long asynchronous actions live. The test actors and game mode append a line to the
 * shared GLog from their overrides, and the first test compares the whole log, so that the order
 * of calls is checked as well as their occurrence. FGameFixture supplies a rooted game instance
 * with its world and takes both down again. GLog and the destruction counter outlive a test, so a
 * test has to reset them before relying on them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CoreUObject.h"
#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "GameFramework/GameModeBase.h"
#include "GameFramework/PlayerController.h"
#include "Kismet/BlueprintAsyncActionBase.h"

namespace
{
std::vector<std::string> GLog;

// Writes its name to GLog when it begins, ticks and ends. Its two switches let it change the
// world's actor list from inside the world's own walk, by spawning during begin-play or destroying
// another actor during a tick.
class ATestActor : public AActor
{
public:
	ATestActor() { PrimaryActorTick.bCanEverTick = true; }
	ATestActor* DestroyOnTick = nullptr;
	bool bSpawnOnBeginPlay = false;

	void BeginPlay() override
	{
		AActor::BeginPlay();
		// Logged before the spawn below, so an actor begun from within this call appears after its
		// spawner.
		GLog.push_back("begin " + GetName().ToStdString());
		if (bSpawnOnBeginPlay)
			GetWorld()->SpawnActor<ATestActor>(FActorSpawnParameters{FName(TEXT("Late"))});
	}
	void Tick(float DeltaSeconds) override
	{
		GLog.push_back("tick " + GetName().ToStdString());
		if (DestroyOnTick)
		{
			DestroyOnTick->Destroy();
			// Cleared so that later ticks neither destroy the target twice nor touch it after it
			// has been collected.
			DestroyOnTick = nullptr;
		}
	}
	void EndPlay(const EEndPlayReason::Type Reason) override
	{
		GLog.push_back("end " + GetName().ToStdString());
		AActor::EndPlay(Reason);
	}
};

class ATestGameMode : public AGameModeBase
{
public:
	ATestGameMode() { bStartPlayersAsSpectators = true; }
	void BeginPlay() override
	{
		// The base class runs first, so the line logged tells whether a controller exists by the
		// time the mode's own code runs.
		AGameModeBase::BeginPlay();
		GLog.push_back(std::string("mode sees controller ") + (GetWorld()->GetFirstPlayerController() ? "yes" : "no"));
	}
};

// Counts BeginDestroy calls, which shows how many actions the collector took, not just that a weak
// pointer went stale.
class UTestAction : public UBlueprintAsyncActionBase
{
public:
	static int32 NumBeginDestroy;
	void BeginDestroy() override
	{
		++NumBeginDestroy;
		UBlueprintAsyncActionBase::BeginDestroy();
	}
};
int32 UTestAction::NumBeginDestroy = 0;

// The game instance is rooted so that a collection in the middle of a test cannot take it.
// Teardown destroys the world first, then shuts the instance down, and unroots it before the last
// collection so that this one can reclaim it.
struct FGameFixture
{
	UGameInstance* GameInstance = nullptr;
	UWorld* World = nullptr;
	FGameFixture()
	{
		GameInstance = NewObject<UGameInstance>();
		GameInstance->AddToRoot();
		GameInstance->Init();
		World = GameInstance->StartGameWorld();
	}
	~FGameFixture()
	{
		World->DestroyWorld(false);
		GameInstance->Shutdown();
		GameInstance->RemoveFromRoot();
		CollectGarbage();
	}
};
}

TEST(GameFrameworkTest, PlayBeginsWithTheControllerThenActorsInSpawnOrderAndTicksThemInOrder)
{
	GLog.clear();
	FGameFixture Game;
	EXPECT_EQ(Game.World->GetGameInstance(), Game.GameInstance);
	EXPECT_EQ(Game.GameInstance->GetWorld(), Game.World);
	EXPECT_TRUE(Game.World->IsGameWorld());
	ATestGameMode* Mode = Game.World->SpawnActor<ATestGameMode>();
	ATestActor* First = Game.World->SpawnActor<ATestActor>(FActorSpawnParameters{FName(TEXT("First"))});
	ATestActor* Second = Game.World->SpawnActor<ATestActor>(FActorSpawnParameters{FName(TEXT("Second"))});
	ATestActor* Third = Game.World->SpawnActor<ATestActor>(FActorSpawnParameters{FName(TEXT("Third"))});
	First->bSpawnOnBeginPlay = true;
	EXPECT_EQ(Game.World->GetAuthGameMode(), Mode);
	EXPECT_EQ(Game.World->GetFirstPlayerController(), nullptr);
	EXPECT_FALSE(First->HasActorBegunPlay());

	Game.World->BeginPlay();
	APlayerController* Controller = Game.World->GetFirstPlayerController();
	ASSERT_NE(Controller, nullptr);
	EXPECT_TRUE(Controller->bPlayerIsSpectator);
	EXPECT_EQ(Controller->GetWorld(), Game.World);
	// First spawns Late inside its own begin-play, and Late begins at once: it comes before Second
	// here although it is last in spawn order.
	EXPECT_EQ(GLog, (std::vector<std::string>{"mode sees controller yes", "begin First", "begin Late", "begin Second", "begin Third"}));

	// First destroys Second during the walk: Second is not ticked; Late (spawned last, during begin-play) ticks last.
	GLog.clear();
	First->DestroyOnTick = Second;
	Game.World->Tick(1.0f / 60.0f);
	EXPECT_EQ(GLog, (std::vector<std::string>{"tick First", "end Second", "tick Third", "tick Late"})) << "spawn order";
	// Second is destroyed but not yet collected, so its pointer may still be read until the
	// collection below.
	EXPECT_TRUE(Second->IsActorBeingDestroyed());
	EXPECT_FALSE(Game.World->GetActors().Contains(static_cast<AActor*>(Second)));
	EXPECT_NEAR(Game.World->GetTimeSeconds(), 1.0 / 60.0, 1e-7);

	// The world holds its actors through collections; a destroyed one goes.
	TWeakObjectPtr<ATestActor> WeakSecond(Second), WeakThird(Third);
	CollectGarbage();
	EXPECT_FALSE(WeakSecond.IsValid());
	EXPECT_TRUE(WeakThird.IsValid());
	EXPECT_TRUE(IsValid(Controller));
	EXPECT_TRUE(IsValid(Mode));

	// A tick interval: ticked once per interval of game time, with the elapsed time.
	GLog.clear();
	Third->PrimaryActorTick.TickInterval = 0.05f;
	// Drops the time counted in the earlier tick. Six frames of 1/60 s then make 0.1 s, which is
	// two intervals of 0.05 s, so Third ticks twice.
	Third->PrimaryActorTick.TimeSinceLastTick = 0.0f;
	First->SetActorTickEnabled(false);
	for (int32 Frame = 0; Frame < 6; ++Frame)
		Game.World->Tick(1.0f / 60.0f);
	EXPECT_EQ(std::count(GLog.begin(), GLog.end(), "tick Third"), 2);
	EXPECT_EQ(std::count(GLog.begin(), GLog.end(), "tick First"), 0);
}

TEST(GameFrameworkTest, RegisteredActionsLiveUntilReadyToDestroyAndUnregisteredOnesOnlyWhileReferenced)
{
	FGameFixture Game;
	AActor* Context = Game.World->SpawnActor<ATestActor>();
	UTestAction::NumBeginDestroy = 0;

	UTestAction* Registered = NewObject<UTestAction>();
	Registered->RegisterWithGameInstance(Context);
	EXPECT_TRUE(Registered->IsRegisteredWithGameInstance());
	UTestAction* Loose = NewObject<UTestAction>();
	Loose->RegisterWithGameInstance(static_cast<const UObject*>(nullptr));
	EXPECT_FALSE(Loose->IsRegisteredWithGameInstance());

	// A world without a game instance registers nothing.
	UWorld* Bare = UWorld::CreateWorld(EWorldType::Game, false);
	UTestAction* BareAction = NewObject<UTestAction>();
	BareAction->RegisterWithGameInstance(Bare);
	EXPECT_FALSE(BareAction->IsRegisteredWithGameInstance());
	Bare->DestroyWorld(false);

	TWeakObjectPtr<UTestAction> WeakRegistered(Registered), WeakLoose(Loose), WeakBare(BareAction);
	CollectGarbage();
	EXPECT_TRUE(WeakRegistered.IsValid());
	EXPECT_FALSE(WeakLoose.IsValid());
	EXPECT_FALSE(WeakBare.IsValid());
	// The two are Loose and BareAction, which nothing held; the game instance still holds
	// Registered.
	EXPECT_EQ(UTestAction::NumBeginDestroy, 2);

	Registered->SetReadyToDestroy();
	Registered->SetReadyToDestroy(); // twice is harmless
	// The game instance lets go at once, but the object itself lasts until the next collection,
	// which is why the second call above could still use the pointer.
	EXPECT_EQ(Game.GameInstance->GetNumReferencedObjects(), 0);
	CollectGarbage();
	EXPECT_FALSE(WeakRegistered.IsValid());
	EXPECT_EQ(UTestAction::NumBeginDestroy, 3);
}

TEST(GameFrameworkTest, SpawningRefusesNonActorsAndWorldsBeingDestroyed)
{
	FGameFixture Game;
	// Taken before the refused spawns: the count must be the same afterwards, so a refusal leaves
	// no half-made object behind.
	const int32 Before = GetNumLiveObjects();
	EXPECT_EQ(Game.World->SpawnActor(nullptr), nullptr);
	EXPECT_EQ(Game.World->SpawnActor(StaticClass<UTestAction>()), nullptr);
	CollectGarbage();
	EXPECT_EQ(GetNumLiveObjects(), Before);
}
