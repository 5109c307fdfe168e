// The execute-buffer walk on streams built byte by byte: the render states it sets,
// the runs it groups, the triangles it drops, where it stops and what it warns about.
#include "dx/d3d_execute_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_hooks.h"
#include "dx/support/exec_builder.h"

namespace {

// The state a device starts with.
const D3DRenderState kStart = {0, 0, 1, 0, 2, 1, 1, 1, 0};

// Flattens a state into one vector, so a single EXPECT_EQ compares it whole and a failure prints
// all nine values. The expected lists in the tables below depend on this order; a new field has to
// be added here and in those lists together.
std::vector<int32_t> values(const D3DRenderState& s)
{
    return {s.z_func, s.z_write, s.alpha_test, s.blend_enable, s.map_blend, s.min_filter, s.mag_filter, s.wrap,
            s.texture_handle};
}

struct Walked {
    D3DExecuteWalk walk = {};
    std::vector<uint16_t> indices;
    std::vector<D3DExecuteRun> runs;
    // Stops at walk.run_count rather than runs.size(), because the vector is sized for the worst
    // case and its remaining entries were not filled by the walk.
    std::vector<uint32_t> run_lengths() const
    {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < walk.run_count; ++i) out.push_back(runs[i].index_count);
        return out;
    }
};

// Walks the exec's stream over `vertices` vertices, collecting triangles when asked.
Walked walk(const VekExec& exec, uint32_t vertices, bool collect = true, D3DRenderState start = kStart)
{
    Walked w;
    // The byte length is a generous bound for both arrays: one triangle takes a 4-byte header and
    // an 8-byte record, so 12 bytes give 13 slots for 3 indices and at most 1 run. The extra slot
    // keeps the arrays non-empty for an empty stream.
    w.indices.resize(exec.instructions.size() + 1);
    w.runs.resize(exec.instructions.size() + 1);
    w.walk.stream = exec.instructions.data();
    w.walk.length = (uint32_t)exec.instructions.size();
    w.walk.vertex_count = vertices;
    w.walk.state = start;
    // Without collecting, the index and run pointers stay null and their capacities zero from the
    // value initialisation, so the walk has nowhere to put triangles and the caller looks at the
    // state alone.
    if (collect) {
        w.walk.indices = w.indices.data();
        w.walk.index_capacity = (uint32_t)w.indices.size();
        w.walk.runs = w.runs.data();
        w.walk.run_capacity = (uint32_t)w.runs.size();
    }
    D3DExecute_Walk(&w.walk);
    return w;
}

// The warning counts outlive a single walk, so they are flushed on both sides of a test. Without
// that, an exact count such as 1 for opcode 42 would depend on which tests ran before.
class D3DExecuteWalkTest : public ::testing::Test {
protected:
    void SetUp() override { D3DExecuteWarnings_Flush(); }
    void TearDown() override { D3DExecuteWarnings_Flush(); }
};

