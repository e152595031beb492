/*
 * Simulates spheres against static collision in an Open Dynamics Engine world, measured in
 * centimetres and advanced in fixed sub-steps. Static shapes become geoms without a solver body in
 * one space, while spheres get a geom and a body in another. A sub-step collides the static space
 * with the spheres and the spheres with one another, turns the contacts into joints, solves, and
 * discards the joints. All worlds share one library start behind a locked user count, so a world
 * must acquire the library before its first solver call and release it after its last.
 */
#include "RigidBodyWorld.h"

#include <ode/ode.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>

static_assert(sizeof(dReal) == sizeof(double), "the physics module needs the Open Dynamics Engine in double precision");

namespace
{
// Contact response of every pair (centimetres and seconds).
constexpr double ContactFriction = 0.7;
// A ball arriving at 100 cm/s leaves at about 30 cm/s.
constexpr double ContactRestitution = 0.3;
// Impacts slower than this do not bounce, so a resting ball settles instead of chattering.
constexpr double BounceThresholdSpeed = 20.0;
// Penetration allowed before correction, and the speed of the correction: small in centimetres so a ball
// rests visibly on its support without popping out of it.
constexpr double ContactSurfaceLayer = 0.05;
constexpr double MaxCorrectingSpeed = 100.0;
// The share of a joint's position error that the solver tries to remove in one step.
constexpr double WorldErrorReduction = 0.2;
// A trace of softness in the constraints, which helps the solver when contacts are redundant.
constexpr double WorldConstraintForceMixing = 1e-10;
constexpr int MaxContactsPerPair = 4;
// The iterative solver: linear in the number of contacts (forty balls in a bowl of a hundred pieces stay well
// inside a frame), converged enough for resting contact at this many iterations.
constexpr int SolverIterations = 30;
// Fixed, so every run makes the same choices.
constexpr unsigned long SolverRandomSeed = 20261226;

// The library is started once for all scenes and closed after the last one; each thread that steps a world
// needs its own solver data, which a restart invalidates.
std::mutex LibraryMutex;
// Counts the living worlds and, like the generation below, is accessed under LibraryMutex.
int32 LibraryUsers = 0;
// Goes up with each library start. The first start makes it 1, so a thread's initial 0 means that
// it has no solver data yet.
uint32 LibraryGeneration = 0;
thread_local uint32 ThreadDataGeneration = 0;

void PrintSolverMessage(const char* Kind, int Number, const char* Message, va_list Arguments)
{
	std::fprintf(stderr, "Physics: ODE %s %d: ", Kind, Number);
	std::vfprintf(stderr, Message, Arguments);
	std::fputc('\n', stderr);
}
void OnSolverError(int Number, const char* Message, va_list Arguments) { PrintSolverMessage("error", Number, Message, Arguments); }
void OnSolverDebug(int Number, const char* Message, va_list Arguments) { PrintSolverMessage("debug", Number, Message, Arguments); }
void OnSolverMessage(int Number, const char* Message, va_list Arguments) { PrintSolverMessage("message", Number, Message, Arguments); }

void AcquireLibrary()
{
	std::lock_guard<std::mutex> Lock(LibraryMutex);
	// The first user alone starts the library. The handlers go in before the start, so messages
	// raised during it already reach them.
	if (LibraryUsers++ == 0)
	{
		dSetErrorHandler(&OnSolverError);
		dSetDebugHandler(&OnSolverDebug);
		dSetMessageHandler(&OnSolverMessage);
		dInitODE2(0);
		++LibraryGeneration;
	}
}

void ReleaseLibrary()
{
	std::lock_guard<std::mutex> Lock(LibraryMutex);
	if (--LibraryUsers == 0)
		dCloseODE();
}

void EnsureThreadData()
{
	// The lock covers just the copy of the shared number; the thread's own counter needs none.
	uint32 Generation;
	{
		std::lock_guard<std::mutex> Lock(LibraryMutex);
		Generation = LibraryGeneration;
	}
	// A world built on one thread and stepped on another arrives here with 0 against 1, so the
	// second thread gets its own data before it touches the solver.
	if (ThreadDataGeneration != Generation)
	{
		dAllocateODEDataForThread(dAllocateMaskAll);
		ThreadDataGeneration = Generation;
	}
}

bool IsFinite(const FVector& V) { return std::isfinite(V.X) && std::isfinite(V.Y) && std::isfinite(V.Z); }

// The per-sub-step factor of a per-second damping, as the velocity scale the solver subtracts.
double DampingScale(double PerSecond)
{
	// Negative, NaN and infinite values count as no damping.
	const double Clamped = std::isfinite(PerSecond) && PerSecond > 0 ? PerSecond : 0.0;
	// The solver multiplies velocity by one minus this scale, which gives 1 / (1 + damping · step)
	// and cannot turn negative however strong the damping. With damping 24 and a step of 1/240 s,
	// the velocity keeps 1 / 1.1, about 0.909, and the scale is about 0.091.
	return 1.0 - 1.0 / (1.0 + Clamped * FPhysScene::SubStepSeconds);
}

void ReportLeftOut(int32 ElementIndex, const char* Why)
{
	std::fprintf(stderr, "Physics: element %d left out of the simulation: %s\n", int(ElementIndex), Why);
}

// Why a shape cannot be handed to the solver, or null when it can.
const char* CheckShape(const FPhysicsShape& Shape)
{
	switch (Shape.Kind)
	{
	case EPhysicsShapeKind::Sphere:
		if (!IsFinite(Shape.Centre) || !std::isfinite(Shape.Radius))
			return "non-finite placement";
		return Shape.Radius > 0 ? nullptr : "radius not positive";
	case EPhysicsShapeKind::Capsule:
		if (!IsFinite(Shape.SegmentA) || !IsFinite(Shape.SegmentB) || !std::isfinite(Shape.Radius))
			return "non-finite placement";
		return Shape.Radius > 0 ? nullptr : "radius not positive";
	case EPhysicsShapeKind::Convex:
		// Four corners and four faces are the least that enclose a volume, and the solver is given
		// one plane per face.
		if (Shape.Vertices.Num() < 4 || Shape.Faces.Num() < 4 || Shape.Planes.Num() != Shape.Faces.Num())
			return "no cooked solid";
		for (const FVector& Vertex : Shape.Vertices)
			if (!IsFinite(Vertex))
				return "non-finite placement";
		// W is tested separately because IsFinite looks at X, Y and Z alone.
		for (const FPlane& Plane : Shape.Planes)
			if (!IsFinite(Plane) || !std::isfinite(Plane.W) || (Plane | Plane) < 0.5)
				return "non-finite placement";
		for (const TArray<int32>& Face : Shape.Faces)
		{
			if (Face.Num() < 3)
				return "no cooked solid";
			// AddStaticBody passes these indices on as raw arrays, so a bad one has to be caught
			// here.
			for (int32 Index : Face)
				if (Index < 0 || Index >= Shape.Vertices.Num())
					return "no cooked solid";
		}
		return nullptr;
	}
	return "unknown shape";
}
}

