// The remaster layer (src/remaster/): the remastered flight's groundwork, its renderer
// instance (scenes, targets, pipelines, present chains, quality at run time), sprite
// sheets, billboards, backdrops and hyperspace streaks; the classic ship models
// (species shapes converted into triangles with smoothed normals, line quads, markings
// as face-plane primitives and component rotations, one GPU slot per species, the
// per-object mesh tables, the classic mesh and line passes lit by nearby explosions);
// the converted and remastered models as scene meshes per species with their instances;
// the mission warm-up and the battle's sky cube; the flight frame itself (preparation
// from a snapshot, the target display, rendering and the pass hooks, the cockpit drawn
// after upscaling); the frontend's 2D renderer (scene2d/: the 4:3 mapping, the
// recording canvas, the text renderer, cutscene manifests, actor layout, the layer
// dispatch, the briefing map, the cursor texture and the title crawl) with its 2D scene
// and cursor layers (vek_remaster_2d.cpp); the snapshot captures
// (vek_*_snapshot_capture.cpp: the flight with its objects, meshes, statics, stars or
// streaks, backdrops and sprites, the HUD and cockpit sections with the lock event, the
// frontend's texts, title crawl, logo sprites and briefing map); the cockpit layout
// documents, the cockpit and HUD text builders and the cockpit renderer (cockpit/: the
// cockpit art of either source with its fonts and CRT masks, the baked chrome, the HUD
// lists, instruments, target markers, message bar and the target display); and the
// front of this header (vek_remaster.cpp: start-up, the Tab switch with its blend ramp
// and the DirectX 5 wait, mission preparation, the flight recorded only when the
// snapshot changed, the flight layer straight into the swapchain or as a texture layer;
// the layout and input reach it through vek_remaster_host.h). It uses the game and the
// scene renderer.
//
// The remaster presentation: draws the game again from each tick's snapshot as a
// modern picture over (or in place of) the classic one. It owns the flight renderer,
// the cockpit renderer, the shared text renderer and the 2D scene renderers, keeps
// three targets of its own (the flight picture, the 2D scene picture and the cursor)
// and submits, every display frame and in this order, the flight layer, the 2D scene
// layer and the cursor layer over the classic picture the shell submitted below them.
//
// A bare Tab press switches between the remastered and the classic picture; a blend
// ramp cross-fades the remastered layers in and out. On the VEK98 DirectX 5 path,
// where the classic flight picture is not drawn while the remastered one replaces it,
// the switch to the classic picture waits for the next classic flight frame.
//
// The flight is recorded again only when the snapshot changed in a way that shows
// (a new flight frame or mission, a projection change, the training HUD during a
// bonus countdown, a resize, a forced frame); otherwise the last flight picture is
// shown again, so display frames faster than the flight cost one texture layer.
//
// Every GPU failure requests the fatal renderer error naming its phase (an earlier
// request wins). Main thread only.
#pragma once

#include "platform/nimbra_blend_ramp.h"
#include "remaster/vek_remaster_settings.h"

#include <cstdint>

struct NimbraCommandBuffer;
struct NimbraInputSnapshot;
struct NimbraRenderPass;
struct NimbraRenderTarget;
struct NimbraTexture;
struct VekCockpitRenderer;
struct VekFlightAssetSource;
struct VekFlightRenderer;
struct VekScene2dCutscene;
struct VekScene2dTextRenderer;
struct VekSnapshot;

enum : int32_t {
    VEK_REMASTER_TAB_SCANCODE = 43,
    VEK_REMASTER_FIRST_MODIFIER_SCANCODE = 224,  // left Ctrl
    VEK_REMASTER_LAST_MODIFIER_SCANCODE = 231,   // right GUI
    VEK_REMASTER_FONT_PATH_MAX = 287,
};
constexpr uint64_t VEK_REMASTER_FONT_FILE_MAX = 67108864;

// A single-sampled colour target of one presentation layer, `format` one of the
// platform's texture formats (NIMBRA_TEXTURE_FORMAT_*); null when the GPU refuses it.
NimbraRenderTarget* VekRemaster_CreateLayerTarget(int32_t width, int32_t height, uint32_t format, const char* name);

enum VekPresentationMode : int32_t {
    VEK_PRESENTATION_CLASSIC = 0,
    VEK_PRESENTATION_REMASTERED = 2,
};

// The video options after the fullscreen switch, 13 fields of 4 bytes, as the
// settings window hands them over. They are not range-checked here: the flight
// renderer clamps what it takes.
struct VekRemasterVideoOptions {
    uint32_t hdr;                   // 0 or 1
    int32_t sdr_content_gamma;      // VEK_GAMMA_*; the sRGB choice gives the platform 0.0
    uint32_t paper_white_auto;      // 0 or 1: the platform receives 0 nits
    float paper_white_nits;
    int32_t ssao_quality;
    uint32_t shadows_mode;          // 0 or 1
    int32_t shadows_atlas_size;
    int32_t temporal_upscaling_mode;  // VEK_TEMPORAL_*
    float temporal_upscaling_sharpness;
    int32_t motion_blur_quality;
    float motion_blur_shutter;
    int32_t msaa_samples;
    int32_t starfield_style;        // VEK_STARFIELD_*
};

// The 13 options of the settings' video page (everything but the fullscreen switch).
void VekRemaster_VideoOptionsFrom(const VekVideoOptions* video, VekRemasterVideoOptions* out);

// What the application hands the remaster at start-up; copied whole.
struct VekRemasterDesc {
    const char* resource_root;           // null: no remastered resources (no 2D presentation)
    const char* frontend_asset_group;    // "vek95" or "vek98"
    const VekFlightAssetSource* flight_source;  // required
    uint8_t aspect_correct_legacy_scenes;
    VekRemasterVideoOptions video;
    VekRenderSettings render;
    VekPbrGlobals pbr;
    VekPointLightSettings point_lights;
};

