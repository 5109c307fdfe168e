/*
 * Plays a frontend scenario headlessly and turns its ticks into hashed pictures of the 2D scene
 * layer. It first writes and mounts its own resources, then starts the text renderer and the scene
 * layer on one command buffer. Two hooks around each harness tick do the rest: the one before
 * opens a snapshot for the tick to draw into, the one after completes it, draws it and reads back
 * the chosen frames. Both hooks work on the run's local variables, and the layer is shut down once
 * the harness returns.
 */
#include "remaster/flight/support/remaster_frontend_probe.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/vek_palette_snapshot.h"
#include "app/vek_ravik_adapter.h"
#include "game/frontend/support/frontend_harness.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_vfs.h"
#include "ravik/ravik_render.h"
#include "ravik/xsurface.h"
#include "remaster/scene2d/support/scene2d_fixtures.h"
#include "remaster/scene2d/vek_scene2d_text.h"
#include "remaster/vek_remaster_2d.h"
#include "remaster/vek_snapshot_capture.h"
#include "services/vek_profile.h"
#include "services/vek_snapshot.h"

namespace fs = std::filesystem;

namespace {

// Folds bytes into a running hash, so the caller supplies the start value and can chain several
// buffers. The same buffers in another order give another result.
void fnv(uint64_t* h, const void* data, size_t size)
{
    const uint8_t* p = (const uint8_t*)data;
    for (size_t i = 0; i < size; ++i) {
        *h ^= p[i];
        *h *= 1099511628211ull;
    }
}

bool write_text(const fs::path& path, const std::string& text)
{
    std::error_code ec;
    // The error code is not looked at, because a folder that could not be made leaves the stream
    // unopened and the final stream test false.
    fs::create_directories(path.parent_path(), ec);
    std::ofstream f(path, std::ios::binary);
    f << text;
    return (bool)f;
}

// The authored bundles the probe draws with: the logo film's picture, the title
// film's backdrop, the briefing film's map backdrops, each a plain-coloured sprite.
bool write_resources(const fs::path& res)
{
    struct Bundle {
        const char* resource;
        const char* film;
        const char* yaml;
    };
    // Resource and film become folders: the first entry is written to
    // LOGO/films/logo_f/manifest.yaml. The sprites a manifest names must also appear in the sprite
    // table below under the same resource.
    const Bundle bundles[] = {
        {"LOGO", "logo_f", "complete: 1\nactors:\n  pic0: {sprite: logo}\n"},
        {"TITLE", "title", "complete: 1\nactors:\n  along: {sprite: stars}\n"},
        {"BRIEF", "brief", "complete: 1\nactors:\n  stars: {sprite: stars}\n  cmbtmap2: {sprite: cmbtmap2}\n"
                           "  trnmap2: {sprite: trnmap2}\n"},
    };
    for (const Bundle& b : bundles)
        if (!write_text(res / b.resource / "films" / b.film / "manifest.yaml", b.yaml)) return false;
    struct Sprite {
        const char* resource;
        const char* name;
        uint32_t rgba;
    };
    const Sprite sprites[] = {
        {"LOGO", "logo", 0xE0A020FFu},    {"TITLE", "stars", 0x102040FFu},  {"BRIEF", "stars", 0x102040FFu},
        {"BRIEF", "cmbtmap2", 0x204020FFu}, {"BRIEF", "trnmap2", 0x402020FFu},
    };
    for (const Sprite& s : sprites) {
        const fs::path p = res / s.resource / "sprites" / (std::string(s.name) + ".ktx2");
        if (!VekScene2dTest_WriteSprite(p.string(), 8, 8, s.rgba)) return false;
    }
    return true;
}

// A font of white boxes for every printable character: 10 x 14 on a 256 x 128 page.
bool load_font(VekScene2dTextRenderer* text, NimbraCommandBuffer* cmd)
{
    std::vector<VekScene2dTestGlyph> glyphs;
    for (int c = 33; c < 127; ++c) {
        // Cells are 10 wide and 16 high, 24 to a row, so a row takes 240 of the page's 256 pixels
        // and the 94 characters fill four rows. 'A' (65) has index 32, so it lies in column 8 of
        // row 1, at (80, 16).
        const int i = c - 33;
        glyphs.push_back({(uint8_t)c, (uint16_t)(i % 24 * 10), (uint16_t)(i / 24 * 16), 8, 14, 10});
    }
    // The space has no box to draw but keeps the 10 of the other glyphs, so words stay apart.
    glyphs.push_back({' ', 0, 0, 0, 0, 10});
    VekScene2dTestFontPage page;
    VekScene2dTest_MakeFontPage(&page, glyphs, 16);
    // One page serves both font slots, 0 and 4. Failure of either load counts as failure of the
    // font.
    return VekScene2dTextRenderer_LoadFontRgba8(text, cmd, 0, &page.desc) == 1 &&
           VekScene2dTextRenderer_LoadFontRgba8(text, cmd, 4, &page.desc) == 1;
}

// The runtime's capture at the end of a frontend tick.
void capture(void)
{
    RavikVideoTarget target;
    // With no active video target the size and presentation calls are skipped, and the other
    // captures still run. All of them must come before the tick is finalized.
    if (xsurface_Get_Active_Video_Target(&target)) {
        VekSnapshotBuilder_SetClassicDims((uint16_t)target.width, (uint16_t)target.height);
        VekSnapshotBuilder_SetRavikPresentation((uint16_t)target.width, (uint16_t)target.height,
                                                target.width == 320 ? 1 : 0, (uint8_t)VekProfile_FrontendId(),
                                                target.generation);
    }
    VekRavikAdapter_EmitRenderState();
    VekFrontendSnapshot_CaptureText();
    VekFrontendSnapshot_CaptureTitle();
    VekFrontendSnapshot_CaptureLogo();
    VekPaletteSnapshot_Capture();
    (void)VekSnapshotBuilder_FinalizeTick();
}

std::string film_of(const VekSnapshot* s)
{
    // Each buffer is zeroed and one byte longer than the field copied into it, so a name that
    // fills all 16 or 12 bytes still ends in a zero.
    char resource[17] = {}, film[13] = {};
    std::memcpy(resource, s->active_resource, 16);
    std::memcpy(film, s->active_film, 12);
    if (!resource[0] && !film[0]) return "";
    return std::string(resource) + "/" + film;
}

} // namespace

