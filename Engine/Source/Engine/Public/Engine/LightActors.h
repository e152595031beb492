// Light actors (ADirectionalLight, APointLight): the stand-in records their settings; the software renderer
// lights with its own fixed direction and does not read them.
#pragma once

#include "Components/SceneComponent.h"
#include "GameFramework/Actor.h"

class ENGINE_API ULightComponent : public USceneComponent
{
public:
	float Intensity = 1.0f;
	FLinearColor LightColor = FLinearColor::White;
	bool CastShadows = true;
	void SetIntensity(float NewIntensity) { Intensity = NewIntensity; }
	// The engine's light colours are given in sRGB; bSRGB false takes the channels as linear.
	void SetLightColor(FLinearColor NewColor, bool bSRGB = true)
	{
		LightColor = NewColor;
		bColorIsSRGB = bSRGB;
	}
	bool IsLightColorSRGB() const { return bColorIsSRGB; }
	void SetCastShadows(bool bNewCastShadows) { CastShadows = bNewCastShadows; }

private:
	bool bColorIsSRGB = true;
};

class ENGINE_API UDirectionalLightComponent : public ULightComponent
{
};

class ENGINE_API UPointLightComponent : public ULightComponent
{
public:
	float AttenuationRadius = 1000.0f;
	void SetAttenuationRadius(float NewRadius) { AttenuationRadius = NewRadius; }
};

// A light actor: its light component is its root.
template <typename ComponentType>
class TLightActor : public AActor
{
public:
	TLightActor()
	{
		LightComponent = CreateComponent<ComponentType>(FName(TEXT("LightComponent0")));
		SetRootComponent(LightComponent);
	}
	ComponentType* GetLightComponent() const { return LightComponent; }
	void SetMobility(EComponentMobility::Type NewMobility) { LightComponent->SetMobility(NewMobility); }

private:
	ComponentType* LightComponent = nullptr;
};

class ENGINE_API ADirectionalLight : public TLightActor<UDirectionalLightComponent>
{
};

class ENGINE_API APointLight : public TLightActor<UPointLightComponent>
{
};
