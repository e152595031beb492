// FTransform: scale, then rotation, then translation. A local point v maps to R·(S∘v) + T.
#pragma once

#include <iosfwd>

#include "Containers/UnrealString.h"
#include "CoreTypes.h"
#include "Math/Quat.h"
#include "Math/Rotator.h"
#include "Math/Vector.h"

// Carries points, directions and rotations from a local space to its parent and back. An
// FTransform keeps a quaternion, a translation and a per-axis scale; the forward methods scale,
// rotate and then translate, and the InverseTransform methods take those steps back in reverse
// order. Composition and Inverse work on the same three parts, so a chain of spaces folds into one
// transform. The rotation is stored as given and never normalised here, so callers supply a unit
// quaternion.
enum class EAxis : uint8
{
	None,
	X,
	Y,
	Z
};

struct FTransform
{
private:
	FQuat Rotation = FQuat::Identity;
	FVector Translation = FVector(0, 0, 0);
	FVector Scale3D = FVector(1, 1, 1);

public:
	static const FTransform Identity;

	constexpr FTransform() = default;
	explicit FTransform(const FVector& InTranslation) : Translation(InTranslation) {}
	explicit FTransform(const FQuat& InRotation) : Rotation(InRotation) {}
	explicit FTransform(const FRotator& InRotation);
	FTransform(const FQuat& InRotation, const FVector& InTranslation, const FVector& InScale3D = FVector(1, 1, 1))
		: Rotation(InRotation), Translation(InTranslation), Scale3D(InScale3D)
	{
	}
	FTransform(const FRotator& InRotation, const FVector& InTranslation, const FVector& InScale3D = FVector(1, 1, 1));

	const FQuat& GetRotation() const { return Rotation; }
	const FVector& GetTranslation() const { return Translation; }
	const FVector& GetLocation() const { return Translation; }
	const FVector& GetScale3D() const { return Scale3D; }
	FRotator Rotator() const;
	void SetRotation(const FQuat& InRotation) { Rotation = InRotation; }
	void SetTranslation(const FVector& InTranslation) { Translation = InTranslation; }
	void SetLocation(const FVector& InLocation) { Translation = InLocation; }
	void SetScale3D(const FVector& InScale3D) { Scale3D = InScale3D; }
	void SetComponents(const FQuat& InRotation, const FVector& InTranslation, const FVector& InScale3D)
	{
		Rotation = InRotation;
		Translation = InTranslation;
		Scale3D = InScale3D;
	}
	void SetIdentity() { *this = FTransform(); }
	void AddToTranslation(const FVector& Delta) { Translation += Delta; }

	// R·(S∘v) + T
	FVector TransformPosition(const FVector& V) const { return Rotation.RotateVector(Scale3D * V) + Translation; }
	FVector TransformPositionNoScale(const FVector& V) const { return Rotation.RotateVector(V) + Translation; }
	// R·(S∘v)
	FVector TransformVector(const FVector& V) const { return Rotation.RotateVector(Scale3D * V); }
	FVector TransformVectorNoScale(const FVector& V) const { return Rotation.RotateVector(V); }
	// S⁻¹∘(R⁻¹·(v − T)); a scale component within 1e-8 of zero inverts to 0 rather than to infinity.
	FVector InverseTransformPosition(const FVector& V) const
	{
		// With no rotation, scale (2, 1, 1) and translation (10, 0, 0), the local point (3, 0, 0)
		// maps to (16, 0, 0); here 16 − 10 = 6 and 6 × 0.5 gives 3 back. An axis scaled to 0 has
		// lost its coordinate, which comes back as 0.
		return Rotation.UnrotateVector(V - Translation) * GetSafeScaleReciprocal(Scale3D);
	}
	FVector InverseTransformPositionNoScale(const FVector& V) const { return Rotation.UnrotateVector(V - Translation); }
	FVector InverseTransformVector(const FVector& V) const { return Rotation.UnrotateVector(V) * GetSafeScaleReciprocal(Scale3D); }
	FVector InverseTransformVectorNoScale(const FVector& V) const { return Rotation.UnrotateVector(V); }
	// The right-hand quaternion acts first: Q turns within local space, then Rotation carries the
	// result to the parent. Scale plays no part.
	FQuat TransformRotation(const FQuat& Q) const { return Rotation * Q; }
	FQuat InverseTransformRotation(const FQuat& Q) const { return Rotation.Inverse() * Q; }

