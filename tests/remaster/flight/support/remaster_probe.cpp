#include "remaster/flight/support/remaster_probe.h"

#include <chrono>
#include <cstring>

#include "game/flight/support/flight_scenario.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_render.h"
#include "platform/support/gpu_recorder.h"
#include "remaster/cockpit/vek_cockpit_renderer.h"
#include "remaster/flight/support/flight_install.h"
#include "remaster/flight/support/flight_pass.h"
#include "remaster/flight/vek_flight_frame.h"
#include "remaster/flight/vek_flight_hyperstars.h"
#include "remaster/flight/vek_flight_renderer.h"
#include "remaster/scene2d/vek_scene2d_text.h"
#include "scene/scene3d.h"
#include "services/vek_snapshot.h"
#include "game/flight/vek_world.h"
#include "game/render/rtsvga2.h"
#include "game/vek_recovered_data.h"

namespace {

constexpr int32_t kTickUs = 14286;

uint64_t fnv1a(uint64_t h, const std::vector<uint8_t>& bytes)
{
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

// The picture: an RGBA8 target read back after each frame.
struct Target {
    NimbraRenderTarget* target = nullptr;
    int32_t width = 0, height = 0;
};

Target make_target(int32_t width, int32_t height)
{
    NimbraRenderTargetDesc d = {};
    d.width = width;
    d.height = height;
    d.format = NIMBRA_TEXTURE_FORMAT_RGBA8;
    d.sample_count = 1;
    d.name = "probe.picture";
    return Target{Nimbra_CreateRenderTarget(&d), width, height};
}

// Reads the picture into `pixels`, which keeps its storage from frame to frame.
bool read_target(const Target& t, std::vector<uint8_t>* pixels)
{
    pixels->resize((size_t)t.width * (size_t)t.height * 4u);
    return Nimbra_ReadRenderTargetRawPixels(t.target, pixels->data(), (uint32_t)pixels->size(),
                                            (uint32_t)t.width * 4u) != 0;
}

std::vector<uint16_t> list_of(const uint16_t* values, uint32_t count)
{
    return values ? std::vector<uint16_t>(values, values + count) : std::vector<uint16_t>();
}

// Records prepare, render and present of one snapshot into the target (the cockpit's
// lists prepared first when there is one); the pass labels and pixels come back, the
// pixels in the storage frame->pixels already has.
bool render(VekFlightRenderer* r, VekCockpitRenderer* cockpit, const VekSnapshot* previous,
            const VekSnapshot* current, uint64_t now, const Target& target, VekRemasterProbeFrame* frame,
            std::string* error)
{
    VekGpuRecorder recorder;
    const auto start = std::chrono::steady_clock::now();
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    if (!cmd) {
        *error = "no command buffer";
        return false;
    }
    if (cockpit && !VekCockpitRenderer_Prepare(cockpit, cmd, current)) {
        Nimbra_CancelCommandBuffer(cmd);
        *error = std::string("the cockpit cannot be prepared: ") + cockpit->last_error;
        return false;
    }
    bool ok = VekFlightRenderer_PrepareFrame(r, cmd, previous, current, kTickUs, now, false);
    frame->streaks = ok && r->hyperstars_prepared && r->hyperstars->index_count > 0;
    ok = ok && VekFlightRenderer_RenderFrame(r, cmd);
    if (ok) {
        NimbraRenderPassDesc pd = {};
        pd.color_target = target.target;
        pd.clear_color = 1;
        pd.clear_value[3] = 1.0f;
        pd.command_buffer = cmd;
        pd.label = "probe.present";
        NimbraRenderPass* pass = Nimbra_BeginRenderPass(&pd);
        ok = pass != nullptr;
        if (pass) {
            const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            VekFlightRenderer_Present(r, cmd, pass, white);
            Nimbra_EndRenderPass(pass);
        }
    }
    if (!ok) {
        Nimbra_CancelCommandBuffer(cmd);
        *error = "the frame cannot be recorded";
        return false;
    }
    const bool submitted = Nimbra_SubmitCommandBuffer(cmd) != 0;
    Nimbra_WaitForGpuIdle();
    frame->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!submitted) {
        *error = "the frame cannot be submitted";
        return false;
    }
    for (const std::string& o : recorder.objects())
        if (o.rfind("pipeline ", 0) == 0) frame->pipelines_made++;
    for (const std::string& c : recorder.commands()) {
        if (c.rfind("draw indexed ", 0) == 0) frame->mesh_draws++;
        if (c.rfind("pass ", 0) == 0) {
            size_t end = c.find(" color=");
            if (end == std::string::npos) end = c.find(" depth=");
            frame->passes.push_back(c.substr(5, end == std::string::npos ? std::string::npos : end - 5));
        }
    }
    if (!read_target(target, &frame->pixels)) {
        *error = "the picture cannot be read back";
        return false;
    }
    frame->hash = fnv1a(0xcbf29ce484222325ull, frame->pixels);
    return true;
}

// The harness loads few of the shapes and sprites a mission has from the species
// archives (the battle's ship shapes at most), so the game's species table gives most
// species no handle and the capture requires only those. While the probe renders
// (between two ticks, the flight never sees it), every species the mission has from an
// archive without a handle gets a stand-in one, and the required species are listed
// again, so that they and their archive places are the ones a loaded installation
// would give.
class StandInHandles {
public:
    StandInHandles()
    {
        for (int32_t i = 0; i < VEK_SPECIES_COUNT; ++i) {
            VekSpecies& s = species_table[i];
            if (s.shape_handle == 0 && (s.source_flags & 0x02) && (s.load_flags & 0x18)) {
                s.shape_handle = 1;
                set_[i] = true;
            }
        }
    }
    ~StandInHandles()
    {
        for (int32_t i = 0; i < VEK_SPECIES_COUNT; ++i)
            if (set_[i]) species_table[i].shape_handle = 0;
    }

private:
    bool set_[VEK_SPECIES_COUNT] = {};
};

// The harness's snapshot tick takes no palette (the runtime's palette capture reads the
// presented classic frame, and the harness presents none): the snapshot gets the
// flight's classic palette with the capture's expansion of 6-bit levels to 8 bits.
void classic_palette(VekSnapshot* s)
{
    for (int32_t i = 0; i < 256; ++i) {
        uint32_t rgb[3];
        for (int32_t c = 0; c < 3; ++c) {
            const uint32_t v = rtsvga2_vgapalette[i * 3 + c] & 63u;
            rgb[c] = (v << 2) | (v >> 4);
        }
        s->palette[i] = 0xFF000000u | (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
    }
}

// The required model and sprite species in the capture's order.
void required_species(VekSnapshot* s)
{
    s->counts[VEK_SNAPSHOT_MODEL_SPECIES] = 0;
    s->counts[VEK_SNAPSHOT_SPRITE_SPECIES] = 0;
    for (uint16_t species = 0; species < VEK_SPECIES_COUNT; ++species) {
        const VekSpeciesRequirement need = VekRecoveredData_SpeciesRequirement(species);
        if (need == VEK_SPECIES_REQUIRED_MODEL)
            s->model_species[s->counts[VEK_SNAPSHOT_MODEL_SPECIES]++] = species;
        else if (need == VEK_SPECIES_REQUIRED_SPRITES)
            s->sprite_species[s->counts[VEK_SNAPSHOT_SPRITE_SPECIES]++] = species;
    }
}

// The battle's craft have no cockpit of their own in the shipped catalogue: with a
// pilot view asked for, every craft row without one gets cockpit class 1 before the
// flight starts, so the player's craft loads the harness's cockpit.
void give_cockpits(void)
{
    for (VekSpec& spec : spec_data)
        if (spec.cockpit_class == 0) spec.cockpit_class = 1;
}

} // namespace

bool VekRemasterProbe_DrawFrame(VekFlightRenderer* renderer, VekCockpitRenderer* cockpit, const VekSnapshot* previous,
                                const VekSnapshot* current, uint64_t now, NimbraRenderTarget* target, int32_t width,
                                int32_t height, VekRemasterProbeFrame* frame, std::string* error)
{
    return render(renderer, cockpit, previous, current, now, Target{target, width, height}, frame, error);
}

VekRemasterProbeRenderer::~VekRemasterProbeRenderer()
{
    VekFlightRenderer_SetCockpit(renderer, nullptr);
    VekCockpitRenderer_Shutdown(cockpit);
    VekScene2dTextRenderer_Shutdown(text);
    cockpit = nullptr;
    text = nullptr;
    VekFlightRenderer_Shutdown(renderer);
    renderer = nullptr;
    install.reset();
}

int32_t VekRemasterProbe_ParseSource(const std::string& name)
{
    if (name == "vek95") return VEK_TEST_SOURCE_VEK95;
    if (name == "vek98") return VEK_TEST_SOURCE_VEK98;
    if (name == "remastered") return VEK_TEST_SOURCE_REMASTERED;
    return -1;
}

namespace {

// `from` into `s`, the part pointers pointing into s's own arrays.
void copy_snapshot(VekSnapshot* s, const VekSnapshot* from)
{
    std::memcpy(s, from, sizeof(VekSnapshot));
    s->flights = s->flight_array;
    s->statics = s->static_array;
    s->actors_2d = s->actor_2d_array;
    s->films_2d = s->film_2d_array;
    s->events = s->event_array;
    s->draws_2d = s->draw_2d_array;
    s->ui_texts = s->ui_text_array;
    s->paint_cmds = s->paint_cmd_array;
    s->crawl_lines = s->crawl_line_array;
    s->components = s->component_array;
    s->billboards = s->billboard_array;
    s->hyperstars = s->hyperstar_array;
    s->stars = s->star_array;
    s->model_species = s->model_species_array;
    s->sprite_species = s->sprite_species_array;
}

} // namespace

std::unique_ptr<VekSnapshot> VekRemasterProbe_CopySnapshot(const VekSnapshot* from)
{
    std::unique_ptr<VekSnapshot> s(new VekSnapshot());
    copy_snapshot(s.get(), from);
    return s;
}

bool VekRemasterProbe_CreateRenderer(VekRemasterProbeRenderer* out, const VekSnapshot* s, int32_t source,
                                     int32_t width, int32_t height, int32_t offscreen_format, std::string* error)
{
    out->install.reset(new VekTestFlightInstall());
    const std::vector<uint16_t> models = list_of(s->model_species, s->counts[VEK_SNAPSHOT_MODEL_SPECIES]);
    const std::vector<uint16_t> sprites = list_of(s->sprite_species, s->counts[VEK_SNAPSHOT_SPRITE_SPECIES]);
    if (!VekTestFlightInstall_Create(out->install.get(), models, sprites, error)) return false;
    const VekFlightAssetSource* from = VekTestFlightInstall_Source(out->install.get(), source);
    if (!from) {
        *error = "the flight asset source did not start";
        return false;
    }
    out->settings = VekTestFlight_RenderSettings();
    out->pbr = VekTestFlight_Pbr();
    out->lights = VekTestFlight_PointLights();
    out->renderer = VekFlightRenderer_Init(width, height, NIMBRA_TEXTURE_FORMAT_R11G11B10F, offscreen_format, "", from,
                                           &out->settings, &out->pbr, &out->lights);
    if (!out->renderer) {
        *error = "the flight renderer cannot be made";
        return false;
    }
    return true;
}

bool VekRemasterProbe_CreateCockpit(VekRemasterProbeRenderer* probe, int32_t source, std::string* error)
{
    const VekFlightAssetSource* from = VekTestFlightInstall_Source(probe->install.get(), source);
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    if (!from || !probe->renderer || !cmd) {
        if (cmd) Nimbra_CancelCommandBuffer(cmd);
        *error = "the cockpit has no flight renderer or command buffer";
        return false;
    }
    probe->text = VekScene2dTextRenderer_Init(cmd, NIMBRA_TEXTURE_FORMAT_RGBA16F, nullptr);
    if (probe->text)
        probe->cockpit = VekCockpitRenderer_Init(cmd, from, NIMBRA_TEXTURE_FORMAT_R11G11B10F, probe->text);
    const bool submitted = Nimbra_SubmitCommandBuffer(cmd) != 0;
    Nimbra_WaitForGpuIdle();
    if (!probe->text || !probe->cockpit || !submitted) {
        *error = "the cockpit renderer cannot be made";
        return false;
    }
    VekCockpitRenderer_SetFlightRenderer(probe->cockpit, probe->renderer);
    VekFlightRenderer_SetCockpit(probe->renderer, probe->cockpit);
    return true;
}

std::string VekRemasterProbe_PilotViewKeys(int32_t pilot_view)
{
    // The next craft becomes the target (the target display lights; the battle names
    // no side hostile, so the nearest-hostile key finds none), then the external view's
    // key or the threat view's.
    switch (pilot_view) {
    case 0: return "150 key 116\n";
    case 18: return "150 key 116\n152 key 47\n";
    case 20: return "150 key 116\n152 key 122\n";
    default: return "";
    }
}

VekRemasterProbeResult VekRemasterProbe_Run(const VekRemasterProbeOptions& options)
{
    VekRemasterProbeResult result;
    VekRemasterProbeRenderer probe;
    Target target = make_target(options.width, options.height);
    std::unique_ptr<VekSnapshot> previous, current;
    // One frame record and picture, used again by every frame: a long flight keeps
    // what one frame needs, however many frames it draws.
    VekRemasterProbeFrame frame;
    uint64_t hash = 0xcbf29ce484222325ull, now = 0;
    std::string error;

    FlightScenarioOptions flight;
    flight.scenario = options.scenario;
    flight.frames = options.frames > 0 ? options.frames : -1;
    flight.snapshot = true;
    const bool with_cockpit = options.pilot_view >= 0;
    if (with_cockpit) {
        flight.keys = VekRemasterProbe_PilotViewKeys(options.pilot_view);
        flight.before_start = give_cockpits;
    }
    flight.on_snapshot = [&](int32_t harness_frame, const VekSnapshot* s) {
        if (!error.empty() || !s || s->scene_kind != VEK_SCENE_FLIGHT) return;
        if (with_cockpit && s->cockpit.view != options.pilot_view) return;
        StandInHandles handles;
        // The snapshot two frames back is no longer needed: its storage takes this one.
        if (!current) current.reset(new VekSnapshot());
        copy_snapshot(current.get(), s);
        required_species(current.get());
        classic_palette(current.get());
        s = current.get();
        if (!probe.renderer && !VekRemasterProbe_CreateRenderer(&probe, s, options.source, options.width,
                                                                options.height, NIMBRA_TEXTURE_FORMAT_RGBA8, &error))
            return;
        if (with_cockpit && !probe.cockpit && !VekRemasterProbe_CreateCockpit(&probe, options.source, &error)) return;
        frame.frame = harness_frame;
        frame.hyperspace_state = current->hyperspace.flag;
        frame.streaks = false;
        frame.mesh_draws = 0;
        frame.pipelines_made = 0;
        frame.passes.clear();
        frame.width = options.width;
        frame.height = options.height;
        now += kTickUs;
        if (!render(probe.renderer, probe.cockpit, previous.get(), current.get(), now, target, &frame, &error)) return;
        hash = fnv1a(hash, frame.pixels);
        frame.snapshot = current.get();
        if (options.on_frame) options.on_frame(frame);
        frame.snapshot = nullptr;
        result.frames++;
        result.last_frame = harness_frame;
        previous.swap(current);
    };
    if (!target.target) {
        result.error = "the picture target cannot be made";
        return result;
    }
    const FlightScenarioResult run = FlightScenario_Run(flight);
    // A flight cut short in hyperspace cannot be stepped to its end by the harness; the
    // frames drawn until then stand.
    if (!run.ok && error.empty()) {
        if (run.error == "the flight did not end")
            result.note = "the flight was still running after the last frame";
        else
            error = "the scenario failed: " + run.error;
    }
    if (error.empty() && result.frames == 0) error = "the scenario drew no flight frame";

    // Empty space: the last snapshot without objects, stars, sprites, backdrops or streaks.
    if (error.empty() && previous) {
        std::unique_ptr<VekSnapshot> empty = VekRemasterProbe_CopySnapshot(previous.get());
        for (int32_t part : {VEK_SNAPSHOT_FLIGHTS, VEK_SNAPSHOT_STATICS, VEK_SNAPSHOT_BILLBOARDS,
                             VEK_SNAPSHOT_HYPERSTARS, VEK_SNAPSHOT_STARS})
            empty->counts[part] = 0;
        std::memset(&empty->backdrops, 0, sizeof empty->backdrops);
        empty->backdrops.draw = previous->backdrops.draw;
        VekRemasterProbeFrame blank;
        VekFlightRenderer_SetCockpit(probe.renderer, nullptr);  // space alone
        if (render(probe.renderer, nullptr, nullptr, empty.get(), now + kTickUs, target, &blank, &error)) {
            const size_t centre = ((size_t)(options.height / 2) * options.width + options.width / 2) * 4;
            std::memcpy(&result.clear_rgba, &blank.pixels[centre], 4);
        }
    }
    Nimbra_DestroyRenderTarget(target.target);
    result.error = error;
    result.ok = error.empty();
    result.hash = hash;
    return result;
}

bool VekRemasterProbe_FromFrame(
    const std::string& scenario, int32_t frames, int32_t at,
    const std::function<bool(int32_t harness_frame, const VekSnapshot* snapshot, std::string* error)>& use,
    std::string* error)
{
    bool seen = false, stopped = false;
    std::string why;
    std::unique_ptr<VekSnapshot> current(new VekSnapshot());
    FlightScenarioOptions flight;
    flight.scenario = scenario;
    flight.frames = frames;
    flight.snapshot = true;
    flight.on_snapshot = [&](int32_t harness_frame, const VekSnapshot* s) {
        if (stopped || harness_frame < at || !s || s->scene_kind != VEK_SCENE_FLIGHT) return;
        seen = true;
        StandInHandles handles;
        copy_snapshot(current.get(), s);
        required_species(current.get());
        if (!use(harness_frame, current.get(), &why)) stopped = true;
    };
    const FlightScenarioResult run = FlightScenario_Run(flight);
    if (why.empty() && !seen) why = run.ok ? "the scenario drew no flight frame there" : run.error;
    if (error) *error = why;
    return why.empty();
}

bool VekRemasterProbe_AtFrame(const std::string& scenario, int32_t frames, int32_t at,
                              const std::function<bool(const VekSnapshot* snapshot, std::string* error)>& use,
                              std::string* error)
{
    return VekRemasterProbe_FromFrame(
        scenario, frames, at,
        [&](int32_t, const VekSnapshot* snapshot, std::string* why) {
            if (!use(snapshot, why) && why->empty()) *why = "the snapshot could not be used";
            return false;
        },
        error);
}
