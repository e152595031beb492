/*
 * Tests a C library that splits closed triangle meshes into convex pieces, from refused input
 * through memory release to whole runs. Failing cases start from a valid cube, spoil it and
 * compare the exact error text, which also fixes the order of the library's checks. Callback tests
 * use a recorder that stores progress, messages and cancel polls, and several confirm that the
 * active callback context is null once a run ends. Packing tests call the internal copying step
 * directly, and whole runs compare pieces with the boxes of their source solids. A result must
 * start zeroed and be freed before reuse.
 */
#include "RunHelpers.h"
#include "TestMeshes.h"
#include "TestThreadPool.h"

#include "Context.h"
#include "Interface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using hs_test::TestMesh;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Settings that pass the range checks, so a failing case that changes one field is refused for
// that field alone. The values are positional and must follow the field order of the settings
// structure.
hs_cleave_settings GoodSettings() { return {0.05, 8, 2000, 20, 150, 3, 1234}; }

// Gives the option cases a non-null callback. It runs no work items, which is enough because the
// runs that receive it end at the option or shape checks.
int32_t NeverCalledParallelFor(void*, int32_t, hs_cleave_work_item_fn, void*) { return 0; }

// Compares raw bytes, so padding counts as well when a whole structure is passed. A size of 0
// gives true.
bool IsZero(const void* Memory, size_t Size)
{
    const unsigned char* Bytes = static_cast<const unsigned char*>(Memory);
    for (size_t I = 0; I < Size; ++I) {
        if (Bytes[I] != 0) {
            return false;
        }
    }
    return true;
}

// A result record holding only an error text: no pieces, and zero after the text.
void ExpectFailedRecord(const hs_cleave_result& Result, const std::string& Text)
{
    EXPECT_EQ(Result.pieces, nullptr);
    EXPECT_EQ(Result.piece_count, 0u);
    EXPECT_EQ(std::string(Result.error), Text);
    // The length leaves out the terminator, so the zero check below begins at the terminator and
    // runs to the end of the buffer. Bytes left over from an earlier text would be found here.
    const size_t Used = std::strlen(Result.error);
    EXPECT_TRUE(IsZero(Result.error + Used, HS_CLEAVE_ERROR_SIZE - Used));
}

// Builds a sheet of two triangles, each repeated with the opposite winding. The signed volumes
// cancel to exactly zero, while its 4 vertices and 4 triangles still meet the minimum counts, so a
// run gets as far as the volume check.
TestMesh DoubleCoveredSquare()
{
    TestMesh M;
    M.AddVertex(0, 0, 0);
    M.AddVertex(1, 0, 0);
    M.AddVertex(1, 1, 0);
    M.AddVertex(0, 1, 0);
    M.AddTriangle(0, 1, 2);
    M.AddTriangle(0, 2, 3);
    // The same two triangles with two corners swapped, which turns their normals round and closes
    // the sheet.
    M.AddTriangle(0, 2, 1);
    M.AddTriangle(0, 3, 2);
    return M;
}

// Two tetrahedra sharing the edge from vertex 0 to vertex 1: closed, connected, not a 2-manifold.
TestMesh TetrahedraSharingAnEdge()
{
    TestMesh M = hs_test::MakeTetrahedron();
    M.AddVertex(0, -1, 0);
    M.AddVertex(0, 0, -1);
    // The second solid uses vertices 0, 1, 4 and 5. Edge 0-1 lies in this triangle and the next as
    // well as in two of the first tetrahedron, four in all, while the other edges keep two.
    M.AddTriangle(0, 4, 1);
    M.AddTriangle(0, 1, 5);
    M.AddTriangle(0, 5, 4);
    M.AddTriangle(1, 4, 5);
    return M;
}

TestMesh TwoTetrahedra()
{
    TestMesh M = hs_test::MakeTetrahedron();
    // The copy starts at x = 5 and has its own vertices, so nothing joins it to the first and the
    // mesh has two components.
    hs_test::Append(M, hs_test::MakeTetrahedron(1.0, 5, 0, 0));
    return M;
}

// One run's inputs, starting from a valid closed cube, the good settings and no options.
struct RunInput {
    TestMesh Mesh = hs_test::MakeCube();
    // A view of Mesh that the run receives. It is empty until Refresh is called and goes stale
    // when Mesh changes, since adding vertices or triangles can move the arrays and change the
    // counts.
    hs_cleave_mesh Record{};
    hs_cleave_settings Settings = GoodSettings();
    // 24 bytes is the smallest size the cases show as accepted: 23 is refused and 40 passes. These
    // defaults reach the library only when bWithOptions is set.
    hs_cleave_parallel_options Options{24u, 1, nullptr, nullptr};
    // The two null flags make the test pass a null pointer in place of the record or the settings,
    // which stay filled in but unused.
    bool bNullMesh = false;
    bool bNullSettings = false;
    bool bWithOptions = false;

    // Call this after each change to Mesh. It rewrites the whole record, so direct edits to Record
    // must come after it or they are lost.
    void Refresh() { Record = Mesh.View(); }
    // Also switches the options on; without that flag the run gets a null options pointer and the
    // values set here have no effect.
    void SetOptions(uint32_t Size, int32_t Concurrency, hs_cleave_parallel_for_fn Fn)
    {
        Options = {Size, Concurrency, nullptr, Fn};
        bWithOptions = true;
    }
};

// One refused run. Setup spoils a RunInput that is valid and already refreshed, and Error is the
// complete text the record must then hold.
struct RunCase {
    const char* Name;
    std::function<void(RunInput&)> Setup;
    const char* Error;
    // Option failures come before the first progress report; everything later follows "Validating input".
    bool bReportsValidatingInput = true;
};

// These texts are compared in full, so a change of wording in the library needs the same change
// here.
const char* const ShapeText = "Expected a non-empty closed triangle mesh with 32-bit indices.";
const char* const SettingsText = "Invalid decomposition settings.";
const char* const NonFiniteText = "Mesh contains a non-finite vertex.";
const char* const ExtentText = "Mesh has zero or unrepresentable extent.";
const char* const RangeText = "Mesh contains an out-of-range triangle index.";
const char* const RepeatedText = "Mesh contains a triangle with repeated indices.";
const char* const DegenerateText = "Mesh contains a degenerate triangle at its normalized scale.";
const char* const RequiredText = "Input and settings are required.";
const char* const SizeText = "Unsupported parallel options: the structure is smaller than this library's.";
const char* const ConcurrencyText = "The declared concurrency must be between 1 and 256.";
const char* const CallbackText = "A declared concurrency above 1 needs a parallel-for callback.";

