// The std3D layer: device records and their choice, texture-format descriptions, the
// device the Direct3D display mode brings up, the execute stream it writes (golden
// bytes) and its replay by the emulation, with a textured, depth-tested picture read
// back from the CPU Vulkan driver; the depth clear and the cockpit mask in the Z-buffer.
#include "vek98/std3d.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/nimbra_gpu.h"
#include "dx/d3d_compat.h"
#include "dx/d3d_replay.h"
#include "dx/ddraw_objects.h"
#include "dx/support/ddraw_builders.h"
#include "vek98/std3d_texture.h"
#include "vek98/support/vek98_fixture.h"

namespace {

// --- Records and choices (no GPU) ---------------------------------------------------------

class Std3DRecords : public ::testing::Test {
protected:
    // The enumeration callbacks append at these counts, and the tests then read fixed indices such
    // as g_std3DDevices[0]. Zeroing the counts empties both tables; the old records stay in memory
    // but lie beyond the count.
    void SetUp() override
    {
        g_std3DNumDevices = 0;
        g_std3DNumTexFormats = 0;
    }
    void TearDown() override
    {
        g_std3DNumDevices = 0;
        g_std3DNumTexFormats = 0;
    }
};

// Fields that are not parameters stay zero, so the scoring cases below differ in nothing but these
// four values.
Std3DDevice device(int32_t hardware, int32_t perspective, int32_t zbuffer, int32_t colour_model)
{
    Std3DDevice d = {};
    d.hardware = hardware;
    d.perspective = perspective;
    d.zbuffer = zbuffer;
    d.color_model = colour_model;
    return d;
}

TEST_F(Std3DRecords, TheBestDeviceScoresHighestAndAHardwareMatchWinsAtOnce)
{
    const Std3DDevice wanted = device(1, 1, 1, D3DCOLOR_RGB);
    struct Case {
        const char* name;
        std::vector<Std3DDevice> devices;
        int32_t chosen;
    };
    // Each case lists devices and the index expected back. In the fourth, device 0 is a software
    // device with the top software score, yet index 1 wins because it is hardware with all
    // features. Its colour model is 3 where 2 was asked, so it counts as a match, and the exact
    // match at index 2 is not reached. Equal scores keep the earlier index.
    const Case cases[] = {
        {"one device without perspective", {device(1, 0, 1, 2)}, 0},
        {"z-buffer missing scores 1, colour model 2", {device(1, 1, 0, 2), device(1, 1, 1, 1)}, 1},
        {"software 3 beats colour model 2", {device(1, 1, 1, 1), device(0, 1, 1, 2)}, 1},
        {"hardware match at once", {device(0, 1, 1, 2), device(1, 1, 1, 3), device(1, 1, 1, 2)}, 1},
        {"first of the highest score", {device(0, 1, 1, 2), device(0, 1, 1, 2)}, 0},
        {"every device scores 0", {device(1, 0, 1, 2), device(1, 0, 1, 2)}, 0},
    };
    for (const Case& c : cases) {
        g_std3DNumDevices = (int32_t)c.devices.size();
        // Records of a longer earlier case are not erased: the three-device case leaves its third
        // record behind for the two-device cases after it. The choice must therefore stop at
        // g_std3DNumDevices.
        for (size_t i = 0; i < c.devices.size(); ++i) g_std3DDevices[i] = c.devices[i];
        EXPECT_EQ(std3D_SelectBestDevice(&wanted), c.chosen) << c.name;
    }
    g_std3DNumDevices = 0;
    // An empty table gives 0, the same value as a choice of device 0, so a caller has to look at
    // the device count to tell the two apart.
    EXPECT_EQ(std3D_SelectBestDevice(&wanted), 0) << "no devices";
}

TEST_F(Std3DRecords, EnumeratedDevicesKeepTheirCapabilities)
{
    D3DDEVICEDESC hal = {}, hel = {};
    hal.dcmColorModel = D3DCOLOR_RGB;
    hal.dpcTriCaps.dwTextureCaps = 0x1 | 0x4 | 0x8 | 0x20;
    hal.dpcTriCaps.dwShadeCaps = 0x2000;
    hal.dpcTriCaps.dwZCmpCaps = 0x1FF;
    hal.dwDeviceRenderBitDepth = 0x400 | 0x100; // 16 and 32 bits
    hal.dwDeviceZBufferBitDepth = 0x400;
    hal.dwMaxBufferSize = 4096;
    hal.dwMaxVertexCount = 600;
    hal.dwMaxTextureRepeat = 77; // beyond the DirectX 5 part: not kept
    hel.dpcTriCaps.dwTextureBlendCaps = 0x8;
    hel.dpcTriCaps.dwShadeCaps = 0x4000 | 0x1000 | 0x2000;
    GUID guid = IID_IDirect3DHALDevice;
    char description[] = "a description", name[] = "a name";
    ASSERT_EQ(std3D_EnumDevicesCallback(&guid, description, name, &hal, &hel, nullptr), 1);
    // The same two descriptions are passed again with the hardware colour model cleared. That
    // alone makes the callback record the software description, so the second record shows values
    // from hel although hal still has its other capabilities.
    hal.dcmColorModel = 0; // the software description is kept
    ASSERT_EQ(std3D_EnumDevicesCallback(&guid, description, name, &hal, &hel, nullptr), 1);
    ASSERT_EQ(g_std3DNumDevices, 2);
    const Std3DDevice& h = g_std3DDevices[0];
    // The two render depths given above come out as the record's own mask, 16 | 64, and the
    // compare capabilities 0x1FF are cut to their low eight bits, 0xFF.
    EXPECT_EQ((std::vector<int32_t>{h.hardware, h.perspective, h.zbuffer, h.color_key_transparency, h.alpha,
                                    h.stippled_alpha_only, h.modulate_alpha, h.square_only, h.color_model,
                                    h.render_depths, h.depth_compare_caps}),
              (std::vector<int32_t>{1, 1, 1, 1, 1, 1, 1, 1, 2, 16 | 64, 0xFF}));
    // The description leaves its texture sizes at zero. Zero is not taken as a limit: the minimum
    // becomes 1 and the maximum 256.
    EXPECT_EQ(
        (std::vector<int32_t>{h.min_texture_width, h.min_texture_height, h.max_texture_width, h.max_texture_height}),
        (std::vector<int32_t>{1, 1, 256, 256}));
    EXPECT_EQ(h.max_buffer_size, 4096u);
    EXPECT_EQ(h.max_vertex_count, 600u);
    EXPECT_STREQ(h.name, "a name");
    EXPECT_STREQ(h.description, "a description");
    EXPECT_EQ(h.device_desc.dwMaxTextureRepeat, 0u);
    EXPECT_TRUE(Nimbra_GuidEqual(&h.guid, &IID_IDirect3DHALDevice));
    // This record comes from hel, which has no texture capabilities, hence no perspective. Shade
    // bit 0x2000 alone made the first record stippled_alpha_only; here 0x4000 and 0x1000 are set
    // beside it and the field is 0.
    const Std3DDevice& s = g_std3DDevices[1];
    EXPECT_EQ((std::vector<int32_t>{s.hardware, s.perspective, s.stippled_alpha_only, s.modulate_alpha, s.color_model}),
              (std::vector<int32_t>{0, 0, 0, 1, 0}));
    // Four records at most.
    ASSERT_EQ(std3D_EnumDevicesCallback(&guid, description, name, &hal, &hel, nullptr), 1);
    ASSERT_EQ(std3D_EnumDevicesCallback(&guid, description, name, &hal, &hel, nullptr), 1);
    // A return of 1 asks Direct3D for the next device and 0 ends the enumeration. The fifth call
    // finds the table full, returns 0 and leaves the count at 4.
    EXPECT_EQ(std3D_EnumDevicesCallback(&guid, description, name, &hal, &hel, nullptr), 0);
    EXPECT_EQ(g_std3DNumDevices, 4);
}

TEST_F(Std3DRecords, TextureFormatsGetTheirBitsShiftsAndLosses)
{
    struct Case {
        const char* name;
        DDPIXELFORMAT format;
        std::vector<int32_t> expected; // mode, bpp, bits r g b, shift r g b, loss r g b, alpha bits shift loss
    };
    // A loss is the number of bits dropped from an 8-bit channel: 5 bits of red lose 3, 6 bits of
    // green lose 2, one bit of alpha loses 7. A channel with no bits has loss 0, not 8. The mode
    // is 0 for palettised, 1 for opaque and 2 for formats with alpha.
    const Case cases[] = {
        {"5-6-5", VekDd_Format565(), {1, 16, 5, 6, 5, 11, 5, 0, 3, 2, 3, 0, 0, 0}},
        {"1-5-5-5", VekDd_Format1555(), {2, 16, 5, 5, 5, 10, 5, 0, 3, 3, 3, 1, 15, 7}},
        {"4-4-4-4", VekDd_Format4444(), {2, 16, 4, 4, 4, 8, 4, 0, 4, 4, 4, 4, 12, 4}},
        {"palettised", VekDd_Format8(), {0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        DDSURFACEDESC desc = {};
        desc.ddpfPixelFormat = c.format;
        ASSERT_EQ(std3D_EnumTextureFormats(&desc, nullptr), 1) << c.name;
        // The callback appends, so the record just made is the one below the new count.
        const Std3DPixelFormat& f = g_std3DTextureFormats[g_std3DNumTexFormats - 1].format;
        EXPECT_EQ((std::vector<int32_t>{f.color_mode, f.bits_per_pixel, f.red_bits, f.green_bits, f.blue_bits,
                                        f.red_shift, f.green_shift, f.blue_shift, f.red_loss, f.green_loss, f.blue_loss,
                                        f.alpha_bits, f.alpha_shift, f.alpha_loss}),
                  c.expected)
            << c.name;
    }
    DDSURFACEDESC four = {};
    four.ddpfPixelFormat.dwFlags = 0x8; // 4-bit palettised: skipped
    // A skipped format still returns 1, so that the enumeration goes on to later formats; the
    // count staying at 4 shows that nothing was stored.
    EXPECT_EQ(std3D_EnumTextureFormats(&four, nullptr), 1);
    EXPECT_EQ(g_std3DNumTexFormats, 4);
    // Four more formats fill the table to its eight records. Duplicates are stored again, as the
    // same 5-6-5 format is used each time.
    for (int i = 0; i < 4; ++i) {
        DDSURFACEDESC desc = {};
        desc.ddpfPixelFormat = VekDd_Format565();
        EXPECT_EQ(std3D_EnumTextureFormats(&desc, nullptr), 1);
    }
    DDSURFACEDESC ninth = {};
    ninth.ddpfPixelFormat = VekDd_Format565();
    // With the table full the callback returns 0 to stop the enumeration and must not write a
    // ninth record.
    EXPECT_EQ(std3D_EnumTextureFormats(&ninth, nullptr), 0);
    EXPECT_EQ(g_std3DNumTexFormats, 8);
}

TEST_F(Std3DRecords, TheInitialStateBlockHoldsTwentyFiveStatesInOrder)
{
    Std3DDevice d = {};
    d.render_depths = 16;
    // The builder reads the current device through this global, which now points at a local
    // variable. It has to be cleared before the test returns, or it would dangle.
    g_pStd3DCurDevice = &d;
    g_std3DZBufferEnabled = 1;
    g_std3DZBufferBitDepth = 16; // GREATER
    uint8_t block[STD3D_INITIAL_BLOCK_BYTES] = {};
    std3D_BuildInitialStateBlock(STD3D_CAP_FLAGS, block);
    // The block opens with a 4-byte instruction header: opcode 8, 8 bytes per record, and the
    // count 25 as a little-endian 16-bit value.
    EXPECT_EQ((std::vector<int>{block[0], block[1], block[2], block[3]}), (std::vector<int>{8, 8, 25, 0}));
    std::vector<uint32_t> pairs;
    // Twenty-five states of two 32-bit words make 50 words, starting after the header. They are
    // copied out with memcpy because the block is a byte array with no alignment promised for
    // 32-bit reads.
    for (int i = 0; i < 50; ++i) {
        uint32_t v;
        memcpy(&v, block + 4 + i * 4, 4);
        pairs.push_back(v);
    }
    EXPECT_EQ(pairs, (std::vector<uint32_t>{4, 1, 17, 2, 18, 2, 31, 1, 32, 1, 5, 0, 6, 0, 27, 0, 21, 2, 19, 2, 20, 1,
                                            15, 1, 25, 6, 33, 1, 9, 2, 11, 1, 29, 0, 28, 0, 8, 3, 26, 1, 2, 0, 7, 1,
                                            14, 1, 23, 5, 22, 1}));
    // The closing instruction follows directly: 4 header bytes and 25 * 8 bytes of states put it
    // at offset 204.
    EXPECT_EQ((std::vector<int>{block[204], block[205], block[206], block[207]}), (std::vector<int>{11, 0, 0, 0}));
    // Alpha blending with modulate-alpha, colour, no z-buffer, LESS.
    g_std3DZBufferEnabled = 0;
    // The block is built a second time over the first, so a state the builder failed to write
    // would show its earlier value.
    g_std3DZBufferBitDepth = 2;
    d.render_depths = 0;
    std3D_BuildInitialStateBlock(0x8400, block);
    // Returns the value word of one pair: 4 bytes of header, 8 per pair, then 4 past the state
    // number. state(23) reads offset 192, the depth comparison, which was 5 in the first block and
    // is 2 now.
    auto state = [&](int index) {
        uint32_t v;
        memcpy(&v, block + 4 + index * 8 + 4, 4);
        return v;
    };
    EXPECT_EQ((std::vector<uint32_t>{state(0), state(1), state(7), state(8), state(9), state(10), state(13), state(15),
                                     state(21), state(22), state(23)}),
              (std::vector<uint32_t>{0, 1, 1, 4, 5, 6, 0, 0, 0, 0, 2}));
    g_pStd3DCurDevice = nullptr;
}

TEST_F(Std3DRecords, TheVertexLimitIsTheDevicesBelow512)
{
    // A device that reports 0 gets the full 512, not a limit of zero; larger reports are capped at
    // 512 and smaller ones are kept.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 512}, {1, 1}, {511, 511}, {512, 512}, {600, 512}, {8192, 512}};
    for (const auto& c : cases) EXPECT_EQ(std3D_VertexLimit(c.first), c.second) << c.first;
    // The argument is one capability bit, and the result is its position counted from 1: 16 is bit
    // 4 and gives 5, 2 is bit 1 and gives 2. With no bit set the result is 8, the comparison that
    // always passes.
    EXPECT_EQ(std3D_CompareFunction(16), 5u);
    EXPECT_EQ(std3D_CompareFunction(2), 2u);
    EXPECT_EQ(std3D_CompareFunction(0x80), 8u);
    EXPECT_EQ(std3D_CompareFunction(0), 8u);
}

// --- The device of mode 511 ----------------------------------------------------------------

class Std3DDeviceTest : public Vek98Fixture {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests can use g_d3dDevice
    // without checking it again.
    void SetUp() override
    {
        Vek98Fixture::SetUp();
        ASSERT_TRUE(Vek98Display_Startup(511));
        ASSERT_EQ(g_useHardware3D, 1) << Nimbra_RenderLastError();
        ASSERT_NE(g_d3dDevice, nullptr);
    }
    // Copies the instruction part alone: the vertices lie before g_d3dInstrStart. It is meaningful
    // once std3D_BeginInstructions has set that start.
    std::vector<uint8_t> written(void) const { return std::vector<uint8_t>(g_d3dInstrStart, g_d3dWritePtr); }
    // Writes the lowest byte first, the order of the execute stream, so the expected bytes do not
    // depend on how the writer stores its words.
    static void put_u32(std::vector<uint8_t>& out, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) out.push_back((uint8_t)(v >> (8 * i)));
    }
    // Every instruction starts with these 4 bytes: opcode, size of one record, and the number of
    // records as a little-endian 16-bit value.
    static void header(std::vector<uint8_t>& out, uint8_t op, uint8_t size, uint16_t count)
    {
        out.push_back(op);
        out.push_back(size);
        out.push_back((uint8_t)count);
        out.push_back((uint8_t)(count >> 8));
    }
    // One 8-byte triangle record: three vertex indices and a flags word, which is 0x700 for each
    // triangle.
    static void triangle(std::vector<uint8_t>& out, uint16_t a, uint16_t b, uint16_t c)
    {
        for (uint16_t v : {a, b, c, (uint16_t)0x700}) {
            out.push_back((uint8_t)v);
            out.push_back((uint8_t)(v >> 8));
        }
    }
    // One call stands for one instruction with its own header, 4 + 8 * n bytes. Two calls with one
    // state each therefore differ from one call with two, which is how the tests check the
    // grouping.
    static void states(std::vector<uint8_t>& out, std::initializer_list<std::pair<uint32_t, uint32_t>> list)
    {
        header(out, D3DOP_STATERENDER, 8, (uint16_t)list.size());
        for (const auto& s : list) {
            put_u32(out, s.first);
            put_u32(out, s.second);
        }
    }
    // The instruction that opens the stream takes 20 bytes, 4 of header and 16 of record. The
    // second word holds the 16-bit start and destination indices, both 0.
    static std::vector<uint8_t> process_vertices(uint32_t count)
    {
        std::vector<uint8_t> out;
        header(out, D3DOP_PROCESSVERTICES, 16, 1);
        put_u32(out, 2);
        put_u32(out, 0);
        put_u32(out, count);
        put_u32(out, 0);
        return out;
    }
    // The position is already in screen pixels. With a reciprocal w of 1 the texture coordinates
    // run linearly across the triangle, and white diffuse with no specular leaves the texture's
    // colours as they are.
    static D3DTLVERTEX vertex(float x, float y, float z, float u, float v)
    {
        return D3DTLVERTEX{x, y, z, 1.0f, 0xFFFFFFFFu, 0, u, v};
    }
};

TEST_F(Std3DDeviceTest, TheDirect3DModeBringsUpTheDeviceWithAZBufferAndItsState)
{
    EXPECT_EQ(g_std3DDeviceOpen, 1);
    EXPECT_EQ(g_pStd3DCurDevice, &g_std3DDevices[0]);
    EXPECT_EQ(g_std3DZBufferEnabled, 1);
    // The variable holds a compare-capability bit and not a number of bits: std3D_CompareFunction
    // turns 16 into 5, GREATER.
    EXPECT_EQ(g_std3DZBufferBitDepth, 16u) << "the emulated device compares GREATER";
    ASSERT_NE(g_rendererAttachedZBufferSurface, nullptr);
    EXPECT_EQ(g_rendererAttachedZBufferSurface, g_std3DZBufferSurface);
    EXPECT_EQ(g_lpRenderSurface->attached, g_std3DZBufferSurface);
    EXPECT_EQ(g_std3DZBufferSurface->caps & DDSCAPS_ZBUFFER, (uint32_t)DDSCAPS_ZBUFFER);
    EXPECT_EQ(g_d3dDevice->render_surface, g_lpRenderSurface);
    // The initial state block reached the device.
    const D3DRenderState& st = g_d3dDevice->state;
    // The device state has its own numbering for comparisons. GREATER is 4 here, while the execute
    // stream carries 5.
    EXPECT_EQ((std::vector<int32_t>{st.z_func, st.z_write, st.alpha_test, st.blend_enable, st.map_blend, st.min_filter,
                                    st.mag_filter, st.wrap, st.texture_handle}),
              (std::vector<int32_t>{4, 1, 1, 0, 2, 2, 2, 1, 0}));
    EXPECT_EQ(g_d3dStateFlags, (uint32_t)STD3D_CAP_FLAGS);
    EXPECT_EQ(g_d3dExecBufDesc.dwBufferSize, 65536u);
    // 512 vertices of 32 bytes take 16384 of the buffer's 65536 bytes and leave the rest for
    // instructions.
    EXPECT_EQ(g_std3DExecBufMaxVerts, 512u) << "the emulated device reports 8192";
    EXPECT_EQ(
        (std::vector<int32_t>{g_std3DQuadRect.x, g_std3DQuadRect.y, g_std3DQuadRect.width, g_std3DQuadRect.height}),
        (std::vector<int32_t>{0, 0, 640, 480}));
    ASSERT_NE(g_pFmtRGB565, nullptr);
    EXPECT_EQ(g_pFmtRGB565->format.green_bits, 6);
    ASSERT_NE(g_pFmtRGBA1555, nullptr);
    EXPECT_EQ(g_pFmtRGBA1555->format.alpha_bits, 1);
    EXPECT_EQ(g_pFmtRGBA4444, nullptr) << "the device modulates alpha";
    EXPECT_EQ(std3D_CreateDevice(0, 1), 0) << "a second device while one is open";
}

TEST_F(Std3DDeviceTest, TrianglesAABAWriteThreeRunsWithTheirTextureHandles)
{
    // The writer needs no more than the handles of these nodes. No texture is uploaded, so 5 and 9
    // are free choices that appear as they are in the stream.
    Std3DTextureNode a = {}, b = {};
    a.handle = 5;
    b.handle = 9;
    const uint32_t f = g_d3dStateFlags;
    // Triangles are written in the order given and a run ends where the texture changes. The
    // sequence a, a, b, a thus gives three runs; the last triangle is not joined to the first two.
    const Std3DTriangle tris[4] = {{{0, 1, 2}, f, &a}, {{1, 2, 3}, f, &a}, {{0, 2, 3}, f, &b}, {{0, 1, 3}, f, &a}};
    const D3DTLVERTEX v[4] = {vertex(0, 0, 0.5f, 0, 0), vertex(10, 0, 0.5f, 1, 0), vertex(0, 10, 0.5f, 0, 1),
                              vertex(10, 10, 0.5f, 1, 1)};
    // The order of calls matters: the vertices go in before std3D_BeginInstructions, because that
    // call writes the opening instruction with the vertex count and fixes where the instructions
    // start.
    ASSERT_EQ(std3D_StartScene(), 1);
    const int32_t tag = g_std3DTextureFrameTag;
    ASSERT_EQ(std3D_LockExecuteBuffer(), 1);
    // Each lock begins a new batch and raises the tag by one; texture nodes carry the tag of the
    // batch that last used them.
    EXPECT_EQ(g_std3DTextureFrameTag, tag + 1);
    ASSERT_EQ(std3D_AddVertices(v, 4), 1);
    ASSERT_EQ(std3D_BeginInstructions(), 1);
    ASSERT_EQ(std3D_AddTriangles(tris, 4), 1);
    // The stream comes to 100 bytes: 20 for the vertices, 12 + 4 + 16 for the run of two
    // triangles, and 12 + 4 + 8 for each of the two single ones.
    std::vector<uint8_t> expected = process_vertices(4);
    states(expected, {{D3DRS_TEXTUREHANDLE, 5}});
    header(expected, D3DOP_TRIANGLE, 8, 2);
    triangle(expected, 0, 1, 2);
    triangle(expected, 1, 2, 3);
    states(expected, {{D3DRS_TEXTUREHANDLE, 9}});
    header(expected, D3DOP_TRIANGLE, 8, 1);
    triangle(expected, 0, 2, 3);
    states(expected, {{D3DRS_TEXTUREHANDLE, 5}});
    header(expected, D3DOP_TRIANGLE, 8, 1);
    triangle(expected, 0, 1, 3);
    EXPECT_EQ(written(), expected);
    EXPECT_EQ(g_d3dInstrStart - g_d3dExecBufBase, 4 * 32);
    EXPECT_EQ(g_std3DExecBufTriCount, 4u);
    // The same flags again write nothing.
    const size_t before = written().size();
    std3D_SetRenderState(f);
    EXPECT_EQ(written().size(), before);

    // The round trip: the stream replayed as three draws.
    ASSERT_EQ(std3D_ExecuteBuffer(), 1) << Nimbra_RenderLastError();
    // Executing appends the 4-byte closing instruction, so its opcode lies 4 bytes behind the
    // write pointer.
    EXPECT_EQ(g_d3dWritePtr[-4], D3DOP_EXIT);
    const D3DSceneBatch& batch = *g_d3dDevice->batch;
    ASSERT_EQ(batch.draw_count, 3u);
    EXPECT_EQ(batch.vertex_count, 4u);
    // Two triangles make 6 indices and the single ones 3 each, so the draws start at indices 0, 6
    // and 9 of one shared index list.
    const int32_t counts[3] = {6, 3, 3}, firsts[3] = {0, 6, 9};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(batch.draws[i].index_count, counts[i]) << i;
        EXPECT_EQ(batch.draws[i].first_index, firsts[i]) << i;
        EXPECT_EQ(batch.draws[i].z_func, 4) << "GREATER";
        EXPECT_EQ(batch.draws[i].z_write, 1);
        EXPECT_EQ(batch.draws[i].texture, D3DCompat_WhiteTexture()) << "handles 5 and 9 name no texture";
    }
    EXPECT_EQ((std::vector<uint16_t>(batch.indices, batch.indices + 12)),
              (std::vector<uint16_t>{0, 1, 2, 1, 2, 3, 0, 2, 3, 0, 1, 3}));
    // The device keeps the state of the last run after the replay, so the next stream starts from
    // handle 5 unless it sets another.
    EXPECT_EQ(g_d3dDevice->state.texture_handle, 5);
    ASSERT_EQ(std3D_EndScene(), 1);
}

TEST_F(Std3DDeviceTest, StateGroupsFollowTheChangedBitsInTheirOrder)
{
    ASSERT_EQ(std3D_LockExecuteBuffer(), 1);
    ASSERT_EQ(std3D_BeginInstructions(), 1);
    // The fog values are stored by these calls and reach the stream later, when
    // std3D_SetRenderState writes its fog group. They have to be set before the flags change.
    std3D_SetFogColor8(0x12, 0x34, 0x56);
    std3D_SetFogTableRangeBits(0x3F000000u, 0x3F800000u);
    // From 0x19B3: colour on, modulate-alpha blending, no depth test or write,
    // bilinear filtering off, fog on.
    const uint32_t to = (STD3D_CAP_FLAGS | STD3D_COLOR | STD3D_ALPHA_MODULATE | STD3D_FOG) &
                        ~(uint32_t)(STD3D_DEPTH_TEST | STD3D_DEPTH_WRITE | STD3D_BILINEAR_MAG | STD3D_BILINEAR_MIN);
    std3D_SetRenderState(to);
    EXPECT_EQ(g_d3dStateFlags, to);
    // The opening instruction is written even when no vertices were added, with a count of 0.
    std::vector<uint8_t> expected = process_vertices(0);
    states(expected, {{D3DRS_MONOENABLE, 0}});
    states(expected, {{D3DRS_SRCBLEND, 5}, {D3DRS_DESTBLEND, 6}, {D3DRS_TEXTUREMAPBLEND, 4}, {D3DRS_BLENDENABLE, 1}});
    states(expected, {{D3DRS_ZFUNC, D3DCMP_ALWAYS}, {D3DRS_ZWRITEENABLE, 0}});
    states(expected, {{D3DRS_TEXTUREMAG, 1}, {D3DRS_TEXTUREMIN, 1}});
    // The three colour bytes are packed with red highest, 0x12, 0x34, 0x56 to 0x123456, and the
    // range goes through as the raw bits of the floats 0.5 and 1.0.
    states(expected, {{D3DRS_FOGENABLE, 1},
                      {D3DRS_FOGCOLOR, 0x123456},
                      {D3DRS_FOGTABLEMODE, 3},
                      {D3DRS_FOGTABLESTART, 0x3F000000u},
                      {D3DRS_FOGTABLEEND, 0x3F800000u}});
    EXPECT_EQ(written(), expected);
    // Back: plain alpha blending without modulation, depth test only, fog off.
    const size_t before = written().size();
    // The colour and filter bits do not change here, so their groups are absent. A group with a
    // changed bit is written whole: the depth write is sent as 0 again though just the test bit
    // changed. Switching fog off takes the enable state alone.
    std3D_SetRenderState((to & ~(uint32_t)(STD3D_ALPHA_MODULATE | STD3D_FOG)) | STD3D_ALPHA_BLEND | STD3D_DEPTH_TEST);
    std::vector<uint8_t> back;
    states(back, {{D3DRS_SRCBLEND, 5}, {D3DRS_DESTBLEND, 6}, {D3DRS_TEXTUREMAPBLEND, 2}, {D3DRS_BLENDENABLE, 1}});
    states(back, {{D3DRS_ZFUNC, D3DCMP_GREATER}, {D3DRS_ZWRITEENABLE, 0}});
    states(back, {{D3DRS_FOGENABLE, 0}});
    EXPECT_EQ(std::vector<uint8_t>(g_d3dInstrStart + before, g_d3dWritePtr), back);
    std3D_SetFogColor8(0, 0, 0);
    std3D_SetFogTableRangeBits(0, 0);
}

TEST_F(Std3DDeviceTest, TheWriterRefusesWhatWouldNotFitTheLockedBuffer)
{
    std::vector<D3DTLVERTEX> v(513, vertex(1, 1, 0.5f, 0, 0));
    ASSERT_EQ(std3D_LockExecuteBuffer(), 1);
    // A batch that is too large is refused as a whole; the first 512 vertices are not taken.
    EXPECT_EQ(std3D_AddVertices(v.data(), 513), 0);
    EXPECT_EQ(g_d3dWritePtr, g_d3dExecBufBase) << "nothing written";
    EXPECT_EQ(std3D_AddVertices(v.data(), 512), 1);
    // The limit applies to the sum of all calls since the lock, so a single vertex is refused once
    // 512 are in.
    EXPECT_EQ(std3D_AddVertices(v.data(), 1), 0) << "one past the limit";
    EXPECT_EQ(g_d3dBufVertCount, 512u);
    ASSERT_EQ(std3D_BeginInstructions(), 1);
    // 65536 - 16384 - 20 bytes are left: room for the closing instruction and
    // (49132 - 4 - 12 - 4) / 8 = 6139 triangles of one run.
    const size_t left = 65536u - (size_t)(g_d3dWritePtr - g_d3dExecBufBase);
    ASSERT_EQ(left, 65536u - 512u * 32u - 20u);
    Std3DTextureNode node = {};
    // Shared flags and one node make this a single run, with one 12-byte handle state and one
    // 4-byte header. The handle state is written and counted although the handle is 0, which the
    // device already holds.
    std::vector<Std3DTriangle> tris(6140, Std3DTriangle{{0, 1, 2}, g_d3dStateFlags, &node});
    uint8_t* at = g_d3dWritePtr;
    // 6140 triangles need 49120 + 12 + 4 + 4 = 49140 bytes and 49132 are left. The size is checked
    // before anything is written, so the write pointer and the triangle count do not move.
    EXPECT_EQ(std3D_AddTriangles(tris.data(), 6140), 0);
    EXPECT_EQ(g_d3dWritePtr, at) << "nothing written";
    EXPECT_EQ(g_std3DExecBufTriCount, 0u);
    EXPECT_EQ(std3D_AddTriangles(tris.data(), 6139), 1);
    EXPECT_EQ(65536u - (size_t)(g_d3dWritePtr - g_d3dExecBufBase), 4u) << "the closing instruction still fits";
    // Filling the buffer needed no open scene; the scene is opened here, just before the
    // execution.
    ASSERT_EQ(std3D_StartScene(), 1);
    EXPECT_EQ(std3D_ExecuteBuffer(), 1) << Nimbra_RenderLastError();
    EXPECT_EQ(g_d3dDevice->batch->index_count, 6139u * 3u);
    EXPECT_EQ(std3D_EndScene(), 1);
}

TEST_F(Std3DDeviceTest, TwoTexturedTrianglesAreDepthTestedOnTheGpu)
{
    // Two 8-bit textures through the 5-6-5 table: red with a green right half, and blue.
    const uint16_t palette[4] = {0x0000, 0xF800, 0x001F, 0x07E0};
    // This table turns the 8-bit indices into colours when the textures are made, so it is filled
    // first: 1 is red, 2 blue and 3 green.
    std3D_CopyPaletteToScratch16(palette, 4);
    std::vector<uint8_t> red(16 * 16, 1), blue(16 * 16, 2);
    for (int y = 0; y < 16; ++y)
        for (int x = 8; x < 16; ++x) red[(size_t)y * 16 + x] = 3;
    Std3DTextureNode red_node = {}, blue_node = {};
    for (auto& [pixels, node] : {std::pair<std::vector<uint8_t>*, Std3DTextureNode*>{&red, &red_node},
                                 std::pair<std::vector<uint8_t>*, Std3DTextureNode*>{&blue, &blue_node}}) {
        Std3DVBuffer image = {};
        image.format.width = 16;
        image.format.height = 16;
        image.format.pitch = 16;
        image.format.format.bits_per_pixel = 8;
        image.pixels = pixels->data();
        ASSERT_EQ(std3D_CreateMipSurface(&image, node, 0, 0), 1) << Nimbra_RenderLastError();
        ASSERT_NE(node->handle, 0u);
    }
    ASSERT_EQ(std3D_ClearZBuffer(), 1);
    // The clear is recorded on the render surface and still pending here. Its value 0 is the
    // farthest depth under GREATER, so both triangles can pass against it.
    EXPECT_EQ(g_lpRenderSurface->depth_clear_pending, 1);
    EXPECT_EQ(g_lpRenderSurface->depth_clear_value, 0.0f);
    // Blue nearer (0.75) is drawn first; red farther (0.25) after it loses where they
    // overlap. Depth compares GREATER.
    const D3DTLVERTEX v[6] = {vertex(200, 200, 0.75f, 0, 0), vertex(500, 200, 0.75f, 1, 0),
                              vertex(200, 450, 0.75f, 0, 1), vertex(100, 100, 0.25f, 0, 0),
                              vertex(400, 100, 0.25f, 1, 0), vertex(100, 400, 0.25f, 0, 1)};
    const uint32_t f = g_d3dStateFlags;
    const Std3DTriangle tris[2] = {{{0, 1, 2}, f, &blue_node}, {{3, 4, 5}, f, &red_node}};
    ASSERT_EQ(std3D_StartScene(), 1);
    ASSERT_EQ(std3D_LockExecuteBuffer(), 1);
    ASSERT_EQ(std3D_AddVertices(v, 6), 1);
    ASSERT_EQ(std3D_BeginInstructions(), 1);
    ASSERT_EQ(std3D_AddTriangles(tris, 2), 1);
    ASSERT_EQ(std3D_ExecuteBuffer(), 1);
    ASSERT_EQ(g_d3dDevice->batch->draw_count, 2u);
    // The device's texture table is indexed by the handle, which ties each draw to the node its
    // triangle named.
    EXPECT_EQ(g_d3dDevice->batch->draws[0].texture, g_d3dDevice->textures[blue_node.handle]);
    EXPECT_EQ(g_d3dDevice->batch->draws[1].texture, g_d3dDevice->textures[red_node.handle]);
    ASSERT_EQ(std3D_EndScene(), 1) << Nimbra_RenderLastError();

    std::vector<uint16_t> pixels(640 * 480);
    ASSERT_EQ(Nimbra_ReadRenderTargetPixels(g_lpRenderSurface->draw_target, pixels.data(), 640 * 2, 3), 1);
    std::vector<uint8_t> rgba(640 * 480 * 4);
    // Widens 5-6-5 to bytes for the PNG by shifting, so full red 31 becomes 248. The checks below
    // read the 16-bit values instead, where the colours are exact.
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint16_t p = pixels[i];
        rgba[i * 4] = (uint8_t)((p >> 11) << 3);
        rgba[i * 4 + 1] = (uint8_t)(((p >> 5) & 63) << 2);
        rgba[i * 4 + 2] = (uint8_t)((p & 31) << 3);
        rgba[i * 4 + 3] = 255;
    }
    VekGpu_WritePng("std3d_depth_tested_triangles", 640, 480, rgba.data(), 640 * 4);
    auto at = [&](int x, int y) { return pixels[(size_t)y * 640 + x]; };
    // The red triangle spans columns 100 to 400, so column 150 is at u of about 0.17, the red
    // half, and column 330 at about 0.77, the green half. Point (220, 220) lies in both triangles
    // and (450, 220) in the blue one alone.
    EXPECT_EQ(at(150, 150), 0xF800) << "red alone, the texture's left half";
    EXPECT_EQ(at(330, 110), 0x07E0) << "the red texture's right half";
    EXPECT_EQ(at(220, 220), 0x001F) << "the nearer blue where they overlap";
    EXPECT_EQ(at(450, 220), 0x001F) << "blue alone";
    EXPECT_EQ(at(50, 50), 0x0000) << "nothing drawn";
    EXPECT_EQ(at(600, 460), 0x0000);
    // The cache list links the nodes themselves, and these are local variables; it has to be
    // emptied before they go out of scope.
    std3D_FlushTextureCache();
}