std::vector<std::string> VekRemasterFrontendProbe_Names(void) { return FrontendScenario_Names(); }

VekRemasterFrontendProbeResult VekRemasterFrontendProbe_Run(const VekRemasterFrontendProbeOptions& options)
{
    VekRemasterFrontendProbeResult result;
    // `png_every` is the divisor of the frame test below, so a zero must be turned away here.
    if (options.frames <= 0 || options.png_every <= 0 || options.width <= 0 || options.height <= 0) {
        result.error = "frames, png-every and size must be above 0";
        return result;
    }
    const fs::path work = options.out.empty() ? fs::path("remaster-frontend-probe") : fs::path(options.out);
    const fs::path res = work / "res";
    std::error_code ec;
    // Only the resource folder is cleared, so no bundle of an earlier run is picked up; the
    // harness store beside it is left alone.
    fs::remove_all(res, ec);
    if (!write_resources(res)) {
        result.error = "the synthetic resources cannot be written under " + res.string();
        return result;
    }
    if (!NimbraVfs_SetRoot(Nimbra_GetVfs(), 3, res.string().c_str())) {
        result.error = "the resource folder cannot be mounted";
        return result;
    }

    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    VekScene2dTextRenderer* text = cmd ? VekScene2dTextRenderer_Init(cmd, 2, nullptr) : nullptr;
    // The steps are chained, so the first failure skips the rest. The text renderer comes first
    // because the font is loaded into it and the scenes are handed it.
    bool started = text && load_font(text, cmd) && VekRemaster2d_InitTarget(cmd, options.width, options.height, 1) &&
                   VekRemaster2d_InitScenes(cmd, res.string().c_str(), "", text);
    // The buffer is submitted even after a failed step, so an acquired buffer is never left open.
    // A failed submit counts as a failed start.
    if (cmd && !Nimbra_SubmitCommandBuffer(cmd)) started = false;
    if (!started) {
        VekRemaster2d_Shutdown();
        VekScene2dTextRenderer_Shutdown(text);
        result.error = "the 2D scene layer cannot start: " + std::string(Nimbra_RenderLastError());
        return result;
    }
    // The synthetic title palette is black: the crawl is drawn in its tint instead.
    VekScene2dTextRenderer_SetCrawlTint(text, 1, 1.0f, 0.85f, 0.4f);
    VekRemaster2dView view = {};
    // Classic, modern and render sizes are all the same, so the layout maps one to one onto the
    // target.
    view.has_layout = 1;
    view.classic_width = view.modern_width = options.width;
    view.classic_height = view.modern_height = options.height;
    view.render_width = options.width;
    view.render_height = options.height;
    view.generation = 1;
    VekRemaster2d_SetView(&view);

    uint64_t hash = 14695981039346656037ull;
    bool failed = false;
    FrontendScenarioOptions run;
    run.scenario = options.scenario;
    run.frames = options.frames;
    run.vek98 = options.vek98;
    run.out = (work / "store").string();
    // The sink is set and the snapshot tick begun before the harness runs its tick, so that the
    // tick's drawing has an open snapshot to land in.
    run.before_tick = [&](int32_t) {
        RavikRenderSink sink;
        VekRavikAdapter_FillSink(&sink);
        (void)ravik_set_render_sink(&sink);
        VekSnapshotBuilder_BeginTick();
    };
    run.after_tick = [&](int32_t tick) {
        // This runs ahead of the early return, so each tick that was begun is also finalized, even
        // after a read-back has failed.
        capture();
        const VekSnapshot* s = VekSnapshot_Current();
        if (!s || failed) return;
        const std::string film = film_of(s);
        // Comparing with the last entry spares the search while a film goes on playing. A film
        // that comes back later is found by the search, so A, B, A is listed as A, B.
        if (!film.empty() && (result.films.empty() || result.films.back() != film)) {
            bool seen = false;
            for (const std::string& f : result.films) seen = seen || f == film;
            if (!seen) result.films.push_back(film);
        }
        // The scene is stepped before frames are picked, so `drawn` also counts ticks whose
        // picture is not handed out.
        if (VekRemaster2d_SceneStep(s, 1.0f)) ++result.drawn;
        // The last tick is taken even when it is no multiple: with 10 frames and a step of 4,
        // ticks 4, 8 and 10 pass.
        if (tick % options.png_every != 0 && tick != options.frames) return;
        VekRemasterFrontendProbeFrame f;
        f.tick = tick;
        f.film = film;
        f.texts = s->counts[VEK_SNAPSHOT_UI_TEXTS];
        f.crawl_lines = s->counts[VEK_SNAPSHOT_CRAWL_LINES];
        f.paint = s->counts[VEK_SNAPSHOT_PAINT_CMDS];
        f.draws = s->counts[VEK_SNAPSHOT_DRAWS_2D];
        f.map = s->map.active != 0;
        f.map_composed = s->map.active && s->map.polygon_used;
        VekRemaster2dInfo info;
        VekRemaster2d_GetInfo(&info);
        f.width = info.target_width;
        f.height = info.target_height;
        f.pixels.resize((size_t)f.width * f.height * 4);
        if (!Nimbra_ReadRenderTargetRawPixels(VekRemaster2d_Target(), f.pixels.data(), (uint32_t)f.pixels.size(),
                                              (uint32_t)f.width * 4)) {
            // The hook cannot stop the harness, so the flag makes the remaining ticks skip drawing
            // while the scenario plays to its end.
            result.error = "the 2D target cannot be read back: " + std::string(Nimbra_RenderLastError());
            failed = true;
            return;
        }
        f.hash = 14695981039346656037ull;
        // The frame's own hash starts afresh, while the run's hash carries on from the frames
        // before it.
        fnv(&f.hash, f.pixels.data(), f.pixels.size());
        fnv(&hash, f.pixels.data(), f.pixels.size());
        ++result.frames;
        // The frame is gone once the hook returns, so a callback that wants the pixels later must
        // copy them.
        if (options.on_frame) options.on_frame(f);
    };
    const FrontendScenarioResult played = FrontendScenario_Run(run);
    (void)ravik_set_render_sink(nullptr);
    // The harness has finished and the sink is detached by now. The scene layer goes before the
    // text renderer it was given.
    VekRemaster2d_Shutdown();
    VekScene2dTextRenderer_Shutdown(text);
    // A harness failure replaces a read-back error noted earlier. On either failure the run's hash
    // stays 0, though the counts and films gathered so far are returned.
    if (!played.ok) {
        result.error = "the room harness failed: " + played.error;
        return result;
    }
    if (failed) return result;
    result.hash = hash;
    result.ok = true;
    return result;
}
