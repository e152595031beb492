/*
 * Runs one decomposition by flattening the mesh into plain arrays, calling the C library and
 * copying its pieces back into shapes. The library reaches the caller through callbacks whose user
 * records point to the request, the result being built and the thread settings, so all of these
 * must outlive the run. Messages land in the result during the run, while shapes, their
 * fingerprint or an error are added once the status is known. The fingerprint depends only on the
 * order, counts and coordinates of the vertices.
 */
#include "Decomposition/HSCleaveBackend.h"

#include <bit>
#include <cstring>

#include "Decomposition/HSCleaveThreadBudget.h"
#include "HSCancellation.h"

namespace
{
// Cleave's planes per axis are not a user setting.
constexpr int32_t CleavePlanesPerAxis = 20;
// The library's stages fill the first nine tenths; the driver's own stages follow.
constexpr double CleaveProgressScale = 0.9;

// The library's messages that tell what it did rather than warn; the others are warnings.
const TCHAR* const CleaveNotePrefixes[] = {
	TEXT("Disconnected closed components are decomposed independently"),
	TEXT("The hull count limit required exceeding the requested concavity threshold"),
};

// Changing this value or the order in which data is hashed changes every fingerprint, so stored
// ones would no longer match.
constexpr uint64 SolverHashStart = 0x14650fb0739d0383ull;
constexpr uint64 FnvPrime = 0x100000001b3ull;

void HashBytesOf(uint64& Hash, uint64 Value)
{
	// Little-endian byte order whatever the machine's.
	for (int32 Byte = 0; Byte < 8; ++Byte)
	{
		Hash ^= (Value >> (8 * Byte)) & 0xffu;
		Hash *= FnvPrime;
	}
}

void HashCount(uint64& Hash, int64 Count)
{
	HashBytesOf(Hash, static_cast<uint64>(Count));
}

// Hashes the bit pattern, so 0.0 and -0.0 differ and even a last-bit change in a coordinate shows.
void HashDouble(uint64& Hash, double Value)
{
	HashBytesOf(Hash, std::bit_cast<uint64>(Value));
}

bool IsStopped(const FHSBackendRequest& Request)
{
	return Request.Token != nullptr && Request.Token->IsCancelledOrOverBudget();
}

// A failed exchange reloads Seen, so the loop compares again with the newer value. If Used is 4
// and another thread raises the stored 3 to 6 first, the loop ends and 6 stays.
void RaiseMaxThreadsUsed(std::atomic<int32>& MaxThreadsUsed, int32 Used)
{
	int32 Seen = MaxThreadsUsed.load();
	while (Used > Seen && !MaxThreadsUsed.compare_exchange_weak(Seen, Used))
	{
	}
}

// The pieces, in order, as Convex shapes of their vertices (the triangles are not needed: a convex element
// is the hull of its points).
void AppendPieceShapes(const hs_cleave_result& Library, TArray<FHSShape>& OutShapes)
{
	if (Library.pieces == nullptr)
		return;
	OutShapes.Reserve(OutShapes.Num() + static_cast<int32>(Library.piece_count));
	for (uint64 PieceIndex = 0; PieceIndex < Library.piece_count; ++PieceIndex)
	{
		const hs_cleave_piece& Piece = Library.pieces[PieceIndex];
		// The shape is added before the vertex check, so a piece without vertices still holds its
		// place as an empty shape and the order matches the library's.
		FHSShape& Shape = OutShapes.Emplace_GetRef();
		if (Piece.vertices == nullptr)
			continue;
		Shape.Vertices.Reserve(static_cast<int32>(Piece.vertex_count));
		for (uint64 Vertex = 0; Vertex < Piece.vertex_count; ++Vertex)
		{
			const double* Point = Piece.vertices + 3 * Vertex;
			// Coordinates are copied out, three doubles per vertex, so the shapes stay valid after
			// the library's result is freed.
			Shape.Vertices.Add(FVector(Point[0], Point[1], Point[2]));
		}
	}
}
}

// The registry files the backend under this name, so changing it breaks lookups by the old one.
// The display name is separate, localisable text.
FName FHSCleaveBackend::GetName() const
{
	return FName(TEXT("Cleave"));
}

FText FHSCleaveBackend::GetDisplayName() const
{
	return NSLOCTEXT("Hullsmith", "Cleave", "Cleave");
}

