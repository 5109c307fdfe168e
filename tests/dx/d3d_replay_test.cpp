// Execute buffers replayed on the CPU Vulkan driver with validation on: draw records
// per run, pipelines and samplers per state, the white texture, the buffer guards,
// the scene brackets, the state walk while rendering is switched off, the depth clear
// before a depth upload and the bindings of a segment.
#include "dx/d3d_replay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_gpu_record.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_present.h"
#include "platform/nimbra_render.h"
#include "platform/support/gpu_env.h"
#include "support/test_hooks.h"
#include "dx/d3d_compat.h"
#include "dx/d3d_execute_walk.h"
#include "dx/ddraw_objects.h"
#include "dx/ddraw_transfer.h"
#include "dx/nimbra_dx5.h"
#include "dx/support/ddraw_builders.h"
#include "dx/support/exec_builder.h"

namespace {

// One recorded GPU call, with its text copied into a string so that the tests can go through the
// list after recording has stopped. clear_depth stays 0 for anything but the start of a render
// pass.
struct Recorded {
    int32_t kind;
    std::string name;
    int32_t clear_depth;
    const void* object;
};

// The recorder callback. `user` is the vector given to Nimbra_SetGpuRecorder, which must outlive
// the recording. For the start of a pass the pass label replaces the record's name, since the
// tests tell passes apart by label; null texts become empty strings.
void record(void* user, const NimbraGpuRecord* r)
{
    auto* out = static_cast<std::vector<Recorded>*>(user);
    Recorded rec = {r->kind, r->name ? r->name : "", 0, r->object};
    if (r->kind == NIMBRA_GPU_RECORD_BEGIN_PASS && r->render_pass) {
        rec.name = r->render_pass->label ? r->render_pass->label : "";
        rec.clear_depth = r->render_pass->clear_depth;
    }
    out->push_back(rec);
}

// Builds a 640x480 16-bit display with a primary surface and one back buffer, and takes the
// Direct3D device from that back buffer. Objects the helpers create are kept in the vectors and
// released in TearDown, so a test may return early from a failed assertion without leaking them.
class D3DReplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        Nimbra_ResetQuitFlags();
        VekTest_ClearBoxes();
        Nimbra_ClearRenderError();
        D3DExecuteWarnings_Flush();
        Nimbra_SetPresentationHooks(Nimbra_PresentationHooks());
        // A failed ASSERT here skips the test body but not TearDown, which is why the pointers
        // start as null and are checked before release.
        ASSERT_TRUE(VekGpu_Begin(false)) << VekGpu_LastError();
        dd = VekDd_Create(640, 480, 16);
        primary = VekDd_Surface(dd, VekDd_PrimaryDesc(true, 1));
        ASSERT_NE(primary, nullptr);
        // The back buffer is reached through the primary's chain and no reference is taken for it,
        // so TearDown releases the primary alone.
        back = primary->next;
        void* out = nullptr;
        ASSERT_EQ(back->lpVtbl->QueryInterface(back, &IID_IDirect3DHALDevice, &out), DD_OK) << Nimbra_RenderLastError();
        device = static_cast<IDirect3DDevice*>(out);
    }
    void TearDown() override
    {
        // Comes first because the recorder writes into a vector local to the test. If an assertion
        // left the test early, that vector is already gone, and a GPU call made during the
        // releases below would write into freed memory.
        Nimbra_SetGpuRecorder(nullptr, nullptr);
        for (IDirect3DExecuteBuffer* b : buffers) b->lpVtbl->Release(b);
        for (IDirect3DTexture* t : textures) t->lpVtbl->Release(t);
        for (IDirectDrawSurface* s : surfaces) s->lpVtbl->Release(s);
        if (device) device->lpVtbl->Release(device);
        if (primary) primary->lpVtbl->Release(primary);
        if (dd) dd->lpVtbl->Release(dd);
        // Checked once the last reference has been given back and before the shutdown, so a
        // surface that is still held shows up as a leak.
        EXPECT_EQ(DDSurface_LiveCount(), 0u);
        NimbraDx5_Shutdown();
        Nimbra_ClearRenderSubmissions();
        VekGpu_End();
        Nimbra_SetPresentationHooks(nullptr);
        // Read after the GPU environment has ended, so that validation messages raised while it is
        // torn down count against the test as well.
        EXPECT_EQ(VekGpu_ValidationReport(), "");
        Nimbra_ResetQuitFlags();
    }
    // The returned buffer is borrowed: the fixture holds the reference until TearDown, and a test
    // must not release it.
    IDirect3DExecuteBuffer* make(const VekExec& exec, const VekExecLayout& layout = {})
    {
        IDirect3DExecuteBuffer* b = VekExec_Make(device, exec, layout);
        EXPECT_NE(b, nullptr);
        if (b) buffers.push_back(b);
        return b;
    }
    // Makes a new buffer for each call, even for the same exec. A buffer that could not be made
    // also gives E_FAIL, but the check in make() then fails the test, so the two causes cannot be
    // confused.
    HRESULT execute(const VekExec& exec, const VekExecLayout& layout = {})
    {
        IDirect3DExecuteBuffer* b = make(exec, layout);
        return b ? device->lpVtbl->Execute(device, b, nullptr, D3DEXECUTE_UNCLIPPED) : E_FAIL;
    }
    // A loaded 4x4 texture of one 5-6-5 colour with a handle on the device.
    uint32_t texture(uint16_t colour)
    {
        IDirectDrawSurface* s = VekDd_Surface(dd, VekDd_TextureDesc(4, 4, VekDd_Format565(), 1));
        surfaces.push_back(s);
        VekDd_Fill(s, colour);
        void* out = nullptr;
        EXPECT_EQ(s->lpVtbl->QueryInterface(s, &IID_IDirect3DTexture, &out), DD_OK);
        auto* t = static_cast<IDirect3DTexture*>(out);
        textures.push_back(t);
        EXPECT_EQ(t->lpVtbl->Load(t, t), DD_OK);
        uint32_t handle = 0;
        EXPECT_EQ(t->lpVtbl->GetHandle(t, device, &handle), DD_OK);
        return handle;
    }
    // Reads the batch of the open scene. Call it before EndScene, which leaves draw_count at 0.
    std::vector<int32_t> draw_lengths() const
    {
        std::vector<int32_t> out;
        for (uint32_t i = 0; i < device->batch->draw_count; ++i) out.push_back(device->batch->draws[i].index_count);
        return out;
    }
    // Needs the quit flag as well as a message box naming the phase. It looks at the first box
    // alone, so a test that provokes several failures has to call reset_fatal() between them.
    bool fatal_named(const std::string& phase) const
    {
        return Nimbra_FatalErrorRequested() && !VekTest_Boxes().empty() &&
               VekTest_Boxes()[0].text.find(phase) != std::string::npos;
    }
    // Clears the flag and the boxes together. An old box left at the front would be the one
    // fatal_named() reads for the next failure.
    void reset_fatal()
    {
        Nimbra_ResetQuitFlags();
        VekTest_ClearBoxes();
    }
    IDirectDraw* dd = nullptr;
    IDirectDrawSurface* primary = nullptr;
    IDirectDrawSurface* back = nullptr;
    IDirect3DDevice* device = nullptr;
    std::vector<IDirect3DExecuteBuffer*> buffers;
    std::vector<IDirect3DTexture*> textures;
    std::vector<IDirectDrawSurface*> surfaces;
};

