// The Direct3D objects that need no GPU: the enumerations the game chooses from,
// viewports, and the texel conversion of a texture load.
#include "dx/d3d_compat.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "dx/ddraw_objects.h"
#include "dx/support/ddraw_builders.h"

namespace {

// Holds a DirectDraw object and the Direct3D interface queried from it. Surfaces made through
// make() belong to the fixture and are released before the objects they came from. The final live
// count of 0 makes every test a leak check too, so a surface created in another way must be
// released by its test.
class D3DCompat : public ::testing::Test {
protected:
    void SetUp() override
    {
        void* out = nullptr;
        ASSERT_EQ(dd->lpVtbl->QueryInterface(dd, &IID_IDirect3D, &out), DD_OK);
        d3d = static_cast<IDirect3D*>(out);
    }
    void TearDown() override
    {
        for (IDirectDrawSurface* s : surfaces) s->lpVtbl->Release(s);
        if (d3d) d3d->lpVtbl->Release(d3d);
        dd->lpVtbl->Release(dd);
        EXPECT_EQ(DDSurface_LiveCount(), 0u);
    }
    // The returned surface is released in TearDown; a test that released it as well would drop one
    // reference too many.
    IDirectDrawSurface* make(const DDSURFACEDESC& desc)
    {
        IDirectDrawSurface* s = VekDd_Surface(dd, desc);
        EXPECT_NE(s, nullptr);
        if (s) surfaces.push_back(s);
        return s;
    }
    IDirectDraw* dd = VekDd_Create(640, 480, 16);
    IDirect3D* d3d = nullptr;
    std::vector<IDirectDrawSurface*> surfaces;
};

// Copy of everything one device callback received, kept so that the checks can run after the
// enumeration has returned.
struct DeviceCall {
    int calls = 0;
    GUID guid = {};
    std::string description, name;
    D3DDEVICEDESC hardware = {};
    bool same_description = false;
    void* context = nullptr;
};

// Copies the strings and structures instead of keeping the pointers, so nothing depends on them
// staying valid after the call. For the two descriptions the addresses are compared: hardware and
// software must be the very same object.
HRESULT record_device(GUID* guid, char* description, char* name, D3DDEVICEDESC* hardware, D3DDEVICEDESC* software,
                      void* context)
{
    auto* call = static_cast<DeviceCall*>(context);
    call->calls++;
    call->guid = *guid;
    call->description = description;
    call->name = name;
    call->hardware = *hardware;
    call->same_description = hardware == software;
    call->context = context;
    return 0; // the enumeration ends anyway
}

TEST_F(D3DCompat, OneHalDeviceIsEnumeratedWithTheTabledCaps)
{
    // A missing callback is refused before anything is enumerated.
    EXPECT_EQ(d3d->lpVtbl->EnumDevices(d3d, nullptr, nullptr), E_INVALIDARG);
    DeviceCall call;
    ASSERT_EQ(d3d->lpVtbl->EnumDevices(d3d, record_device, &call), DD_OK);
    EXPECT_EQ(call.calls, 1);
    EXPECT_TRUE(Nimbra_GuidEqual(&call.guid, &IID_IDirect3DHALDevice));
    EXPECT_EQ(call.description, "Nimbra Direct3D HAL device");
    EXPECT_EQ(call.name, "Nimbra HAL");
    EXPECT_TRUE(call.same_description);
    EXPECT_EQ(call.context, &call);
    const D3DDEVICEDESC& d = call.hardware;
    // Each value is paired with a label, so a mismatch in the loop below names the field and not
    // just a position.
    const std::vector<std::pair<const char*, uint32_t>> fields = {
        {"dwSize", d.dwSize},
        {"dwFlags", d.dwFlags},
        {"dcmColorModel", d.dcmColorModel},
        {"dwDevCaps", d.dwDevCaps},
        {"line caps size", d.dpcLineCaps.dwSize},
        {"line z caps", d.dpcLineCaps.dwZCmpCaps},
        {"tri caps size", d.dpcTriCaps.dwSize},
        {"tri misc", d.dpcTriCaps.dwMiscCaps},
        {"tri z compare", d.dpcTriCaps.dwZCmpCaps},
        {"tri shade", d.dpcTriCaps.dwShadeCaps},
        {"tri texture", d.dpcTriCaps.dwTextureCaps},
        {"tri filter", d.dpcTriCaps.dwTextureFilterCaps},
        {"tri blend", d.dpcTriCaps.dwTextureBlendCaps},
        {"tri address", d.dpcTriCaps.dwTextureAddressCaps},
        {"tri src blend", d.dpcTriCaps.dwSrcBlendCaps},
        {"render depth", d.dwDeviceRenderBitDepth},
        {"z depth", d.dwDeviceZBufferBitDepth},
        {"max buffer", d.dwMaxBufferSize},
        {"max vertices", d.dwMaxVertexCount},
        {"max texture width", d.dwMaxTextureWidth},
        {"stencil caps", d.dwStencilCaps},
    };
    // These values match the list above by position only. When a field is added or moved, both
    // lists must change together; the size check catches a missing entry but not a swapped one.
    const std::vector<uint32_t> expected = {252, 0, 2, 0, 0, 0, 56, 0, 0xFF, 0x4000, 0xD, 0x1A, 0x8, 5, 0,
                                            0x400, 0x400, 65536, 8192, 0, 0};
    ASSERT_EQ(fields.size(), expected.size());
    for (size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(fields[i].second, expected[i]) << fields[i].first;
    EXPECT_EQ(d.wMaxSimultaneousTextures, 0);

    // Starts as a non-null junk address, because a refused query must also clear the output
    // pointer.
    void* out = (void*)0x1;
    EXPECT_EQ(d3d->lpVtbl->QueryInterface(d3d, &IID_IDirect3D, &out), E_NOTIMPL);
    EXPECT_EQ(out, nullptr);
    // A count of 2 after AddRef shows that the fixture holds the only other reference, and the
    // Release restores it for TearDown.
    EXPECT_EQ(d3d->lpVtbl->AddRef(d3d), 2u);
    EXPECT_EQ(d3d->lpVtbl->Release(d3d), 1u);
}

struct FormatCalls {
    int stop_at = 0; // the call (1-based) that returns 0; 0: never
    std::vector<DDSURFACEDESC> seen;
};

// The format is stored before the count is compared, which makes stop_at 1-based. With stop_at 2
// the first call returns 1 and goes on, the second returns 0 and ends the enumeration with two
// formats seen. With stop_at 0 the comparison never holds.
HRESULT record_format(DDSURFACEDESC* desc, void* context)
{
    auto* calls = static_cast<FormatCalls*>(context);
    calls->seen.push_back(*desc);
    return (int)calls->seen.size() == calls->stop_at ? 0 : 1;
}

// EnumTextureFormats needs a device, which needs a GPU; its table is the same for
// every device, so a zeroed record stands in for one here.
TEST_F(D3DCompat, TextureFormatsComeInOrderUntilTheCallbackSaysStop)
{
    // This record lives on the stack and has no renderer behind it. Only methods that work from
    // the table or from the fields set here may be called on it, and it must not be released like
    // an allocated device.
    IDirect3DDevice device = {};
    device.lpVtbl = &g_d3dDeviceVtbl;
    device.ref_count = 1;
    EXPECT_EQ(device.lpVtbl->EnumTextureFormats(&device, nullptr, nullptr), E_INVALIDARG);
    FormatCalls all;
    ASSERT_EQ(device.lpVtbl->EnumTextureFormats(&device, record_format, &all), DD_OK);
    ASSERT_EQ(all.seen.size(), 4u);
    // The expected formats in enumeration order, which is part of the contract because a callback
    // can stop at the first one it likes. The columns are pixel format flags, bits per pixel and
    // the four channel masks; the last row is the 8-bit palettised format and has no masks.
    struct Row {
        uint32_t flags, bits, r, g, b, a;
    } rows[] = {{0x40, 16, 0xF800, 0x7E0, 0x1F, 0},
                {0x41, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
                {0x41, 16, 0xF00, 0xF0, 0xF, 0xF000},
                {0x60, 8, 0, 0, 0, 0}};
    for (size_t i = 0; i < 4; ++i) {
        const DDSURFACEDESC& d = all.seen[i];
        EXPECT_EQ(d.dwSize, 108u);
        EXPECT_EQ(d.dwFlags, 0x1001u);
        EXPECT_EQ(d.ddsCaps.dwCaps, 0x1000u);
        EXPECT_EQ(d.dwWidth, 0u);
        EXPECT_EQ(d.ddpfPixelFormat.dwFlags, rows[i].flags) << i;
        EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, rows[i].bits) << i;
        EXPECT_EQ(d.ddpfPixelFormat.dwRBitMask, rows[i].r) << i;
        EXPECT_EQ(d.ddpfPixelFormat.dwGBitMask, rows[i].g) << i;
        EXPECT_EQ(d.ddpfPixelFormat.dwBBitMask, rows[i].b) << i;
        EXPECT_EQ(d.ddpfPixelFormat.dwRGBAlphaBitMask, rows[i].a) << i;
    }
    // Stopping early is not an error, so the result is DD_OK each time. Stopping at 4, the last
    // format, must look the same as running to the end.
    for (int stop : {1, 2, 4}) {
        FormatCalls some;
        some.stop_at = stop;
        ASSERT_EQ(device.lpVtbl->EnumTextureFormats(&device, record_format, &some), DD_OK);
        EXPECT_EQ((int)some.seen.size(), stop);
    }
}

TEST_F(D3DCompat, ViewportsKeepTheirRectangleAndClearOnlyDepthOfTheirDevice)
{
    EXPECT_EQ(d3d->lpVtbl->CreateViewport(d3d, nullptr, nullptr), E_INVALIDARG);
    IDirect3DViewport* vp = nullptr;
    ASSERT_EQ(d3d->lpVtbl->CreateViewport(d3d, &vp, nullptr), DD_OK);
    EXPECT_EQ(vp->ref_count, 1);
    EXPECT_EQ(vp->width, 0);
    // After the size come x, y, width and height, then the scales and maxima, and last the depth
    // range. The checks below cover the rectangle and the depth range.
    D3DVIEWPORT desc = {sizeof(D3DVIEWPORT), 10, 20, 300, 200, 2.0f, 3.0f, 1.0f, 1.0f, 0.25f, 0.75f};
    EXPECT_EQ(vp->lpVtbl->SetViewport(vp, nullptr), E_INVALIDARG);
    ASSERT_EQ(vp->lpVtbl->SetViewport(vp, &desc), DD_OK);
    EXPECT_EQ(vp->x, 10);
    EXPECT_EQ(vp->y, 20);
    EXPECT_EQ(vp->width, 300);
    EXPECT_EQ(vp->height, 200);
    EXPECT_EQ(vp->min_z, 0.25f);
    EXPECT_EQ(vp->max_z, 0.75f);
    EXPECT_EQ(vp->lpVtbl->SetBackground(vp, 7), DD_OK);

    // A stand-in device on a surface (a real one needs a GPU).
    IDirectDrawSurface* target = make(VekDd_OffscreenDesc(32, 32));
    // Clearing depth needs only the device's render surface, so a zeroed record with that one
    // field set is enough.
    IDirect3DDevice device = {};
    device.lpVtbl = &g_d3dDeviceVtbl;
    device.render_surface = target;
    D3DRECT rect = {0, 0, 32, 32};
    // The viewport reaches the surface through its device. Before AddViewport there is none, and
    // the clear must succeed without leaving a mark on the surface.
    EXPECT_EQ(vp->lpVtbl->Clear2(vp, 1, &rect, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), DD_OK) << "no device: nothing";
    EXPECT_EQ(target->depth_clear_pending, 0);
    ASSERT_EQ(device.lpVtbl->AddViewport(&device, vp), DD_OK);
    EXPECT_EQ(device.viewport, vp);
    EXPECT_EQ(vp->device, &device);
    EXPECT_EQ(vp->lpVtbl->Clear2(vp, 1, &rect, D3DCLEAR_TARGET, 0xFFFFFF, 1.0f, 0), DD_OK);
    EXPECT_EQ(target->depth_clear_pending, 0) << "a colour clear changes nothing";
    // With both flags given, the depth part still takes effect. It is not carried out at once but
    // noted on the surface as a pending clear together with its value.
    EXPECT_EQ(vp->lpVtbl->Clear2(vp, 1, &rect, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 0.5f, 0), DD_OK);
    EXPECT_EQ(target->depth_clear_pending, 1);
    EXPECT_EQ(target->depth_clear_value, 0.5f);
    // A second viewport that was never added to the device: deleting it reports success but must
    // leave the existing link alone.
    IDirect3DViewport* other = nullptr;
    ASSERT_EQ(d3d->lpVtbl->CreateViewport(d3d, &other, nullptr), DD_OK);
    EXPECT_EQ(device.lpVtbl->DeleteViewport(&device, other), DD_OK);
    EXPECT_EQ(device.viewport, vp) << "only the device's own viewport is unlinked";
    // Unlinking has to clear both directions, the device's viewport and the viewport's device, or
    // one would keep pointing at an object that can be released on its own.
    ASSERT_EQ(device.lpVtbl->DeleteViewport(&device, vp), DD_OK);
    EXPECT_EQ(device.viewport, nullptr);
    EXPECT_EQ(vp->device, nullptr);
    void* out = (void*)0x1;
    EXPECT_EQ(vp->lpVtbl->QueryInterface(vp, &IID_IUnknown, &out), E_NOTIMPL);
    EXPECT_EQ(out, nullptr);
    // Both counts drop to 0, so adding and deleting a viewport left no extra reference behind.
    EXPECT_EQ(other->lpVtbl->Release(other), 0u);
    EXPECT_EQ(vp->lpVtbl->Release(vp), 0u);
}

// --- Texel conversion ---------------------------------------------------------------------

struct Texel {
    uint8_t r, g, b, a;
    // EXPECT_EQ compares whole texels with this, so one failure shows all four channels.
    bool operator==(const Texel& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// Lets GoogleTest print a texel readably. The casts to int are needed because a stream would write
// uint8_t values as characters.
std::ostream& operator<<(std::ostream& os, const Texel& t)
{
    return os << "(" << (int)t.r << ", " << (int)t.g << ", " << (int)t.b << ", " << (int)t.a << ")";
}

// Each channel is cut out by its mask and stretched so that its highest value becomes 255. In
// 0xC210 every 5-bit colour channel is 16, and 16 * 255 / 31 = 131.6 gives 132. In 4444 one step
// is 255 / 15 = 17, so 8 becomes 136. Formats without an alpha mask are opaque. The colour key is
// compared with the whole 16-bit value and sets alpha to 0 even if the texel's own alpha bit is
// set, while the colour stays as it was.
TEST_F(D3DCompat, SixteenBitTexelsScaleThroughTheReportedMasks)
{
    struct Case {
        const char* name;
        DDPIXELFORMAT format;
        bool keyed;
        uint32_t key;
        uint32_t value;
        Texel texel;
    } cases[] = {
        {"1555 alpha only", VekDd_Format1555(), false, 0, 0x8000, {0, 0, 0, 255}},
        {"1555 colour without alpha", VekDd_Format1555(), false, 0, 0x7FFF, {255, 255, 255, 0}},
        {"1555 half", VekDd_Format1555(), false, 0, 0xC210, {132, 132, 132, 255}},
        {"4444 blue and alpha", VekDd_Format4444(), false, 0, 0xF00F, {0, 0, 255, 255}},
        {"4444 uneven", VekDd_Format4444(), false, 0, 0x0F80, {255, 136, 0, 0}},
        {"4444 one step", VekDd_Format4444(), false, 0, 0x1111, {17, 17, 17, 17}},
        {"565 red", VekDd_Format565(), false, 0, 0xF800, {255, 0, 0, 255}},
        {"565 green", VekDd_Format565(), false, 0, 0x07E0, {0, 255, 0, 255}},
        {"565 lowest steps", VekDd_Format565(), false, 0, 0x0821, {8, 4, 8, 255}},
        {"565 keyed", VekDd_Format565(), true, 0x07E0, 0x07E0, {0, 255, 0, 0}},
        {"565 key elsewhere", VekDd_Format565(), true, 0x07E0, 0x07E1, {0, 255, 8, 255}},
        {"1555 keyed white", VekDd_Format1555(), true, 0xFFFF, 0xFFFF, {255, 255, 255, 0}},
    };
    for (const Case& c : cases) {
        // A level of 3 by 2 with the test value in its last texel shows up mistakes in row
        // stepping, which a square level or the first texel could hide.
        IDirectDrawSurface* s = make(VekDd_TextureDesc(3, 2, c.format, 0));
        if (c.keyed) {
            // The low and high ends are equal, so exactly one value is keyed.
            DDCOLORKEY key = {c.key, c.key};
            s->lpVtbl->SetColorKey(s, DDCKEY_SRCBLT, &key);
        }
        VekDd_Fill(s, 0);
        VekDd_SetPixel(s, 2, 1, c.value);
        std::array<uint8_t, 3 * 2 * 4> rgba = {};
        ASSERT_EQ(D3DCompat_ConvertLevel(s, rgba.data()), 1) << c.name;
        // The output is packed without row padding: (1 * 3 + 2) * 4 = 20 is the start of the last
        // four of 24 bytes.
        const uint8_t* t = &rgba[(1 * 3 + 2) * 4];
        EXPECT_EQ((Texel{t[0], t[1], t[2], t[3]}), c.texel) << c.name;
    }
}

TEST_F(D3DCompat, PalettisedTexelsTakeTheLevelsPaletteOrGrey)
{
    // The four texels hold the indices 0, 5, 7 and 255, and the level is converted twice, first
    // without a palette and then with one. Without a palette the index itself becomes the grey
    // value, so 7 gives {7, 7, 7, 255}.
    IDirectDrawSurface* s = make(VekDd_TextureDesc(4, 1, VekDd_Format8(), 0));
    VekDd_SetPixel(s, 0, 0, 0);
    VekDd_SetPixel(s, 1, 0, 5);
    VekDd_SetPixel(s, 2, 0, 7);
    VekDd_SetPixel(s, 3, 0, 255);
    std::array<uint8_t, 16> rgba = {};
    ASSERT_EQ(D3DCompat_ConvertLevel(s, rgba.data()), 1);
    EXPECT_EQ((Texel{rgba[8], rgba[9], rgba[10], rgba[11]}), (Texel{7, 7, 7, 255})) << "no palette: grey";
    EXPECT_EQ((Texel{rgba[0], rgba[1], rgba[2], rgba[3]}), (Texel{0, 0, 0, 255}));

    // The fourth member of every entry is 0, yet the texels come out opaque: it must not be taken
    // for alpha.
    std::vector<PALETTEENTRY> entries(256, PALETTEENTRY{10, 20, 30, 0});
    entries[5] = PALETTEENTRY{255, 0, 0, 0};
    IDirectDrawPalette* palette = nullptr;
    ASSERT_EQ(dd->lpVtbl->CreatePalette(dd, 0, entries.data(), &palette, nullptr), DD_OK);
    s->lpVtbl->SetPalette(s, palette);
    // The key of a palettised level is an index, not a colour. Indices 0 and 255 have the same
    // colour here, but only index 0 may become transparent.
    DDCOLORKEY key = {0, 0};
    s->lpVtbl->SetColorKey(s, DDCKEY_SRCBLT, &key);
    ASSERT_EQ(D3DCompat_ConvertLevel(s, rgba.data()), 1);
    EXPECT_EQ((Texel{rgba[0], rgba[1], rgba[2], rgba[3]}), (Texel{10, 20, 30, 0})) << "key index 0: transparent";
    EXPECT_EQ((Texel{rgba[4], rgba[5], rgba[6], rgba[7]}), (Texel{255, 0, 0, 255})) << "opaque red";
    EXPECT_EQ((Texel{rgba[12], rgba[13], rgba[14], rgba[15]}), (Texel{10, 20, 30, 255}));
    // Gives back the reference CreatePalette handed to the test; the surface is released later by
    // the fixture.
    palette->lpVtbl->Release(palette);

    // Only surfaces of an explicit format convert.
    IDirectDrawSurface* plain = make(VekDd_OffscreenDesc(4, 1));
    // This description carries no pixel format of its own, so the conversion reports 0.
    EXPECT_EQ(D3DCompat_ConvertLevel(plain, rgba.data()), 0);
}

} // namespace
