// The DirectDraw objects as the VEK98 code calls them through their operations
// tables: creation rules, palettes, attachment, locks and the description.
#include "dx/ddraw_objects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/nimbra_log.h"
#include "platform/nimbra_surface.h"
#include "support/test_hooks.h"
#include "dx/d3d_compat.h"
#include "dx/nimbra_dx5.h"
#include "dx/support/ddraw_builders.h"

namespace {

// Every surface made in a test is gone at its end.
class DDraw : public ::testing::Test {
protected:
    // Releasing the DirectDraw object does not destroy surfaces still held, so the count that
    // follows catches a test that forgot one. The pointer is null when the test has released the
    // object itself.
    void TearDown() override
    {
        if (dd) dd->lpVtbl->Release(dd);
        EXPECT_EQ(DDSurface_LiveCount(), 0u);
        NimbraDx5_Shutdown();
        Nimbra_ResetQuitFlags();
        VekTest_ClearBoxes();
    }
    // The caller owns the surface and must release it before the test ends; this fixture keeps no
    // list. Failure is recorded here and null returned, so callers that go on to use it assert
    // first.
    IDirectDrawSurface* make(const DDSURFACEDESC& desc)
    {
        IDirectDrawSurface* s = VekDd_Surface(dd, desc);
        EXPECT_NE(s, nullptr);
        return s;
    }
    // Made with the fixture object, so each test starts with a 640x480 16-bit display mode already
    // set. Tests that need 8 bits change the mode before creating surfaces.
    IDirectDraw* dd = VekDd_Create(640, 480, 16);
};

// --- The tables ----------------------------------------------------------------------------

template <typename Table> std::vector<int> null_slots(const Table& table)
{
    // Treats a table as a plain row of pointers and returns the indexes of the null ones, which
    // works only while a table holds nothing but pointers. Copying the bytes into integers avoids
    // reading function pointers of differing types through a wrong one.
    constexpr size_t n = sizeof(Table) / sizeof(void*);
    uintptr_t raw[n];
    memcpy(raw, &table, sizeof(Table));
    std::vector<int> nulls;
    for (size_t i = 0; i < n; ++i)
        if (raw[i] == 0) nulls.push_back((int)i);
    return nulls;
}

// Compares the null slots of each table with a fixed list, so adding, removing or moving an entry
// shows up as a changed index. Slots 0 to 2 are QueryInterface, AddRef and Release, as in COM, and
// appear in no list. Implementing a slot means taking its index out here.
TEST(DDrawTables, SlotsInPublishedOrderWithTheUnimplementedOnesNull)
{
    EXPECT_EQ(null_slots(g_ddDeviceVtbl), (std::vector<int>{3, 4, 8, 9, 12, 13, 14, 18, 22}));
    EXPECT_EQ(null_slots(g_ddPaletteVtbl), (std::vector<int>{3, 5}));
    EXPECT_EQ(null_slots(g_ddSurfaceVtbl),
              (std::vector<int>{4, 6, 9, 10, 13, 14, 15, 17, 19, 20, 21, 23, 26, 28, 30, 33, 34, 35}));
    EXPECT_EQ(null_slots(g_d3dVtbl), (std::vector<int>{3, 5, 6, 8}));
    EXPECT_EQ(null_slots(g_d3dDeviceVtbl), (std::vector<int>{3, 5, 7, 11, 12, 13, 15, 16, 17, 18, 21}));
    EXPECT_EQ(null_slots(g_d3dViewportVtbl),
              (std::vector<int>{3, 4, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
    EXPECT_EQ(null_slots(g_d3dExecBufVtbl), (std::vector<int>{3, 7, 8, 9}));
    EXPECT_EQ(null_slots(g_d3dTextureVtbl), (std::vector<int>{3, 5, 7}));
    // Objects: the table, then the 32-bit count.
    EXPECT_EQ(offsetof(IDirectDraw, ref_count), 8u);
    EXPECT_EQ(offsetof(IDirectDrawSurface, ref_count), 8u);
    EXPECT_EQ(offsetof(IDirect3DDevice, ref_count), 8u);
}

// --- The DirectDraw object ----------------------------------------------------------------

TEST(DDrawCreate, OutPointerRequiredAndCountStartsAtOne)
{
    EXPECT_EQ(DirectDrawCreate(nullptr, nullptr, nullptr), E_INVALIDARG);
    IDirectDraw* dd = nullptr;
    ASSERT_EQ(DirectDrawCreate_Compat(nullptr, &dd), DD_OK);
    EXPECT_EQ(dd->ref_count, 1);
    EXPECT_EQ(dd->format_code, 0);
    // AddRef and Release return the count after the change, so the last Release answers 0.
    EXPECT_EQ(dd->lpVtbl->AddRef(dd), 2u);
    EXPECT_EQ(dd->lpVtbl->Release(dd), 1u);
    EXPECT_EQ(dd->lpVtbl->Release(dd), 0u);
}

// An object answers with itself, and one more reference, for its own interfaces; for the others it
// clears the out pointer and leaves its count alone. The exception is IDirect3D, which is a
// separate object.
TEST_F(DDraw, QueryInterfaceAnswersItselfOnlyForItsOwnInterfaces)
{
    struct Case {
        const char* name;
        const GUID* iid;
        HRESULT result;
        bool self;
    } cases[] = {
        {"IUnknown", &IID_IUnknown, DD_OK, true},
        {"IDirectDraw2", &IID_IDirectDraw2, DD_OK, true},
        {"IDirect3DTexture", &IID_IDirect3DTexture, E_NOTIMPL, false},
        {"IDirect3DHALDevice", &IID_IDirect3DHALDevice, E_NOTIMPL, false},
        {"null id", nullptr, E_NOTIMPL, false},
    };
    // Mirrors the expected reference count through the loop: it starts at the fixture's one
    // reference and grows by one per successful case, to 3.
    int32_t count = 1;
    for (const Case& c : cases) {
        // Starts as a non-null value so that a null result proves the call wrote it.
        void* out = (void*)0x1;
        EXPECT_EQ(dd->lpVtbl->QueryInterface(dd, c.iid, &out), c.result) << c.name;
        EXPECT_EQ(out, c.self ? (void*)dd : nullptr) << c.name;
        if (c.self) ++count;
        EXPECT_EQ(dd->ref_count, count) << c.name;
    }
    // Refused even for an interface the object has, since there is nowhere to put the answer.
    EXPECT_EQ(dd->lpVtbl->QueryInterface(dd, &IID_IUnknown, nullptr), E_INVALIDARG);
    void* out = nullptr;
    ASSERT_EQ(dd->lpVtbl->QueryInterface(dd, &IID_IDirect3D, &out), DD_OK);
    auto* d3d = static_cast<IDirect3D*>(out);
    EXPECT_EQ(d3d->lpVtbl, &g_d3dVtbl);
    EXPECT_EQ(d3d->ref_count, 1);
    // The Direct3D object does not keep the DirectDraw object alive, so its holder must keep dd
    // for as long as it is needed. The loop below gives back the references gathered above,
    // leaving the one TearDown releases.
    EXPECT_EQ(dd->ref_count, count) << "the Direct3D object takes no reference";
    EXPECT_EQ(d3d->lpVtbl->Release(d3d), 0u);
    while (dd->ref_count > 1) dd->lpVtbl->Release(dd);
}

// The query slots give fixed answers instead of asking a display. Outputs start at values other
// than the expected ones, so a call that forgot to write would be noticed.
TEST_F(DDraw, DeviceSlotsAnswerWithoutHardware)
{
    int32_t in_blank = 7;
    // The call reports failure and still writes 0 over the 7, so a caller that ignores the result
    // sees that it is not in a blank.
    EXPECT_EQ(dd->lpVtbl->GetVerticalBlankStatus(dd, &in_blank), E_FAIL);
    EXPECT_EQ(in_blank, 0);
    uint32_t hertz = 0, line = 9, total = 5, free_bytes = 5;
    EXPECT_EQ(dd->lpVtbl->GetMonitorFrequency(dd, &hertz), DD_OK);
    EXPECT_EQ(hertz, 60u);
    EXPECT_EQ(dd->lpVtbl->GetScanLine(dd, &line), DD_OK);
    EXPECT_EQ(line, 0u);
    EXPECT_EQ(dd->lpVtbl->GetAvailableVidMem(dd, nullptr, &total, &free_bytes), DD_OK);
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(free_bytes, 0u);
    // Each out pointer is optional here, unlike those of the creation calls.
    EXPECT_EQ(dd->lpVtbl->GetAvailableVidMem(dd, nullptr, nullptr, nullptr), DD_OK);
    IDirectDrawSurface* dup = (IDirectDrawSurface*)0x1;
    EXPECT_EQ(dd->lpVtbl->DuplicateSurface(dd, nullptr, &dup), E_NOTIMPL);
    EXPECT_EQ(dup, nullptr);
    EXPECT_EQ(dd->lpVtbl->FlipToGDISurface(dd), DD_OK);
    EXPECT_EQ(dd->lpVtbl->RestoreDisplayMode(dd), DD_OK);
    EXPECT_EQ(dd->lpVtbl->SetCooperativeLevel(dd, nullptr, 0x11), DD_OK);
    EXPECT_EQ(dd->lpVtbl->GetCaps(dd, nullptr, nullptr), DD_OK);
    // 8 bits per pixel is the indexed format; every other depth is 5-6-5.
    struct Mode {
        uint32_t bpp;
        int32_t code;
    } modes[] = {{8, 1}, {16, 3}, {15, 3}, {32, 3}};
    // The requested depth is kept in bits_per_pixel even where the format differs: 32 stays 32
    // there while the format code is 3.
    for (const Mode& m : modes) {
        EXPECT_EQ(dd->lpVtbl->SetDisplayMode(dd, 320, 200, m.bpp, 70, 0), DD_OK);
        EXPECT_EQ(dd->format_code, m.code) << m.bpp;
        EXPECT_EQ(dd->display_width, 320);
        EXPECT_EQ(dd->bits_per_pixel, (int32_t)m.bpp);
    }
}

// --- Surface creation ----------------------------------------------------------------------

TEST(DDrawCreateSurface, NothingBeforeTheDisplayModeAndNullPointersRefused)
{
    IDirectDraw* dd = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    IDirectDrawSurface* s = (IDirectDrawSurface*)0x1;
    DDSURFACEDESC primary = VekDd_PrimaryDesc(false, 0);
    EXPECT_EQ(dd->lpVtbl->CreateSurface(dd, &primary, &s, nullptr), E_FAIL);
    EXPECT_EQ(s, nullptr);
    DDSURFACEDESC offscreen = VekDd_OffscreenDesc(8, 8);
    EXPECT_EQ(dd->lpVtbl->CreateSurface(dd, &offscreen, &s, nullptr), E_FAIL);
    EXPECT_EQ(dd->lpVtbl->CreateSurface(dd, nullptr, &s, nullptr), E_INVALIDARG);
    EXPECT_EQ(dd->lpVtbl->CreateSurface(dd, &offscreen, nullptr, nullptr), E_INVALIDARG);
    // An explicit format needs no display mode.
    DDSURFACEDESC texture = VekDd_TextureDesc(4, 4, VekDd_Format565(), 0);
    EXPECT_EQ(dd->lpVtbl->CreateSurface(dd, &texture, &s, nullptr), DD_OK);
    s->lpVtbl->Release(s);
    dd->lpVtbl->Release(dd);
    EXPECT_EQ(DDSurface_LiveCount(), 0u);
}

// Asks for two back buffers and gets a chain of two surfaces in all: the primary, which has no
// pixels, and one back buffer, which has them.
TEST_F(DDraw, FlipChainOfTwoBackBuffersGetsExactlyOne)
{
    IDirectDrawSurface* primary = make(VekDd_PrimaryDesc(true, 2));
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->kind, (uint32_t)DD_SURFACE_PRIMARY);
    EXPECT_EQ(primary->pixels, nullptr);
    EXPECT_EQ(dd->primary, primary);
    ASSERT_NE(primary->next, nullptr);
    EXPECT_EQ(primary->next->next, nullptr);
    // 0x1C joins the back buffer (0x4), complex (0x8) and flip (0x10) bits, so the back buffer can
    // be found by its caps.
    EXPECT_EQ(primary->next->caps, 0x1Cu);
    EXPECT_NE(primary->next->pixels, nullptr);
    EXPECT_EQ(DDSurface_LiveCount(), 2u);

    DDSCAPS caps = {DDSCAPS_BACKBUFFER};
    IDirectDrawSurface* back = nullptr;
    ASSERT_EQ(primary->lpVtbl->GetAttachedSurface(primary, &caps, &back), DD_OK);
    EXPECT_EQ(back, primary->next);
    // One reference belongs to the primary's chain and one to this caller. GetAttachedSurface adds
    // one for each success, so callers must release what they find.
    EXPECT_EQ(back->ref_count, 2);
    DDSCAPS z = {DDSCAPS_ZBUFFER};
    IDirectDrawSurface* none = (IDirectDrawSurface*)0x1;
    EXPECT_EQ(primary->lpVtbl->GetAttachedSurface(primary, &z, &none), E_FAIL);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(primary->lpVtbl->GetAttachedSurface(primary, nullptr, &none), E_INVALIDARG);
    EXPECT_EQ(primary->lpVtbl->GetAttachedSurface(primary, &caps, nullptr), E_INVALIDARG);

    // Releasing the primary releases its back buffer once; the caller's reference stays.
    EXPECT_EQ(back->lpVtbl->Release(back), 1u);
    EXPECT_EQ(primary->lpVtbl->Release(primary), 0u);
    EXPECT_EQ(DDSurface_LiveCount(), 0u);
    EXPECT_EQ(dd->primary, nullptr) << "destroying the primary clears the object's pointer";
}

// Without the flip flag the primary stands alone, so code that follows next must expect null.
TEST_F(DDraw, APrimaryWithoutFlipHasNoBackBuffer)
{
    IDirectDrawSurface* primary = make(VekDd_PrimaryDesc(false, 0));
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->next, nullptr);
    EXPECT_EQ(DDSurface_LiveCount(), 1u);
    primary->lpVtbl->Release(primary);
}

// Each level halves width and height with integer division and stops at 1: 5x3 becomes 2x1 and
// then 1x1. A chain longer than the size allows is not cut short; 4x1 with four levels repeats
// 1x1.
TEST_F(DDraw, MipChainsHalveDownToOne)
{
    struct Case {
        int32_t w, h;
        uint32_t mips;
        std::vector<std::pair<int32_t, int32_t>> levels;
    } cases[] = {
        {64, 64, 4, {{64, 64}, {32, 32}, {16, 16}, {8, 8}}},
        {4, 1, 4, {{4, 1}, {2, 1}, {1, 1}, {1, 1}}},
        {5, 3, 3, {{5, 3}, {2, 1}, {1, 1}}},
        {16, 16, 1, {{16, 16}}},
    };
    for (const Case& c : cases) {
        IDirectDrawSurface* top = make(VekDd_TextureDesc(c.w, c.h, VekDd_Format4444(), c.mips));
        ASSERT_NE(top, nullptr);
        std::vector<std::pair<int32_t, int32_t>> got;
        for (IDirectDrawSurface* s = top; s; s = s->next) {
            got.emplace_back(s->width, s->height);
            // The pixels are stored in format 3 although 4444 was asked for, while the requested
            // masks are kept for the description. Each level carries both.
            EXPECT_EQ(s->format_code, 3u);
            EXPECT_EQ(s->pixel_format.dwRBitMask, 0xF00u);
            EXPECT_EQ(s->caps, top->caps);
        }
        EXPECT_EQ(got, c.levels) << c.w << "x" << c.h << " count " << c.mips;
        top->lpVtbl->Release(top);
        EXPECT_EQ(DDSurface_LiveCount(), 0u) << "the chain goes down in one release";
    }
}

// Storage and description differ on purpose: a 4444 or 1555 surface keeps 5-6-5 pixels but reports
// the masks it was asked for, and an 8-bit one reports the indexed format. Expected pitches are
// width times bytes per pixel, as in 10 * 2 = 20 and 12 * 1 = 12.
TEST_F(DDraw, DescriptionsReportTheRequestedFormatOverFiveSixFiveWords)
{
    struct Case {
        const char* name;
        DDSURFACEDESC desc;
        uint32_t flags, bits, r, g, b, a;
        int32_t pitch;
    } cases[] = {
        {"4444 texture", VekDd_TextureDesc(10, 4, VekDd_Format4444(), 0), 0x41, 16, 0xF00, 0xF0, 0xF, 0xF000, 20},
        {"1555 texture", VekDd_TextureDesc(10, 4, VekDd_Format1555(), 0), 0x41, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 20},
        {"8-bit texture", VekDd_TextureDesc(12, 4, VekDd_Format8(), 0), 0x60, 8, 0, 0, 0, 0, 12},
        {"display format", VekDd_OffscreenDesc(10, 4), 0x40, 16, 0xF800, 0x7E0, 0x1F, 0, 20},
        {"primary (no pixels)", VekDd_PrimaryDesc(false, 0), 0x40, 16, 0xF800, 0x7E0, 0x1F, 0, 1280},
    };
    for (Case& c : cases) {
        IDirectDrawSurface* s = make(c.desc);
        ASSERT_NE(s, nullptr) << c.name;
        if (s->pixels) { EXPECT_EQ(NimbraSurface_GetFormat(s->pixels), c.bits == 8 ? 1u : 3u) << c.name; }
        DDSURFACEDESC d = {};
        d.dwFlags = 0x20; // the caller's flags stay
        // Filled with junk so that a field the call leaves untouched fails its check; this matters
        // most for the fields expected to be 0.
        memset(&d.ddpfPixelFormat, 0xEE, sizeof(d.ddpfPixelFormat));
        ASSERT_EQ(s->lpVtbl->GetSurfaceDesc(s, &d), DD_OK);
        // 0x100F marks caps, height, width, pitch and pixel format as valid. These bits are added
        // to the caller's 0x20, giving 0x102F.
        EXPECT_EQ(d.dwFlags, 0x100Fu | 0x20u) << c.name;
        EXPECT_EQ(d.lPitch, c.pitch) << c.name;
        EXPECT_EQ(d.ddsCaps.dwCaps, c.desc.ddsCaps.dwCaps) << c.name;
        EXPECT_EQ(d.ddpfPixelFormat.dwSize, 32u) << c.name;
        EXPECT_EQ(d.ddpfPixelFormat.dwFlags, c.flags) << c.name;
        EXPECT_EQ(d.ddpfPixelFormat.dwFourCC, 0u) << c.name;
        EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, c.bits) << c.name;
        EXPECT_EQ(d.ddpfPixelFormat.dwRBitMask, c.r) << c.name;
        EXPECT_EQ(d.ddpfPixelFormat.dwGBitMask, c.g) << c.name;
        EXPECT_EQ(d.ddpfPixelFormat.dwBBitMask, c.b) << c.name;
        EXPECT_EQ(d.ddpfPixelFormat.dwRGBAlphaBitMask, c.a) << c.name;
        // A description carries no pixel address; that comes from Lock.
        EXPECT_EQ(d.lpSurface, nullptr) << c.name;
        s->lpVtbl->Release(s);
    }
    IDirectDrawSurface* s = make(VekDd_OffscreenDesc(2, 2));
    EXPECT_EQ(s->lpVtbl->GetSurfaceDesc(s, nullptr), E_INVALIDARG);
    s->lpVtbl->Release(s);
}

// The mode is changed before the primary is made because the surface takes its format from the
// mode at creation. The pitch is then 320 * 1 = 320, and the back buffer gets 8 bits too.
TEST_F(DDraw, AnEightBitPrimaryReportsTheIndexedFormat)
{
    dd->lpVtbl->SetDisplayMode(dd, 320, 200, 8, 0, 0);
    IDirectDrawSurface* s = make(VekDd_PrimaryDesc(true, 1));
    DDSURFACEDESC d = {};
    ASSERT_EQ(s->lpVtbl->GetSurfaceDesc(s, &d), DD_OK);
    EXPECT_EQ(d.lPitch, 320);
    EXPECT_EQ(d.ddpfPixelFormat.dwFlags, 0x60u);
    EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, 8u);
    EXPECT_EQ(s->next->bits_per_pixel, 8);
    s->lpVtbl->Release(s);
}

