// UWorld: a world (a game, an editor level, a play-in-editor session, ...). Objects find their world through
// their outer chain (UObject::GetWorld); a world answers itself.
#pragma once

#include <type_traits>

#include "PhysScene.h"

#include "CoreMinimal.h"
#include "UObject/Class.h"
#include "UObject/Object.h"
#include "UObject/UObjectGlobals.h"

class AActor;
class AGameModeBase;
class APlayerController;
class UGameInstance;
class UPackage;

// What SpawnActor may be told. Only these members of the engine's parameters exist.
struct FActorSpawnParameters
{
	// The actor's name; a default name from its class when none.
	FName Name;
	EObjectFlags ObjectFlags = RF_Transactional;
};

namespace EWorldType
{
enum Type
{
	None,
	// The world of a game (a packaged game, a standalone run).
	Game,
	// The world being edited.
	Editor,
	// Play in editor.
	PIE,
	// An editor preview (asset editors).
	EditorPreview,
	// A game preview.
	GamePreview,
	// A remote-procedure-call world of a game.
	GameRPC,
	// Loaded but not in use.
	Inactive,
};
}

class UWorld : public UObject
{
public:
	// Makes a world of the given type inside its own package (a new package "/Temp/<name>" when none is
	// given). bInformEngineOfWorld is accepted for the engine's signature; there is no engine object to tell.
	// bAddToRoot keeps the world alive until DestroyWorld.
	static UWorld* CreateWorld(EWorldType::Type InWorldType, bool bInformEngineOfWorld, FName WorldName = NAME_None,
		UPackage* InWorldPackage = nullptr, bool bAddToRoot = true);
	// Tears the world down: it leaves the root set and is marked as garbage, with the package CreateWorld made
	// for it; everything inside it goes at the next collection.
	void DestroyWorld(bool bInformEngineOfWorld);

	UWorld* GetWorld() const override { return const_cast<UWorld*>(this); }

	// A game, play-in-editor, game-preview or game-RPC world.
	bool IsGameWorld() const;
	bool IsEditorWorld() const;
	bool IsPlayInEditor() const { return WorldType == EWorldType::PIE; }

	UGameInstance* GetGameInstance() const { return OwningGameInstance; }
	template <typename T>
	T* GetGameInstance() const
	{
		return dynamic_cast<T*>(OwningGameInstance);
	}
	void SetGameInstance(UGameInstance* NewGameInstance) { OwningGameInstance = NewGameInstance; }

	// Spawning: the actor is made inside the world and held by it until it is destroyed; when the world is
	// playing it begins play before SpawnActor returns. A game mode spawned into a world without one becomes
	// its game mode; a player controller, its first player controller.
	AActor* SpawnActor(UClass* Class, const FActorSpawnParameters& SpawnParameters = FActorSpawnParameters());
	template <typename T>
	T* SpawnActor(const FActorSpawnParameters& SpawnParameters = FActorSpawnParameters())
	{
		static_assert(std::is_base_of_v<AActor, T>, "SpawnActor makes actors");
		return dynamic_cast<T*>(SpawnActor(StaticClass<T>(), SpawnParameters));
	}
	template <typename T>
	T* SpawnActor(UClass* Class, const FActorSpawnParameters& SpawnParameters = FActorSpawnParameters())
	{
		return dynamic_cast<T*>(SpawnActor(Class, SpawnParameters));
	}
	// Forgets a destroyed actor (AActor::Destroy calls it).
	void RemoveActor(AActor* Actor);
	// The actors in spawn order, destroyed ones excluded.
	const TArray<AActor*>& GetActors() const { return Actors; }

	// Play: the game mode logs the player in, then every actor begins play, in spawn order.
	void BeginPlay();
	bool HasBegunPlay() const { return bBegunPlay; }
	// One frame of game time: advances the clocks by DeltaSeconds, then ticks every ticking actor in spawn
	// order (actors spawned during the walk first tick in the next frame; destroyed ones no more).
	void Tick(float DeltaSeconds);
	// The frame's physics step (ours; the engine runs it inside the world's tick): advances the simulated
	// bodies and moves their components to them.
	void StepPhysics(float DeltaSeconds);
	// Ends play for every actor (EndPlay with Quit), as the engine does before tearing a game world down.
	void EndPlay();

	AGameModeBase* GetAuthGameMode() const { return AuthorityGameMode; }
	template <typename T>
	T* GetAuthGameMode() const
	{
		return dynamic_cast<T*>(AuthorityGameMode);
	}
	APlayerController* GetFirstPlayerController() const;

	// Game time: the sum of ticked frame times since play began; real time: the platform clock since then.
	double GetTimeSeconds() const { return TimeSeconds; }
	double GetRealTimeSeconds() const;
	float GetDeltaSeconds() const { return DeltaTimeSeconds; }

	void AddReferencedObjects(FReferenceCollector& Collector) override;

	EWorldType::Type WorldType = EWorldType::None;
	// The game instance that owns this world; null for editor and preview worlds.
	UGameInstance* OwningGameInstance = nullptr;
	AGameModeBase* AuthorityGameMode = nullptr;

	// The scene of the world's static bodies: registered components with collision add theirs.
	FPhysScene* GetPhysicsScene() const { return PhysicsScene.Get(); }

private:
	TUniquePtr<FPhysScene> PhysicsScene = MakeUnique<FPhysScene>();
	TArray<AActor*> Actors;
	TArray<APlayerController*> PlayerControllers;
	bool bBegunPlay = false;
	double TimeSeconds = 0.0;
	double RealTimeStart = 0.0;
	float DeltaTimeSeconds = 0.0f;

	// The package CreateWorld made for this world (destroyed with it), or null.
	UPackage* OwnedPackage = nullptr;
};