TEST_F(D3DReplay, TwoTrianglesMakeOneDrawUnlessTheTextureHandleChanges)
{
    const uint32_t red = texture(0xF800);
    struct Case {
        const char* name;
        bool change;
        std::vector<int32_t> draws;
    };
    const Case cases[] = {{"handle changed", true, {3, 3}}, {"no change", false, {6}}};
    for (const Case& c : cases) {
        ASSERT_EQ(device->lpVtbl->BeginScene(device), DD_OK);
        VekExec exec;
        VekExec_Vertices(&exec, 4);
        VekExec_Triangles(&exec, {{0, 1, 2}});
        if (c.change) VekExec_States(&exec, {{D3DRS_TEXTUREHANDLE, red}});
        VekExec_Triangles(&exec, {{1, 2, 3}});
        VekExec_Exit(&exec);
        ASSERT_EQ(execute(exec), DD_OK) << c.name;
        EXPECT_EQ(draw_lengths(), c.draws) << c.name;
        const D3DDrawRun& last = device->batch->draws[device->batch->draw_count - 1];
        // A run without a texture gets the shared white texture and not a null pointer, so the
        // comparison holds for both cases.
        EXPECT_EQ(last.texture, c.change ? device->textures[red] : D3DCompat_WhiteTexture()) << c.name;
        // With the handle changed, the first run used indices 0 to 2 and the last begins at 3;
        // otherwise one draw of 6 indices begins at 0.
        EXPECT_EQ(last.first_index, c.change ? 3 : 0);
        EXPECT_EQ(last.base_vertex, 0);
        EXPECT_EQ((std::vector<float>(last.vertex_uniforms, last.vertex_uniforms + 8)),
                  (std::vector<float>{0, 0, 640, 480, 1, 0, 0, 0}));
        EXPECT_EQ(device->state.texture_handle, c.change ? (int32_t)red : 0) << "the state stays with the device";
        ASSERT_EQ(device->lpVtbl->EndScene(device), DD_OK) << Nimbra_RenderLastError();
        EXPECT_EQ(device->batch->draw_count, 0u);
        // The render state outlives the scene. Without this reset the "no change" case would start
        // with the red handle and its draw would not use the white texture.
        device->state.texture_handle = 0;
    }
}