// --- Palettes -------------------------------------------------------------------------------

std::vector<PALETTEENTRY> ramp(uint8_t offset)
{
    // Builds 256 colours that differ from entry to entry. Red is i + offset and wraps past 255,
    // green is i and blue runs backwards, so entry 40 has blue 215. The 0x55 in peFlags is there
    // to show that it is not kept.
    std::vector<PALETTEENTRY> e(256);
    for (int i = 0; i < 256; ++i) e[i] = PALETTEENTRY{(uint8_t)(i + offset), (uint8_t)i, (uint8_t)(255 - i), 0x55};
    return e;
}

// A revision tells a surface whether a palette has changed since it was applied. The numbers come
// from one counter shared by the palettes, so two palettes never have the same non-zero revision,
// even with equal colours.
TEST_F(DDraw, PaletteRevisionsMoveOnlyOnARealChangeAndAreUniqueAcrossPalettes)
{
    IDirectDrawPalette* empty = nullptr;
    ASSERT_EQ(dd->lpVtbl->CreatePalette(dd, DDPCAPS_8BIT, nullptr, &empty, nullptr), DD_OK);
    // A palette made without colours has taken no number from the counter, so its revision is 0
    // and its bytes are 0.
    EXPECT_EQ(empty->revision, 0u);
    EXPECT_EQ(empty->entries[3], 0);

    std::vector<PALETTEENTRY> colours = ramp(0);
    IDirectDrawPalette* a = nullptr;
    IDirectDrawPalette* b = nullptr;
    ASSERT_EQ(dd->lpVtbl->CreatePalette(dd, 0, colours.data(), &a, nullptr), DD_OK);
    ASSERT_EQ(dd->lpVtbl->CreatePalette(dd, 0, colours.data(), &b, nullptr), DD_OK);
    EXPECT_GT(a->revision, 0u);
    EXPECT_EQ(b->revision, a->revision + 1);
    EXPECT_EQ(b->revision, DDPalette_RevisionCounter());
    // Entries are stored as four bytes: red, green, blue and 255. Entry 10 therefore starts at
    // byte 40, and byte 43 holds 255 in place of the caller's 0x55.
    EXPECT_EQ(a->entries[10 * 4 + 0], 10);
    EXPECT_EQ(a->entries[10 * 4 + 3], 255) << "peFlags is never stored";

    const uint64_t before = a->revision;
    struct Step {
        const char* name;
        uint32_t start, count;
        bool changes;
    } steps[] = {
        {"identical colours", 0, 256, false},
        {"count 0", 5, 0, false},
        {"start 256", 256, 4, false},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(a->lpVtbl->SetEntries(a, 0, s.start, s.count, colours.data()), DD_OK) << s.name;
        EXPECT_EQ(a->revision, before) << s.name;
    }
    EXPECT_EQ(a->lpVtbl->SetEntries(a, 0, 0, 1, nullptr), E_INVALIDARG);

    PALETTEENTRY one = {1, 2, 3, 0};
    // One changed entry is enough to take a new number, which puts this palette ahead of b. Its
    // neighbour 199 shows that the write began at the right place.
    ASSERT_EQ(a->lpVtbl->SetEntries(a, 0, 200, 1, &one), DD_OK);
    EXPECT_GT(a->revision, b->revision) << "a change makes the revision the largest of all";
    EXPECT_EQ(a->revision, DDPalette_RevisionCounter());
    EXPECT_EQ(a->entries[200 * 4 + 2], 3);
    EXPECT_EQ(a->entries[199 * 4 + 0], 199);

    // Writing from 250 on stops at entry 255.
    std::vector<PALETTEENTRY> tail(10, PALETTEENTRY{9, 9, 9, 0});
    // 250 + 10 would reach 260, so six entries are written and four dropped. The call still
    // succeeds, and the shortened write counts as a change.
    ASSERT_EQ(b->lpVtbl->SetEntries(b, 0, 250, 10, tail.data()), DD_OK);
    EXPECT_EQ(b->entries[255 * 4], 9);
    EXPECT_EQ(b->entries[249 * 4], 249);
    EXPECT_GT(b->revision, a->revision);

    empty->lpVtbl->Release(empty);
    a->lpVtbl->Release(a);
    b->lpVtbl->Release(b);
}

