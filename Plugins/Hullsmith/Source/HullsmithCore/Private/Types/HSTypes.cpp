/*
 * Field-by-field equality for the settings, shape and result types, and the starting settings for
 * each quality preset. Numbers are compared with no tolerance, so values differing in the last bit
 * are unequal. A result's operator== reaches the shape's operator== through its Shapes array and
 * compares its texts through SameTexts. MakeSettingsForPreset begins with default settings and
 * overrides a few fields.
 */
#include "HSTypes.h"

namespace
{
// FString's == ignores case; results compare their texts exactly.
bool SameTexts(const TArray<FString>& A, const TArray<FString>& B)
{
	// Equal counts are required first because the loop uses A's indices to read B.
	if (A.Num() != B.Num())
		return false;
	for (int32 Index = 0; Index < A.Num(); ++Index)
		if (!A[Index].Equals(B[Index], ESearchCase::CaseSensitive))
			return false;
	return true;
}
}

bool FHSDecompositionSettings::operator==(const FHSDecompositionSettings& Other) const
{
	// Fields are listed by hand: one added to the struct but not here would let different settings
	// compare equal.
	return BackendName == Other.BackendName && Threshold == Other.Threshold && MaxHulls == Other.MaxHulls &&
		   MaxVertices == Other.MaxVertices && SampleResolution == Other.SampleResolution &&
		   SearchIterations == Other.SearchIterations && SearchDepth == Other.SearchDepth && Seed == Other.Seed &&
		   bPreprocess == Other.bPreprocess && bPreferPrimitives == Other.bPreferPrimitives &&
		   PrimitiveTolerance == Other.PrimitiveTolerance && MergeTolerance == Other.MergeTolerance &&
		   MinVolume == Other.MinVolume && bProtectNegativeSpace == Other.bProtectNegativeSpace &&
		   NegativeSpaceRadius == Other.NegativeSpaceRadius && bProtectWalkableClearance == Other.bProtectWalkableClearance &&
		   WalkableSlopeDegrees == Other.WalkableSlopeDegrees && WalkableClearanceTolerance == Other.WalkableClearanceTolerance &&
		   WalkableClearanceHeight == Other.WalkableClearanceHeight && WalkableMaxSamples == Other.WalkableMaxSamples;
}

bool FHSFitSettings::operator==(const FHSFitSettings& Other) const
{
	return MaxVertices == Other.MaxVertices && Inflate == Other.Inflate && Tolerance == Other.Tolerance &&
		   bUseAxisAlignedBox == Other.bUseAxisAlignedBox && CylinderSides == Other.CylinderSides;
}

bool FHSShape::operator==(const FHSShape& Other) const
{
	// Vertices compare in order, so the same hull with its points listed differently is a
	// different shape.
	return HullId == Other.HullId && Name == Other.Name && Type == Other.Type && Transform.Identical(Other.Transform) &&
		   Dimensions == Other.Dimensions && Radius == Other.Radius && Length == Other.Length && Vertices == Other.Vertices &&
		   CollisionEnabled == Other.CollisionEnabled && bContributeToMass == Other.bContributeToMass;
}

bool FHSCollisionResult::operator==(const FHSCollisionResult& Other) const
{
	// SolveSeconds takes part, so two runs with identical shapes still differ when their timings
	// do.
	return Shapes == Other.Shapes && Error.Equals(Other.Error, ESearchCase::CaseSensitive) && SameTexts(Warnings, Other.Warnings) &&
		   SameTexts(Notes, Other.Notes) && SolveSeconds == Other.SolveSeconds && BackendUsed == Other.BackendUsed &&
		   bCancelled == Other.bCancelled && SolverThreads == Other.SolverThreads && SolverThreadsUsed == Other.SolverThreadsUsed &&
		   SolverOutputHash == Other.SolverOutputHash && bNonManifoldFailure == Other.bNonManifoldFailure;
}

FHSDecompositionSettings MakeSettingsForPreset(EHSQualityPreset Preset)
{
	FHSDecompositionSettings Settings;
	switch (Preset)
	{
	case EHSQualityPreset::Draft:
		Settings.MaxHulls = 12;
		Settings.Threshold = 0.1;
		Settings.SampleResolution = 500;
		Settings.SearchIterations = 20;
		break;
	// Balanced is the struct's defaults unchanged; editing those defaults also moves the fields
	// that other presets leave alone.
	case EHSQualityPreset::Balanced:
		break;
	case EHSQualityPreset::Precise:
		// The threshold is a quarter of Draft's, 0.025 against 0.1, while SearchIterations stays
		// at its default.
		Settings.MaxHulls = 64;
		Settings.Threshold = 0.025;
		Settings.SampleResolution = 500;
		Settings.SearchDepth = 4;
		break;
	case EHSQualityPreset::Turbo:
		// A GPU backend this program does not contain; the driver serves it with Cleave.
		Settings.BackendName = FName(TEXT("Hullcast"));
		break;
	default:
		break;
	}
	return Settings;
}