// Lists the refused runs in the order of the library's checks: options, null records, shape,
// settings, vertices, extent, indices, triangles, components. Most cases break one thing. Those
// that break two fix which check comes first, so moving a check in the library shows up as the
// wrong text.
std::vector<RunCase> FailingRuns()
{
    std::vector<RunCase> Cases = {
        // Records.
        {"null mesh", [](RunInput& In) { In.bNullMesh = true; }, RequiredText},
        {"null settings", [](RunInput& In) { In.bNullSettings = true; }, RequiredText},
        {"null mesh and settings", [](RunInput& In) { In.bNullMesh = In.bNullSettings = true; }, RequiredText},

        // Parallel options, checked before anything is reported.
        {"options of 16 bytes", [](RunInput& In) { In.SetOptions(16, 2, &NeverCalledParallelFor); }, SizeText, false},
        {"options of 0 bytes", [](RunInput& In) { In.SetOptions(0, 1, nullptr); }, SizeText, false},
        {"small options before a null mesh",
         [](RunInput& In) {
             // One byte below the accepted 24. The null mesh is a second fault, and getting the
             // size text proves that options are checked before the records.
             In.SetOptions(23, 1, nullptr);
             In.bNullMesh = true;
         },
         SizeText, false},
        {"concurrency 0", [](RunInput& In) { In.SetOptions(24, 0, &NeverCalledParallelFor); }, ConcurrencyText, false},
        {"concurrency 257", [](RunInput& In) { In.SetOptions(24, 257, &NeverCalledParallelFor); }, ConcurrencyText,
         false},
        {"concurrency -1", [](RunInput& In) { In.SetOptions(24, -1, &NeverCalledParallelFor); }, ConcurrencyText,
         false},
        {"concurrency INT32_MIN", [](RunInput& In) { In.SetOptions(24, INT32_MIN, nullptr); }, ConcurrencyText, false},
        {"concurrency 2 without a callback", [](RunInput& In) { In.SetOptions(24, 2, nullptr); }, CallbackText, false},
        {"concurrency 256 without a callback", [](RunInput& In) { In.SetOptions(24, 256, nullptr); }, CallbackText,
         false},
        // Accepted options go on to the mesh checks.
        {"concurrency 1 without a callback is serial",
         [](RunInput& In) {
             // Null vertices are there to end the run quickly. Reaching the shape text shows that
             // the options were accepted.
             In.SetOptions(24, 1, nullptr);
             In.Record.vertices = nullptr;
         },
         ShapeText},
        {"larger options of a later caller",
         [](RunInput& In) {
             // A structure larger than 24 bytes must be accepted, as must 256, the top of the
             // concurrency range.
             In.SetOptions(40, 256, &NeverCalledParallelFor);
             In.Record.vertices = nullptr;
         },
         ShapeText},

        // Shape.
        {"null vertices", [](RunInput& In) { In.Record.vertices = nullptr; }, ShapeText},
        {"null indices with valid counts", [](RunInput& In) { In.Record.indices = nullptr; }, ShapeText},
        {"3 vertices", [](RunInput& In) { In.Record.vertex_count = 3; }, ShapeText},
        {"3 triangles", [](RunInput& In) { In.Record.triangle_count = 3; }, ShapeText},
        {"no vertices and no triangles", [](RunInput& In) { In.Record = {nullptr, 0, nullptr, 0}; }, ShapeText},
        {"2^31 vertices", [](RunInput& In) { In.Record.vertex_count = 2147483648u; }, ShapeText},
        {"2^31 triangles", [](RunInput& In) { In.Record.triangle_count = 2147483648u; }, ShapeText},
        {"2^64 - 1 vertices", [](RunInput& In) { In.Record.vertex_count = UINT64_MAX; }, ShapeText},
        {"3 vertices whatever else is wrong",
         [](RunInput& In) {
             // Three faults at once: a NaN vertex, too few vertices and a zero threshold. Shape is
             // checked first, so its text is the one reported.
             In.Mesh.Vertices[0] = NaN;
             In.Refresh();
             // Must follow Refresh, which would set the count back to the cube's 8.
             In.Record.vertex_count = 3;
             In.Settings.threshold = 0.0;
         },
         ShapeText},

        // Settings, all in one test.
        {"threshold 0", [](RunInput& In) { In.Settings.threshold = 0.0; }, SettingsText},
        {"threshold -0.5", [](RunInput& In) { In.Settings.threshold = -0.5; }, SettingsText},
        {"threshold 1.5", [](RunInput& In) { In.Settings.threshold = 1.5; }, SettingsText},
        {"threshold NaN", [](RunInput& In) { In.Settings.threshold = NaN; }, SettingsText},
        {"threshold +inf", [](RunInput& In) { In.Settings.threshold = Inf; }, SettingsText},
        {"threshold -0", [](RunInput& In) { In.Settings.threshold = -0.0; }, SettingsText},
        {"max_hulls 0", [](RunInput& In) { In.Settings.max_hulls = 0; }, SettingsText},
        {"max_hulls -1", [](RunInput& In) { In.Settings.max_hulls = -1; }, SettingsText},
        {"max_hulls 65537", [](RunInput& In) { In.Settings.max_hulls = 65537; }, SettingsText},
        {"max_hulls INT32_MIN", [](RunInput& In) { In.Settings.max_hulls = INT32_MIN; }, SettingsText},
        {"sample_resolution 0", [](RunInput& In) { In.Settings.sample_resolution = 0; }, SettingsText},
        {"sample_resolution 1000001", [](RunInput& In) { In.Settings.sample_resolution = 1000001; }, SettingsText},
        {"planes_per_axis 0", [](RunInput& In) { In.Settings.planes_per_axis = 0; }, SettingsText},
        {"planes_per_axis 513", [](RunInput& In) { In.Settings.planes_per_axis = 513; }, SettingsText},
        {"search_iterations 0", [](RunInput& In) { In.Settings.search_iterations = 0; }, SettingsText},
        {"search_iterations 100001", [](RunInput& In) { In.Settings.search_iterations = 100001; }, SettingsText},
        {"search_depth 0", [](RunInput& In) { In.Settings.search_depth = 0; }, SettingsText},
        {"search_depth 17", [](RunInput& In) { In.Settings.search_depth = 17; }, SettingsText},
        {"search_depth -1", [](RunInput& In) { In.Settings.search_depth = -1; }, SettingsText},
        {"bad settings before a bad vertex",
         [](RunInput& In) {
             // 17 is one above the largest accepted depth. The NaN that follows would give another
             // text if vertices were checked before settings.
             In.Settings.search_depth = 17;
             In.Mesh.Vertices[4] = NaN;
             In.Refresh();
         },
         SettingsText},

        // Vertices, every one of them in storage order.
        {"NaN in a vertex no triangle uses",
         [](RunInput& In) {
             // The cube uses indices 0 to 7, so this vertex gets index 8 and no triangle refers to
             // it. It is refused all the same, because the check walks the vertex array and not
             // the triangles.
             In.Mesh.AddVertex(0.5, NaN, 0.5);
             In.Refresh();
         },
         NonFiniteText},
        {"NaN in vertex 0", [](RunInput& In) { In.Mesh.Vertices[0] = NaN; In.Refresh(); }, NonFiniteText},
        {"+inf coordinate", [](RunInput& In) { In.Mesh.Vertices[23] = Inf; In.Refresh(); }, NonFiniteText},
        {"-inf coordinate", [](RunInput& In) { In.Mesh.Vertices[7] = -Inf; In.Refresh(); }, NonFiniteText},
        {"non-finite vertex before a bad index",
         [](RunInput& In) {
             // Coordinate 5 is the z of vertex 1, since 5 = 3 * 1 + 2. The bad index below must
             // not be reported first.
             In.Mesh.Vertices[5] = NaN;
             In.Mesh.Indices[0] = -1;
             In.Refresh();
         },
         NonFiniteText},

        // Extent.
        {"every vertex at one point",
         [](RunInput& In) {
             // With each coordinate at 3.0 the bounding box has no size on any axis, so there is
             // nothing to scale the mesh by.
             for (size_t I = 0; I < In.Mesh.Vertices.size(); ++I) {
                 In.Mesh.Vertices[I] = 3.0;
             }
             In.Refresh();
         },
         ExtentText},
        {"extent beyond the largest double",
         [](RunInput& In) {
             // Each coordinate is finite, but their difference of 2e308 exceeds the largest
             // double, about 1.8e308, and becomes infinite. The vertex check passes and the extent
             // check must refuse it.
             In.Mesh.Vertices[0] = -1e308;
             In.Mesh.Vertices[3] = 1e308;
             In.Refresh();
         },
         ExtentText},
        {"extent of one subnormal step",
         [](RunInput& In) {
             // The unit cube's coordinates become 0 or 2.2250738585072014e-308, the smallest
             // normal double. The extent is above zero here, so a plain comparison with zero would
             // not refuse it.
             for (size_t I = 0; I < In.Mesh.Vertices.size(); ++I) {
                 In.Mesh.Vertices[I] = In.Mesh.Vertices[I] * 2.2250738585072014e-308;
             }
             In.Refresh();
         },
         ExtentText},

        // Indices, the whole array before any triangle test.
        {"index equal to vertex_count after a repeated-corner triangle",
         [](RunInput& In) {
             // Gives triangle 0 two equal corners. A check that went triangle by triangle would
             // report this before it reached the bad index at the end.
             In.Mesh.Indices[1] = In.Mesh.Indices[0];
             // Entry 35 is the last of the cube's 12 * 3 = 36 indices, and 8 is the first value
             // past its vertices 0 to 7.
             In.Mesh.Indices[35] = 8;
             In.Refresh();
         },
         RangeText},
        {"index -1", [](RunInput& In) { In.Mesh.Indices[10] = -1; In.Refresh(); }, RangeText},
        {"index INT32_MIN", [](RunInput& In) { In.Mesh.Indices[10] = INT32_MIN; In.Refresh(); }, RangeText},
        {"index INT32_MAX", [](RunInput& In) { In.Mesh.Indices[10] = INT32_MAX; In.Refresh(); }, RangeText},

        // Triangles.
        {"triangle (0, 1, 0)",
         [](RunInput& In) {
             // Equal first and third corners. The two cases after this one cover the other pairs
             // of corners.
             In.Mesh.Indices[0] = 0;
             In.Mesh.Indices[1] = 1;
             In.Mesh.Indices[2] = 0;
             In.Refresh();
         },
         RepeatedText},
        {"first corner equals second", [](RunInput& In) { In.Mesh.Indices[4] = In.Mesh.Indices[3]; In.Refresh(); },
         RepeatedText},
        {"second corner equals third", [](RunInput& In) { In.Mesh.Indices[5] = In.Mesh.Indices[4]; In.Refresh(); },
         RepeatedText},
        {"repeated corners before a sliver",
         [](RunInput& In) {
             // The new vertex gets index 8 and lies on the line through vertices 0 and 1, so the
             // triangle added below has no area. It is stored as triangle 12, after the cube's
             // own.
             In.Mesh.AddVertex(0.5, 0.0, 0.0);
             In.Mesh.AddTriangle(0, 1, 8);
             // Entries 33 to 35 are triangle 11, the one just before the sliver, so the repeated
             // corners must be reported first.
             In.Mesh.Indices[33] = In.Mesh.Indices[34];
             In.Refresh();
         },
         RepeatedText},
        {"collinear corners",
         [](RunInput& In) {
             // Three distinct corners on one line pass the repeated-index test but span no area.
             // Triangles are judged before components, so the extra triangle's effect on the
             // closed shell is not reported.
             In.Mesh.AddVertex(2.0, 0.0, 0.0);
             In.Mesh.AddTriangle(0, 1, 8);
             In.Refresh();
         },
         DegenerateText},
        {"a sliver at the mesh's scale",
         [](RunInput& In) {
             // The third corner is 1e-13 off an edge of length 1, an area of about 5e-14. That is
             // not zero, so this case needs a tolerance and not an exact comparison.
             In.Mesh.AddVertex(0.5, 1e-13, 0.0);
             In.Mesh.AddTriangle(0, 1, 8);
             In.Refresh();
         },
         DegenerateText},

        // Components.
        {"two components within a budget of one",
         [](RunInput& In) {
             // Each component needs at least one hull, so two components cannot fit a budget of 1.
             In.Mesh = TwoTetrahedra();
             In.Refresh();
             In.Settings.max_hulls = 1;
         },
         "The hull budget is smaller than the number of connected components; increase MaxHulls or combine the "
         "source geometry."},
        {"a flat shell covered on both sides",
         [](RunInput& In) {
             // The shape passes the vertex, index and triangle checks and is refused only when its
             // volume is measured.
             In.Mesh = DoubleCoveredSquare();
             In.Refresh();
         },
         "A connected component has no reliably measurable enclosed volume."},
        {"a closed shell with an edge of four triangles",
         [](RunInput& In) {
             // This solid does enclose a volume, so it gets past the volume check and fails at the
             // manifold stage.
             In.Mesh = TetrahedraSharingAnEdge();
             In.Refresh();
         },
         "The mesh is not a 2-manifold!"},
        {"an open shell",
         [](RunInput& In) {
             // Removes the last of the 12 triangles, which leaves its three edges with one
             // triangle each. The 11 that remain still satisfy the minimum count, so the shape
             // check lets the mesh through.
             In.Mesh.Indices.resize(In.Mesh.Indices.size() - 3);
             In.Refresh();
         },
         "The mesh is not a 2-manifold!"},
    };
    return Cases;
}

} // namespace