TEST_F(Std3DDeviceTest, TheCockpitMaskGoesIntoTheZBufferCutToRowAndSurface)
{
    IDirectDrawSurface* z = g_std3DZBufferSurface;
    // The fill is neither of the two mask values, so a pixel that still holds it was not touched.
    VekDd_Fill(z, 0x1234);
    // Row 0: sign 1, runs 10, 300 (0, 45), 330 (0, 75); row 1: sign -1, one run of 640
    // (0, 0, 129); row 2 is cut short after its sign and a run of 5.
    const std::vector<uint8_t> mask = {0x01, 10, 0, 45, 0, 75, 0xFF, 0, 0, 129, 0x01, 5};
    // A row starts with a sign, 1 for open and -1 for blocked, and each run switches to the other.
    // A zero byte extends the run: 0, 45 is 255 + 45 = 300, and 0, 0, 129 is 511 + 129 = 640. A
    // row ends when its runs fill the width, so the next byte is a sign again.
    ASSERT_EQ(std3D_StampDepthMask(mask.data(), mask.size(), 0, 10, 640, 4), DD_OK);
    EXPECT_EQ(VekDd_Pixel(z, 0, 10), 0x0000u) << "open: farthest under GREATER";
    EXPECT_EQ(VekDd_Pixel(z, 9, 10), 0x0000u);
    EXPECT_EQ(VekDd_Pixel(z, 10, 10), 0xFFFFu) << "blocked: nearest";
    EXPECT_EQ(VekDd_Pixel(z, 309, 10), 0xFFFFu);
    EXPECT_EQ(VekDd_Pixel(z, 310, 10), 0x0000u);
    EXPECT_EQ(VekDd_Pixel(z, 639, 10), 0x0000u);
    EXPECT_EQ(VekDd_Pixel(z, 0, 11), 0xFFFFu);
    EXPECT_EQ(VekDd_Pixel(z, 639, 11), 0xFFFFu);
    EXPECT_EQ(VekDd_Pixel(z, 4, 12), 0x0000u);
    EXPECT_EQ(VekDd_Pixel(z, 5, 12), 0x1234u) << "the data ended";
    EXPECT_EQ(VekDd_Pixel(z, 0, 13), 0x1234u);
    EXPECT_EQ(VekDd_Pixel(z, 0, 9), 0x1234u);
    // The stamp writes to the surface's memory and leaves the upload pending. The rectangle is the
    // one asked for, all four rows, although the data ended in the third.
    EXPECT_EQ(g_lpRenderSurface->depth_upload_pending, 1);
    EXPECT_EQ((std::vector<int32_t>{g_lpRenderSurface->depth_rect.x, g_lpRenderSurface->depth_rect.y,
                                    g_lpRenderSurface->depth_rect.w, g_lpRenderSurface->depth_rect.h}),
              (std::vector<int32_t>{0, 10, 640, 4}));

    // A 100-wide view at column 600 and row 478: cut at the surface's right and bottom
    // edges; a run of 300 is cut at the row.
    VekDd_Fill(z, 0x1234);
    const std::vector<uint8_t> edge = {0xFF, 0, 45, 0x01, 50, 50, 0xFF, 100, 0x01, 100};
    // The first row's run of 300 is cut to the view's 100 columns, of which 40 lie on the surface.
    // The second row opens with 50 open pixels, which cover those 40. The last two rows would be
    // 480 and 481, below the surface.
    ASSERT_EQ(std3D_StampDepthMask(edge.data(), edge.size(), 600, 478, 100, 4), DD_OK);
    EXPECT_EQ(VekDd_Pixel(z, 599, 478), 0x1234u);
    EXPECT_EQ(VekDd_Pixel(z, 600, 478), 0xFFFFu);
    EXPECT_EQ(VekDd_Pixel(z, 639, 478), 0xFFFFu);
    EXPECT_EQ(VekDd_Pixel(z, 600, 479), 0x0000u) << "the next row starts after the cut run's bytes";
    EXPECT_EQ(VekDd_Pixel(z, 639, 479), 0x0000u);
    // The rectangle is clipped to the surface, 640 - 600 by 480 - 478, and replaces the earlier
    // one instead of being joined with it.
    EXPECT_EQ((std::vector<int32_t>{g_lpRenderSurface->depth_rect.x, g_lpRenderSurface->depth_rect.y,
                                    g_lpRenderSurface->depth_rect.w, g_lpRenderSurface->depth_rect.h}),
              (std::vector<int32_t>{600, 478, 40, 2}));
    EXPECT_FALSE(Nimbra_FatalErrorRequested());

    // The flight's mask through the cockpit globals: LESS swaps the values.
    g_std3DZBufferBitDepth = 2;
    // The length 6 covers exactly the first row of the mask. Under LESS the farthest value is
    // 0xFFFF, so open pixels get that and blocked ones 0.
    EXPECT_EQ(std3D_StampDepthMask(mask.data(), 6, 0, 0, 640, 1), DD_OK);
    EXPECT_EQ(VekDd_Pixel(z, 0, 0), 0xFFFFu);
    EXPECT_EQ(VekDd_Pixel(z, 10, 0), 0x0000u);
    g_std3DZBufferBitDepth = 16;
}

} // namespace