TEST_F(D3DReplay, ASecondBufferAppendsItsVerticesAfterTheFirst)
{
    ASSERT_EQ(device->lpVtbl->BeginScene(device), DD_OK);
    VekExec exec;
    // This vertex has a different value in each component, so a swapped or shifted field shows up.
    // With the four plain vertices after it, one buffer holds 5.
    VekExec_Vertex(&exec, 1, 2, 0.25f, 0.5f, 0x80102030u, 0.75f, 0.125f);
    VekExec_Vertices(&exec, 4);
    VekExec_Triangles(&exec, {{0, 1, 2}, {0, 1, 5}, {2, 3, 4}});
    ASSERT_EQ(execute(exec), DD_OK);
    ASSERT_EQ(execute(exec), DD_OK);
    const D3DSceneBatch& b = *device->batch;
    // Two passes of 5 vertices make 10. Each pass keeps two of its three triangles, so 6 + 6 = 12
    // indices.
    EXPECT_EQ(b.vertex_count, 10u);
    EXPECT_EQ(b.index_count, 12u);
    EXPECT_EQ(draw_lengths(), (std::vector<int32_t>{6, 6})) << "(0, 1, 5) of 5 vertices is dropped";
    EXPECT_EQ(b.draws[1].first_index, 6);
    // Indices stay relative to their own buffer, and base_vertex 5 moves the second draw past the
    // first buffer's vertices. This is also why the two draws are not merged although the state is
    // the same.
    EXPECT_EQ(b.draws[1].base_vertex, 5);
    EXPECT_EQ((std::vector<uint16_t>(b.indices, b.indices + 6)), (std::vector<uint16_t>{0, 1, 2, 2, 3, 4}));
    // Vertex 5 is the first one of the second buffer, so this checks the place where it was
    // appended along with the conversion.
    const D3DProjectedVertex& v = b.vertices[5];
    EXPECT_EQ((std::vector<float>{v.sx, v.sy, v.sz, v.rhw, v.tu, v.tv}),
              (std::vector<float>{1, 2, 0.25f, 0.5f, 0.75f, 0.125f}));
    // The packed colour 0x80102030 has alpha in its top byte. The batch stores red, green, blue
    // and then alpha, so 0x80 moves to the end.
    EXPECT_EQ((std::vector<int>{v.color[0], v.color[1], v.color[2], v.color[3]}),
              (std::vector<int>{0x10, 0x20, 0x30, 0x80}));
    ASSERT_EQ(device->lpVtbl->EndScene(device), DD_OK);
}