// Runs each case through the parallel entry point and, where no options are involved, again
// through the plain one. Text, status, progress reports and cancel polls must all fit the stage at
// which the case fails.
TEST(Interface, EveryRefusedRunHasItsTextAndStatus)
{
    for (const RunCase& Case : FailingRuns()) {
        SCOPED_TRACE(Case.Name);
        RunInput In;
        // Fills the record before Setup runs, so that cases which edit Record directly start from
        // a valid view.
        In.Refresh();
        Case.Setup(In);
        hs_test::CallbackRecorder O;
        const hs_cleave_callbacks Callbacks = O.Callbacks;
        hs_cleave_result Result;
        // Pieces and count must be zero, or the run would be refused for holding an earlier
        // result. The error buffer is then filled with 'z' so that bytes the library fails to
        // clear are noticed.
        std::memset(&Result, 0, sizeof(Result));
        std::memset(Result.error, 'z', sizeof(Result.error)); // the record is zeroed on entry
        const hs_cleave_status Status =
            hs_cleave_run_parallel(In.bNullMesh ? nullptr : &In.Record, In.bNullSettings ? nullptr : &In.Settings,
                                   &Callbacks, In.bWithOptions ? &In.Options : nullptr, &Result);
        EXPECT_EQ(Status, HS_CLEAVE_FAILED);
        ExpectFailedRecord(Result, Case.Error);
        if (Case.bReportsValidatingInput) {
            // Guards the access to element 0 below. A failure here leaves the whole test, so the
            // remaining cases do not run.
            ASSERT_FALSE(O.Progress.empty());
            EXPECT_EQ(O.Progress[0], (std::pair<double, std::string>{0.0, "Validating input"}));
        } else {
            EXPECT_TRUE(O.Progress.empty());
            // Option failures come even before the first cancel poll, so a host hears nothing at
            // all about such a run.
            EXPECT_EQ(O.CancelCalls, 0);
        }
        EXPECT_TRUE(O.Messages.empty());
        EXPECT_EQ(hs_cleave::ActiveCallbackContext, nullptr);
        // Empties the record so that it can be handed to the second run below.
        hs_cleave_free_result(&Result);

        // hs_cleave_run is the same run without options.
        if (!In.bWithOptions) {
            // Null callbacks are allowed, and the text must be the same without them. Cases with
            // options are left out because this entry point takes none.
            const hs_cleave_status Serial = hs_cleave_run(In.bNullMesh ? nullptr : &In.Record,
                                                          In.bNullSettings ? nullptr : &In.Settings, nullptr, &Result);
            EXPECT_EQ(Serial, HS_CLEAVE_FAILED);
            ExpectFailedRecord(Result, Case.Error);
            hs_cleave_free_result(&Result);
        }
    }
}

// Follows the progress of a shell that passes the input checks but not the manifold test. There
// must be exactly two reports and none from the decomposition itself.
TEST(Interface, ANonManifoldComponentIsRefusedAfterItsManifoldStage)
{
    const TestMesh Shell = TetrahedraSharingAnEdge();
    const hs_cleave_mesh Mesh = Shell.View();
    const hs_cleave_settings Settings = GoodSettings();
    hs_test::CallbackRecorder O;
    const hs_cleave_callbacks Callbacks = O.Callbacks;
    hs_cleave_result Result{};
    EXPECT_EQ(hs_cleave_run(&Mesh, &Settings, &Callbacks, &Result), HS_CLEAVE_FAILED);
    ExpectFailedRecord(Result, "The mesh is not a 2-manifold!");
    // A single component owns the window from 0 to 0.9, and the manifold report stands at 5% of
    // it: 0.9 * 0.05 = 0.045.
    const std::vector<std::pair<double, std::string>> Expected = {{0.0, "Validating input"},
                                                                  {0.9 * 0.05, "Validating manifold mesh"}};
    ASSERT_EQ(O.Progress.size(), 2u);
    EXPECT_EQ(O.Progress[0], Expected[0]);
    // Allows a few units in the last place, since the library may reach 0.045 by another order of
    // multiplications.
    EXPECT_DOUBLE_EQ(O.Progress[1].first, Expected[1].first);
    EXPECT_EQ(O.Progress[1].second, Expected[1].second);
    hs_cleave_free_result(&Result);
}