FHSCollisionResult FHSCleaveBackend::Generate(const FHSBackendRequest& Request) const
{
	// Checked before the inputs, so a stopped request reports cancellation even when its mesh is
	// missing.
	if (IsStopped(Request))
		return MakeCancelledResult();

	FHSCollisionResult Result;
	if (Request.Mesh == nullptr || Request.Settings == nullptr)
	{
		Result.Error = TEXT("Input and settings are required.");
		return Result;
	}
	const FHSTriangleMesh& Mesh = *Request.Mesh;
	const FHSDecompositionSettings& Settings = *Request.Settings;
	// The flat arrays are indexed with 32 bits, three entries per vertex and per triangle.
	if (Mesh.Vertices.Num() > MAX_int32 / 3 || Mesh.Triangles.Num() > MAX_int32 / 3)
	{
		Result.Error = TEXT("Expected a non-empty closed triangle mesh with 32-bit indices.");
		return Result;
	}

	TArray<double> Coordinates;
	Coordinates.Reserve(3 * Mesh.Vertices.Num());
	for (const FVector& Vertex : Mesh.Vertices)
	{
		Coordinates.Add(Vertex.X);
		Coordinates.Add(Vertex.Y);
		Coordinates.Add(Vertex.Z);
	}
	TArray<int32> Indices;
	Indices.Reserve(3 * Mesh.Triangles.Num());
	for (const FIntVector& Triangle : Mesh.Triangles)
	{
		Indices.Add(Triangle.X);
		Indices.Add(Triangle.Y);
		Indices.Add(Triangle.Z);
	}
	// Holds bare pointers into Coordinates and Indices, so neither array may change or go out of
	// scope before the library call returns.
	hs_cleave_mesh LibraryMesh;
	LibraryMesh.vertices = Coordinates.GetData();
	LibraryMesh.vertex_count = static_cast<uint64_t>(Mesh.Vertices.Num());
	LibraryMesh.indices = Indices.GetData();
	LibraryMesh.triangle_count = static_cast<uint64_t>(Mesh.Triangles.Num());

	hs_cleave_settings LibrarySettings;
	// Clears the whole record first, so a field not set below reaches the library as zero.
	std::memset(&LibrarySettings, 0, sizeof(LibrarySettings));
	LibrarySettings.threshold = Settings.Threshold;
	LibrarySettings.max_hulls = Settings.MaxHulls;
	LibrarySettings.sample_resolution = Settings.SampleResolution;
	LibrarySettings.planes_per_axis = CleavePlanesPerAxis;
	LibrarySettings.search_iterations = Settings.SearchIterations;
	LibrarySettings.search_depth = Settings.SearchDepth;
	LibrarySettings.seed = Settings.Seed;

	FHSCleaveCallbackContext CallbackContext;
	CallbackContext.Request = &Request;
	// Messages are written straight into the local Result while the library is still running.
	CallbackContext.Result = &Result;
	hs_cleave_callbacks Callbacks;
	Callbacks.user = &CallbackContext;
	Callbacks.cancel = &CleaveCancelCallback;
	Callbacks.progress = &CleaveProgressCallback;
	Callbacks.message = &CleaveMessageCallback;

	// Given back when this scope ends, on every way out: a leaked reservation would shrink the budget of
	// every later solve in the process.
	const FHSCleaveHelperReservation Reservation = FHSCleaveHelperReservation::FromSettings();
	// Helpers excludes the calling thread, which works too, hence the + 1 below: 3 helpers make a
	// concurrency of 4.
	const int32 Helpers = Reservation.Num();

	FHSCleaveParallelContext ParallelContext;
	ParallelContext.Helpers = Helpers;
	ParallelContext.Priority = GetCleaveBackgroundHelpersSetting() ? HSCleaveHelperPriorityBackground : HSCleaveHelperPriorityNormal;
	hs_cleave_parallel_options Options;
	std::memset(&Options, 0, sizeof(Options));
	Options.struct_size = sizeof(hs_cleave_parallel_options);
	Options.concurrency = Helpers + 1;
	Options.user = &ParallelContext;
	Options.parallel_for = &CleaveParallelForCallback;

	// Freed on every way out, whatever the status.
	struct FLibraryResult
	{
		hs_cleave_result Record;
		FLibraryResult() { std::memset(&Record, 0, sizeof(Record)); }
		~FLibraryResult() { hs_cleave_free_result(&Record); }
	} Library;

	// With no helpers the sum is 1 and the serial entry point runs. The parallel callback is then
	// not passed in, and MaxThreadsUsed keeps its initial 1.
	const hs_cleave_status Status = Helpers + 1 > 1
		? hs_cleave_run_parallel(&LibraryMesh, &LibrarySettings, &Callbacks, &Options, &Library.Record)
		: hs_cleave_run(&LibraryMesh, &LibrarySettings, &Callbacks, &Library.Record);

	if (Status == HS_CLEAVE_CANCELLED)
	{
		// The standard stopped result: whatever the messages added goes with it.
		Result = MakeCancelledResult();
	}
	else if (Status == HS_CLEAVE_OK)
	{
		AppendPieceShapes(Library.Record, Result.Shapes);
		// Hashes the shapes as the solver gave them, so it must follow the append and come before
		// anything alters them.
		Result.SolverOutputHash = ComputeSolverOutputHash(Result.Shapes);
	}
	else
	{
		Result.Error = ReadCleaveErrorText(Library.Record);
		// A failure must never read as success, even if the library left no text.
		if (Result.Error.IsEmpty())
			Result.Error = TEXT("Unknown Cleave failure.");
		// The kind of failure is known only from the library's wording, so this phrase must stay
		// in step with its error text.
		Result.bNonManifoldFailure = Result.Error.Contains(TEXT("not a 2-manifold"), ESearchCase::IgnoreCase);
	}

	// Set after the branches because a cancelled run replaces the whole Result; this way the
	// thread counts survive on every status.
	Result.SolverThreads = Helpers + 1;
	Result.SolverThreadsUsed = ParallelContext.MaxThreadsUsed.load();
	return Result;
}

