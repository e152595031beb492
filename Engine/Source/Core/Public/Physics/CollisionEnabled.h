// ECollisionEnabled: which kinds of collision a shape takes part in. (The real engine declares it in
// the engine module's EngineTypes.h; here it sits in Core so that plugin value types can use it
// without the engine module. The engine module includes this header rather than declaring its own.)
#pragma once

#include "CoreTypes.h"

namespace ECollisionEnabled
{
enum Type : int
{
	NoCollision,
	QueryOnly,
	PhysicsOnly,
	QueryAndPhysics,
	ProbeOnly,
	QueryAndProbe,
};
}