// Without a result there is nowhere to put an error text, so the status is the only sign of
// failure. The run must end before the first cancel poll.
TEST(Interface, NullResultTouchesNothingAndCallsNothing)
{
    const TestMesh Cube = hs_test::MakeCube();
    const hs_cleave_mesh Mesh = Cube.View();
    const hs_cleave_settings Settings = GoodSettings();
    hs_test::CallbackRecorder O;
    const hs_cleave_callbacks Callbacks = O.Callbacks;
    EXPECT_EQ(hs_cleave_run_parallel(&Mesh, &Settings, &Callbacks, nullptr, nullptr), HS_CLEAVE_FAILED);
    // Mesh and settings are null too, so the null result has to be handled without reading either
    // of them.
    EXPECT_EQ(hs_cleave_run(nullptr, nullptr, &Callbacks, nullptr), HS_CLEAVE_FAILED);
    EXPECT_EQ(O.CancelCalls, 0);
    EXPECT_TRUE(O.Progress.empty());
}

// Overwriting a filled record would lose the only pointers to its arrays. The run must therefore
// leave pieces and count as they are, write just the error text and call no callback.
TEST(Interface, AResultStillHoldingPiecesIsRefusedAndKept)
{
    const TestMesh Cube = hs_test::MakeCube();
    const hs_cleave_mesh Mesh = Cube.View();
    const hs_cleave_settings Settings = GoodSettings();
    hs_test::CallbackRecorder O;
    const hs_cleave_callbacks Callbacks = O.Callbacks;

    // Stack storage standing in for an earlier result. The record must not go to
    // hs_cleave_free_result in this test, which would try to release this array.
    hs_cleave_piece Mine[2] = {};
    hs_cleave_result Result;
    std::memset(&Result, 0, sizeof(Result));
    Result.pieces = Mine;
    Result.piece_count = 2;
    EXPECT_EQ(hs_cleave_run_parallel(&Mesh, &Settings, &Callbacks, nullptr, &Result), HS_CLEAVE_FAILED);
    EXPECT_EQ(Result.pieces, Mine);
    EXPECT_EQ(Result.piece_count, 2u);
    EXPECT_STREQ(Result.error, "Free the previous result before reuse.");

    // A count without an array is not empty either.
    std::memset(&Result, 0, sizeof(Result));
    Result.piece_count = 1;
    EXPECT_EQ(hs_cleave_run(&Mesh, &Settings, &Callbacks, &Result), HS_CLEAVE_FAILED);
    EXPECT_EQ(Result.piece_count, 1u);
    EXPECT_STREQ(Result.error, "Free the previous result before reuse.");
    EXPECT_EQ(O.CancelCalls, 0);
    EXPECT_TRUE(O.Progress.empty());
}

TEST(Interface, CancelAtTheFirstCallEndsTheRunBeforeAnyProgress)
{
    const TestMesh Cube = hs_test::MakeCube();
    const hs_cleave_mesh Mesh = Cube.View();
    const hs_cleave_settings Settings = GoodSettings();
    // The null mesh shows that the first poll comes before the input is examined: the run ends as
    // cancelled and not with the text about required input.
    for (bool bNullMesh : {false, true}) {
        hs_test::CallbackRecorder O;
        O.StopAtCall = 1;
        const hs_cleave_callbacks Callbacks = O.Callbacks;
        hs_cleave_result Result{};
        EXPECT_EQ(hs_cleave_run(bNullMesh ? nullptr : &Mesh, &Settings, &Callbacks, &Result), HS_CLEAVE_CANCELLED);
        // A cancelled run leaves the same kind of record as a failed one: no pieces, the text and
        // zeros after it.
        ExpectFailedRecord(Result, "Collision generation was cancelled.");
        EXPECT_EQ(O.CancelCalls, 1);
        EXPECT_TRUE(O.Progress.empty());
        EXPECT_EQ(hs_cleave::ActiveCallbackContext, nullptr);
        hs_cleave_free_result(&Result);
    }
}

TEST(Interface, CancelAtTheThirdCallStopsAtTheFirst128CountedPoll)
{
    // Ask 1 and 2 are the polls around "Validating input"; ask 3 is the 128th counter poll of the checks.
    const TestMesh Sphere = hs_test::MakeSphere(1.0, 16, 16);
    const hs_cleave_mesh Mesh = Sphere.View();
    const hs_cleave_settings Settings = GoodSettings();
    hs_test::CallbackRecorder O;
    O.StopAtCall = 3;
    const hs_cleave_callbacks Callbacks = O.Callbacks;
    hs_cleave_result Result{};
    EXPECT_EQ(hs_cleave_run(&Mesh, &Settings, &Callbacks, &Result), HS_CLEAVE_CANCELLED);
    EXPECT_EQ(O.CancelCalls, 3);
    // One report only, so the run stopped while still validating.
    ASSERT_EQ(O.Progress.size(), 1u);
    EXPECT_EQ(O.Progress[0].second, "Validating input");
    hs_cleave_free_result(&Result);
}

// Starts a second run on the same thread from inside a callback, once from progress and once from
// cancel. The inner run must be refused without disturbing the outer one's context, and the outer
// run must go on to its own result.
TEST(Interface, AReentrantCallIsRefusedWhileTheOuterRunGoesOn)
{
    // The outer run here ends at its own component check, so it needs no decomposition.
    const TestMesh Square = DoubleCoveredSquare();
    const hs_cleave_mesh Outer = Square.View();
    const TestMesh Cube = hs_test::MakeCube();
    const hs_cleave_mesh Inner = Cube.View();
    const hs_cleave_settings Settings = GoodSettings();

    for (int Where = 0; Where < 2; ++Where) {
        hs_test::CallbackRecorder O;
        int InnerCalls = 0;
        std::string InnerError;
        hs_cleave_status InnerStatus = -1;
        bool bContextKept = false;
        const auto ReEnter = [&] {
            // Callbacks arrive many times during a run, and only the first of them starts an inner
            // run.
            if (InnerCalls++ > 0) {
                return;
            }
            // Inside a callback this thread's context is set, so the pointer can be read through.
            // The copy on the next line keeps the values for comparison after the inner call.
            hs_cleave::CallbackContext* Before = hs_cleave::ActiveCallbackContext;
            const hs_cleave::CallbackContext Snapshot = *Before;
            hs_cleave_result InnerResult{};
            // The inner run has valid input, so it can be refused only for being nested. It gets
            // no callbacks, so it cannot enter this function again.
            InnerStatus = hs_cleave_run(&Inner, &Settings, nullptr, &InnerResult);
            InnerError = InnerResult.error;
            EXPECT_EQ(InnerResult.pieces, nullptr);
            hs_cleave_free_result(&InnerResult);
            // Both the pointer and the contents must be unchanged. A poll counted, or progress
            // moved, by the inner run would shift the outer run's later polls and reports.
            bContextKept = hs_cleave::ActiveCallbackContext == Before && Before->Callbacks == Snapshot.Callbacks &&
                           Before->PollCounter == Snapshot.PollCounter &&
                           Before->LastProgress == Snapshot.LastProgress &&
                           Before->ProgressBase == Snapshot.ProgressBase &&
                           Before->ProgressSpan == Snapshot.ProgressSpan && !Before->bWorker;
        };
        // From the progress callback, then from the cancel callback.
        if (Where == 0) {
            O.OnProgress = [&](double, const char*) { ReEnter(); };
        } else {
            // Returning false lets the outer run continue, so any early end would be the inner
            // call's doing.
            O.Cancel = [&](int) {
                ReEnter();
                return false;
            };
        }
        const hs_cleave_callbacks Callbacks = O.Callbacks;
        hs_cleave_result Result{};
        EXPECT_EQ(hs_cleave_run(&Outer, &Settings, &Callbacks, &Result), HS_CLEAVE_FAILED);
        EXPECT_STREQ(Result.error, "A connected component has no reliably measurable enclosed volume.")
            << "the outer run went on past the refused call";
        EXPECT_EQ(InnerStatus, HS_CLEAVE_FAILED);
        EXPECT_EQ(InnerError, "Reentrant Cleave callbacks are not supported.");
        EXPECT_TRUE(bContextKept);
        EXPECT_EQ(hs_cleave::ActiveCallbackContext, nullptr);
        hs_cleave_free_result(&Result);
    }
}

