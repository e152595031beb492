/*
 * Answers questions about the machine, namely its cores, system version and model, and records
 * requests to exit. Core counts are measured on first use and kept for the rest of the process.
 * The worker thread count is worked out from them by a function that takes plain numbers.
 */
#include "HAL/PlatformMisc.h"

#include <sys/utsname.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "CoreGlobals.h"
#include "Misc/ExitState.h"

namespace
{
int32 CountPhysicalCores()
{
	// Distinct (package, core) pairs of the online processors.
	std::set<std::pair<int, int>> Cores;
	const int32 Logical = FPlatformMisc::NumberOfCoresIncludingHyperthreads();
	for (int32 Cpu = 0; Cpu < Logical; ++Cpu)
	{
		const std::string Base = "/sys/devices/system/cpu/cpu" + std::to_string(Cpu) + "/topology/";
		std::ifstream PackageFile(Base + "physical_package_id");
		std::ifstream CoreFile(Base + "core_id");
		int Package = 0, Core = 0;
		// If the topology of even one processor cannot be read, the logical count is returned
		// rather than a partial one.
		if (!(PackageFile >> Package) || !(CoreFile >> Core))
			return Logical;
		// Hyperthreads of one core repeat its pair and the set drops them: four processors reading
		// (0,0), (0,1), (0,0), (0,1) count as 2 cores.
		Cores.emplace(Package, Core);
	}
	return Cores.empty() ? Logical : static_cast<int32>(Cores.size());
}
}

int32 FPlatformMisc::NumberOfCoresIncludingHyperthreads()
{
	// The standard library may report 0 when the count is unknown, hence the minimum of 1.
	static const int32 Count = std::max(1, static_cast<int32>(std::thread::hardware_concurrency()));
	return Count;
}

int32 FPlatformMisc::NumberOfCores()
{
	static const int32 Count = std::max(1, CountPhysicalCores());
	return Count;
}

int32 FPlatformMisc::NumberOfWorkerThreadsForCounts(int32 PhysicalCores, int32 LogicalProcessors)
{
	// With 8 cores and 16 logical processors this gives 14, with 8 and 8 it gives 7; small
	// machines are raised to 2.
	const int32 Workers = LogicalProcessors > PhysicalCores ? LogicalProcessors - 2 : PhysicalCores - 1;
	return std::max(Workers, 2);
}

int32 FPlatformMisc::NumberOfWorkerThreadsToSpawn()
{
	return NumberOfWorkerThreadsForCounts(NumberOfCores(), NumberOfCoresIncludingHyperthreads());
}

FString FPlatformMisc::GetOSVersion()
{
	std::ifstream Release("/etc/os-release");
	std::string Line;
	while (std::getline(Release, Line))
	{
		if (Line.rfind("PRETTY_NAME=", 0) == 0)
		{
			// 12 is the length of "PRETTY_NAME=".
			std::string Value = Line.substr(12);
			if (Value.size() >= 2 && Value.front() == '"' && Value.back() == '"')
				Value = Value.substr(1, Value.size() - 2);
			return FString(Value);
		}
	}
	utsname Info{};
	if (uname(&Info) == 0)
		return FString::Printf("%s %s", Info.sysname, Info.release);
	return FString("Linux");
}

FString FPlatformMisc::GetDeviceMakeAndModel()
{
	utsname Info{};
	if (uname(&Info) == 0)
		return FString::Printf("%s %s PC", Info.machine, Info.sysname);
	return FString("Linux PC");
}

void FPlatformMisc::RequestExitWithStatus(bool bForce, uint8 ReturnCode)
{
	std::atomic<uint8>& Status = UE::Core::Private::RequestedExitStatus();
	uint8 Current = Status.load();
	// Only a higher code replaces the stored one, so after 3 a request with 1 leaves 3. A failed
	// exchange reloads Current, and the comparison is made afresh.
	while (ReturnCode > Current && !Status.compare_exchange_weak(Current, ReturnCode))
	{
	}
	RequestEngineExit(bForce ? "Forced exit requested" : "Exit requested");
}

uint8 FPlatformMisc::GetRequestedExitStatus()
{
	return UE::Core::Private::RequestedExitStatus().load();
}
