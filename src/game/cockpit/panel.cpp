#include "game/cockpit/panel.h"

#include "game/cockpit/festring.h"
#include "game/cockpit/msg.h"
#include "game/cockpit/panel_hud.h"
#include "game/cockpit/panel_instruments.h"
#include "game/cockpit/panelrts.h"
#include "game/cockpit/vek_panel_view_buffers.h"
#include "game/flight/fediskio.h"
#include "game/flight/fediskio_memory.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/rtsvga2_stars.h"
#include "game/render/transfm2.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/xtrans2.h"
#include "game/vek_game_vek98.h"
#include "ravik/xmem.h"
#include "services/vek_profile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int32_t panelsloadedflag;
uint8_t panelflag;
uint8_t panelmirrorflag;
uint8_t panelpartsflag;
uint8_t searchpartsflag;
char panelname[PANEL_NAME_BYTES];
char panelfilename[PANEL_NAME_BYTES];
uint8_t* farbufferptr;
uint8_t* farbufferend;
uint8_t* farbufferptrs[VEK_FAR_BUFFER_SLOTS];
uint8_t* temppanelptr;
size_t temppanelbytes;

namespace {
constexpr VekPanelViewDef kNoArt{1, {}, 0, 0, 0, 0, 0, {}};
} // namespace
// Until cockpit files are read every view up to the threat display exists, with no art.
VekPanelViewDef panelviewdefs[28] = {kNoArt, kNoArt, kNoArt, kNoArt, kNoArt, kNoArt, kNoArt,
                                     kNoArt, kNoArt, kNoArt, kNoArt, kNoArt, kNoArt, kNoArt,
                                     kNoArt, kNoArt, kNoArt, kNoArt, kNoArt, kNoArt, kNoArt};
VekPanelInstrument instruments[VEK_PANEL_INSTRUMENTS];
int16_t oldinstruments[VEK_PANEL_INSTRUMENTS + 1];
VekPanelViewPointers panelviewptrs[VEK_PANEL_VIEWS];
VekPanelParts parts;
int16_t lastpilotpaneldraw = -1;
int32_t panel_viewdraws;