// An exception leaving a progress callback has to be caught inside the library and become a failed
// status with a text. Standard exceptions keep their message, and anything else gets a fixed one.
TEST(Interface, ExceptionsFromCallbacksNeverCrossTheInterface)
{
    const TestMesh Cube = hs_test::MakeCube();
    const hs_cleave_mesh Mesh = Cube.View();
    const hs_cleave_settings Settings = GoodSettings();
    struct Case {
        std::function<void()> Throw;
        std::string Expected;
    };
    // Longer than the error buffer, so the message must be cut to HS_CLEAVE_ERROR_SIZE - 1
    // characters with room for the terminator. The first case captures it by reference, so it must
    // live as long as Cases.
    const std::string Long(700, 'x');
    const std::vector<Case> Cases = {
        {[&] { throw std::runtime_error(Long); }, std::string(HS_CLEAVE_ERROR_SIZE - 1, 'x')},
        {[] { throw std::length_error("too long"); }, "too long"},
        {[] { throw 42; }, "Unknown Cleave failure."},
        {[] { throw std::string("not an exception class"); }, "Unknown Cleave failure."},
    };
    for (const Case& C : Cases) {
        hs_test::CallbackRecorder O;
        // Throws at the first report, which is the one for input validation, so no decomposition
        // is started.
        O.OnProgress = [&](double, const char*) { C.Throw(); };
        const hs_cleave_callbacks Callbacks = O.Callbacks;
        hs_cleave_result Result{};
        EXPECT_EQ(hs_cleave_run(&Mesh, &Settings, &Callbacks, &Result), HS_CLEAVE_FAILED);
        ExpectFailedRecord(Result, C.Expected);
        EXPECT_EQ(Result.error[HS_CLEAVE_ERROR_SIZE - 1], '\0');
        EXPECT_EQ(hs_cleave::ActiveCallbackContext, nullptr);
        hs_cleave_free_result(&Result);
    }
}

// Starts 8 threads with 50 runs each over one mesh and one settings object that are only read. If
// the context were shared between threads, runs could be refused as nested or reports could reach
// the wrong recorder.
TEST(Interface, RunsOnSeveralThreadsAtOnceKeepTheirOwnContexts)
{
    const TestMesh Square = DoubleCoveredSquare();
    const hs_cleave_mesh Mesh = Square.View();
    const hs_cleave_settings Settings = GoodSettings();
    std::vector<std::thread> Threads;
    // Sized before any thread starts, so the vector never reallocates, and each thread writes only
    // its own slot without a lock.
    std::vector<std::string> Errors(8);
    std::vector<size_t> Reports(8);
    for (size_t T = 0; T < Errors.size(); ++T) {
        // T is captured by value because the loop changes it while the threads are running.
        Threads.emplace_back([&, T] {
            for (int Repeat = 0; Repeat < 50; ++Repeat) {
                hs_test::CallbackRecorder O;
                const hs_cleave_callbacks Callbacks = O.Callbacks;
                hs_cleave_result Result{};
                hs_cleave_run(&Mesh, &Settings, &Callbacks, &Result);
                // Each repeat overwrites the slot, so the checks after the join see the last of
                // the 50 runs.
                Errors[T] = Result.error;
                Reports[T] = O.Progress.size();
                hs_cleave_free_result(&Result);
            }
        });
    }
    for (std::thread& Thread : Threads) {
        Thread.join();
    }
    for (size_t T = 0; T < Errors.size(); ++T) {
        EXPECT_EQ(Errors[T], "A connected component has no reliably measurable enclosed volume.");
        // One report means that validation was announced and the run then ended at the volume
        // check, with nothing from other threads mixed in.
        EXPECT_EQ(Reports[T], 1u);
    }
}

// Freeing has to accept a null pointer, an empty record and one already freed, and leave the whole
// structure zero so that it can be used for another run.
TEST(FreeResult, NullZeroedAndRepeatedFreesAreHarmless)
{
    hs_cleave_free_result(nullptr);
    hs_cleave_result Result{};
    hs_cleave_free_result(&Result);
    hs_cleave_free_result(&Result);
    EXPECT_TRUE(IsZero(&Result, sizeof(Result)));

    // A count without an array, and an error text: the record ends empty.
    Result.piece_count = 5;
    std::strcpy(Result.error, "Free the previous result before reuse.");
    hs_cleave_free_result(&Result);
    EXPECT_TRUE(IsZero(&Result, sizeof(Result)));
}

TEST(FreeResult, ReleasesEveryArrayAlsoOfPartlyFilledPieces)
{
    // Arrays made with the program-wide allocator, as the library makes them; the sanitizer build
    // reports anything left behind.
    hs_cleave_result Result{};
    Result.piece_count = 3;
    // Zeroed memory matters: piece 2 and the index array of piece 1 stay null, and freeing null
    // does nothing.
    Result.pieces = static_cast<hs_cleave_piece*>(std::calloc(3, sizeof(hs_cleave_piece)));
    // 12 doubles hold 4 vertices of 3 coordinates, and the index array below holds 4 triangles of
    // 3 corners.
    Result.pieces[0].vertices = static_cast<double*>(std::malloc(12 * sizeof(double)));
    Result.pieces[0].vertex_count = 4;
    Result.pieces[0].indices = static_cast<int32_t*>(std::malloc(12 * sizeof(int32_t)));
    Result.pieces[0].triangle_count = 4;
    Result.pieces[1].vertices = static_cast<double*>(std::malloc(12 * sizeof(double)));
    Result.pieces[1].vertex_count = 4; // its index array was never made
    hs_cleave_free_result(&Result);
    EXPECT_TRUE(IsZero(&Result, sizeof(Result)));
    // The first call must have cleared the pointers, or this one would release the same arrays
    // twice.
    hs_cleave_free_result(&Result);
}

namespace {

// Regroups the flat arrays by threes into the library's internal piece type. Both arrays must have
// lengths divisible by 3, as the last group would otherwise read past the end.
hs_cleave::MeshPiece PieceOf(const TestMesh& M)
{
    hs_cleave::MeshPiece Piece;
    for (size_t I = 0; I < M.Vertices.size(); I += 3) {
        Piece.Points.push_back({M.Vertices[I], M.Vertices[I + 1], M.Vertices[I + 2]});
    }
    for (size_t I = 0; I < M.Indices.size(); I += 3) {
        Piece.Triangles.push_back({{M.Indices[I], M.Indices[I + 1], M.Indices[I + 2]}});
    }
    return Piece;
}

// Runs the packing step and returns its exception text, or an empty string on success. In both
// cases Local may own arrays, and the caller must free it.
std::string PackError(const std::vector<hs_cleave::MeshPiece>& Pieces, hs_cleave_result& Local)
{
    // Clears whatever the uninitialised record of the caller held, so that after a failure each
    // pointer is either null or made by the packing.
    std::memset(&Local, 0, sizeof(Local));
    try {
        hs_cleave::PackPieces(Pieces, Local);
    } catch (const std::exception& Error) {
        return Error.what();
    }
    return "";
}

} // namespace