FRigidBodyWorld::FRigidBodyWorld()
{
	// Must precede all other solver calls; the thread's data comes next, as it belongs to the
	// running library.
	AcquireLibrary();
	EnsureThreadData();
	dRandSetSeed(SolverRandomSeed);
	World = dWorldCreate();
	dWorldSetGravity(World, 0, 0, FPhysScene::GravityZ);
	dWorldSetERP(World, WorldErrorReduction);
	dWorldSetCFM(World, WorldConstraintForceMixing);
	dWorldSetContactSurfaceLayer(World, ContactSurfaceLayer);
	dWorldSetContactMaxCorrectingVel(World, MaxCorrectingSpeed);
	// Bodies never fall asleep. A sleeping ball would stay in the air when the static support
	// under it is removed.
	dWorldSetAutoDisableFlag(World, 0);
	dWorldSetQuickStepNumIterations(World, SolverIterations);
	StaticSpace = dSimpleSpaceCreate(nullptr);
	DynamicSpace = dSimpleSpaceCreate(nullptr);
	// Destroying a space then leaves its geoms alone; they are owned by the sphere and static
	// entries, which destroy them explicitly.
	dSpaceSetCleanup(StaticSpace, 0);
	dSpaceSetCleanup(DynamicSpace, 0);
	Contacts = dJointGroupCreate(0);
}

