// UMaterialInstanceDynamic: a material made at run time from a parent, overriding some of its parameters.
#pragma once

#include "Materials/MaterialInterface.h"

class ENGINE_API UMaterialInstanceDynamic : public UMaterialInterface
{
public:
	// Null without a parent. The instance lives inside InOuter (the transient package when null).
	static UMaterialInstanceDynamic* Create(UMaterialInterface* ParentMaterial, UObject* InOuter, FName Name = NAME_None);

	void SetVectorParameterValue(FName ParameterName, const FLinearColor& Value) { VectorOverrides.Add(ParameterName, Value); }
	bool GetVectorParameterValue(FName ParameterName, FLinearColor& OutValue) const override;
	UMaterialInterface* GetParent() const { return Parent; }

	void AddReferencedObjects(FReferenceCollector& Collector) override;

private:
	UMaterialInterface* Parent = nullptr;
	TMap<FName, FLinearColor> VectorOverrides;
};