TEST_F(D3DExecuteWalkTest, EachRenderStateLandsInItsValue)
{
    struct Case {
        const char* name;
        VekState state;
        std::vector<int32_t> expected; // z func, z write, alpha test, blend, map blend, min, mag, wrap, handle
    };
    // Each expected list is kStart with at most one value changed, so a state that leaks into a
    // neighbouring field fails too. Several inputs are normalised: z write 5 is stored as 1,
    // address mode 3 clears wrap while 2 leaves it at 1, and minification 0 or 9 falls back to 1
    // while 6 is kept.
    const Case cases[] = {
        {"texture handle", {D3DRS_TEXTUREHANDLE, 7}, {0, 0, 1, 0, 2, 1, 1, 1, 7}},
        {"clamp", {D3DRS_TEXTUREADDRESS, 3}, {0, 0, 1, 0, 2, 1, 1, 0, 0}},
        {"mirror still wraps", {D3DRS_TEXTUREADDRESS, 2}, {0, 0, 1, 0, 2, 1, 1, 1, 0}},
        {"z write", {D3DRS_ZWRITEENABLE, 5}, {0, 1, 1, 0, 2, 1, 1, 1, 0}},
        {"alpha test off", {D3DRS_ALPHATESTENABLE, 0}, {0, 0, 0, 0, 2, 1, 1, 1, 0}},
        {"magnification", {D3DRS_TEXTUREMAG, 2}, {0, 0, 1, 0, 2, 1, 2, 1, 0}},
        {"minification 6", {D3DRS_TEXTUREMIN, 6}, {0, 0, 1, 0, 2, 6, 1, 1, 0}},
        {"minification 9 is 1", {D3DRS_TEXTUREMIN, 9}, {0, 0, 1, 0, 2, 1, 1, 1, 0}},
        {"minification 0 is 1", {D3DRS_TEXTUREMIN, 0}, {0, 0, 1, 0, 2, 1, 1, 1, 0}},
        {"map blend", {D3DRS_TEXTUREMAPBLEND, 4}, {0, 0, 1, 0, 4, 1, 1, 1, 0}},
        {"blend", {D3DRS_BLENDENABLE, 1}, {0, 0, 1, 1, 2, 1, 1, 1, 0}},
        {"less", {D3DRS_ZFUNC, D3DCMP_LESS}, {1, 0, 1, 0, 2, 1, 1, 1, 0}},
        {"less or equal", {D3DRS_ZFUNC, D3DCMP_LESSEQUAL}, {2, 0, 1, 0, 2, 1, 1, 1, 0}},
        {"equal", {D3DRS_ZFUNC, D3DCMP_EQUAL}, {3, 0, 1, 0, 2, 1, 1, 1, 0}},
        {"greater", {D3DRS_ZFUNC, D3DCMP_GREATER}, {4, 0, 1, 0, 2, 1, 1, 1, 0}},
        {"greater or equal", {D3DRS_ZFUNC, D3DCMP_GREATEREQUAL}, {5, 0, 1, 0, 2, 1, 1, 1, 0}},
        {"source blend ignored", {D3DRS_SRCBLEND, 5}, {0, 0, 1, 0, 2, 1, 1, 1, 0}},
        {"fog off", {D3DRS_FOGENABLE, 0}, {0, 0, 1, 0, 2, 1, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        VekExec exec;
        VekExec_States(&exec, {c.state});
        EXPECT_EQ(values(walk(exec, 0, false).walk.state), c.expected) << c.name;
    }
    // The comparisons that never fail: NOTEQUAL, NEVER, ALWAYS and unknown values.
    for (uint32_t f : {1u, 6u, 8u, 0u, 9u}) {
        VekExec exec;
        // LESS comes first and sets z_func to 1. The start value is already 0, so without this
        // step a walk that ignored the second state would pass as well.
        VekExec_States(&exec, {{D3DRS_ZFUNC, D3DCMP_LESS}, {D3DRS_ZFUNC, f}});
        EXPECT_EQ(walk(exec, 0, false).walk.state.z_func, 0) << f;
    }
    // The source blend state is skipped silently, unlike the cull mode further down, which is
    // counted as a warning.
    EXPECT_EQ(D3DExecuteWarnings_Count(D3D_WARN_RENDER_STATE, D3DRS_SRCBLEND), 0u);
}

TEST_F(D3DExecuteWalkTest, RunsSplitOnTheHandleAndOnEveryOtherState)
{
    // Two triangles, with one state between them.
    struct Case {
        const char* name;
        VekState between;
        std::vector<uint32_t> runs;
    };
    // The splitting cases all use a value that differs from kStart, for example map blend 4
    // against 2. Handle 0 repeats the current handle and the destination blend is not tracked, so
    // in those two cases both triangles share one run of 6 indices.
    const Case cases[] = {
        {"texture handle", {D3DRS_TEXTUREHANDLE, 1}, {3, 3}},
        {"z write", {D3DRS_ZWRITEENABLE, 1}, {3, 3}},
        {"alpha test", {D3DRS_ALPHATESTENABLE, 0}, {3, 3}},
        {"blend", {D3DRS_BLENDENABLE, 1}, {3, 3}},
        {"map blend", {D3DRS_TEXTUREMAPBLEND, 4}, {3, 3}},
        {"minification", {D3DRS_TEXTUREMIN, 2}, {3, 3}},
        {"magnification", {D3DRS_TEXTUREMAG, 2}, {3, 3}},
        {"wrap", {D3DRS_TEXTUREADDRESS, 3}, {3, 3}},
        {"z function", {D3DRS_ZFUNC, D3DCMP_GREATER}, {3, 3}},
        {"the same handle", {D3DRS_TEXTUREHANDLE, 0}, {6}},
        {"an ignored state", {D3DRS_DESTBLEND, 1}, {6}},
    };
    for (const Case& c : cases) {
        VekExec exec;
        VekExec_Triangles(&exec, {{0, 1, 2}});
        VekExec_States(&exec, {c.between});
        VekExec_Triangles(&exec, {{1, 2, 3}});
        VekExec_Exit(&exec);
        Walked w = walk(exec, 4);
        EXPECT_EQ(w.run_lengths(), c.runs) << c.name;
        // Runs are slices of one continuous index array, so the indices come out the same whether
        // or not the run was split. index_count cuts off the unused slots at the end.
        EXPECT_EQ(std::vector<uint16_t>(w.indices.begin(), w.indices.begin() + w.walk.index_count),
                  (std::vector<uint16_t>{0, 1, 2, 1, 2, 3}))
            << c.name;
        if (w.walk.run_count == 2) {
            // The second run begins at index 3, right after the first triangle. The first run must
            // still hold the state from before the change, which shows that a run keeps its own
            // copy and not the state at the end of the walk.
            EXPECT_EQ(w.runs[1].first_index, 3u);
            EXPECT_EQ(values(w.runs[0].state), values(kStart)) << c.name;
        }
    }
}

TEST_F(D3DExecuteWalkTest, TrianglesReachingPastTheVerticesAreDropped)
{
    VekExec exec;
    // With 5 vertices the valid indices are 0 to 4. Index 5 is tried in the last and in the first
    // position, and both triangles go. {4, 4, 4} has no area but is in range, so it stays. Three
    // kept triangles give 9 indices in one run, since a dropped one does not split it.
    VekExec_Triangles(&exec, {{0, 1, 2}, {0, 1, 5}, {4, 4, 4}, {5, 0, 1}, {2, 3, 4}});
    Walked w = walk(exec, 5);
    EXPECT_EQ(w.walk.dropped_triangles, 2u);
    EXPECT_EQ(std::vector<uint16_t>(w.indices.begin(), w.indices.begin() + w.walk.index_count),
              (std::vector<uint16_t>{0, 1, 2, 4, 4, 4, 2, 3, 4}));
    EXPECT_EQ(w.run_lengths(), (std::vector<uint32_t>{9}));
    // A dropped triangle starts no run of its own.
    VekExec only;
    VekExec_Triangles(&only, {{0, 1, 5}});
    EXPECT_EQ(walk(only, 5).walk.run_count, 0u);
}

TEST_F(D3DExecuteWalkTest, TheWalkStopsAtExitAtTheEndAndAtWhatDoesNotFit)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> tail; // after a state that sets z write
        int32_t z_write, blend;
    };
    // Written out as bytes: opcode, record size 8, a little-endian count of 1, then token 27 and
    // value 1 as 32-bit numbers. This is the instruction that turns blending on, so blend_enable
    // tells whether the walk got as far as here.
    const std::vector<uint8_t> blend = {D3DOP_STATERENDER, 8, 1, 0, 27, 0, 0, 0, 1, 0, 0, 0};
    std::vector<uint8_t> exit_then_blend = {D3DOP_EXIT, 0, 0, 0};
    exit_then_blend.insert(exit_then_blend.end(), blend.begin(), blend.end());
    std::vector<uint8_t> process_then_blend = {D3DOP_PROCESSVERTICES, 16, 1, 0};
    // The header announces one 16-byte record, so 4 + 16 = 20 bytes have to be there before the
    // blend instruction follows.
    process_then_blend.resize(20, 0);
    process_then_blend.insert(process_then_blend.end(), blend.begin(), blend.end());
    // An opcode the walk does not know still carries a size and a count, here 2 records of 4
    // bytes. Skipping 4 + 2 * 4 = 12 bytes lands exactly on the next header.
    std::vector<uint8_t> unknown_then_blend = {42, 4, 2, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    unknown_then_blend.insert(unknown_then_blend.end(), blend.begin(), blend.end());
    // Eleven of the 12 bytes are left: the header is complete, but its 8-byte record has only 7
    // bytes, so the walk has to stop without reading it.
    std::vector<uint8_t> blend_cut = blend;
    blend_cut.pop_back();
    const Case cases[] = {
        {"a state after it", blend, 1, 1},
        {"exit ends the walk", exit_then_blend, 1, 0},
        {"process-vertices is skipped", process_then_blend, 1, 1},
        {"an unknown opcode is skipped", unknown_then_blend, 1, 1},
        {"records one byte short", blend_cut, 1, 0},
        {"a header cut short", {D3DOP_STATERENDER, 8}, 1, 0},
    };
    for (const Case& c : cases) {
        VekExec exec;
        VekExec_States(&exec, {{D3DRS_ZWRITEENABLE, 1}});
        exec.instructions.insert(exec.instructions.end(), c.tail.begin(), c.tail.end());
        Walked w = walk(exec, 0, false);
        // z write comes from the instruction before the tail. Finding it set shows that stopping
        // early keeps what was already applied.
        EXPECT_EQ(w.walk.state.z_write, c.z_write) << c.name;
        EXPECT_EQ(w.walk.state.blend_enable, c.blend) << c.name;
    }
    EXPECT_EQ(D3DExecuteWarnings_Count(D3D_WARN_OPCODE, 42), 1u);
    // A first instruction that does not fit leaves the state as it was.
    VekExec cut;
    // The header promises two 8-byte records and only the first is present. That first record is
    // complete and would set z write, yet it must not be applied: the whole instruction has to fit
    // before any of its records is read.
    VekExec_Raw(&cut, D3DOP_STATERENDER, 8, 2, {14, 0, 0, 0, 1, 0, 0, 0});
    EXPECT_EQ(values(walk(cut, 0, false).walk.state), values(kStart));
}

TEST_F(D3DExecuteWalkTest, RecordsShorterThanEightBytesEndTheWalkWithAWarning)
{
    VekTestLogCapture log;
    for (uint8_t opcode : {D3DOP_TRIANGLE, D3DOP_STATERENDER}) {
        for (uint8_t size : {4, 7}) {
            VekExec exec;
            // Records of `size` bytes, long enough to be read at 8-byte steps only by
            // reading past them.
            VekExec_Raw(&exec, opcode, size, 2, std::vector<uint8_t>((size_t)size * 2, 0));
            // This state can only be reached by stepping over the short records. z_write staying 0
            // therefore proves that the walk ended there and did not merely skip the instruction.
            VekExec_States(&exec, {{D3DRS_ZWRITEENABLE, 1}});
            Walked w = walk(exec, 4);
            EXPECT_EQ(w.walk.state.z_write, 0) << (int)opcode << " " << (int)size;
            EXPECT_EQ(w.walk.index_count, 0u);
        }
    }
    // The key packs the opcode above the record size, so opcode 3 with 4-byte records is 3 * 256 +
    // 4 = 772. Each opcode and size pair is a warning of its own, hence a count of 1 for each.
    EXPECT_EQ(D3DExecuteWarnings_Count(D3D_WARN_SHORT_RECORD, D3DOP_TRIANGLE << 8 | 4), 1u);
    EXPECT_EQ(D3DExecuteWarnings_Count(D3D_WARN_SHORT_RECORD, D3DOP_STATERENDER << 8 | 7), 1u);
    EXPECT_TRUE(log.contains("Execute-buffer opcode 3 has 4-byte records"));
    // Eight bytes and more are read as they are; no records at all need no size.
    VekExec wide;
    // The first 8 bytes are token 14 and value 1, and the last 4 are filler to be stepped over.
    // The walk must advance by the announced 12 bytes to find the next instruction.
    VekExec_Raw(&wide, D3DOP_STATERENDER, 12, 1, {14, 0, 0, 0, 1, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD});
    VekExec_Raw(&wide, D3DOP_TRIANGLE, 0, 0, {});
    VekExec_States(&wide, {{D3DRS_BLENDENABLE, 1}});
    Walked w = walk(wide, 4);
    EXPECT_EQ(w.walk.state.z_write, 1);
    EXPECT_EQ(w.walk.state.blend_enable, 1);
}

TEST_F(D3DExecuteWalkTest, EachDistinctWarningIsLoggedOnceAndCountedUntilTheFlush)
{
    VekTestLogCapture log;
    for (int i = 0; i < 3; ++i) {
        VekExec exec;
        // The cull mode appears twice with different values. The count goes by token and not by
        // value, so three passes give 2 * 3 = 6, while fog, set once per pass, gives 3.
        VekExec_States(&exec, {{D3DRS_CULLMODE, 1}, {D3DRS_FOGENABLE, 1}, {D3DRS_CULLMODE, 2}, {D3DRS_SHADEMODE, 2}});
        Walked w = walk(exec, 0, false);
        EXPECT_EQ(values(w.walk.state), values(kStart)) << "fog changes nothing";
    }
    EXPECT_EQ(log.count("Unexpected D3DRENDERSTATE token 22 in execute buffer"), 1u);
    EXPECT_EQ(log.count("Unexpected D3DRENDERSTATE token 9 in execute buffer"), 1u);
    EXPECT_EQ(log.count("std3D fog is not implemented yet"), 1u);
    EXPECT_EQ(D3DExecuteWarnings_Count(D3D_WARN_RENDER_STATE, D3DRS_CULLMODE), 6u);
    EXPECT_EQ(D3DExecuteWarnings_Count(D3D_WARN_FOG, 0), 3u);
    // Emptied before the flush, so the lines found next can only be the totals that the flush
    // writes.
    log.clear();
    D3DExecuteWarnings_Flush();
    EXPECT_TRUE(log.contains("Unexpected D3DRENDERSTATE token 22 in execute buffer: 6 times"));
    EXPECT_TRUE(log.contains("std3D fog is not implemented yet: 3 times"));
    EXPECT_EQ(D3DExecuteWarnings_Count(D3D_WARN_RENDER_STATE, D3DRS_CULLMODE), 0u);
}

} // namespace