// Geoms go before their bodies and spaces, the world after everything in it, and the library last.
// The convex arrays are members, so they outlive the geoms that point into them.
FRigidBodyWorld::~FRigidBodyWorld()
{
	for (auto& [Id, Sphere] : Spheres)
	{
		dGeomDestroy(Sphere.Geom);
		dBodyDestroy(Sphere.Body);
	}
	for (auto& [Body, Entry] : StaticBodies)
		for (dxGeom* Geom : Entry.Geoms)
			dGeomDestroy(Geom);
	dJointGroupDestroy(Contacts);
	dSpaceDestroy(DynamicSpace);
	dSpaceDestroy(StaticSpace);
	dWorldDestroy(World);
	ReleaseLibrary();
}

void FRigidBodyWorld::AddStaticBody(const FPhysicsBody* Body)
{
	// Null, repeated and non-physics bodies are ignored.
	if (!Body || StaticBodies.count(Body) || !CollisionEnabledHasPhysics(Body->GetBodyCollisionEnabled()))
		return;
	// The entry exists even if all shapes are left out below, so adding the same body again does
	// not repeat the reports.
	FStaticEntry& Entry = StaticBodies[Body];
	for (const FPhysicsShape& Shape : Body->GetShapes())
	{
		if (!CollisionEnabledHasPhysics(Shape.CollisionEnabled))
			continue; // query-only shapes never hold a simulated body
		if (const char* Why = CheckShape(Shape))
		{
			ReportLeftOut(Shape.ElementIndex, Why);
			continue;
		}
		dxGeom* Geom = nullptr;
		switch (Shape.Kind)
		{
		case EPhysicsShapeKind::Sphere:
			// No body is attached to static geoms, which is how NearCallback recognises them and
			// why they never move.
			Geom = dCreateSphere(StaticSpace, Shape.Radius);
			dGeomSetPosition(Geom, Shape.Centre.X, Shape.Centre.Y, Shape.Centre.Z);
			break;
		case EPhysicsShapeKind::Capsule:
		{
			const FVector Axis = Shape.SegmentB - Shape.SegmentA;
			const double Length = Axis.Size();
			const FVector Middle = (Shape.SegmentA + Shape.SegmentB) * 0.5;
			// Coinciding ends give no axis to build a rotation from, and the shape is a plain
			// sphere anyway.
			if (Length <= 0)
				Geom = dCreateSphere(StaticSpace, Shape.Radius);
			else
			{
				// The solver's capsule lies along its local Z and its length leaves out the caps,
				// so the distance between the segment's ends fits as it is.
				Geom = dCreateCapsule(StaticSpace, Shape.Radius, Length);
				dMatrix3 Rotation;
				dRFromZAxis(Rotation, Axis.X, Axis.Y, Axis.Z);
				dGeomSetRotation(Geom, Rotation);
			}
			dGeomSetPosition(Geom, Middle.X, Middle.Y, Middle.Z);
			break;
		}
		case EPhysicsShapeKind::Convex:
		{
			// The solver wants the convex around its own origin: place it at the corners' mean.
			FVector Middle(0, 0, 0);
			for (const FVector& Vertex : Shape.Vertices)
				Middle += Vertex;
			Middle /= double(Shape.Vertices.Num());
			auto Data = std::make_unique<FConvexData>();
			// Moving the origin to Middle lowers the plane's offset by the normal's dot product
			// with Middle: normal +Z, offset 12 and a middle at z = 10 leave 2.
			for (const FPlane& Plane : Shape.Planes)
				Data->Planes.insert(Data->Planes.end(), {Plane.X, Plane.Y, Plane.Z, Plane.W - (Plane | Middle)});
			for (const FVector& Vertex : Shape.Vertices)
				Data->Points.insert(Data->Points.end(), {Vertex.X - Middle.X, Vertex.Y - Middle.Y, Vertex.Z - Middle.Z});
			// One flat list in which the corner count precedes the indices: face {0, 4, 6, 2} is
			// stored as 4, 0, 4, 6, 2.
			for (const TArray<int32>& Face : Shape.Faces)
			{
				Data->Polygons.push_back(unsigned(Face.Num()));
				for (int32 Index : Face)
					Data->Polygons.push_back(unsigned(Index));
			}
			// The solver keeps pointers to these three arrays instead of copying them, so they
			// must be complete now and must not be resized later.
			Geom = dCreateConvex(StaticSpace, Data->Planes.data(), unsigned(Shape.Planes.Num()), Data->Points.data(),
								 unsigned(Shape.Vertices.Num()), Data->Polygons.data());
			dGeomSetPosition(Geom, Middle.X, Middle.Y, Middle.Z);
			// Moving the owning pointer leaves the arrays at their addresses, and the entry keeps
			// them for as long as the geom lives.
			Entry.Convexes.push_back(MoveTemp(Data));
			break;
		}
		}
		if (Geom)
			Entry.Geoms.push_back(Geom);
	}
}