// The one presentation state. Read-only outside the module (tests, diagnostics).
struct VekRemaster {
    uint8_t initialised;
    int64_t clock_us;  // every positive frame delta summed: the flight's presentation clock
    uint8_t aspect_correct_legacy_scenes;
    VekPresentationMode mode;
    VekPresentationMode pending_mode;  // taken when the classic-frame wait ends
    uint64_t wait_serial;              // classic flight frame serial when the wait began
    uint8_t waiting_for_classic_frame;
    NimbraBlendRamp ramp;              // target 1 while remastered, 0 while classic
    VekRemasterVideoOptions options;
    uint8_t options_dirty;             // applied at the next VekRemaster_BeginFrame
    VekRemasterDesc desc;
    const VekFlightAssetSource* flight_source;
    uint8_t rebuild_pending;           // the flight and cockpit renderers need the new source
    int32_t generation_seen;           // mission-load generation seen while a flight loads
    int32_t generation_prepared;       // the one whose assets were prepared
    // 2D scene presentation: the shared text and the cutscene renderer; the 2D and
    // cursor targets are the 2D layers' own (vek_remaster_2d.h).
    VekScene2dCutscene* cutscene;
    VekScene2dTextRenderer* text;
    // Frames so far: the optional fonts' pages are decoded once the first frame is out,
    // and uploaded one a frame once decoded (or at once by the first frame that needs
    // them).
    uint32_t frames;
    // Flight presentation: from the flight renderer to hidden history, cleared together
    // when the flight is rebuilt.
    VekFlightRenderer* flight;
    VekCockpitRenderer* cockpit;
    NimbraRenderTarget* flight_target;  // RGBA16F
    int32_t flight_width, flight_height;
    uint32_t flight_layout_generation;
    uint32_t last_flight_frame;
    uint32_t last_mission_generation;
    uint64_t last_training_score;       // score | bonus << 32
    uint8_t last_projection;
    uint8_t last_bonus_countdown;
    uint16_t last_training_clock;
    // The message bar as last recorded: a message shown while the flight draws no new
    // frame (the pause's) needs a new recording of its own.
    uint8_t last_message_present;
    uint8_t last_message_kind;
    uint16_t last_message_word;
    char last_message_text[70];
    uint8_t last_time_acceleration;
    uint8_t recorded;
    uint8_t force_record;
    uint8_t hidden_history;
    // Diagnostics: flight recordings so far, and the flight layer of the last frame.
    uint32_t flight_recordings;
    uint8_t last_flight_layer;  // VEK_REMASTER_LAYER_*
    float last_flight_alpha;
};

enum : uint8_t {
    VEK_REMASTER_LAYER_NONE = 0,
    VEK_REMASTER_LAYER_DIRECT = 1,   // straight into the swapchain
    VEK_REMASTER_LAYER_TEXTURE = 2,  // the flight target as a texture layer
};

// Starts the presentation on the start-up command buffer: options, the cursor and 2D
// resources, the shared text, then the flight. True when everything started and no
// fatal error is pending. Once past the null-descriptor check the state stays
// initialised with whatever was made, also after a failure.
bool VekRemaster_Init(NimbraCommandBuffer* startup, const VekRemasterDesc* desc);
// Releases everything and zeroes the state.
void VekRemaster_Shutdown(void);
// Before the game tick: applies pending video options, then the Tab rule. `input` may
// be null.
void VekRemaster_BeginFrame(const NimbraInputSnapshot* input);
// After the tick and the classic picture: records and submits this frame's layers.
// True when nothing failed (always before initialisation); false after a failure or
// with a fatal error pending.
bool VekRemaster_Frame(const VekSnapshot* snapshot, int32_t frame_delta_us, bool settings_open);
// The remastered flight picture fully replaces the classic one this frame.
bool VekRemaster_SuppressesClassicFlight(const VekSnapshot* snapshot);
// A new flight model source: the flight and cockpit renderers are rebuilt with it and
// the next flight loading prepares its assets again. The current source changes
// nothing; null is refused with an error logged.
bool VekRemaster_SetFlightSource(const VekFlightAssetSource* source);
// Frees the flight renderer's per-mission GPU assets.
void VekRemaster_ReleaseFlightResources(void);
// Takes new video options for the next VekRemaster_BeginFrame, also as the starting
// point of a later flight renderer rebuild, and records the flight afresh. False
// unless initialised and given options.
bool VekRemaster_ApplyVideoOptions(const VekRemasterVideoOptions* options);
// The live options; false unless initialised and given somewhere to put them.
bool VekRemaster_GetVideoOptions(VekRemasterVideoOptions* out);
// The aspect correction of the 320x200 frontend scenes. False unless initialised.
bool VekRemaster_SetAspectCorrectLegacyScenes(bool on);
// The swapchain layer's callback: the flight renderer (`user`) presents into the pass.
void VekRemaster_DrawFlightToSwapchain(NimbraCommandBuffer* cmd, NimbraRenderPass* pass, NimbraTexture* swapchain,
                                       uint32_t width, uint32_t height, void* user);

// The state (read-only).
const VekRemaster* VekRemaster_State(void);

// Where the classic flight frame serial of the DirectX 5 path is read (tests replace
// it; null restores NimbraDx5_GetClassicFlightFrameSerial).
typedef uint64_t (*VekRemasterSerialFn)(void);
void VekRemaster_SetClassicFrameSerialSource(VekRemasterSerialFn fn);
VekRemasterSerialFn VekRemaster_ClassicFrameSerialSource(void);  // null: the default