uint64 ComputeSolverOutputHash(const TArray<FHSShape>& Shapes)
{
	uint64 Hash = SolverHashStart;
	HashCount(Hash, Shapes.Num());
	for (const FHSShape& Shape : Shapes)
	{
		// The count marks where each shape begins. Without it, shapes of 1 and 3 vertices would
		// hash like two shapes of 2 with the same coordinates.
		HashCount(Hash, Shape.Vertices.Num());
		for (const FVector& Vertex : Shape.Vertices)
		{
			HashDouble(Hash, Vertex.X);
			HashDouble(Hash, Vertex.Y);
			HashDouble(Hash, Vertex.Z);
		}
	}
	return Hash;
}

FString ReadCleaveErrorText(const hs_cleave_result& Result)
{
	// Never past the buffer: a text without its terminator ends at the buffer's end.
	const size_t Length = strnlen(Result.error, HS_CLEAVE_ERROR_SIZE);
	return FString(static_cast<int32>(Length), UTF8_TO_TCHAR(Result.error));
}

// Returns 1 to stop and 0 to go on; a missing context or request counts as go on.
int32_t CleaveCancelCallback(void* User)
{
	const FHSCleaveCallbackContext* Context = static_cast<const FHSCleaveCallbackContext*>(User);
	return Context != nullptr && Context->Request != nullptr && IsStopped(*Context->Request) ? 1 : 0;
}

void CleaveProgressCallback(void* User, double Fraction, const char* Stage)
{
	const FHSCleaveCallbackContext* Context = static_cast<const FHSCleaveCallbackContext*>(User);
	if (Context == nullptr || Context->Request == nullptr)
		return;
	const FHSProgressCallback* Progress = Context->Request->Progress;
	// The library's own 0 to 1 is squeezed into the first part of the bar: 0.5 is reported as
	// 0.45, and 1.0 as 0.9.
	if (Progress != nullptr && *Progress)
		(*Progress)(Fraction * CleaveProgressScale, FString(UTF8_TO_TCHAR(Stage)));
}

// Appends to the result's arrays without a lock, so calls must not overlap.
void CleaveMessageCallback(void* User, const char* Text)
{
	const FHSCleaveCallbackContext* Context = static_cast<const FHSCleaveCallbackContext*>(User);
	if (Context == nullptr || Context->Result == nullptr || Text == nullptr)
		return;
	FString Message(UTF8_TO_TCHAR(Text));
	bool bNote = false;
	// One matching prefix, in either case, makes the message a note. New library wording that
	// matches none becomes a warning.
	for (const TCHAR* Prefix : CleaveNotePrefixes)
		bNote = bNote || Message.StartsWith(Prefix, ESearchCase::IgnoreCase);
	(bNote ? Context->Result->Notes : Context->Result->Warnings).Add(MoveTemp(Message));
}

// May run many times in one solve, once for each parallel region, so the thread count is folded
// into a maximum: regions using 2, 4 and 3 threads leave 4. Without a user record the items still
// run, with no helpers and nothing recorded.
int32_t CleaveParallelForCallback(void* User, int32_t Count, hs_cleave_work_item_fn Item, void* Context)
{
	FHSCleaveParallelContext* Parallel = static_cast<FHSCleaveParallelContext*>(User);
	const int32 Helpers = Parallel != nullptr ? Parallel->Helpers : 0;
	const uint8 Priority = Parallel != nullptr ? Parallel->Priority : HSCleaveHelperPriorityNormal;
	const int32 Used = RunParallelItems(Count, Item, Context, Helpers, Priority);
	if (Parallel != nullptr)
		RaiseMaxThreadsUsed(Parallel->MaxThreadsUsed, Used);
	return Used;
}