// The number of entries copied is the smaller of count and 256 - base, and 0 from base 256 on:
// base 250 with count 10 gives 6. The call succeeds in each case, so a caller cannot tell from the
// result that it got fewer.
TEST_F(DDraw, GetEntriesCopiesWhatIsLeftFromTheBase)
{
    std::vector<PALETTEENTRY> colours = ramp(7);
    IDirectDrawPalette* p = nullptr;
    ASSERT_EQ(dd->lpVtbl->CreatePalette(dd, 0, colours.data(), &p, nullptr), DD_OK);
    struct Case {
        uint32_t base, count;
        int written;
    } cases[] = {{250, 10, 6}, {0, 3, 3}, {255, 1, 1}, {256, 4, 0}, {0, 0, 0}, {300, 1, 0}};
    for (const Case& c : cases) {
        // The 0xAB filling marks entries the call did not touch. Twelve slots leave room beyond
        // the largest count of 10, so writing too far is seen too.
        std::vector<PALETTEENTRY> out(12, PALETTEENTRY{0xAB, 0xAB, 0xAB, 0xAB});
        ASSERT_EQ(p->lpVtbl->GetEntries(p, 0, c.base, c.count, out.data()), DD_OK);
        for (int i = 0; i < 12; ++i) {
            if (i < c.written) {
                // The offset of 7 makes red wrap: at base 250 the first entry is 257, stored as 1.
                EXPECT_EQ(out[i].peRed, (uint8_t)(c.base + i + 7)) << c.base << " entry " << i;
                EXPECT_EQ(out[i].peBlue, (uint8_t)(255 - (c.base + i))) << c.base << " entry " << i;
                EXPECT_EQ(out[i].peFlags, 0) << c.base;
            } else {
                EXPECT_EQ(out[i].peRed, 0xAB) << c.base << " entry " << i << " was written";
            }
        }
    }
    EXPECT_EQ(p->lpVtbl->GetEntries(p, 0, 0, 1, nullptr), E_INVALIDARG);
    void* out = (void*)0x1;
    EXPECT_EQ(p->lpVtbl->QueryInterface(p, &IID_IUnknown, &out), E_NOTIMPL);
    EXPECT_EQ(out, nullptr);
    p->lpVtbl->Release(p);
}