void FRigidBodyWorld::RemoveStaticBody(const FPhysicsBody* Body)
{
	auto Found = StaticBodies.find(Body);
	if (Found == StaticBodies.end())
		return;
	// Geoms are destroyed first, because erasing the entry frees the convex arrays they refer to.
	// The body pointer serves as a key and is not dereferenced.
	for (dxGeom* Geom : Found->second.Geoms)
		dGeomDestroy(Geom);
	StaticBodies.erase(Found);
}

int32 FRigidBodyWorld::NumStaticGeoms() const
{
	int32 Count = 0;
	for (const auto& [Body, Entry] : StaticBodies)
		Count += int32(Entry.Geoms.size());
	return Count;
}

int32 FRigidBodyWorld::AddSphere(const FRigidSphereParams& Params)
{
	const bool bFinite = IsFinite(Params.Location) && IsFinite(Params.LinearVelocity) && std::isfinite(Params.Rotation.X) &&
						 std::isfinite(Params.Rotation.Y) && std::isfinite(Params.Rotation.Z) && std::isfinite(Params.Rotation.W);
	// Everything is checked before a body is created, so a refusal leaves nothing to undo.
	if (!bFinite || !std::isfinite(Params.Radius) || !(Params.Radius > 0) || !std::isfinite(Params.Density) || !(Params.Density > 0))
	{
		std::fprintf(stderr, "Physics: a simulated sphere was refused: %s\n",
					 bFinite ? "radius and density must be positive" : "non-finite placement");
		return INDEX_NONE;
	}
	FSphereEntry Sphere;
	Sphere.Body = dBodyCreate(World);
	dMass Mass;
	// Derives mass and inertia from the volume: radius 10 and density 0.001 give a mass of about
	// 4.19.
	dMassSetSphere(&Mass, Params.Density, Params.Radius);
	dBodySetMass(Sphere.Body, &Mass);
	dBodySetPosition(Sphere.Body, Params.Location.X, Params.Location.Y, Params.Location.Z);
	FQuat Rotation = Params.Rotation;
	Rotation.Normalize();
	// The solver stores W first, unlike FQuat; GetState reverses this order.
	const dQuaternion Q = {Rotation.W, Rotation.X, Rotation.Y, Rotation.Z};
	dBodySetQuaternion(Sphere.Body, Q);
	dBodySetLinearVel(Sphere.Body, Params.LinearVelocity.X, Params.LinearVelocity.Y, Params.LinearVelocity.Z);
	// The solver skips damping below its thresholds, so zero keeps it working on slow balls as
	// well.
	dBodySetLinearDampingThreshold(Sphere.Body, 0);
	dBodySetAngularDampingThreshold(Sphere.Body, 0);
	dBodySetLinearDamping(Sphere.Body, DampingScale(Params.LinearDamping));
	dBodySetAngularDamping(Sphere.Body, DampingScale(Params.AngularDamping));
	dBodySetAutoDisableFlag(Sphere.Body, 0);
	Sphere.Geom = dCreateSphere(DynamicSpace, Params.Radius);
	// From here on the geom follows the body, so it needs no placement of its own.
	dGeomSetBody(Sphere.Geom, Sphere.Body);
	// Ids come from a counter and are not handed out again after removal, so a stale id finds
	// nothing rather than another sphere.
	const int32 Id = NextSphereId++;
	Spheres[Id] = Sphere;
	return Id;
}

void FRigidBodyWorld::RemoveSphere(int32 Id)
{
	auto Found = Spheres.find(Id);
	if (Found == Spheres.end())
		return;
	dGeomDestroy(Found->second.Geom);
	dBodyDestroy(Found->second.Body);
	Spheres.erase(Found);
}

bool FRigidBodyWorld::GetState(int32 Id, FRigidBodyState& OutState) const
{
	auto Found = Spheres.find(Id);
	if (Found == Spheres.end())
		return false;
	dxBody* Body = Found->second.Body;
	// These point into the solver's own storage, so the values are copied out before anything can
	// step or destroy the body.
	const dReal* P = dBodyGetPosition(Body);
	const dReal* Q = dBodyGetQuaternion(Body);
	const dReal* V = dBodyGetLinearVel(Body);
	const dReal* W = dBodyGetAngularVel(Body);
	OutState.Location = FVector(P[0], P[1], P[2]);
	OutState.Rotation = FQuat(Q[1], Q[2], Q[3], Q[0]);
	OutState.LinearVelocity = FVector(V[0], V[1], V[2]);
	OutState.AngularVelocity = FVector(W[0], W[1], W[2]);
	return true;
}

