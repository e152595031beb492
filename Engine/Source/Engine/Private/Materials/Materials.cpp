/*
 * Stores named colour parameters and looks them up through a chain of materials. UMaterial fills
 * its table from cooked text; UMaterialInstanceDynamic answers from its own overrides and
 * otherwise asks its parent. An instance reports Parent to the garbage collector along with its
 * base class references.
 */
#include "Materials/MaterialInstanceDynamic.h"
#include "Materials/MaterialInterface.h"
#include "UObject/CookedText.h"
#include "UObject/GarbageCollection.h"
#include "UObject/UObjectGlobals.h"

namespace
{
constexpr int64 MaxCookedParameters = 1024;
}

bool UMaterial::GetVectorParameterValue(FName ParameterName, FLinearColor& OutValue) const
{
	if (const FLinearColor* Found = VectorParameters.Find(ParameterName))
	{
		OutValue = *Found;
		return true;
	}
	return false;
}

// Reads a count line and then one line per parameter: after a count of 1, "Tint 1 0.5 0 1" stores
// red 1, green 0.5, blue 0 and alpha 1. Parameters read before a bad line stay in the table
// although false is returned.
bool UMaterial::LoadCookedText(FCookedTextReader& Reader, FString& OutError)
{
	TArray<FString> Values;
	if (!Reader.ExpectLine(TEXT("parameters"), 1, Values, OutError))
		return false;
	int64 Count = 0;
	if (!FCookedTextReader::ParseInt(Values[0], 0, MaxCookedParameters, Count))
	{
		OutError = FString::Printf(TEXT("line %d: parameter count out of range"), Reader.GetLineNumber());
		return false;
	}
	TArray<FString> Words;
	for (int64 Index = 0; Index < Count; ++Index)
	{
		double Channels[4];
		if (!Reader.NextLine(Words) || Words.Num() != 5)
		{
			OutError = FString::Printf(TEXT("line %d: a parameter is a name and four channels"), Reader.GetLineNumber());
			return false;
		}
		// Words[0] is the name, so channel 0 is in Words[1] and channel 3 in Words[4].
		for (int32 Channel = 0; Channel < 4; ++Channel)
			if (!FCookedTextReader::ParseDouble(Words[Channel + 1], Channels[Channel]))
			{
				OutError = FString::Printf(TEXT("line %d: a channel is not a number"), Reader.GetLineNumber());
				return false;
			}
		VectorParameters.Add(FName(Words[0]), FLinearColor(float(Channels[0]), float(Channels[1]), float(Channels[2]), float(Channels[3])));
	}
	// A line beyond the declared count is an error, so a count that is too small does not silently
	// drop parameters.
	if (Reader.NextLine(Words))
	{
		OutError = FString::Printf(TEXT("line %d: unexpected text after the parameters"), Reader.GetLineNumber());
		return false;
	}
	return true;
}

UMaterialInstanceDynamic* UMaterialInstanceDynamic::Create(UMaterialInterface* ParentMaterial, UObject* InOuter, FName Name)
{
	// Checked before NewObject, so a refused parent leaves no instance behind.
	if (!IsValid(ParentMaterial))
		return nullptr;
	UMaterialInstanceDynamic* Instance = NewObject<UMaterialInstanceDynamic>(InOuter, Name);
	Instance->Parent = ParentMaterial;
	return Instance;
}

bool UMaterialInstanceDynamic::GetVectorParameterValue(FName ParameterName, FLinearColor& OutValue) const
{
	if (const FLinearColor* Found = VectorOverrides.Find(ParameterName))
	{
		OutValue = *Found;
		return true;
	}
	// The parent may itself be an instance, so the search climbs until an override or a base
	// material answers. On a miss OutValue keeps its old value.
	return IsValid(Parent) && Parent->GetVectorParameterValue(ParameterName, OutValue);
}

void UMaterialInstanceDynamic::AddReferencedObjects(FReferenceCollector& Collector)
{
	UMaterialInterface::AddReferencedObjects(Collector);
	Collector.AddReferencedObject(Parent);
}