// A surface shares its palette by reference and also pushes the colours into its pixels. The 8-bit
// mode comes first so that the offscreen surface is made in the indexed format.
TEST_F(DDraw, SetPaletteHoldsAReferenceAndAppliesTheEntries)
{
    dd->lpVtbl->SetDisplayMode(dd, 320, 200, 8, 0, 0);
    IDirectDrawSurface* s = make(VekDd_OffscreenDesc(4, 4));
    std::vector<PALETTEENTRY> colours = ramp(0);
    IDirectDrawPalette* p = nullptr;
    ASSERT_EQ(dd->lpVtbl->CreatePalette(dd, 0, colours.data(), &p, nullptr), DD_OK);
    ASSERT_EQ(s->lpVtbl->SetPalette(s, p), DD_OK);
    EXPECT_EQ(p->ref_count, 2);
    EXPECT_EQ(s->applied_palette, p);
    // The revision is remembered with the pointer, so a later change of the same palette can be
    // noticed by comparing the two numbers.
    EXPECT_EQ(s->applied_revision, p->revision);
    NimbraPixelFrame frame = {};
    NimbraSurface_GetFrameView(s->pixels, &frame);
    ASSERT_NE(frame.palette, nullptr);
    // Byte 2 of entry 40 is its blue, 255 - 40 = 215, read from the pixels' own view and not from
    // the palette object.
    EXPECT_EQ(frame.palette[40 * 4 + 2], 215);
    ASSERT_EQ(s->lpVtbl->SetPalette(s, nullptr), DD_OK);
    EXPECT_EQ(p->ref_count, 1);
    ASSERT_EQ(s->lpVtbl->SetPalette(s, p), DD_OK);
    s->lpVtbl->Release(s);
    EXPECT_EQ(p->ref_count, 1) << "the surface's reference goes with it";
    p->lpVtbl->Release(p);
}