TEST(PackPieces, CopiesEveryPieceExactly)
{
    // Two pieces of different size, 4 points and 8 points, so that mixing up the counts or arrays
    // of neighbouring pieces would be noticed.
    const std::vector<hs_cleave::MeshPiece> Pieces = {PieceOf(hs_test::MakeTetrahedron(2.0, 1, 2, 3)),
                                                      PieceOf(hs_test::MakeCube())};
    hs_cleave_result Local;
    ASSERT_EQ(PackError(Pieces, Local), "");
    ASSERT_EQ(Local.piece_count, 2u);
    for (size_t P = 0; P < 2; ++P) {
        const hs_cleave_piece& Piece = Local.pieces[P];
        ASSERT_EQ(Piece.vertex_count, Pieces[P].Points.size());
        ASSERT_EQ(Piece.triangle_count, Pieces[P].Triangles.size());
        for (size_t V = 0; V < Piece.vertex_count; ++V) {
            // Exact comparison is right here, since packing copies doubles without any arithmetic.
            EXPECT_EQ(Piece.vertices[3 * V], Pieces[P].Points[V].x);
            EXPECT_EQ(Piece.vertices[3 * V + 1], Pieces[P].Points[V].y);
            EXPECT_EQ(Piece.vertices[3 * V + 2], Pieces[P].Points[V].z);
        }
        for (size_t T = 0; T < Piece.triangle_count; ++T) {
            for (int C = 0; C < 3; ++C) {
                EXPECT_EQ(Piece.indices[3 * T + C], Pieces[P].Triangles[T][C]);
            }
        }
    }
    hs_cleave_free_result(&Local);
}

// Puts a spoiled piece between two good ones and looks at the record at the moment of failure: the
// first piece is filled, the last is untouched, and one free must release it all.
TEST(PackPieces, AFailedPieceLeavesEverythingFreeable)
{
    const hs_cleave::MeshPiece Good = PieceOf(hs_test::MakeCube());
    struct Case {
        const char* Text;
        std::function<void(hs_cleave::MeshPiece&)> Spoil;
        // Whether the failing piece already had its arrays. Counts are tested before allocation,
        // so those cases leave null pointers, while bad coordinates and indices are found once
        // both arrays exist.
        bool bArraysMade;
    };
    const std::vector<Case> Cases = {
        {"Cleave returned a degenerate piece.", [](hs_cleave::MeshPiece& P) { P.Points.resize(3); }, false},
        {"Cleave returned a degenerate piece.", [](hs_cleave::MeshPiece& P) { P.Triangles.resize(3); }, false},
        {"Cleave returned a non-finite coordinate.", [](hs_cleave::MeshPiece& P) { P.Points[5].z = NaN; }, true},
        {"Cleave returned a non-finite coordinate.", [](hs_cleave::MeshPiece& P) { P.Points[0].x = -Inf; }, true},
        {"Cleave returned an out-of-range triangle index.", [](hs_cleave::MeshPiece& P) { P.Triangles[3][1] = -1; },
         true},
        {"Cleave returned an out-of-range triangle index.", [](hs_cleave::MeshPiece& P) { P.Triangles[11][2] = 8; },
         true},
    };
    for (const Case& C : Cases) {
        hs_cleave::MeshPiece Bad = Good;
        C.Spoil(Bad);
        hs_cleave_result Local;
        EXPECT_EQ(PackError({Good, Bad, Good}, Local), C.Text);
        // The piece array and everything made so far are in the record, ready to be freed.
        ASSERT_NE(Local.pieces, nullptr);
        // The full count is in place although only part of the pieces are filled, so the free
        // visits all three and relies on null pointers in the unfilled ones.
        EXPECT_EQ(Local.piece_count, 3u);
        EXPECT_NE(Local.pieces[0].vertices, nullptr);
        EXPECT_NE(Local.pieces[0].indices, nullptr);
        EXPECT_EQ(Local.pieces[1].vertices != nullptr, C.bArraysMade);
        EXPECT_EQ(Local.pieces[1].indices != nullptr, C.bArraysMade);
        EXPECT_EQ(Local.pieces[2].vertices, nullptr);
        hs_cleave_free_result(&Local);
        EXPECT_TRUE(IsZero(&Local, sizeof(Local)));
    }
}

// Declared by hand with C linkage. It returns 0 on success and otherwise leaves an explanation in
// the caller's buffer, which the test below prints.
extern "C" int hs_cleave_c_usage(char* Error, size_t ErrorSize);

TEST(Interface, UsableFromC)
{
    char Error[HS_CLEAVE_ERROR_SIZE] = {};
    EXPECT_EQ(hs_cleave_c_usage(Error, sizeof(Error)), 0) << Error;
}
// ---- Whole runs -------------------------------------------------------------------------------------

namespace {

// Sent as a message and not as an error, and expected once for a run with several components,
// however many there are.
const char* const DisconnectedText = "Disconnected closed components are decomposed independently; intersections "
                                     "between separate shells remain part of the collision union.";

// Progress starts at 0 "Validating input", never decreases and ends at 1 "Complete".
void ExpectWholeProgress(const hs_test::RunOutcome& Run)
{
    // Ensures that the first and last reports are different entries. A failure here leaves only
    // this helper, and the calling test goes on.
    ASSERT_GE(Run.Progress.size(), 2u);
    EXPECT_EQ(Run.Progress.front(), (std::pair<double, std::string>{0.0, "Validating input"}));
    EXPECT_EQ(Run.Progress.back(), (std::pair<double, std::string>{1.0, "Complete"}));
    // Equal neighbours are allowed, since two stages may report the same value. Only a step
    // backwards is an error.
    for (size_t I = 1; I < Run.Progress.size(); ++I) {
        EXPECT_GE(Run.Progress[I].first, Run.Progress[I - 1].first) << Run.Progress[I].second;
        EXPECT_LE(Run.Progress[I].first, 1.0);
    }
}

// Collects the values reported under one stage name in the order they came. A stage reported once
// per component therefore gives one value for each, in processing order.
std::vector<double> StageValues(const hs_test::RunOutcome& Run, const std::string& Stage)
{
    std::vector<double> Values;
    for (const auto& [Value, Name] : Run.Progress) {
        if (Name == Stage) {
            Values.push_back(Value);
        }
    }
    return Values;
}

// Whether every vertex of the piece lies in the box (min x, max x, min y, max y, min z, max z).
// Hull points pass through single precision, so a piece may stand out of the input by float rounding.
bool PieceWithin(const hs_test::RunOutcome& Run, size_t P, const std::vector<double>& Box, double Slack = 1e-5)
{
    const std::vector<double> B = Run.PieceBox(P);
    for (int Axis = 0; Axis < 3; ++Axis) {
        // Even entries are lower bounds and odd ones upper bounds, so the slack is taken from the
        // first and added to the second.
        if (B[2 * Axis] < Box[2 * Axis] - Slack || B[2 * Axis + 1] > Box[2 * Axis + 1] + Slack) {
            return false;
        }
    }
    return true;
}

} // namespace

