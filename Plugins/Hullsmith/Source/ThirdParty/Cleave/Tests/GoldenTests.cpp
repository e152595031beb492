// Pins the library's output: an FNV-1a hash of the pieces of a few built-in solids and of the shared
// closed meshes, the same on one thread and on several. Restructuring must leave every hash unchanged.
//
// When a deliberate change moves the pieces (a new cost, a different cut), run
//   hs_cleave_tests --gtest_filter='Golden*'
// read the hashes it prints for every case ("golden <name> 0x..."), check the change is the one meant,
// and paste the new values into the tables below in the same commit as the change, saying why it moved.
#include "RunHelpers.h"
#include "TestThreadPool.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

using namespace hs_test;

namespace {

// 64-bit FNV-1a over the status, the piece count and, per piece, its vertex count, coordinates (IEEE
// bits), triangle count and indices, each as little-endian 64-bit values.
uint64_t GoldenHash(const RunOutcome& Out)
{
    uint64_t Hash = 0xcbf29ce484222325ull;
    auto Mix = [&Hash](uint64_t Value) {
        for (int Byte = 0; Byte < 8; ++Byte) {
            Hash ^= (Value >> (8 * Byte)) & 0xffu;
            Hash *= 0x100000001b3ull;
        }
    };
    Mix(static_cast<uint64_t>(static_cast<int64_t>(Out.Status)));
    Mix(Out.Vertices.size());
    for (size_t P = 0; P < Out.Vertices.size(); ++P) {
        Mix(Out.Vertices[P].size() / 3);
        for (const double Coordinate : Out.Vertices[P]) {
            uint64_t Bits = 0;
            std::memcpy(&Bits, &Coordinate, sizeof(Bits));
            Mix(Bits);
        }
        Mix(Out.Indices[P].size() / 3);
        for (const int32_t Index : Out.Indices[P]) {
            Mix(static_cast<uint64_t>(static_cast<int64_t>(Index)));
        }
    }
    return Hash;
}

struct GoldenCase {
    const char* Name;
    uint64_t Hash;
};

// Names the case in test output instead of its bytes.
void PrintTo(const GoldenCase& Case, std::ostream* Out) { *Out << Case.Name; }

// Runs Mesh serially and on 2 and 8 threads; every run must give Expected.
void ExpectGolden(const std::string& Name, const TestMesh& Mesh, const hs_cleave_settings& Settings, uint64_t Expected)
{
    const RunOutcome Serial = RunMesh(Mesh, Settings);
    const uint64_t Hash = GoldenHash(Serial);
    std::printf("golden %s 0x%016" PRIx64 "\n", Name.c_str(), Hash);
    EXPECT_EQ(Hash, Expected) << Name << " moved: serial run gives 0x" << std::hex << Hash;
    for (const int Threads : {2, 8}) {
        ThreadPoolOptions PoolOptions;
        PoolOptions.Threads = Threads;
        TestThreadPool Pool(PoolOptions);
        const hs_cleave_parallel_options Options = Pool.Options(Threads);
        EXPECT_EQ(GoldenHash(RunMesh(Mesh, Settings, &Options)), Hash) << Name << " on " << Threads << " threads";
    }
}

// The shared meshes run with a lighter search so the whole table stays quick.
hs_cleave_settings SharedMeshSettings() { return {0.05, 16, 500, 8, 20, 2, 1234}; }

} // namespace

TEST(Golden, BuiltInSolids)
{
    const struct {
        GoldenCase Case;
        TestMesh Mesh;
    } Cases[] = {
        {{"l-prism", 0x311512baab97d74aull}, MakeLPrism()},
        {{"u-prism", 0x33ce517dddecf820ull}, MakeUPrism()},
        {{"torus", 0xa91e361613540122ull}, MakeTorus(1.0, 0.35, 16, 8)},
        {{"sphere", 0x71298ea3f3e7d2baull}, MakeSphere(1.0, 8, 12, 0.1)},
    };
    for (const auto& C : Cases) {
        ExpectGolden(C.Case.Name, C.Mesh, QuickSettings(8), C.Case.Hash);
    }
}

// One test per shared closed mesh, so they run side by side; each skips when its file is absent.
class GoldenSharedMesh : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenSharedMesh, PiecesKeepTheirHash)
{
    TestMesh Mesh;
    if (!LoadSharedMesh(GetParam().Name, Mesh)) {
        GTEST_SKIP() << "shared mesh " << GetParam().Name << " not present";
    }
    ExpectGolden(GetParam().Name, Mesh, SharedMeshSettings(), GetParam().Hash);
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenSharedMesh,
                         ::testing::Values(GoldenCase{"cube-notch.obj", 0x52c857f8a845c308ull},
                                           GoldenCase{"cylinder.obj", 0x92989dd5dfb94243ull},
                                           GoldenCase{"torus1.obj", 0x90c3c187985bcbe8ull},
                                           GoldenCase{"hose.obj", 0xbc81fb79f7458ed7ull},
                                           GoldenCase{"caterpillar.obj", 0xd4d262a244dfe0fcull}),
                         [](const ::testing::TestParamInfo<GoldenCase>& Info) {
                             std::string Name = Info.param.Name;
                             Name = Name.substr(0, Name.find('.'));
                             for (char& C : Name) {
                                 C = C == '-' ? '_' : C;
                             }
                             return Name;
                         });