// --- Attachment, colour keys, locks -------------------------------------------------------

TEST_F(DDraw, AttachingReplacesAndReleasesTheEarlierAttachment)
{
    IDirectDrawSurface* target = make(VekDd_OffscreenDesc(16, 16));
    IDirectDrawSurface* z1 = make(VekDd_ZBufferDesc());
    IDirectDrawSurface* z2 = make(VekDd_ZBufferDesc());
    EXPECT_EQ(target->lpVtbl->AddAttachedSurface(target, nullptr), E_INVALIDARG);
    ASSERT_EQ(target->lpVtbl->AddAttachedSurface(target, z1), DD_OK);
    EXPECT_EQ(z1->ref_count, 2);
    EXPECT_EQ(z1->parent, target);
    ASSERT_EQ(target->lpVtbl->AddAttachedSurface(target, z2), DD_OK);
    EXPECT_EQ(z1->ref_count, 1) << "the earlier attachment is released";
    EXPECT_EQ(z1->parent, nullptr);
    EXPECT_EQ(target->attached, z2);

    DDSCAPS zcaps = {DDSCAPS_ZBUFFER};
    IDirectDrawSurface* found = nullptr;
    ASSERT_EQ(target->lpVtbl->GetAttachedSurface(target, &zcaps, &found), DD_OK);
    EXPECT_EQ(found, z2);
    // Three holders: this test, the attachment and the reference that GetAttachedSurface just
    // added.
    EXPECT_EQ(z2->ref_count, 3);
    found->lpVtbl->Release(found);

    // Only the attachment's own reference is given back.
    EXPECT_EQ(target->lpVtbl->DeleteAttachedSurface(target, 0, z1), E_INVALIDARG);
    EXPECT_EQ(z1->ref_count, 1);
    EXPECT_EQ(target->lpVtbl->DeleteAttachedSurface(target, 0, nullptr), E_INVALIDARG);
    ASSERT_EQ(target->lpVtbl->DeleteAttachedSurface(target, 0, z2), DD_OK);
    EXPECT_EQ(z2->ref_count, 1);
    EXPECT_EQ(z2->parent, nullptr);
    EXPECT_EQ(target->attached, nullptr);

    // The next surface is tried before the attached one.
    IDirectDrawSurface* chain = make(VekDd_TextureDesc(8, 8, VekDd_Format565(), 2));
    ASSERT_EQ(chain->lpVtbl->AddAttachedSurface(chain, z2), DD_OK);
    // Caps of 0 ask for nothing in particular and so match the first surface tried, which shows
    // the order of the search.
    DDSCAPS any = {0};
    ASSERT_EQ(chain->lpVtbl->GetAttachedSurface(chain, &any, &found), DD_OK);
    EXPECT_EQ(found, chain->next);
    found->lpVtbl->Release(found);
    ASSERT_EQ(target->lpVtbl->GetAttachedSurface(target, &any, &found), E_FAIL) << "nothing attached any more";
    chain->lpVtbl->Release(chain);
    // Releasing the texture chain also gave back the reference its attachment held on z2.
    EXPECT_EQ(z2->ref_count, 1);

    // A render target with its Z-buffer goes down in one release.
    ASSERT_EQ(target->lpVtbl->AddAttachedSurface(target, z1), DD_OK);
    // The test gives up z1 while the attachment still holds it, so the final Release of the target
    // must destroy both. TearDown's live count checks that it did.
    z1->lpVtbl->Release(z1);
    z2->lpVtbl->Release(z2);
    target->lpVtbl->Release(target);
}