bool FRigidBodyWorld::SetLinearVelocity(int32 Id, const FVector& Velocity)
{
	auto Found = Spheres.find(Id);
	// A non-finite velocity is refused because it would spread to the ball's position and to
	// whatever it touches.
	if (Found == Spheres.end() || !IsFinite(Velocity))
		return false;
	dBodySetLinearVel(Found->second.Body, Velocity.X, Velocity.Y, Velocity.Z);
	return true;
}

bool FRigidBodyWorld::SetAngularVelocity(int32 Id, const FVector& Velocity)
{
	auto Found = Spheres.find(Id);
	if (Found == Spheres.end() || !IsFinite(Velocity))
		return false;
	dBodySetAngularVel(Found->second.Body, Velocity.X, Velocity.Y, Velocity.Z);
	return true;
}

int32 FRigidBodyWorld::Simulate(double DeltaSeconds)
{
	// A rejected delta leaves the time already saved up untouched.
	if (!std::isfinite(DeltaSeconds) || DeltaSeconds <= 0)
		return 0;
	// Stepping may happen on a different thread than construction did.
	EnsureThreadData();
	PendingSeconds += DeltaSeconds;
	// A hair of tolerance: four frames of 1/60 s are sixteen sub-steps, not fifteen and a remainder.
	const int32 Steps = int32(std::floor(PendingSeconds / FPhysScene::SubStepSeconds + 1e-6));
	// The tolerance can round up to a step that is not quite due, which would leave a tiny
	// negative remainder.
	PendingSeconds = FMath::Max(0.0, PendingSeconds - Steps * FPhysScene::SubStepSeconds);
	for (int32 Step = 0; Step < Steps; ++Step)
		StepOnce();
	return Steps;
}

void FRigidBodyWorld::StepOnce()
{
	// Nothing can move without spheres. Simulate has still used up the time, so a ball added later
	// does not have to catch up.
	if (Spheres.empty())
		return;
	// A space counts as a geom in this library, hence the casts. Static geoms are never tested
	// against one another.
	dSpaceCollide2(reinterpret_cast<dGeomID>(StaticSpace), reinterpret_cast<dGeomID>(DynamicSpace), this, &NearCallback);
	dSpaceCollide(DynamicSpace, this, &NearCallback);
	// The solver reorders its constraints with the library's one random stream: reseeded every step, so a
	// world's run never depends on another world's.
	dRandSetSeed(SolverRandomSeed);
	dWorldQuickStep(World, FPhysScene::SubStepSeconds);
	// Contact joints are valid for one step; left in place, they would keep acting after the balls
	// have moved apart.
	dJointGroupEmpty(Contacts);
}

void FRigidBodyWorld::NearCallback(void* Data, dxGeom* A, dxGeom* B)
{
	FRigidBodyWorld* Self = static_cast<FRigidBodyWorld*>(Data);
	dxBody* BodyA = dGeomGetBody(A);
	dxBody* BodyB = dGeomGetBody(B);
	if (!BodyA && !BodyB)
		return;
	dContact Found[MaxContactsPerPair];
	// Writes just the geometry part of each contact; the size argument is the stride from one
	// array element to the next.
	const int Count = dCollide(A, B, MaxContactsPerPair, &Found[0].geom, sizeof(dContact));
	for (int Index = 0; Index < Count; ++Index)
	{
		dContact& Contact = Found[Index];
		// The mode names the optional surface fields in use. With dContactApprox1, mu scales with
		// the normal force like a true friction coefficient instead of being a fixed force limit.
		Contact.surface.mode = dContactApprox1 | dContactBounce;
		Contact.surface.mu = ContactFriction;
		Contact.surface.bounce = ContactRestitution;
		Contact.surface.bounce_vel = BounceThresholdSpeed;
		dJointID Joint = dJointCreateContact(Self->World, Self->Contacts, &Contact);
		// A null body ties that side to the immovable environment, which is how static geoms hold
		// a ball up.
		dJointAttach(Joint, BodyA, BodyB);
	}
}
