/*
 * Builds an actor around one static mesh component, which the constructor makes static, sets as
 * root and registers; later mobility changes are passed on to it.
 */
#include "Engine/StaticMeshActor.h"

AStaticMeshActor::AStaticMeshActor()
{
	StaticMeshComponent = CreateComponent<UStaticMeshComponent>(FName(TEXT("StaticMeshComponent0")));
	StaticMeshComponent->SetMobility(EComponentMobility::Static);
	SetRootComponent(StaticMeshComponent);
	StaticMeshComponent->RegisterComponent();
}

void AStaticMeshActor::SetMobility(EComponentMobility::Type NewMobility)
{
	StaticMeshComponent->SetMobility(NewMobility);
}
