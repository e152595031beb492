// Pins the library's output: every recorded case of GoldenHashes.h must give its hash serially, on 3, 8
// and 16 threads of a real pool, and under the callbacks of the determinism tests (every item on the
// calling thread in reverse order; threads under another rounding mode with flush-to-zero).
// Restructuring and speed work must leave every hash unchanged; GoldenHashes.h says how to update one.
//
// Cases marked large (nefertiti, the benchmark's own settings) run only when HS_GOLDEN_LARGE is set.
#include "DecompositionFixtures.h"
#include "GoldenHashes.h"
#include "RunHelpers.h"
#include "TestThreadPool.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <tuple>

using namespace hs_test;

namespace {

uint64_t GoldenHash(const RunOutcome& Out)
{
    GoldenHasher Hasher(Out.Status, Out.Vertices.size());
    for (size_t P = 0; P < Out.Vertices.size(); ++P) {
        Hasher.Piece(Out.Vertices[P].data(), Out.Vertices[P].size() / 3, Out.Indices[P].data(),
                     Out.Indices[P].size() / 3);
    }
    return Hasher.Finish(Out.Error.c_str());
}

TestMesh GoldenFixture(const std::string& Name)
{
    if (Name == "l-prism") {
        return MakeLPrism();
    }
    if (Name == "u-prism") {
        return MakeUPrism();
    }
    if (Name == "torus") {
        return MakeTorus(1.0, 0.35, 16, 8);
    }
    return MakeSphere(1.0, 8, 12, 0.1);
}

bool FindBenchSolid(bool bQuick, const std::string& Name, TestMesh& Out)
{
    for (NamedMesh& Solid : BenchSolids(bQuick)) {
        if (Solid.Name == Name) {
            Out = std::move(Solid.Mesh);
            return true;
        }
    }
    return false;
}

// In the order of GoldenSource.
const char* SourceTag(GoldenSource Source)
{
    static const char* const Tags[] = {"Fixture", "Bench", "BenchQuick", "Shared", "Slow"};
    return Tags[static_cast<int>(Source)];
}

const char* SettingsTag(const hs_cleave_settings& Settings)
{
    if (SameSettings(Settings, QuickSettings(8))) {
        return "quick";
    }
    if (SameSettings(Settings, SharedMeshSettings())) {
        return "light";
    }
    if (SameSettings(Settings, BenchSettings(false))) {
        return "bench";
    }
    if (SameSettings(Settings, BenchSettings(true))) {
        return "benchquick";
    }
    return "own";
}

std::string CaseName(const GoldenCase& Case)
{
    std::string Name = std::string(SourceTag(Case.Source)) + "_" + Case.Name;
    Name = Name.substr(0, Name.rfind(".obj") == Name.size() - 4 ? Name.size() - 4 : Name.size());
    Name += std::string("_") + SettingsTag(Case.Settings);
    for (char& C : Name) {
        C = std::isalnum(static_cast<unsigned char>(C)) ? C : '_';
    }
    return Name;
}

bool LargeCasesWanted()
{
    const char* Value = std::getenv("HS_GOLDEN_LARGE");
    return Value != nullptr && *Value != '\0' && std::string(Value) != "0";
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool bSanitized = true;
#else
constexpr bool bSanitized = false;
#endif

} // namespace

// Names the case in test output instead of its bytes.
namespace hs_test {
void PrintTo(const GoldenCase& Case, std::ostream* Out) { *Out << CaseName(Case); }
} // namespace hs_test

// One schedule of a run: serial, a real pool of N threads, or one of the determinism tests' callbacks.
enum class Schedule { Serial, Threads3, Threads8, Threads16, ReverseCalling, OtherRounding };

// In the order of Schedule.
const char* ScheduleName(Schedule Kind)
{
    static const char* const Names[] = {"Serial", "Threads3", "Threads8", "Threads16", "ReverseOnCaller", "OtherRounding"};
    return Names[static_cast<int>(Kind)];
}

void PrintTo(Schedule Kind, std::ostream* Out) { *Out << ScheduleName(Kind); }

RunOutcome RunOn(Schedule Kind, const TestMesh& Mesh, const hs_cleave_settings& Settings)
{
    if (Kind == Schedule::ReverseCalling || Kind == Schedule::OtherRounding) {
        TestPool Pool(Kind == Schedule::ReverseCalling ? PoolKind::ReverseCalling : PoolKind::OtherRounding, 3);
        return RunMesh(Mesh, Settings, &Pool.Options);
    }
    const int Threads = Kind == Schedule::Threads3 ? 3 : Kind == Schedule::Threads8 ? 8 : 16;
    if (Kind == Schedule::Serial) {
        return RunMesh(Mesh, Settings);
    }
    ThreadPoolOptions PoolOptions;
    PoolOptions.Threads = Threads;
    TestThreadPool Pool(PoolOptions);
    const hs_cleave_parallel_options Options = Pool.Options(Threads);
    return RunMesh(Mesh, Settings, &Options);
}

using GoldenParam = std::tuple<GoldenCase, Schedule>;

class Golden : public ::testing::TestWithParam<GoldenParam> {};

// Every schedule must give the recorded hash itself, so each runs as a test of its own, side by side.
TEST_P(Golden, PiecesKeepTheirHash)
{
    const auto& [Case, Kind] = GetParam();
    if (Case.bLarge && !LargeCasesWanted()) {
        GTEST_SKIP() << "large case; set HS_GOLDEN_LARGE=1 to run it";
    }
    TestMesh Mesh;
    hs_cleave_settings Settings = Case.Settings;
    switch (Case.Source) {
    case GoldenSource::Fixture:
        Mesh = GoldenFixture(Case.Name);
        break;
    case GoldenSource::BenchSolid:
    case GoldenSource::BenchQuickSolid:
        ASSERT_TRUE(FindBenchSolid(Case.Source == GoldenSource::BenchQuickSolid, Case.Name, Mesh)) << Case.Name;
        break;
    case GoldenSource::SharedMesh:
        if (!LoadSharedMesh(Case.Name, Mesh)) {
            GTEST_SKIP() << "shared mesh " << Case.Name << " not present";
        }
        break;
    case GoldenSource::SlowCase: {
        const std::string Path = SharedCaseDir() + "/cleave-slow/" + Case.Name;
        if (!LoadObj(Path, Mesh)) {
            GTEST_SKIP() << "shared case " << Path << " not present";
        }
        // The case runs with the settings its file names; the table must agree with the file.
        ASSERT_TRUE(ReadCaseSettings(Path, Settings)) << Path;
        ASSERT_TRUE(SameSettings(Settings, Case.Settings)) << Path << " names other settings than the table";
        break;
    }
    }
    // Under the sanitizers only the small fixtures run on every schedule; the heavier cases run serially
    // and on one pool, so the suite stays quick there too (release runs them all).
    if (bSanitized && Case.Source != GoldenSource::Fixture && Kind != Schedule::Serial && Kind != Schedule::Threads3) {
        GTEST_SKIP() << "fewer schedules for the heavier cases under the sanitizers";
    }

    const RunOutcome Out = RunOn(Kind, Mesh, Settings);
    const uint64_t Hash = GoldenHash(Out);
    if (Kind == Schedule::Serial) {
        std::printf("golden %s 0x%016" PRIx64 "\n", CaseName(Case).c_str(), Hash);
    }
    EXPECT_EQ(Hash, Case.Hash) << CaseName(Case) << " moved (" << ScheduleName(Kind) << "): 0x" << std::hex << Hash
                               << std::dec << ", status " << Out.Status << ", " << Out.Vertices.size()
                               << " pieces, error '" << Out.Error << "'";
}

INSTANTIATE_TEST_SUITE_P(Golden, Golden,
                         ::testing::Combine(::testing::ValuesIn(GoldenCases()),
                                            ::testing::Values(Schedule::Serial, Schedule::Threads3, Schedule::Threads8,
                                                              Schedule::Threads16, Schedule::ReverseCalling,
                                                              Schedule::OtherRounding)),
                         [](const ::testing::TestParamInfo<GoldenParam>& Info) {
                             return CaseName(std::get<0>(Info.param)) + "_" + ScheduleName(std::get<1>(Info.param));
                         });

// The refusals are pinned by their text too: two inputs refused for different reasons hash apart, and a
// run without an error hashes as if the text were not mixed in at all.
TEST(GoldenHash, MixesTheErrorTextOnlyWhenThereIsOne)
{
    const hs_cleave_result Empty{};
    const uint64_t Refused = GoldenHash(HS_CLEAVE_FAILED, Empty);
    auto WithError = [](const char* Text) {
        hs_cleave_result Result{};
        std::snprintf(Result.error, sizeof(Result.error), "%s", Text);
        return GoldenHash(HS_CLEAVE_FAILED, Result);
    };
    EXPECT_NE(WithError("The mesh is not a 2-manifold!"), Refused);
    EXPECT_NE(WithError("The mesh is not a 2-manifold?"), WithError("The mesh is not a 2-manifold!"));
    EXPECT_EQ(WithError(""), Refused);
}
