// UWorld: a world (a game, an editor level, a play-in-editor session, ...). Objects find their world through
// their outer chain (UObject::GetWorld); a world answers itself.
#pragma once

#include "CoreMinimal.h"
#include "PhysScene.h"
#include "UObject/Object.h"

class UGameInstance;
class UPackage;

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

	EWorldType::Type WorldType = EWorldType::None;
	// The game instance that owns this world; null for editor and preview worlds.
	UGameInstance* OwningGameInstance = nullptr;

	// The scene of the world's static bodies: registered components with collision add theirs.
	FPhysScene* GetPhysicsScene() const { return PhysicsScene.Get(); }

private:
	TUniquePtr<FPhysScene> PhysicsScene = MakeUnique<FPhysScene>();
	// The package CreateWorld made for this world (destroyed with it), or null.
	UPackage* OwnedPackage = nullptr;
};
