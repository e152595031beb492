// The interface of a generation backend and the request record handed to it.
#pragma once

#include "CoreMinimal.h"
#include "HSCancellation.h"
#include "HSTriangleMesh.h"
#include "HSTypes.h"

struct FHSWalkableSamples;

// One request, as non-owning pointers valid for the duration of one Generate call.
struct HULLSMITHCORE_API FHSBackendRequest
{
	// The prepared mesh; never null.
	const FHSTriangleMesh* Mesh = nullptr;
	// The request's settings; never null.
	const FHSDecompositionSettings* Settings = nullptr;
	// The request's token; never null.
	const FHSCancellationToken* Token = nullptr;
	// The progress callable; never null, but it may be empty.
	const FHSProgressCallback* Progress = nullptr;
	// The walkable-clearance samples; null unless the request protects walkable clearance.
	const FHSWalkableSamples* WalkableSamples = nullptr;
};

// Reports one progress step of a request, when its progress callable is bound.
HULLSMITHCORE_API void ReportRequestProgress(const FHSBackendRequest& Request, double Fraction, const TCHAR* Stage);

// A generation backend. Backends are stateless: one instance serves any number of requests at once.
class HULLSMITHCORE_API IHSDecompositionBackend
{
public:
	virtual ~IHSDecompositionBackend() = default;
	// The registry name; constant for a backend.
	virtual FName GetName() const = 0;
	// The name shown to users.
	virtual FText GetDisplayName() const = 0;
	// The backend can run in this process.
	virtual bool IsAvailable() const = 0;
	// The backend may run in a packaged game at run time, outside the editor.
	virtual bool IsRuntimeSafe() const = 0;
	// Runs one request on the caller's thread.
	virtual FHSCollisionResult Generate(const FHSBackendRequest& Request) const = 0;
};