// Surfaces hold no reference to the DirectDraw object. When it goes, it clears their owner
// pointers, so surface code must cope with a null owner, as Flip does here.
TEST_F(DDraw, SurfacesOutliveTheirDirectDrawObject)
{
    IDirectDrawSurface* primary = make(VekDd_PrimaryDesc(true, 1));
    IDirectDrawSurface* back = primary->next;
    // An extra reference keeps the back buffer alive after the primary has released its chain,
    // which leaves one live surface below.
    back->lpVtbl->AddRef(back);
    dd->lpVtbl->Release(dd);
    dd = nullptr;
    EXPECT_EQ(primary->owner, nullptr);
    EXPECT_EQ(back->owner, nullptr);
    EXPECT_EQ(primary->lpVtbl->Flip(primary, nullptr, DDFLIP_WAIT), DD_OK);
    primary->lpVtbl->Release(primary);
    EXPECT_EQ(DDSurface_LiveCount(), 1u);
    back->lpVtbl->Release(back);
}

// A key is a single value here and not a range: the low value is kept, the high value 0x1234 is
// dropped, and reading returns the low value in both fields. The pixels get the same key, since
// blits depend on it.
TEST_F(DDraw, ColourKeysAreStoredAndGivenToThePixels)
{
    IDirectDrawSurface* s = make(VekDd_OffscreenDesc(4, 4));
    EXPECT_EQ(s->lpVtbl->SetColorKey(s, DDCKEY_SRCBLT, nullptr), E_INVALIDARG);
    EXPECT_EQ(s->lpVtbl->GetColorKey(s, DDCKEY_SRCBLT, nullptr), E_INVALIDARG);
    EXPECT_EQ(NimbraSurface_HasColorKey(s->pixels), 1) << "pixels start with key 0 on";
    DDCOLORKEY key = {0xF81F, 0x1234};
    ASSERT_EQ(s->lpVtbl->SetColorKey(s, DDCKEY_SRCBLT, &key), DD_OK);
    EXPECT_EQ(s->color_key_enabled, 1u);
    EXPECT_EQ(NimbraSurface_GetColorKey(s->pixels), 0xF81Fu);
    DDCOLORKEY got = {};
    ASSERT_EQ(s->lpVtbl->GetColorKey(s, 0, &got), DD_OK);
    EXPECT_EQ(got.dwColorSpaceLowValue, 0xF81Fu);
    EXPECT_EQ(got.dwColorSpaceHighValue, 0xF81Fu);
    EXPECT_EQ(s->lpVtbl->IsLost(s), DD_OK);
    EXPECT_EQ(s->lpVtbl->Restore(s), DD_OK);
    EXPECT_EQ(s->lpVtbl->GetFlipStatus(s, 0), DD_OK);
    s->lpVtbl->Release(s);
}