namespace {

enum : int32_t {
    FLIGHT_STORAGE = 1,
    VIEW_NO_PANEL = 18,
    VIEW_CAPTION = 17,
    CAPTION_INSTRUMENT = 33,
    EMPTY_SPACE_VEK98 = 251,  // the colour of empty space in the VEK98 flight's frames
};

void load_parts(void);

// The cockpit's colours (panel_cockpitcolours), and whether a full drawing shows the
// flight again (panel_showflightagain).
uint8_t s_cockpit_colours[PANEL_COCKPIT_COLOUR_BYTES];
bool s_have_cockpit_colours;
bool s_showing_again;

int16_t le16(const uint8_t* p) { return (int16_t)(uint16_t)(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

bool vek98(void) { return VekProfile_UsesVek98Logic(); }
bool wide_screen(void) { return screenXRes != 320; }

// A bad cockpit file ends the flight as a missing one does, naming it.
[[noreturn]] void bad_file(const char* name)
{
    std::snprintf(openfilename, sizeof openfilename, "%s", name);
    if (fileptr) fediskio_tryclosefile(0);
    fediskio_fatalerror(1);
}

void set_name(char* out, const char* stem, const char* extension)
{
    std::snprintf(out, PANEL_NAME_BYTES, "%s/%s%s", cockpitdir, stem, extension);
}

// The cockpit stem of the player's craft: its cockpit class; 0 is no cockpit.
uint8_t cockpit_class(void)
{
    const uint8_t spec = (uint8_t)(pstate.spec_word & 0xFF);
    if (spec >= VEK_SPEC_COUNT) return 0;
    return spec_data[spec].cockpit_class;
}

void no_cockpit_views(void)
{
    std::memset(panelviewdefs, 0, sizeof panelviewdefs);
    for (int32_t v = 0; v <= 20; ++v) panelviewdefs[v].kind = 1;
    std::memset(instruments, 0, sizeof instruments);
    std::memset(&parts, 0, sizeof parts);
}

// The length of one run in the file's form at *p, advancing it; 0 when the data ends.
int32_t source_run(const uint8_t* s, size_t size, size_t* p, bool wide)
{
    if (*p >= size) return 0;
    const uint8_t b = s[(*p)++];
    if (b != 0) return b;
    if (*p >= size) return 0;
    const uint8_t x = s[(*p)++];
    if (x != 0 || !wide) return 256 + x;
    if (*p >= size) return 0;
    return 512 + s[(*p)++];
}

// A run in the scan converter's form; returns its bytes.
size_t encode_run(int32_t n, uint8_t out[3])
{
    if (n < 256) {
        out[0] = (uint8_t)n;
        return 1;
    }
    if (n < 511) {
        out[0] = 0, out[1] = (uint8_t)(n - 255);
        return 2;
    }
    out[0] = 0, out[1] = 0, out[2] = (uint8_t)(n - 511);
    return 3;
}

uint8_t* mask_area(void) { return xtransdataptr ? xtransdataptr + maskbufptr : nullptr; }
// The main view's rows stay below the target window's mask.
size_t mask_area_bytes(void)
{
    if (maskbufptr >= LOGBUF2_MASK_PIP) return (size_t)XTRANS2_DATA_BYTES - maskbufptr;
    return (size_t)LOGBUF2_MASK_PIP - maskbufptr;
}

void load_blocks(const char* stem, const uint8_t** blocks, uint32_t* lengths, uint16_t count);

// The three blocks of a view; a picture that is not one whole shape or a palette short
// of the cockpit's 64 colours makes the file a bad one.
void read_view_blocks(const char* stem, VekPanelViewPointers* record)
{
    const uint8_t* blocks[3] = {};
    uint32_t lengths[3] = {};
    load_blocks(stem, blocks, lengths, 3);
    if (!panel_shapecomplete(blocks[0], lengths[0]) || lengths[2] < 64 * 3) bad_file(panelfilename);
    record->picture = blocks[0];
    record->mask = blocks[1];
    record->palette = blocks[2];
}

// Bytes from `p` to the end of the view's blocks (the mask rows are bounded by it).
size_t s_mask_bytes[VEK_PANEL_VIEWS];
size_t s_scratch_mask_bytes;

void draw_caption(void)
{
    festring_setfontsize(2);
    const int16_t half = flightResolution == 19 ? 40 : 60;
    const int16_t centre = (int16_t)(screenXRes / 2);
    const int16_t top = instruments[CAPTION_INSTRUMENT].y;
    festring_setbound((int16_t)(centre - half), top, (int16_t)(centre + half), (int16_t)(top + fontheight + 1));
    festring_setbackcolor(64);
    clearwindow();
    festring_settextcolor(67);
    char caption[sizeof panelviewdefs[0].caption + 1] = {};
    const uint8_t view = camera.view < VEK_PANEL_VIEWS ? camera.view : 0;
    std::memcpy(caption, panelviewdefs[view].caption, sizeof panelviewdefs[0].caption);
    festring_setcursor(festring_state.left, top);
    festring_outstringcenter(caption);
}

// The whole screen as the 3D window with no cockpit mask.
void full_screen_window(void)
{
    festring_setbound(0, 0, (int16_t)screenXRes, (int16_t)maxPixelsDeep);
    if (vek98()) festring_setdeepspaceback();
    else festring_setbackcolor(0);
    clearwindow();
    if (vek98()) logbuf2_setbufferdimensions_vek98(screenXRes, maxPixelsDeep, 0, 0);
    else logbuf2_setbufferdimensions(screenXRes, maxPixelsDeep, 0);
    panel_clearmaskdata(pixelswide, pixelsdeep);
    transfm2_screenyoffset = 0;
}

} // namespace

int16_t panel_AdjustXForRes(int16_t x) { return flightResolution == 19 ? x : (int16_t)(x + x / 2); }

size_t panel_openmaskrow(uint16_t width, uint8_t out[4])
{
    out[0] = 1;
    return 1 + encode_run(width, out + 1);
}

bool panel_convertmaskrows(const uint8_t* source, size_t source_size, uint8_t* out, size_t out_size, uint16_t width,
                           uint16_t rows, bool mirror, bool wide, size_t* source_used, size_t* out_used)
{
    size_t p = 0, q = 0;
    bool ok = source != nullptr && out != nullptr;
    for (uint16_t r = 0; ok && r < rows; ++r) {
        if (p >= source_size) {
            ok = false;
            break;
        }
        const int8_t count = (int8_t)source[p++];
        // A row holds at most one run per pixel.
        int32_t runs[641];
        int32_t n = 0, sum = 0;
        while (sum < width) {
            int32_t run = source_run(source, source_size, &p, wide);
            if (run == 0 || n >= 640) {
                ok = false;
                break;
            }
            // A last run past the window's edge is cut to it, so a mirrored row still
            // ends at the right edge (and every run has a destination form).
            if (run > width - sum) run = width - sum;
            runs[n++] = run;
            sum += run;
        }
        if (!ok) break;
        size_t need = 1;
        uint8_t enc[3];
        for (int32_t i = 0; i < n; ++i) need += encode_run(runs[i], enc);
        if (q + need > out_size) {
            ok = false;
            break;
        }
        out[q++] = (uint8_t)(mirror && (n % 2) == 0 ? (int8_t)-count : count);
        for (int32_t i = 0; i < n; ++i) {
            const size_t k = encode_run(runs[mirror ? n - 1 - i : i], enc);
            std::memcpy(out + q, enc, k);
            q += k;
        }
    }
    if (source_used) *source_used = p;
    if (out_used) *out_used = q;
    return ok;
}

const uint8_t* panel_copymaskdata(const uint8_t* source, uint16_t width, uint16_t rows, uint8_t mirror)
{
    size_t used = 0;
    uint8_t* out = mask_area();
    if (!out || !source) return source;
    // The source rows lie in the view's blocks; the caller bounded them (panel_masksource).
    const size_t available = s_scratch_mask_bytes;
    if (!panel_convertmaskrows(source, available, out, mask_area_bytes(), width, rows, mirror != 0, wide_screen(),
                               &used, nullptr))
        bad_file(panelfilename);
    return source + used;
}

uint8_t* panel_clearmaskdata(uint16_t width, uint16_t rows)
{
    uint8_t* out = mask_area();
    if (!out) return nullptr;
    const size_t room = mask_area_bytes();
    size_t q = 0;
    uint8_t row[4];
    const size_t k = panel_openmaskrow(width, row);
    for (uint16_t r = 0; r < rows && q + k <= room; ++r) {
        std::memcpy(out + q, row, k);
        q += k;
    }
    return out + q;
}

namespace {

// Reads the blocks, keeping each one's data length (after the palette's two bytes).
void load_blocks(const char* stem, const uint8_t** blocks, uint32_t* lengths, uint16_t count)
{
    set_name(panelfilename, stem, ".RXA");
    fediskio_tryopenfile(FLIGHT_STORAGE, panelfilename, "rb", 1);
    uint8_t* at = temppanelptr;
    size_t room = temppanelbytes;
    for (uint16_t b = 0; b < count; ++b) {
        if (!at || room < PANEL_RESOURCE_HEADER) bad_file(panelfilename);
        fediskio_readfileblock(at, PANEL_RESOURCE_HEADER, 1, fileptr);
        const uint32_t length = le32(at + 12);
        const bool pltt = std::memcmp(at, "PLTT", 4) == 0;
        at += PANEL_RESOURCE_HEADER;
        room -= PANEL_RESOURCE_HEADER;
        if (length > room || length > 0xFFFFu * 16u) bad_file(panelfilename);
        uint32_t done = 0;
        while (done < length) {
            const uint32_t chunk = length - done > 0x8000u ? 0x8000u : length - done;
            fediskio_readfileblock(at + done, chunk, 1, fileptr);
            done += chunk;
        }
        uint8_t* data = at;
        if (pltt) {
            for (uint32_t i = 0; i < length; ++i) data[i] = (uint8_t)(data[i] >> 2);
            data = length >= 2 ? data + 2 : data + length;
        }
        if (blocks) blocks[b] = data;
        if (lengths) lengths[b] = (uint32_t)(at + length - data);
        at += length;
        room -= length;
    }
    fediskio_tryclosefile(0);
    temppanelptr = at;
    temppanelbytes = room;
}

} // namespace

void panel_loadcontrolpanel(const char* stem, const uint8_t** blocks, uint16_t count)
{
    load_blocks(stem, blocks, nullptr, count);
    // The mask rows of the second block end with the blocks read.
    if (count >= 2 && blocks && blocks[1]) s_scratch_mask_bytes = (size_t)(temppanelptr - blocks[1]);
}

bool panel_shapecomplete(const uint8_t* shape, size_t size)
{
    if (!shape) return false;
    for (int mono = 0; mono < 2; ++mono) {
        size_t p = 0;
        for (;;) {
            if (p >= size) return false;
            const uint8_t code = shape[p];
            if (code == 255) break;
            size_t n = 1;
            if (code == 251) n = 2;
            else if (code == 252) n = mono ? 1 : 3;
            else if (code == 253) n = 3;
            p += n;
        }
    }
    return true;
}

void panel_loadpanelviewdefs(const char* path)
{
    char name[PANEL_NAME_BYTES];
    std::snprintf(name, sizeof name, "%s.INT", path);
    fediskio_tryopenfile(FLIGHT_STORAGE, name, "rb", 1);
    uint8_t bytes[PANEL_INT_BYTES];
    fediskio_readfileblock(bytes, PANEL_VIEW_DEF_BYTES, PANEL_VIEW_RECORDS, fileptr);
    fediskio_readfileblock(bytes + 1008, PANEL_INSTRUMENT_BYTES, PANEL_INSTRUMENT_RECORDS, fileptr);
    fediskio_readfileblock(bytes + 1578, PANEL_PARTS_BYTES, 1, fileptr);
    fediskio_tryclosefile(0);
    for (int32_t v = 0; v < PANEL_VIEW_RECORDS; ++v) {
        const uint8_t* p = bytes + v * PANEL_VIEW_DEF_BYTES;
        VekPanelViewDef& d = panelviewdefs[v];
        d.kind = p[0];
        std::memcpy(d.art, p + 1, sizeof d.art);
        d.art[sizeof d.art - 1] = 0;
        d.left = le16(p + 10), d.top = le16(p + 12), d.width = le16(p + 14), d.height = le16(p + 16);
        d.yoffset = le16(p + 18);
        std::memcpy(d.caption, p + 20, sizeof d.caption);
        d.caption[sizeof d.caption - 1] = 0;
        // A kind naming a view past the table is a view this cockpit does not have.
        if ((d.kind >= 128 && d.kind < 192 && d.kind - 128 >= PANEL_VIEW_RECORDS) ||
            (d.kind >= 192 && d.kind - 192 >= PANEL_VIEW_RECORDS))
            d.kind = 0;
    }
    for (int32_t i = 0; i < PANEL_INSTRUMENT_RECORDS; ++i) {
        const uint8_t* p = bytes + 1008 + i * PANEL_INSTRUMENT_BYTES;
        instruments[i] = VekPanelInstrument{le16(p), le16(p + 2), p[4], p[5]};
    }
    const uint8_t* p = bytes + 1578;
    std::memcpy(parts.stem, p, sizeof parts.stem);
    parts.stem[sizeof parts.stem - 1] = 0;
    parts.first_count = (int8_t)p[9];
    parts.second_count = (int8_t)p[10];
}

void panel_tryEMSforpanels(uint16_t)
{
    for (int32_t v = 0; v < PANEL_VIEW_RECORDS; ++v) {
        VekPanelViewPointers& r = panelviewptrs[v];
        r = VekPanelViewPointers{};
        // An empty art stem names no file: such a view shows no panel.
        if (panelviewdefs[v].kind != 1 || panelviewdefs[v].art[0] == 0) continue;
        set_name(panelfilename, panelviewdefs[v].art, ".RXA");
        fediskio_tryopenfile(FLIGHT_STORAGE, panelfilename, "rb", 1);
        const int32_t length = fediskio_StorageOps()->file_length(fileptr);
        fediskio_tryclosefile(0);
        if (length <= 0) bad_file(panelfilename);
        fediskio_UnlockGlobals();
        auto* buffer = (uint8_t*)std::malloc((size_t)length);
        fediskio_RelockGlobals();
        if (!buffer) continue;
        r.loaded = 1;
        VekPanelViewBuffers_Set((uint16_t)v, buffer);
        temppanelptr = buffer;
        temppanelbytes = (size_t)length;
        read_view_blocks(panelviewdefs[v].art, &r);
        s_mask_bytes[v] = (size_t)(buffer + length - r.mask);
    }
    panelsloadedflag = 1;
}

void panel_Reset(void)
{
    no_cockpit_views();
    for (VekPanelViewPointers& r : panelviewptrs) r = VekPanelViewPointers{};
    for (size_t& n : s_mask_bytes) n = 0;
    panelflag = 0;
    panelsloadedflag = 0;
    panelmirrorflag = 0;
    panelpartsflag = searchpartsflag = 0;
    lastpilotpaneldraw = -1;
    panelname[0] = panelfilename[0] = 0;
    s_have_cockpit_colours = false;
    for (uint8_t*& p : farbufferptrs) p = nullptr;
    farbufferptr = farbufferend = nullptr;
    temppanelptr = nullptr;
    temppanelbytes = 0;
}

void panel_loadpaneldata(void)
{
    searchpartsflag = 0;
    panelpartsflag = 255;
    for (VekPanelViewPointers& r : panelviewptrs) r = VekPanelViewPointers{};
    const uint8_t cockpit = cockpit_class();
    if (cockpit == 0) {
        // panelname stays empty: the views draw nothing.
        panelname[0] = 0;
        no_cockpit_views();
        panelsloadedflag = 1;
    } else {
        char stem[16];
        std::snprintf(stem, sizeof stem, "COCKPIT%u", (unsigned)cockpit);
        std::snprintf(panelname, sizeof panelname, "%s/%s", cockpitdir, stem);
        panel_loadpanelviewdefs(panelname);
        panel_tryEMSforpanels(pstate.spec_word & 0xFF);
    }
    panelflag = 1;
}

namespace {

void load_parts(void)
{
    if (parts.stem[0] == 0 || !panelpartshandle) {
        panelpartsflag = searchpartsflag;
        return;
    }
    auto* start = (uint8_t*)xmemhdl_Lock_Handle(panelpartshandle);
    farbufferptr = start;
    farbufferend = start ? start + xmemhdl_Get_Handle_Size(panelpartshandle) : nullptr;
    const int32_t count = (uint8_t)parts.first_count + (uint8_t)parts.second_count;
    char name[PANEL_NAME_BYTES];
    set_name(name, parts.stem, ".PNL");
    for (int32_t i = 0; i < VEK_FAR_BUFFER_SLOTS; ++i) farbufferptrs[i] = nullptr;
    if (count > 0) fediskio_loadbufferdata(name, 0, count, 0);
    // Each part is stored with its terminator; one that is not a whole shape there
    // would lead the shape routine past it.
    for (int32_t i = 0; i < count && i < VEK_FAR_BUFFER_SLOTS; ++i) {
        const uint8_t* next = i + 1 < count ? farbufferptrs[i + 1] : farbufferptr;
        if (!farbufferptrs[i] || !next || !panel_shapecomplete(farbufferptrs[i], (size_t)(next - farbufferptrs[i])))
            bad_file(name);
    }
    panelpartsflag = searchpartsflag;
}

} // namespace

void panel_dosetnewpilotview(uint16_t view)
{
    if (view >= VEK_PANEL_VIEWS) return;
    panelmirrorflag = 0;
    int32_t f = view;
    uint16_t x = 0;
    const uint8_t kind = panelviewdefs[view].kind;
    if (view == VIEW_NO_PANEL) {
        if (lastpilotpaneldraw == VIEW_NO_PANEL) return;
    } else if (kind < 192) {
        f = kind >= 128 ? kind - 128 : view;
        if (lastpilotpaneldraw == f) {
            if (f == VIEW_CAPTION) draw_caption();
            return;
        }
    } else {
        panelmirrorflag = 1;
        lastpilotpaneldraw = -1;
        f = kind - 192;
        x = (uint16_t)(screenXRes - 1);
    }
    ++panel_viewdraws;
    festring_hidescreen();
    if (searchpartsflag != panelpartsflag) load_parts();
    // The VEK98 cockpit is drawn over empty space as the flight's frames leave it (the
    // 16-bit colours in step with the palette, empty space in colour 251): the window
    // then holds the same colour whenever the cockpit is drawn in full, at the flight's
    // start, at a change of view or when a restored flight is shown again.
    if (vek98()) {
        VekGameVek98_SyncFlightPalette();
        deepspacecolor = EMPTY_SPACE_VEK98;
    }

    const VekPanelViewDef& art_def = panelviewdefs[f];
    const bool no_art = art_def.art[0] == 0;
    if (panelname[0] == 0) {
        // No cockpit files: nothing on screen changes.
    } else if (camera.view == VIEW_NO_PANEL || view == VIEW_NO_PANEL || no_art) {
        // A view without art leaves the cockpit's palette entries as they are; shown
        // again, the flight gets back the ones its cockpit set.
        if (s_showing_again && s_have_cockpit_colours) buildpalette(s_cockpit_colours, 0, 64);
        full_screen_window();
    } else {
        VekPanelViewPointers record = panelviewptrs[f];
        size_t mask_bytes = s_mask_bytes[f];
        if (!record.loaded || !panelsloadedflag) {
            temppanelptr = newbuf;
            temppanelbytes = log1handle ? xmemhdl_Get_Handle_Size(log1handle) : 0;
            read_view_blocks(art_def.art, &record);
            mask_bytes = (size_t)(temppanelptr - record.mask);
        }
        set_name(panelfilename, art_def.art, ".RXA");
        buildpalette(record.palette, 0, 64);
        if (record.palette) {
            memcpy(s_cockpit_colours, record.palette, sizeof s_cockpit_colours);
            s_have_cockpit_colours = true;
        }
        uint8_t skip = 253;
        if (vek98()) {
            festring_setdeepspaceback();
            festring_setbound(0, 0, (int16_t)screenXRes, (int16_t)maxPixelsDeep);
            clearwindow();
            skip = 0;
        }
        drawshape(record.picture, x, 0, skip, panelmirrorflag);
        const VekPanelViewDef& geometry = panelmirrorflag ? panelviewdefs[view] : art_def;
        const uint32_t corner = calcposition((uint16_t)geometry.left, (uint16_t)geometry.top);
        if (vek98()) logbuf2_setbufferdimensions_vek98((uint16_t)geometry.width, (uint16_t)geometry.height, 0, corner);
        else logbuf2_setbufferdimensions((uint16_t)geometry.width, (uint16_t)geometry.height, corner);
        s_scratch_mask_bytes = mask_bytes;
        panel_copymaskdata(record.mask, pixelswide, pixelsdeep, panelmirrorflag);
        transfm2_screenyoffset = geometry.yoffset;
    }
    if (panelmirrorflag) lastpilotpaneldraw = -1;
    else if (camera.view == VIEW_NO_PANEL || view == VIEW_NO_PANEL) lastpilotpaneldraw = (int16_t)VIEW_NO_PANEL;
    else lastpilotpaneldraw = (int16_t)f;
    panel_initpanel();
    if (vek98()) g_flightInitialTextureCacheFlushPending = 1;
    fullupdateflag = 1;
    festring_showscreen();
    calcframerate = 0;
    if (f == VIEW_CAPTION) draw_caption();
}

void panel_restoreviewwindow(void)
{
    const uint8_t view = camera.view;
    if (view >= VEK_PANEL_VIEWS || panelname[0] == 0) return;
    if (searchpartsflag != panelpartsflag) load_parts();
    const uint8_t kind = panelviewdefs[view].kind;
    const int32_t f = kind >= 192 ? kind - 192 : kind >= 128 ? kind - 128 : view;
    const VekPanelViewDef& geometry = kind >= 192 ? panelviewdefs[view] : panelviewdefs[f];
    if (view == VIEW_NO_PANEL || panelviewdefs[f].art[0] == 0) {
        if (vek98()) logbuf2_setbufferdimensions_vek98(screenXRes, maxPixelsDeep, 0, 0);
        else logbuf2_setbufferdimensions(screenXRes, maxPixelsDeep, 0);
        panel_clearmaskdata(pixelswide, pixelsdeep);
        transfm2_screenyoffset = 0;
        return;
    }
    const VekPanelViewPointers& record = panelviewptrs[f];
    const uint32_t corner = calcposition((uint16_t)geometry.left, (uint16_t)geometry.top);
    if (vek98()) logbuf2_setbufferdimensions_vek98((uint16_t)geometry.width, (uint16_t)geometry.height, 0, corner);
    else logbuf2_setbufferdimensions((uint16_t)geometry.width, (uint16_t)geometry.height, corner);
    if (record.loaded) {
        set_name(panelfilename, panelviewdefs[f].art, ".RXA");
        s_scratch_mask_bytes = s_mask_bytes[f];
        panel_copymaskdata(record.mask, pixelswide, pixelsdeep, kind >= 192 ? 1 : 0);
    } else {
        panel_clearmaskdata(pixelswide, pixelsdeep);
    }
    transfm2_screenyoffset = geometry.yoffset;
}

void panel_forcenewviewdir(uint16_t view)
{
    panelpartsflag = 255;
    lastpilotpaneldraw = -1;
    camera.view = 255;
    panelrts_setnewpilotview(view);
    msg_messageinit();
}

void panel_showflightagain(uint16_t view, const int16_t* shown)
{
    s_showing_again = true;
    panel_keepreadings(shown);
    panel_forcenewviewdir(view);
    panel_keepreadings(nullptr);
    s_showing_again = false;
    // What the frames draw at every update (the training read-out's numbers) lies over
    // what the full drawing drew after it (the instruments beside it, drawn again only
    // when they change): one update as a frame makes it puts it back on top, where the
    // flight's last frame left it.
    panel_updatepanel();
}

bool panel_cockpitcolours(uint8_t colours[PANEL_COCKPIT_COLOUR_BYTES])
{
    if (s_have_cockpit_colours) memcpy(colours, s_cockpit_colours, sizeof s_cockpit_colours);
    return s_have_cockpit_colours;
}

void panel_setcockpitcolours(const uint8_t* colours)
{
    s_have_cockpit_colours = colours != nullptr;
    if (colours) memcpy(s_cockpit_colours, colours, sizeof s_cockpit_colours);
}