	// A * B applies A first, then B (as in the engine). Exact for uniform scales; with non-uniform
	// scale and rotation the result keeps only the per-axis scale product.
	FTransform operator*(const FTransform& Other) const
	{
		FTransform Result;
		// The factors swap sides because a quaternion product applies its right-hand factor first,
		// while this operator applies its left-hand one first.
		Result.Rotation = Other.Rotation * Rotation;
		Result.Scale3D = Scale3D * Other.Scale3D;
		// This transform's origin is a point in Other's local space, so it takes Other's full
		// path: a translation of (1, 0, 0) followed by a scale of 2 and a translation of (5, 0, 0)
		// gives 2 × 1 + 5 = 7 along X.
		Result.Translation = Other.Rotation.RotateVector(Other.Scale3D * Translation) + Other.Translation;
		return Result;
	}
	FTransform Inverse() const
	{
		const FQuat InvRotation = Rotation.Inverse();
		const FVector InvScale = GetSafeScaleReciprocal(Scale3D);
		// The result also scales before it rotates, so it agrees with InverseTransformPosition
		// when the scale is uniform. Scale 2 and translation (10, 0, 0) give scale 0.5 and
		// translation (-5, 0, 0), which takes 16 to 8 − 5 = 3.
		const FVector InvTranslation = InvRotation.RotateVector(InvScale * -Translation);
		return FTransform(InvRotation, InvTranslation, InvScale);
	}

	FVector GetScaledAxis(EAxis Axis) const
	{
		// Every value other than X and Y, None included, selects the Z axis.
		const FVector Unit = Axis == EAxis::X ? FVector(1, 0, 0) : Axis == EAxis::Y ? FVector(0, 1, 0) : FVector(0, 0, 1);
		return TransformVector(Unit);
	}
	FVector GetUnitAxis(EAxis Axis) const
	{
		const FVector Unit = Axis == EAxis::X ? FVector(1, 0, 0) : Axis == EAxis::Y ? FVector(0, 1, 0) : FVector(0, 0, 1);
		return TransformVectorNoScale(Unit);
	}
	// Works on magnitudes, so a mirrored axis counts by its size: scale (-3, 1, 2) gives 3 here
	// and 1 for the minimum.
	double GetMaximumAxisScale() const { return Scale3D.GetAbsMax(); }
	double GetMinimumAxisScale() const { return Scale3D.GetAbsMin(); }

	bool ContainsNaN() const { return Rotation.ContainsNaN() || Translation.ContainsNaN() || Scale3D.ContainsNaN(); }
	bool IsValid() const { return !ContainsNaN() && Rotation.IsNormalized(); }
	bool Equals(const FTransform& Other, double Tolerance = UE_KINDA_SMALL_NUMBER) const
	{
		return Rotation.Equals(Other.Rotation, Tolerance) && Translation.Equals(Other.Translation, Tolerance) &&
			   Scale3D.Equals(Other.Scale3D, Tolerance);
	}
	bool Identical(const FTransform& Other) const
	{
		return Rotation == Other.Rotation && Translation == Other.Translation && Scale3D == Other.Scale3D;
	}
	bool operator==(const FTransform& Other) const { return Identical(Other); }

	static FVector GetSafeScaleReciprocal(const FVector& Scale, double Tolerance = UE_SMALL_NUMBER)
	{
		// The test is on the magnitude, so negative scales invert normally: (2, 0, -4) gives (0.5,
		// 0, -0.25).
		return FVector(FMath::Abs(Scale.X) <= Tolerance ? 0.0 : 1.0 / Scale.X, FMath::Abs(Scale.Y) <= Tolerance ? 0.0 : 1.0 / Scale.Y,
					   FMath::Abs(Scale.Z) <= Tolerance ? 0.0 : 1.0 / Scale.Z);
	}

	FString ToString() const;
};

// Defined after the struct because FTransform is still incomplete inside its own body.
inline constexpr FTransform FTransform::Identity{};

std::ostream& operator<<(std::ostream& Stream, const FTransform& T);