// A convex solid needs no cutting, so the run must return it as one piece. Size 2 and a corner at
// (1, 2, 3) show that the result is back in the input's own coordinates.
TEST(Run, ATetrahedronComesBackAsOnePieceWithItsCorners)
{
    const TestMesh Tetrahedron = hs_test::MakeTetrahedron(2.0, 1, 2, 3);
    const hs_test::RunOutcome Run = hs_test::RunMesh(Tetrahedron, hs_test::QuickSettings());
    ASSERT_EQ(Run.Status, HS_CLEAVE_OK) << Run.Error;
    EXPECT_EQ(Run.Error, "");
    ASSERT_EQ(Run.Vertices.size(), 1u);
    ASSERT_EQ(Run.Vertices[0].size(), 12u);
    EXPECT_EQ(Run.Indices[0].size(), 12u);
    // The order of the hull's vertices is left open, so each one is looked up among the four input
    // corners. The tolerance covers the passage through single precision.
    for (size_t V = 0; V < 4; ++V) {
        bool bFound = false;
        for (size_t C = 0; C < 4; ++C) {
            bool bSame = true;
            for (size_t Axis = 0; Axis < 3; ++Axis) {
                bSame = bSame && std::fabs(Run.Vertices[0][3 * V + Axis] - Tetrahedron.Vertices[3 * C + Axis]) < 1e-6;
            }
            bFound = bFound || bSame;
        }
        EXPECT_TRUE(bFound) << "vertex " << V << " is no corner";
    }
    ExpectWholeProgress(Run);
    const std::vector<double> Manifold = StageValues(Run, "Validating manifold mesh");
    const std::vector<double> Preparing = StageValues(Run, "Preparing convex pieces");
    ASSERT_EQ(Manifold.size(), 1u);
    ASSERT_EQ(Preparing.size(), 1u);
    // With one component the window is 0.9 wide: 5% of it gives 0.045 and 95% gives 0.855.
    EXPECT_DOUBLE_EQ(Manifold[0], 0.045);
    EXPECT_DOUBLE_EQ(Preparing[0], 0.855);
    EXPECT_TRUE(Run.Messages.empty());
}

// The box is centred at x = 10, so a piece left in normalized coordinates would miss it by far.
// Each piece must stay inside the box, and together they must reach all six sides.
TEST(Run, TheOffCentreBoxComesBackWithinItsOwnBox)
{
    const TestMesh Box = hs_test::MakeBox(8, -1, -0.5, 12, 1, 0.5);
    const hs_test::RunOutcome Run = hs_test::RunMesh(Box, hs_test::QuickSettings());
    ASSERT_EQ(Run.Status, HS_CLEAVE_OK) << Run.Error;
    ASSERT_FALSE(Run.Vertices.empty());
    // Lower bounds start huge and upper bounds hugely negative, so the first piece replaces them
    // all.
    std::vector<double> Union = {1e300, -1e300, 1e300, -1e300, 1e300, -1e300};
    for (size_t P = 0; P < Run.Vertices.size(); ++P) {
        EXPECT_TRUE(PieceWithin(Run, P, {8, 12, -1, 1, -0.5, 0.5})) << P;
        const std::vector<double> B = Run.PieceBox(P);
        for (int Axis = 0; Axis < 3; ++Axis) {
            Union[2 * Axis] = std::min(Union[2 * Axis], B[2 * Axis]);
            Union[2 * Axis + 1] = std::max(Union[2 * Axis + 1], B[2 * Axis + 1]);
        }
    }
    const double Expected[6] = {8, 12, -1, 1, -0.5, 0.5};
    for (int I = 0; I < 6; ++I) {
        EXPECT_NEAR(Union[I], Expected[I], 1e-5) << I;
    }
}

TEST(Run, ComponentsComeOutInInputOrderWhateverTheirSize)
{
    // The cube (12 triangles) is listed first but processed second, after the tetrahedron (4).
    TestMesh M = hs_test::MakeCube();
    hs_test::Append(M, hs_test::MakeTetrahedron(1.0, 10, 0, 0));
    // A budget of 2 for two components leaves exactly one hull each, which the piece count below
    // depends on.
    const hs_test::RunOutcome Run = hs_test::RunMesh(M, hs_test::QuickSettings(2));
    ASSERT_EQ(Run.Status, HS_CLEAVE_OK) << Run.Error;
    ASSERT_EQ(Run.Vertices.size(), 2u);
    EXPECT_TRUE(PieceWithin(Run, 0, {0, 1, 0, 1, 0, 1}));
    EXPECT_TRUE(PieceWithin(Run, 1, {10, 11, 0, 1, 0, 1}));
    EXPECT_EQ(std::count(Run.Messages.begin(), Run.Messages.end(), DisconnectedText), 1);
    ExpectWholeProgress(Run);
    // Two windows of 0.45 each, in processing order.
    const std::vector<double> Manifold = StageValues(Run, "Validating manifold mesh");
    ASSERT_EQ(Manifold.size(), 2u);
    // 5% into each window gives 0.0225 and then 0.4725.
    EXPECT_DOUBLE_EQ(Manifold[0], 0.45 * 0.05);
    EXPECT_DOUBLE_EQ(Manifold[1], 0.45 + 0.45 * 0.05);
}

TEST(Run, ThreeComponentsShareTheHullBudget)
{
    // Listed: torus (256 triangles), tetrahedron (4), U prism (28). Processed: tetrahedron, U, torus,
    // with budgets 7 / 3 = 2, then (7 - used) / 2, then (7 - used) / 1.
    TestMesh M = hs_test::MakeTorus(1.0, 0.3, 16, 8);
    hs_test::Append(M, hs_test::MakeTetrahedron(1.0, 10, 0, 0));
    hs_test::Append(M, hs_test::Translated(hs_test::MakeUPrism(), 20, 0, 0));
    const hs_test::RunOutcome Run = hs_test::RunMesh(M, hs_test::QuickSettings(7, 0.01));
    ASSERT_EQ(Run.Status, HS_CLEAVE_OK) << Run.Error;
    int Torus = 0, Tetrahedron = 0, U = 0;
    size_t Next = 0;
    // Pieces in component order: every torus piece, then the tetrahedron's, then the U's.
    for (; Next < Run.Vertices.size() && PieceWithin(Run, Next, {-1.3, 1.3, -1.3, 1.3, -0.3, 0.3}); ++Next) {
        ++Torus;
    }
    // Each loop goes on where the previous one stopped. The three boxes do not overlap, so a piece
    // out of order halts the counting and Next falls short of the total.
    for (; Next < Run.Vertices.size() && PieceWithin(Run, Next, {10, 11, 0, 1, 0, 1}); ++Next) {
        ++Tetrahedron;
    }
    for (; Next < Run.Vertices.size() && PieceWithin(Run, Next, {20, 23, 0, 2, 0, 1}); ++Next) {
        ++U;
    }
    EXPECT_EQ(Next, Run.Vertices.size()) << "pieces out of component order";
    EXPECT_EQ(Tetrahedron, 1);
    EXPECT_GE(U, 1);
    // The tetrahedron takes 1 of the 7, so the U may use at most 6 / 2 = 3.
    EXPECT_LE(U, (7 - Tetrahedron) / 2);
    EXPECT_GE(Torus, 1);
    EXPECT_LE(Torus, 7 - Tetrahedron - U);
    // An even split would give 7 / 3 = 2. If the U uses 3, the torus still has 7 - 1 - 3 = 3, so
    // unused shares must be passed on.
    EXPECT_GT(Torus, 7 / 3) << "the last component gets what the others left";
    EXPECT_EQ(std::count(Run.Messages.begin(), Run.Messages.end(), DisconnectedText), 1);

    ExpectWholeProgress(Run);
    const std::vector<double> Manifold = StageValues(Run, "Validating manifold mesh");
    const std::vector<double> Preparing = StageValues(Run, "Preparing convex pieces");
    ASSERT_EQ(Manifold.size(), 3u);
    ASSERT_EQ(Preparing.size(), 3u);
    for (int K = 0; K < 3; ++K) {
        // Three components share 0.9, so each window is 0.3 wide. The second one reports at 0.315
        // and 0.585.
        EXPECT_NEAR(Manifold[K], 0.3 * K + 0.3 * 0.05, 1e-12);
        EXPECT_NEAR(Preparing[K], 0.3 * K + 0.3 * 0.95, 1e-12);
    }
    // Everything between a component's first and last report stays inside its window.
    for (const auto& [Value, Stage] : Run.Progress) {
        if (Stage != "Validating input" && Stage != "Complete") {
            EXPECT_LE(Value, 0.9 + 1e-12) << Stage;
        }
    }
}

