// Collision channels and responses of components.
#pragma once

#include "CoreTypes.h"
#include "Physics/CollisionEnabled.h"

enum ECollisionChannel : int
{
	ECC_WorldStatic,
	ECC_WorldDynamic,
	ECC_Pawn,
	ECC_Visibility,
	ECC_Camera,
	ECC_PhysicsBody,
	ECC_Vehicle,
	ECC_Destructible,
	// Equals 8, the count of channels above; new ones go before it.
	ECC_MAX,
};

// Ordered weakest first, so the smaller of two values is the weaker response.
enum ECollisionResponse : int
{
	ECR_Ignore,
	ECR_Overlap,
	ECR_Block,
	ECR_MAX,
};