TEST_F(D3DReplay, PipelinesAndSamplersFollowTheRunState)
{
    struct Case {
        const char* name;
        std::initializer_list<VekState> states;
        std::vector<int32_t> key;     // colour, depth, test, write, compare, alpha test, blend, map blend
        std::vector<int32_t> sampler; // minification, magnification, wrap
    };
    // The depth test is on when there is a comparison to make or depth to write. "always with z
    // write" has compare 0 and still needs the test on, because Vulkan writes no depth while the
    // depth test is disabled. Filters and wrap go into the sampler and leave the pipeline key
    // alone.
    const Case cases[] = {
        {"start", {}, {1, 5, 0, 0, 0, 1, 0, 2}, {1, 1, 1}},
        {"not-equal without z write",
         {{D3DRS_ZFUNC, D3DCMP_NOTEQUAL}, {D3DRS_ZWRITEENABLE, 0}},
         {1, 5, 0, 0, 0, 1, 0, 2},
         {1, 1, 1}},
        {"greater", {{D3DRS_ZFUNC, D3DCMP_GREATER}}, {1, 5, 1, 0, 4, 1, 0, 2}, {1, 1, 1}},
        {"always with z write",
         {{D3DRS_ZFUNC, D3DCMP_ALWAYS}, {D3DRS_ZWRITEENABLE, 1}},
         {1, 5, 1, 1, 0, 1, 0, 2},
         {1, 1, 1}},
        {"blended, modulate-alpha",
         {{D3DRS_BLENDENABLE, 1}, {D3DRS_TEXTUREMAPBLEND, 4}, {D3DRS_ALPHATESTENABLE, 0}},
         {1, 5, 0, 0, 0, 0, 1, 4},
         {1, 1, 1}},
        {"filters and clamp",
         {{D3DRS_TEXTUREMIN, 6}, {D3DRS_TEXTUREMAG, 2}, {D3DRS_TEXTUREADDRESS, 3}},
         {1, 5, 0, 0, 0, 1, 0, 2},
         {6, 2, 0}},
        {"minification 9", {{D3DRS_TEXTUREMIN, 9}}, {1, 5, 0, 0, 0, 1, 0, 2}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(device->lpVtbl->BeginScene(device), DD_OK);
        // The device carries its state from one scene to the next, so each case sets the full
        // start state again. Otherwise "greater" would still be in force for the cases after it.
        device->state = D3DRenderState{0, 0, 1, 0, 2, 1, 1, 1, 0};
        VekExec exec;
        VekExec_Vertices(&exec, 3);
        if (c.states.size()) VekExec_States(&exec, c.states);
        VekExec_Triangles(&exec, {{0, 1, 2}});
        ASSERT_EQ(execute(exec), DD_OK) << c.name;
        ASSERT_EQ(device->batch->draw_count, 1u);
        const D3DDrawRun& d = device->batch->draws[0];
        int32_t key[8] = {};
        // The draw holds finished GPU objects, so the test asks for the keys they were made from.
        // That checks the choice of pipeline and sampler without drawing anything.
        ASSERT_TRUE(D3DCompat_PipelineKey(d.pipeline, key)) << c.name;
        EXPECT_EQ(std::vector<int32_t>(key, key + 8), c.key) << c.name;
        int32_t sampler[3] = {};
        ASSERT_TRUE(D3DCompat_SamplerKey(d.sampler, sampler));
        EXPECT_EQ(std::vector<int32_t>(sampler, sampler + 3), c.sampler) << c.name;
        ASSERT_EQ(device->lpVtbl->EndScene(device), DD_OK) << c.name;
    }
    // One pipeline per distinct key: "start", "not-equal" and the filter cases share one.
    EXPECT_EQ(D3DCompat_CachedPipelineCount(), 4u);
}

TEST_F(D3DReplay, RunsWithoutATextureDrawWithTheWhiteOne)
{
    const uint32_t green = texture(0x07E0);
    // The first handle given out is 1, which leaves 0 free to mean no texture.
    ASSERT_EQ(green, 1u);
    device->textures[green] = nullptr; // an entry emptied by its texture's release
    struct Case {
        const char* name;
        uint32_t handle;
    };
    // Three ways to end up without a texture: no handle, a handle whose entry is null, and a
    // handle beyond the table, which must not be used as an index. All three are recorded in one
    // scene, so the loop looks at the newest draw.
    const Case cases[] = {{"handle 0", 0}, {"an empty entry", green}, {"beyond the table", 99}};
    ASSERT_EQ(device->lpVtbl->BeginScene(device), DD_OK);
    for (const Case& c : cases) {
        VekExec exec;
        VekExec_Vertices(&exec, 3);
        VekExec_States(&exec, {{D3DRS_TEXTUREHANDLE, c.handle}});
        VekExec_Triangles(&exec, {{0, 1, 2}});
        ASSERT_EQ(execute(exec), DD_OK) << c.name;
        EXPECT_EQ(device->batch->draws[device->batch->draw_count - 1].texture, D3DCompat_WhiteTexture()) << c.name;
    }
    // The comparisons in the loop would also pass if both sides were null, so the white texture
    // itself is checked here.
    ASSERT_NE(D3DCompat_WhiteTexture(), nullptr);
    EXPECT_EQ(Nimbra_TextureGetWidth(D3DCompat_WhiteTexture()), 1);
    ASSERT_EQ(device->lpVtbl->EndScene(device), DD_OK);
}

TEST_F(D3DReplay, MalformedBuffersFailTheRecordingAndShortRecordsEndTheWalk)
{
    // 3 vertices (96 bytes), then a TRIANGLE instruction (12 bytes): 108 bytes.
    VekExec three;
    VekExec_Vertices(&three, 3);
    VekExec_Triangles(&three, {{0, 1, 2}});
    ASSERT_EQ(three.instructions.size(), 12u);
    IDirect3DExecuteBuffer* b = make(three);
    struct Case {
        const char* name;
        D3DEXECUTEDATA data;
        bool ok;
    };
    // The fields used are the vertex offset and count, then the instruction offset and length. At
    // 32 bytes a vertex, offset 12 ends at 12 + 96 = 108 and fits, while 13 ends at 109. Four
    // vertices need 128 bytes. An instruction offset equal to the size is fine with length 0, but
    // 109 is refused even though nothing would be read.
    const Case cases[] = {
        {"as built", {48, 0, 3, 96, 12, 0, {}}, true},
        {"vertices from an offset, to the last byte", {48, 12, 3, 96, 12, 0, {}}, true},
        {"vertices from an offset, one byte past", {48, 13, 3, 96, 12, 0, {}}, false},
        {"four vertices in 108 bytes", {48, 0, 4, 96, 12, 0, {}}, false},
        {"instructions one byte past", {48, 0, 3, 97, 12, 0, {}}, false},
        {"instructions starting past the end", {48, 0, 3, 109, 0, 0, {}}, false},
        {"no instructions", {48, 0, 3, 108, 0, 0, {}}, true},
    };
    for (const Case& c : cases) {
        reset_fatal();
        ASSERT_EQ(device->lpVtbl->BeginScene(device), DD_OK) << c.name;
        // One buffer serves all the cases: its bytes stay as built and only the description of
        // where things lie is replaced.
        b->lpVtbl->SetExecuteData(b, &c.data);
        EXPECT_EQ(device->lpVtbl->Execute(device, b, nullptr, 0), c.ok ? DD_OK : E_FAIL) << c.name;
        // A refused buffer has to do both, return E_FAIL and raise the fatal error, and an
        // accepted one neither.
        EXPECT_EQ(fatal_named("Direct3D execute-buffer recording"), !c.ok) << c.name;
        reset_fatal();
        device->lpVtbl->EndScene(device);
    }
    // At most 65536 vertices.
    for (uint32_t count : {65536u, 65537u}) {
        reset_fatal();
        ASSERT_EQ(device->lpVtbl->BeginScene(device), DD_OK);
        VekExecLayout layout;
        // Makes the buffer big enough for the announced vertices plus 64 bytes, which hold the 12
        // instruction bytes. 65536 vertices need 2097216 bytes. With the size out of the way, only
        // the vertex limit can refuse the larger count; 65536 is also as many vertices as a 16-bit
        // index can reach.
        layout.buffer_size = count * 32u + 64u;
        layout.vertex_count = count;
        EXPECT_EQ(execute(three, layout), count == 65536u ? DD_OK : E_FAIL) << count;
        EXPECT_EQ(fatal_named("Direct3D execute-buffer recording"), count > 65536u) << count;
        reset_fatal();
        device->lpVtbl->EndScene(device);
    }
    // No scene is open here, yet the result is E_INVALIDARG and not the E_FAIL of recording
    // outside a scene: the null buffer is noticed first.
    EXPECT_EQ(device->lpVtbl->Execute(device, nullptr, nullptr, 0), E_INVALIDARG);
    // A TRIANGLE of 4-byte records ends the walk with a warning; nothing is drawn.
    ASSERT_EQ(device->lpVtbl->BeginScene(device), DD_OK);
    VekExec short_records;
    VekExec_Vertices(&short_records, 3);
    // The eight bytes are two 4-byte records, but read as one 8-byte record they would be the
    // valid triangle 0, 1, 2. A walk that ignored the record size would draw it, and draw_count
    // would not be 0.
    VekExec_Raw(&short_records, D3DOP_TRIANGLE, 4, 2, {0, 0, 1, 0, 2, 0, 0, 7});
    VekExec_States(&short_records, {{D3DRS_ZWRITEENABLE, 1}});
    EXPECT_EQ(execute(short_records), DD_OK);
    EXPECT_EQ(device->batch->draw_count, 0u);
    // The z-write state lies behind the short records, so 0 shows that the walk ended at them.
    EXPECT_EQ(device->state.z_write, 0);
    EXPECT_EQ(D3DExecuteWarnings_Count(D3D_WARN_SHORT_RECORD, D3DOP_TRIANGLE << 8 | 4), 1u);
    EXPECT_EQ(device->lpVtbl->EndScene(device), DD_OK);
    // Short records are a matter for a warning, unlike the ranges above: Execute returns DD_OK and
    // no fatal error is raised.
    EXPECT_FALSE(Nimbra_FatalErrorRequested());
}

TEST_F(D3DReplay, SceneBracketsPairUp)
{
    // No scene has been opened yet, so the first EndScene has nothing to close.
    EXPECT_EQ(device->lpVtbl->EndScene(device), E_FAIL);
    EXPECT_TRUE(fatal_named("Direct3D scene end"));
    reset_fatal();
    ASSERT_EQ(device->lpVtbl->BeginScene(device), DD_OK);
    EXPECT_EQ(device->lpVtbl->BeginScene(device), E_FAIL);
    EXPECT_TRUE(fatal_named("Direct3D scene begin"));
    reset_fatal();
    // The refused second BeginScene must leave the first scene open, so this EndScene still finds
    // one to close.
    EXPECT_EQ(device->lpVtbl->EndScene(device), DD_OK);
    // Outside a scene nothing is recorded.
    VekExec exec;
    VekExec_Vertices(&exec, 3);
    VekExec_Triangles(&exec, {{0, 1, 2}});
    EXPECT_EQ(execute(exec), E_FAIL);
    EXPECT_TRUE(fatal_named("Direct3D execute-buffer recording"));
}

TEST_F(D3DReplay, WhileSwitchedOffExecutesOnlyTrackTheState)
{
    // The switch applies beyond this device and stays set until it is changed, so it is turned
    // back before the second half of the test.
    NimbraDx5_SetClassicFlightRenderingSuppressed(1);
    ASSERT_EQ(device->lpVtbl->BeginScene(device), DD_OK);
    EXPECT_EQ(device->segment_open, 0);
    VekExec exec;
    VekExec_Vertices(&exec, 3);
    VekExec_States(&exec, {{D3DRS_ZFUNC, D3DCMP_GREATER}, {D3DRS_ZWRITEENABLE, 1}});
    VekExec_Triangles(&exec, {{0, 1, 2}});
    ASSERT_EQ(execute(exec), DD_OK);
    EXPECT_EQ(device->batch->draw_count, 0u);
    EXPECT_EQ(device->segment_open, 0);
    // GREATER is stored as 4. The state has to be followed even while nothing is drawn, or the
    // first scene after switching back on would draw with outdated settings.
    EXPECT_EQ(device->state.z_func, 4);
    EXPECT_EQ(device->state.z_write, 1);
    EXPECT_EQ(device->lpVtbl->EndScene(device), DD_OK);
    NimbraDx5_SetClassicFlightRenderingSuppressed(0);
    // Zero vertices: the same walk, rendering on.
    ASSERT_EQ(device->lpVtbl->BeginScene(device), DD_OK);
    VekExec none;
    VekExec_States(&none, {{D3DRS_BLENDENABLE, 1}});
    // With zero vertices even index 0 is out of range, so the triangle yields no draw while the
    // blend state before it still takes effect.
    VekExec_Triangles(&none, {{0, 0, 0}});
    ASSERT_EQ(execute(none), DD_OK);
    EXPECT_EQ(device->batch->draw_count, 0u);
    EXPECT_EQ(device->state.blend_enable, 1);
    EXPECT_EQ(device->lpVtbl->EndScene(device), DD_OK);
}

TEST_F(D3DReplay, ADepthClearBeforeADepthCommitRunsBeforeTheUpload)
{
    // The Z-buffer attached to the render surface, as the std3D layer makes it.
    IDirectDrawSurface* z = VekDd_Surface(dd, VekDd_ZBufferDesc());
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(back->lpVtbl->AddAttachedSurface(back, z), DD_OK);
    // The attachment holds its own reference, so z stays usable below and goes away together with
    // the back buffer.
    z->lpVtbl->Release(z);
    IDirect3DViewport* viewport = nullptr;
    IDirect3D* d3d = D3DCompat_CreateD3D(dd);
    // Releases the Direct3D object on leaving the test, including when an ASSERT returns early.
    struct Release {
        IDirect3D* d3d;
        ~Release() { d3d->lpVtbl->Release(d3d); }
    } release_d3d{d3d};
    ASSERT_EQ(d3d->lpVtbl->CreateViewport(d3d, &viewport, nullptr), DD_OK);
    ASSERT_EQ(device->lpVtbl->AddViewport(device, viewport), DD_OK);
    D3DVIEWPORT vp = {sizeof(D3DVIEWPORT), 0, 0, 640, 480, 320, 240, 1, 1, 0, 0};
    viewport->lpVtbl->SetViewport(viewport, &vp);
    const D3DRECT all = {0, 0, 640, 480};
    // Issued outside a scene, so the clear to 1.0 is not run at once but waits on the back buffer
    // until a segment starts.
    ASSERT_EQ(viewport->lpVtbl->Clear2(viewport, 1, &all, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), DD_OK);
    // The fill sets all of the CPU depth to 0, but the rectangle commits only columns 0 to 319.
    // The expected depth is therefore 0 on the left and the cleared 1 on the right. Running the
    // clear after the upload would wipe out the left half.
    VekDd_Fill(z, 0);
    const NimbraRectI rect = {0, 0, 320, 480};
    ASSERT_EQ(NimbraDx5_CommitDepthSurfaceRect(z, &rect), DD_OK);

    std::vector<Recorded> calls;
    // Recording starts after the set-up, so the list begins with the scene's own calls.
    Nimbra_SetGpuRecorder(record, &calls);
    ASSERT_EQ(device->lpVtbl->BeginScene(device), DD_OK);
    EXPECT_EQ(device->segment_depth_clear_pending, 1) << "the segment took the clear over";
    EXPECT_EQ(back->depth_clear_pending, 0);
    // A red triangle over the whole target at depth 0.5, drawn where it is nearer
    // (less): the uploaded left half (0) stops it, the cleared right half (1) not.
    VekExec exec;
    // The triangle reaches well past the target so that its long edge misses the far corner: at
    // (640, 480), 650/1410 + 490/1010 is about 0.95, still below 1 and so inside.
    VekExec_Vertex(&exec, -10, -10, 0.5f, 1, 0xFFFF0000u);
    VekExec_Vertex(&exec, 1400, -10, 0.5f, 1, 0xFFFF0000u);
    VekExec_Vertex(&exec, -10, 1000, 0.5f, 1, 0xFFFF0000u);
    VekExec_States(&exec, {{D3DRS_ZFUNC, D3DCMP_LESS}, {D3DRS_ZWRITEENABLE, 1}});
    VekExec_Triangles(&exec, {{0, 1, 2}});
    ASSERT_EQ(execute(exec), DD_OK);
    ASSERT_EQ(device->lpVtbl->EndScene(device), DD_OK) << Nimbra_RenderLastError();
    Nimbra_SetGpuRecorder(nullptr, nullptr);
    std::vector<std::string> passes;
    std::vector<int32_t> clears;
    // (The segment start composes the surface's newer CPU pixels first.)
    for (const Recorded& r : calls)
        if (r.kind == NIMBRA_GPU_RECORD_BEGIN_PASS && r.name.rfind("DX5 Direct3D", 0) == 0) {
            passes.push_back(r.name);
            clears.push_back(r.clear_depth);
        }
    EXPECT_EQ(passes,
              (std::vector<std::string>{"DX5 Direct3D depth clear before CPU update", "DX5 Direct3D scene segment"}));
    // The first pass clears the depth. The segment pass must not, because it would erase what was
    // uploaded between the two.
    EXPECT_EQ(clears, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(back->depth_upload_pending, 0);

    std::vector<uint16_t> pixels(640 * 480);
    ASSERT_EQ(Nimbra_ReadRenderTargetPixels(back->draw_target, pixels.data(), 640 * 2, 3), 1);
    // Both samples lie on row 240, column 100 in the uploaded half and column 500 in the cleared
    // one. On the left 0.5 is not less than 0, so the pixel stays black; on the right 0.5 is less
    // than 1 and red is drawn.
    EXPECT_EQ(pixels[240 * 640 + 100], 0x0000) << "behind the uploaded depth";
    EXPECT_EQ(pixels[240 * 640 + 500], 0xF800) << "over the cleared depth";
    viewport->lpVtbl->Release(viewport);
}

TEST_F(D3DReplay, ALockInsideASceneSeesWhatTheSceneDrewSoFar)
{
    // A whole-surface fill leaves the pixels and the draw target alike: nothing is
    // newer on either side when the scene starts.
    DDBLTFX fx = {};
    fx.dwSize = sizeof(DDBLTFX);
    // Blue, so that a red pixel read later can only have come from the triangle.
    fx.dwFillColor = 0x001F;
    ASSERT_EQ(back->lpVtbl->Blt(back, nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    ASSERT_EQ(back->cpu_newer, 0);
    ASSERT_EQ(back->gpu_newer, 0);
    ASSERT_EQ(device->lpVtbl->BeginScene(device), DD_OK);
    VekExec exec;
    VekExec_Vertex(&exec, -10, -10, 0.5f, 1, 0xFFFF0000u);
    VekExec_Vertex(&exec, 1400, -10, 0.5f, 1, 0xFFFF0000u);
    VekExec_Vertex(&exec, -10, 1000, 0.5f, 1, 0xFFFF0000u);
    VekExec_Triangles(&exec, {{0, 1, 2}});
    ASSERT_EQ(execute(exec), DD_OK);
    DDSURFACEDESC desc = {};
    // The lock has to finish the open segment before it hands out pixels, since the triangle has
    // so far only been queued.
    ASSERT_EQ(back->lpVtbl->Lock(back, nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    uint16_t first;
    // The first pixel is the top left corner, which the triangle covers because it starts at (-10,
    // -10).
    memcpy(&first, desc.lpSurface, 2);
    EXPECT_EQ(first, 0xF800) << "the segment was drawn before the pixels were read";
    EXPECT_EQ(device->segment_open, 0);
    back->lpVtbl->Unlock(back, nullptr);
    // The segment is already closed by the lock, but the scene is not, and ending it without an
    // open segment must succeed.
    EXPECT_EQ(device->lpVtbl->EndScene(device), DD_OK);
}

TEST_F(D3DReplay, ASegmentBindsOnlyWhatChangesBetweenDraws)
{
    const uint32_t red = texture(0xF800), blue = texture(0x001F);
    ASSERT_EQ(device->lpVtbl->BeginScene(device), DD_OK);
    VekExec exec;
    VekExec_Vertices(&exec, 4);
    VekExec_States(&exec, {{D3DRS_TEXTUREHANDLE, red}});
    VekExec_Triangles(&exec, {{0, 1, 2}});
    VekExec_States(&exec, {{D3DRS_TEXTUREHANDLE, blue}});
    VekExec_Triangles(&exec, {{1, 2, 3}});
    VekExec_States(&exec, {{D3DRS_TEXTUREMAPBLEND, 4}});
    VekExec_Triangles(&exec, {{0, 2, 3}});
    // Goes back to the settings of the first draw. They differ from the draw just before, so
    // everything has to be bound again: the comparison is with the previous draw, not with all
    // earlier ones.
    VekExec_States(&exec, {{D3DRS_TEXTUREMAPBLEND, 2}, {D3DRS_TEXTUREHANDLE, red}});
    VekExec_Triangles(&exec, {{0, 1, 3}});
    ASSERT_EQ(execute(exec), DD_OK);
    ASSERT_EQ(device->batch->draw_count, 4u);
    std::vector<Recorded> calls;
    // Set just before EndScene, because Execute only queues the draws and the bindings are made
    // when the segment is submitted.
    Nimbra_SetGpuRecorder(record, &calls);
    ASSERT_EQ(device->lpVtbl->EndScene(device), DD_OK) << Nimbra_RenderLastError();
    Nimbra_SetGpuRecorder(nullptr, nullptr);
    // Adding the result of a comparison counts matches. The draws use red with map blend 2, blue
    // with 2, blue with 4, and red with 2. Pipelines are bound for draws 1, 3 and 4, and textures
    // for draws 1, 2 and 4.
    int pipelines = 0, textures_bound = 0, uniforms = 0, draws = 0, vertex = 0, index = 0;
    for (const Recorded& r : calls) {
        pipelines += r.kind == NIMBRA_GPU_RECORD_BIND_PIPELINE;
        textures_bound += r.kind == NIMBRA_GPU_RECORD_BIND_TEXTURE;
        uniforms += r.kind == NIMBRA_GPU_RECORD_UNIFORM;
        draws += r.kind == NIMBRA_GPU_RECORD_DRAW_INDEXED;
        vertex += r.kind == NIMBRA_GPU_RECORD_BIND_VERTEX;
        index += r.kind == NIMBRA_GPU_RECORD_BIND_INDEX;
    }
    EXPECT_EQ(draws, 4);
    // The four draws share one vertex and one index buffer, which are bound once for the whole
    // segment.
    EXPECT_EQ(vertex, 1);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(pipelines, 3) << "the map blend is part of the pipeline";
    EXPECT_EQ(textures_bound, 3) << "the third draw keeps the second's texture";
    // One vertex block for the segment plus fragment blocks at draws 1, 3 and 4 makes 4. The
    // second draw changes only its texture and needs no new block.
    EXPECT_EQ(uniforms, 4) << "one vertex block, then a fragment block for each map blend change";
}

} // namespace
