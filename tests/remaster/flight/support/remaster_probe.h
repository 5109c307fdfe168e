// The remaster probe: flies a scenario of the flight scenario harness and renders each
// harness frame's snapshot as the remastered flight picture off-screen, with one of the
// three flight asset sources over the synthetic installations of flight_install.h
// (classic models, scene models from OPT craft, the remastered catalog). Used by the
// vek_remaster_probe tool, its test and the flight frame benchmark. Needs the render
// backend (tests/platform/support/gpu_env.h). No GoogleTest in here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "remaster/vek_remaster_settings.h"

struct NimbraRenderTarget;
struct VekSnapshot;
struct VekCockpitRenderer;
struct VekFlightRenderer;
struct VekScene2dTextRenderer;
struct VekTestFlightInstall;

struct VekRemasterProbeOptions {
    std::string scenario;
    int32_t frames = 0;    // harness frames; 0: the scenario's own length
    int32_t source = 0;    // VEK_TEST_SOURCE_*
    int32_t width = 320;
    int32_t height = 240;
    // With a pilot view (0, 18 or 20) the player flies with a cockpit, keys take the view
    // (20 and the target display after a target is chosen), only the frames in that view
    // are rendered and the cockpit renderer draws over them; -1: the flight picture alone.
    int32_t pilot_view = -1;
    // Called with each rendered frame while its pixels are there (the tool writes them).
    std::function<void(const struct VekRemasterProbeFrame& frame)> on_frame;
};

// One rendered frame, handed to on_frame; the probe keeps none of them.
struct VekRemasterProbeFrame {
    int32_t frame = 0;               // harness frame
    uint8_t hyperspace_state = 0;
    bool streaks = false;            // hyperspace streaks were drawn
    uint32_t mesh_draws = 0;         // indexed draws recorded (classic and scene meshes)
    uint32_t pipelines_made = 0;     // graphics pipelines made while the frame was recorded
    const VekSnapshot* snapshot = nullptr;  // the rendered snapshot, during on_frame only
    std::vector<std::string> passes; // the recorded pass labels, in order
    std::vector<uint8_t> pixels;     // RGBA8, width x height
    int32_t width = 0, height = 0;
    uint64_t hash = 0;               // FNV-1a over this frame's pixels
    double seconds = 0.0;            // wall time from recording to the GPU's idle after it
};

struct VekRemasterProbeResult {
    bool ok = false;
    std::string error;
    std::string note;                // what the harness reported that does not void the frames
    int32_t frames = 0;              // frames rendered
    int32_t last_frame = 0;          // the harness frame of the last one
    uint32_t clear_rgba = 0;         // empty space (palette 251) through the present, 0xAABBGGRR
    uint64_t hash = 0;               // FNV-1a over every frame's pixels in order
};

// Records the preparation and rendering of `current` (`previous`: the snapshot before,
// null for none; the cockpit's lists first when there is one) and the present into the
// RGBA8 target of width x height, submits it and waits for the GPU; `frame` gets the
// recorded passes and draws, the pixels read back and their hash. False with the reason.
bool VekRemasterProbe_DrawFrame(VekFlightRenderer* renderer, VekCockpitRenderer* cockpit, const VekSnapshot* previous,
                                const VekSnapshot* current, uint64_t now, NimbraRenderTarget* target,
                                int32_t width, int32_t height, VekRemasterProbeFrame* frame, std::string* error);

// The names the source option takes: "vek95", "vek98", "remastered"; -1 for others.
int32_t VekRemasterProbe_ParseSource(const std::string& name);
VekRemasterProbeResult VekRemasterProbe_Run(const VekRemasterProbeOptions& options);

// A snapshot of its own: a copy whose part pointers point into its own arrays.
std::unique_ptr<VekSnapshot> VekRemasterProbe_CopySnapshot(const VekSnapshot* snapshot);

// The flight renderer the probe makes: the installations over the mission's species and
// the renderer at width x height with the test settings; null with the reason.
struct VekRemasterProbeRenderer {
    std::unique_ptr<VekTestFlightInstall> install;
    VekFlightRenderer* renderer = nullptr;
    VekScene2dTextRenderer* text = nullptr;  // with the cockpit only
    VekCockpitRenderer* cockpit = nullptr;
    VekRenderSettings settings = {};
    VekPbrGlobals pbr = {};
    VekPointLightSettings lights = {};
    ~VekRemasterProbeRenderer();
};
bool VekRemasterProbe_CreateRenderer(VekRemasterProbeRenderer* out, const VekSnapshot* snapshot, int32_t source,
                                     int32_t width, int32_t height, int32_t offscreen_format, std::string* error);

// The cockpit renderer over the probe's flight renderer and source, linked both ways,
// with a text renderer of its own; false with the reason.
bool VekRemasterProbe_CreateCockpit(VekRemasterProbeRenderer* probe, int32_t source, std::string* error);
// The key script that takes the player to a pilot view (0, 18, 20); "" for others.
std::string VekRemasterProbe_PilotViewKeys(int32_t pilot_view);

// Runs the scenario and calls `use` once with the first flight snapshot at or after
// harness frame `frame` (its required species filled in as the probe renders them,
// the stand-in shape handles set during the call); `use` may make and warm a flight
// renderer then. False with the reason when the scenario fails, never gets there or
// `use` fails.
bool VekRemasterProbe_AtFrame(const std::string& scenario, int32_t frames, int32_t frame,
                              const std::function<bool(const VekSnapshot* snapshot, std::string* error)>& use,
                              std::string* error);
// The same for every flight snapshot at or after harness frame `frame`, with the
// harness frame, until `use` returns false (true when it stopped without a reason).
bool VekRemasterProbe_FromFrame(
    const std::string& scenario, int32_t frames, int32_t frame,
    const std::function<bool(int32_t harness_frame, const VekSnapshot* snapshot, std::string* error)>& use,
    std::string* error);