// With threads at hand, the first round of every small component is worked out ahead, side by side.
// The run must still be the run in turn: the same pieces, the same progress and messages in the same
// order, and a small component that fails its checks fails at its own turn, after the others' work.
TEST(Run, SmallComponentsWorkedOutAheadGiveTheRunInTurn)
{
    TestMesh Solids = hs_test::MakeTorus(1.0, 0.3, 24, 12); // 576 triangles: not small beside the rest
    // Adds five U prisms along x and five tetrahedra along y, spaced so that none touch. With the
    // torus that makes 11 components.
    for (int K = 0; K < 5; ++K) {
        hs_test::Append(Solids, hs_test::Translated(hs_test::MakeUPrism(), 10.0 + 5.0 * K, 0, 0));
        hs_test::Append(Solids, hs_test::MakeTetrahedron(1.0, 0, 10.0 + 5.0 * K, 0));
    }
    TestMesh Refused = Solids;
    // This solid has 8 triangles, between the tetrahedra's 4 and the prisms' 28, so its turn comes
    // with work on both sides of it.
    hs_test::Append(Refused, hs_test::Translated(TetrahedraSharingAnEdge(), 0, 0, 10.0));
    for (const TestMesh* Mesh : {&Solids, &Refused}) {
        const hs_cleave_settings Settings = hs_test::QuickSettings(24, 0.02);
        const hs_test::RunOutcome InTurn = hs_test::RunMesh(*Mesh, Settings);
        ASSERT_EQ(InTurn.Status, Mesh == &Solids ? HS_CLEAVE_OK : HS_CLEAVE_FAILED) << InTurn.Error;
        // Makes sure the serial run has enough reports for the comparison to mean something, in
        // the refused mesh as well.
        ASSERT_GT(InTurn.Progress.size(), 20u);
        for (const hs_test::ThreadPoolOptions& Pooled :
             {hs_test::ThreadPoolOptions{.Threads = 8}, hs_test::ThreadPoolOptions{.Threads = 3, .bCallerHelps = true}}) {
            // A new pool for each run, so that its call count belongs to this run alone.
            hs_test::TestThreadPool Pool(Pooled);
            // Declares a concurrency of 8 even to the pool of 3 threads. The result must not
            // depend on how many threads really do the work.
            const hs_cleave_parallel_options Options = Pool.Options(8);
            hs_test::CallbackRecorder Recorder;
            const hs_test::RunOutcome Ahead = hs_test::RunMesh(*Mesh, Settings, &Options, &Recorder);
            EXPECT_EQ(Ahead.Status, InTurn.Status);
            EXPECT_EQ(Ahead.Error, InTurn.Error);
            EXPECT_TRUE(Ahead.SamePieces(InTurn));
            // Values and stage names must be identical and in the same order, with no tolerance,
            // even though the work was done on several threads.
            EXPECT_EQ(Ahead.Progress, InTurn.Progress);
            EXPECT_EQ(Ahead.Messages, InTurn.Messages);
            // Without this the test would also pass if the library ignored the pool and ran
            // serially both times.
            EXPECT_GT(Pool.Calls(), 0);
        }
    }
}

// Unlike the earlier test of nested calls, the outer run here goes through a full decomposition,
// so a context damaged by the refused call would show in its pieces or later progress.
TEST(Run, AReentrantCallIsRefusedWhileTheOuterRunSucceeds)
{
    const TestMesh Inner = hs_test::MakeCube();
    std::string InnerError;
    int InnerCalls = 0;
    hs_test::CallbackRecorder Hooks;
    Hooks.OnProgress = [&](double, const char*) {
        // Later reports skip this block, so the nested run is tried once, at the first report.
        if (InnerCalls++ == 0) {
            const hs_cleave_mesh Mesh = Inner.View();
            const hs_cleave_settings Settings = hs_test::QuickSettings();
            hs_cleave_result Result{};
            EXPECT_EQ(hs_cleave_run(&Mesh, &Settings, nullptr, &Result), HS_CLEAVE_FAILED);
            InnerError = Result.error;
            hs_cleave_free_result(&Result);
        }
    };
    const hs_test::RunOutcome Run = hs_test::RunMesh(hs_test::MakeLPrism(), hs_test::QuickSettings(), nullptr, &Hooks);
    EXPECT_EQ(Run.Status, HS_CLEAVE_OK) << Run.Error;
    EXPECT_FALSE(Run.Vertices.empty());
    EXPECT_EQ(InnerError, "Reentrant Cleave callbacks are not supported.");
    ExpectWholeProgress(Run);
}

// Counts the polls of a complete run, then cancels a fresh one at chosen polls from the first to
// the last. The same input must poll the same number of times each run, or the last StopAt might
// not be reached.
TEST(Run, CancellationAtAnyPollEndsTheRunCancelled)
{
    const TestMesh Solid = hs_test::MakeLPrism();
    const hs_test::RunOutcome Full = hs_test::RunMesh(Solid, hs_test::QuickSettings());
    ASSERT_EQ(Full.Status, HS_CLEAVE_OK) << Full.Error;
    ASSERT_GT(Full.CancelCalls, 4);
    // Covers the first polls, one in the middle and the very last. Cancelling at the last must
    // still withhold the pieces, although the work is nearly done.
    for (int StopAt : {1, 2, 3, Full.CancelCalls / 2, Full.CancelCalls}) {
        hs_test::CallbackRecorder Hooks;
        Hooks.Cancel = [StopAt](int Call) { return Call >= StopAt; };
        const hs_test::RunOutcome Run = hs_test::RunMesh(Solid, hs_test::QuickSettings(), nullptr, &Hooks);
        EXPECT_EQ(Run.Status, HS_CLEAVE_CANCELLED) << StopAt;
        EXPECT_EQ(Run.Error, "Collision generation was cancelled.");
        EXPECT_TRUE(Run.Vertices.empty());
        // Once the answer is yes the run must not ask again.
        EXPECT_EQ(Run.CancelCalls, StopAt);
    }
}

// Cancels only after the last report has been made. The library has to poll once more after it and
// drop the finished pieces, so a "Complete" report alone does not prove success.
TEST(Run, CancellationDuringTheCompleteReportStillCancels)
{
    bool bCompleteSeen = false;
    hs_test::CallbackRecorder Hooks;
    // Set anew at each report, so it becomes true at the last one and every poll before that
    // answers no.
    Hooks.OnProgress = [&](double, const char* Stage) { bCompleteSeen = std::string(Stage) == "Complete"; };
    Hooks.Cancel = [&](int) { return bCompleteSeen; };
    const hs_test::RunOutcome Run = hs_test::RunMesh(hs_test::MakeCube(), hs_test::QuickSettings(), nullptr, &Hooks);
    EXPECT_EQ(Run.Status, HS_CLEAVE_CANCELLED);
    EXPECT_EQ(Run.Error, "Collision generation was cancelled.");
    EXPECT_TRUE(Run.Vertices.empty());
    ASSERT_FALSE(Run.Progress.empty());
    EXPECT_EQ(Run.Progress.back().second, "Complete");
}

// Runs a mesh loaded from disk in place of a generated one. When the file cannot be loaded the
// test is skipped and not failed.
TEST(Run, SharedClosedMeshesDecompose)
{
    TestMesh M;
    if (!hs_test::LoadSharedMesh("cube-notch.obj", M)) {
        GTEST_SKIP() << "shared meshes not present";
    }
    // The lightest search: this is about the way in and out, not about the quality of the pieces.
    const hs_cleave_settings Settings = {0.1, 8, 200, 4, 8, 1, 1234};
    const hs_test::RunOutcome Run = hs_test::RunMesh(M, Settings);
    EXPECT_EQ(Run.Status, HS_CLEAVE_OK) << Run.Error;
    EXPECT_FALSE(Run.Vertices.empty());
    // 8 is the hull budget in the settings above, which the number of pieces must not exceed.
    EXPECT_LE(Run.Vertices.size(), 8u);
    ExpectWholeProgress(Run);
}