// A locked rectangle yields the address of its first pixel and the pitch of the whole surface, so
// rows are stepped as in a full lock. Rectangles that leave the surface or hold no pixel are
// refused, not clipped.
TEST_F(DDraw, LockHonoursARectangleInsideTheSurface)
{
    IDirectDrawSurface* s = make(VekDd_OffscreenDesc(10, 8));
    DDSURFACEDESC d = {};
    EXPECT_EQ(s->lpVtbl->Lock(s, nullptr, nullptr, DDLOCK_WAIT, nullptr), E_FAIL) << "no description: E_FAIL";
    ASSERT_EQ(s->lpVtbl->Lock(s, nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    auto* base = (uint8_t*)d.lpSurface;
    const int32_t pitch = d.lPitch;
    EXPECT_EQ(d.dwWidth, 10u);
    EXPECT_EQ(d.dwFlags & 0x100Fu, 0x100Fu);
    // At least 10 pixels of 2 bytes. Rows may be padded, so the expected offsets below use the
    // pitch reported here.
    EXPECT_GE(pitch, 20);
    s->lpVtbl->Unlock(s, nullptr);
    // The offset is top * pitch + left * 2: {2, 3, 7, 6} starts at 3 * pitch + 4, and the last
    // pixel (9, 7) at 7 * pitch + 18. The refused ones are one too wide, one too high, negative on
    // either axis, of zero width and with left beyond right.
    struct Case {
        RECT rect;
        HRESULT result;
        ptrdiff_t offset; // bytes from the first pixel
    } cases[] = {
        {{2, 3, 7, 6}, DD_OK, 3 * pitch + 4},
        {{0, 0, 10, 8}, DD_OK, 0},
        {{9, 7, 10, 8}, DD_OK, 7 * pitch + 18},
        {{0, 0, 11, 8}, E_INVALIDARG, 0},
        {{0, 0, 10, 9}, E_INVALIDARG, 0},
        {{-1, 0, 4, 4}, E_INVALIDARG, 0},
        {{0, -1, 4, 4}, E_INVALIDARG, 0},
        {{4, 4, 4, 6}, E_INVALIDARG, 0},
        {{5, 4, 4, 6}, E_INVALIDARG, 0},
    };
    for (const Case& c : cases) {
        DDSURFACEDESC ld = {};
        EXPECT_EQ(s->lpVtbl->Lock(s, &c.rect, &ld, 0, nullptr), c.result)
            << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
        // A refused lock has nothing to unlock.
        if (c.result != DD_OK) continue;
        EXPECT_EQ((uint8_t*)ld.lpSurface - base, c.offset);
        EXPECT_EQ(ld.lPitch, pitch);
        s->lpVtbl->Unlock(s, nullptr);
    }
    IDirectDrawSurface* primary = make(VekDd_PrimaryDesc(false, 0));
    EXPECT_EQ(primary->lpVtbl->Lock(primary, nullptr, &d, 0, nullptr), E_FAIL) << "a primary has no pixels";
    primary->lpVtbl->Release(primary);
    s->lpVtbl->Release(s);
}

// A surface can hand out a texture object, but refuses interfaces that are not its own and clears
// the out pointer when it does.
TEST_F(DDraw, SurfaceQueryInterfaceMakesTexturesAndRefusesTheRest)
{
    IDirectDrawSurface* s = make(VekDd_TextureDesc(8, 8, VekDd_Format565(), 0));
    void* out = (void*)0x1;
    EXPECT_EQ(s->lpVtbl->QueryInterface(s, &IID_IDirect3DTexture, nullptr), E_INVALIDARG);
    EXPECT_EQ(s->lpVtbl->QueryInterface(s, nullptr, &out), E_NOTIMPL);
    EXPECT_EQ(out, nullptr);
    out = (void*)0x1;
    EXPECT_EQ(s->lpVtbl->QueryInterface(s, &IID_IDirectDraw2, &out), E_NOTIMPL);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(s->lpVtbl->QueryInterface(s, &IID_IDirect3DTexture, &out), DD_OK);
    auto* t = static_cast<IDirect3DTexture*>(out);
    EXPECT_EQ(t->lpVtbl, &g_d3dTextureVtbl);
    EXPECT_EQ(t->surface, s);
    // Surface and texture know each other without owning each other, so either may be released
    // first.
    EXPECT_EQ(s->ref_count, 1) << "the texture holds no reference";
    // Without a GPU device there is no Direct3D device either.
    out = (void*)0x1;
    // This fixture starts no GPU, so the device cannot be made. The failure must leave the surface
    // as it was, which the check of its kind confirms.
    EXPECT_EQ(s->lpVtbl->QueryInterface(s, &IID_IDirect3DHALDevice, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(s->kind, (uint32_t)DD_SURFACE_ORDINARY);
    // The surface goes first on purpose: it clears the texture's pointer, so the texture can still
    // be released afterwards.
    s->lpVtbl->Release(s);
    EXPECT_EQ(t->surface, nullptr) << "the texture forgets a destroyed surface";
    t->lpVtbl->Release(t);
    EXPECT_EQ(D3DCompat_LiveTextureCount(), 0u);
}

} // namespace
