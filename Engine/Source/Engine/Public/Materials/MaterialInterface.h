// Materials: nothing is shaded by them here; they carry the named vector parameters that the renderer reads
// as a surface colour ("Color").
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

class ENGINE_API UMaterialInterface : public UObject
{
public:
	// The value of a vector parameter as this material sees it (its own, else its parent's); false when no
	// material in the chain has it.
	virtual bool GetVectorParameterValue(FName ParameterName, FLinearColor& OutValue) const = 0;

protected:
	UMaterialInterface() = default;
};

// A material asset: its vector parameters' default values. Cooked text after the class line: "parameters <n>",
// then n lines "<name> <r> <g> <b> <a>".
class ENGINE_API UMaterial : public UMaterialInterface
{
public:
	bool GetVectorParameterValue(FName ParameterName, FLinearColor& OutValue) const override;
	bool LoadCookedText(FCookedTextReader& Reader, FString& OutError) override;
	// Ours: parameters set in code (tests and materials made at run time).
	void SetVectorParameterDefault(FName ParameterName, const FLinearColor& Value) { VectorParameters.Add(ParameterName, Value); }

private:
	TMap<FName, FLinearColor> VectorParameters;
};
