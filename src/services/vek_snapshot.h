// The per-tick snapshot: the only channel from the game to the remaster presentation.
// During one game tick the game, the classic library's render sink and the remaster's
// captures write what the tick produced into the slot being built; the frame loop and
// the remaster read the last finished slot. There are two static slots and the builder
// switches to the other one when a tick begins. Every list has a fixed capacity: an
// item past it is dropped and counted, and a warning reports drops at most once every
// 250 ticks with the totals since the last report. No allocation; main thread only.
#pragma once

#include "ravik/ravik_render.h"

#include <cstddef>
#include <cstdint>

// The parts, in the order of the slot's counts, pointers and arrays.
enum VekSnapshotPart : int32_t {
    VEK_SNAPSHOT_FLIGHTS = 0,
    VEK_SNAPSHOT_STATICS,
    VEK_SNAPSHOT_ACTORS_2D,
    VEK_SNAPSHOT_FILMS_2D,
    VEK_SNAPSHOT_EVENTS,
    VEK_SNAPSHOT_DRAWS_2D,
    VEK_SNAPSHOT_UI_TEXTS,
    VEK_SNAPSHOT_PAINT_CMDS,
    VEK_SNAPSHOT_CRAWL_LINES,
    VEK_SNAPSHOT_COMPONENTS,
    VEK_SNAPSHOT_BILLBOARDS,
    VEK_SNAPSHOT_HYPERSTARS,
    VEK_SNAPSHOT_STARS,
    VEK_SNAPSHOT_MODEL_SPECIES,
    VEK_SNAPSHOT_SPRITE_SPECIES,
    VEK_SNAPSHOT_PART_COUNT,
};

// The same parts in the order drops are reported (the drop counters' order).
enum VekSnapshotReport : int32_t {
    VEK_SNAPSHOT_REPORT_FLIGHTS = 0,
    VEK_SNAPSHOT_REPORT_STATICS,
    VEK_SNAPSHOT_REPORT_COMPONENTS,
    VEK_SNAPSHOT_REPORT_BILLBOARDS,
    VEK_SNAPSHOT_REPORT_HYPERSTARS,
    VEK_SNAPSHOT_REPORT_STARS,
    VEK_SNAPSHOT_REPORT_MODELS,
    VEK_SNAPSHOT_REPORT_SPRITES,
    VEK_SNAPSHOT_REPORT_ACTORS_2D,
    VEK_SNAPSHOT_REPORT_FILMS_2D,
    VEK_SNAPSHOT_REPORT_DRAWS_2D,
    VEK_SNAPSHOT_REPORT_TEXTS,
    VEK_SNAPSHOT_REPORT_PAINT,
    VEK_SNAPSHOT_REPORT_CRAWL,
    VEK_SNAPSHOT_REPORT_EVENTS,
};

enum : int32_t {
    VEK_SNAPSHOT_MAX_FLIGHTS = 120,
    VEK_SNAPSHOT_MAX_STATICS = 64,
    VEK_SNAPSHOT_MAX_ACTORS_2D = 128,
    VEK_SNAPSHOT_MAX_FILMS_2D = 64,
    VEK_SNAPSHOT_MAX_EVENTS = 128,
    VEK_SNAPSHOT_MAX_DRAWS_2D = 256,
    VEK_SNAPSHOT_MAX_UI_TEXTS = 64,
    VEK_SNAPSHOT_MAX_PAINT_CMDS = 128,
    VEK_SNAPSHOT_MAX_CRAWL_LINES = 18,
    VEK_SNAPSHOT_MAX_COMPONENTS = 2048,
    VEK_SNAPSHOT_MAX_BILLBOARDS = 64,
    VEK_SNAPSHOT_MAX_HYPERSTARS = 64,
    VEK_SNAPSHOT_MAX_STARS = 768,
    VEK_SNAPSHOT_MAX_MODEL_SPECIES = 161,
    VEK_SNAPSHOT_MAX_SPRITE_SPECIES = 161,
    // Drops are reported at most once in this many ticks.
    VEK_SNAPSHOT_WARNING_INTERVAL = 250,
};

// Scene kinds.
enum : int32_t {
    VEK_SCENE_FRONTEND = 0,
    VEK_SCENE_FLIGHT = 3,         // also hyperspace and replay viewing
    VEK_SCENE_FILM = 5,           // film or logo view
    VEK_SCENE_FLIGHT_LOADING = 6,
};

// The flight camera, filled by the flight capture.
struct VekSnapshotCamera {
    int32_t eye_x, eye_y, eye_z;    // world units
    float orientation[4];           // quaternion w, x, y, z
    float half_angle_x;             // radians; 0 or less: unset
    float half_angle_y;
    float vertical_aspect;          // vertical projection scale, 1 when not stretched
    uint16_t followed_handle;
    uint8_t pilot_view;
    uint8_t external_camera;        // 1 when the camera is external
    uint16_t follow_word;
    float vertical_centre_offset;   // projection centre, 2 x screen y offset / view height
    float viewport_x;               // the 3D view as fractions of the classic screen
    float viewport_y;
    float viewport_width;
    float viewport_height;
};

// One HUD instrument: the game's six instrument bytes, then what the panel displays.
struct VekSnapshotInstrument {
    int16_t x, y;   // 0, 0: absent
    uint8_t shape;
    uint8_t key;
    int16_t value;
    uint8_t display_a;
    uint8_t display_b;
};

static_assert(sizeof(VekSnapshotInstrument) == 10, "an instrument entry is 10 bytes");

struct VekSnapshotRadarBlip {
    uint16_t colour;
    uint8_t side;  // 0 left, 1 right
    int16_t x, y;
};

enum : int32_t {
    VEK_SNAPSHOT_INSTRUMENTS = 95,
    VEK_SNAPSHOT_RADAR_BLIPS = 48,
};

// The HUD, filled by the HUD capture and the cockpit panel; carried from tick to tick.
struct VekSnapshotHud {
    uint16_t front_shield, back_shield;
    // The player craft's cockpit and repairable system words, as the craft record keeps
    // them: the cockpit parts fitted (the crack bits: a part fitted and not working
    // shows its crack), the cockpit parts working (the status bits), the repairable
    // systems fitted (the system bits)
    // and the repairable systems working.
    uint16_t crack_bits;
    uint16_t status_bits;
    uint16_t system_bits;
    uint16_t working_system_bits;
    uint8_t laser_count;
    uint8_t launcher_count;
    uint8_t threat_weapon;
    uint8_t beam_segments[9];
    uint8_t power_settings[4];
    uint8_t moving;
    uint16_t throttle;
    uint16_t target;  // 0xFFFF none
    char target_name[32];
    uint16_t target_status;
    uint32_t reserved;
    uint8_t bracket_on, bracket_side;
    int16_t bracket_x, bracket_y;
    uint8_t blip_box, lock;
    uint16_t left_count, right_count;
    uint16_t radar_radius;
    VekSnapshotInstrument instruments[VEK_SNAPSHOT_INSTRUMENTS];
    VekSnapshotRadarBlip left_radar[VEK_SNAPSHOT_RADAR_BLIPS];
    VekSnapshotRadarBlip right_radar[VEK_SNAPSHOT_RADAR_BLIPS];
    char clock[6];
    char command_object_text[24];
    uint16_t target_size;
    uint16_t aim_size;
    int32_t aim_offset[3];
    uint8_t cockpit_view;
    uint8_t target_valid;
    int32_t pip_subsystem_offset[3];
    uint8_t pip_subsystem_valid;
    char command_text[24];
    char threat_text_1[24];
    char threat_text_2[48];
    char threat_text_3[32];
    char threat_text_4[24];  // keeps colour escapes
    char threat_text_5[32];
    char threat_text_6[12];
    char threat_text_7[32];
    char threat_text_8[8];
    uint8_t training;
    uint8_t training_level;
    uint8_t training_craft;
    uint16_t time_left;  // minutes byte, seconds byte
    uint8_t bonus_countdown;
    uint16_t player_slot;  // 0xFFFF outside training
    uint16_t training_counters[3];
    uint32_t score;
    int32_t bonus;
    int16_t message_line_top, message_line_bottom, message_line_right;
    uint8_t message_present;
    uint8_t message_kind;
    uint16_t message_word;
    char message_text[70];
    uint8_t message_end;
    uint8_t time_acceleration;
};
static_assert(offsetof(VekSnapshotHud, crack_bits) == 4 && offsetof(VekSnapshotHud, laser_count) == 12,
              "the four system words sit at bytes 4 to 11 of the HUD record");

// The classic software cursor, written by the render sink.
struct VekSnapshotCursor {
    int16_t x, y;
    int16_t hotspot_x, hotspot_y;
    int16_t width, height;  // of the cursor bitmap
    uint8_t visible;
    uint8_t image;  // 1 wait, 2 blank, 0 the pointer
};

// The colour fade, written by the render sink.
struct VekSnapshotFade {
    uint8_t active;
    uint8_t level;  // how much of the picture shows: 255 all of it, 0 only the fade colour
    uint8_t red, green, blue;  // 6-bit values
    uint8_t covering;  // 1 while the fade colour takes over
};

// The briefing map's view, filled by the map capture.
struct VekSnapshotMap {
    uint8_t active;
    uint8_t mode;
    uint8_t polygon_used;
    int16_t width, height;
    int16_t corner_x, corner_y;
    int16_t polygon[8];
    uint16_t overlay_order;
};

// The cockpit panel view, filled by the HUD capture; cleared every tick.
struct VekSnapshotCockpit {
    uint8_t view;  // the camera's pilot view number
    uint8_t has_picture;
    uint8_t cockpit_view;
    uint16_t view_word;
    uint8_t definition_a[8];   // definition bytes 10..17
    uint8_t definition_b[8];   // bytes 1..8
    uint16_t definition_c;     // bytes 9..10
    uint8_t definition_d[16];  // bytes 20..35
    uint8_t view_17;
    uint8_t redirect;
    uint8_t double_redirect;
    uint16_t pip_x, pip_y, pip_width, pip_height;
    uint8_t pip_valid;
    uint8_t cockpit_kind;
    uint16_t pip_target;  // 0xFFFF without a target display
    float pip_orientation[4];
    float pip_half_angle_x, pip_half_angle_y;
    int32_t pip_eye_offset[3];
    uint8_t pip_component;  // 255 none
    uint16_t classic_width, classic_height;
    char cockpit_name[8];
    uint8_t reserved[2];
    int16_t parts_count;
};

// The space backdrops, filled by the flight capture.
struct VekSnapshotBackdrops {
    uint8_t positions[64];
    uint8_t species[64];
    uint8_t offsets[64];
    uint16_t face_front, face_back, face_left, face_right, face_top, face_bottom;
    uint8_t draw;
};

// The hyperspace state, filled by the flight capture.
struct VekSnapshotHyperspace {
    uint8_t flag;
    uint8_t abort;
    int16_t streak_length;
    uint16_t star_word_a;
    int16_t star_word_b;
    uint16_t detail;
    uint16_t ticks;
};

// Part records. Flight objects, statics, components, billboards, stars and hyperspace
// stars are the flight capture's; events are pushed by the flight and the HUD capture.
struct VekSnapshotFlight {
    uint32_t identity;
    uint16_t slot;
    uint8_t type;
    uint8_t species;
    uint32_t appearance;  // source species, source mesh, markings-off byte, size class
    uint16_t flight_group;
    uint16_t flags;       // bit 0 player in hyperspace, 1 player-state byte, 2 life timer running
    int32_t x, y, z;
    float orientation[4];
    uint16_t speed;
    uint16_t life_timer;
    uint8_t highlight;    // 0 none, 1 marked, 3 current target
    uint8_t craft_state;  // 255 none
    uint8_t markings_version;
    uint8_t markings_version_copy;
    uint8_t shape;
    uint16_t first_component;
    uint16_t component_count;
};

struct VekSnapshotStatic {
    uint32_t identity;
    uint16_t index;
    uint8_t type;
    uint8_t species;
    uint8_t flight_group;
    uint8_t shape;
    uint8_t markings_version;
    uint8_t model_flag;
    int32_t x, y, z;
    float orientation[4];
    uint16_t strength;
    uint8_t highlight;
    uint16_t first_component;
    uint16_t component_count;
};

struct VekSnapshotComponent {
    uint8_t mesh_index;
    uint8_t mesh_state;
    int16_t level;
    uint8_t flags;  // bit 0 drawn intact, 1 rotating, 2 targeted group, 3 training offset in use
    uint8_t extra;
    int16_t training_offset;
};

struct VekSnapshotBillboard {
    int32_t x, y, z;
    uint16_t slot;
    int16_t angle;
    uint16_t scale;  // 256 = 1.0
    uint16_t size;
    uint8_t kind;    // 0 flight sprite, 2 lightning
    uint8_t species;
    uint8_t frame;
    uint8_t type;
};
static_assert(sizeof(VekSnapshotBillboard) == 24, "a billboard record is 24 bytes");

struct VekSnapshotHyperstar {
    int32_t x, y, z;
    uint8_t index;
};

struct VekSnapshotStar {
    float direction[3];
    uint8_t colour;
    uint8_t pad[3];
};
static_assert(sizeof(VekSnapshotStar) == 16, "a star record is 16 bytes");

// An event: its kind (1 laser projectile created, 2 HUD event, 3 explosion) and the
// kind's data.
struct VekSnapshotEvent {
    int32_t kind;
    int32_t data[6];
};
static_assert(sizeof(VekSnapshotEvent) == 28, "an event is seven 32-bit fields");

// 2D actors and films are the classic library's render records as reported; actor
// flags are re-coded (0x01 visible, 0x02 active, 0x100 flip x, 0x200 flip y, 0x400 one
// colour).
typedef RavikRenderActor VekSnapshotActor2D;
typedef RavikRenderFilm VekSnapshotFilm2D;

struct VekSnapshotDraw2D {
    int32_t type;  // four-character code
    char name[8];
    int16_t film_object;
    int16_t x, y, width, height;
    int16_t state;
    int16_t clip_left, clip_top, clip_right, clip_bottom;
    uint16_t flags;  // re-coded as for actors
    uint16_t colour;
    uint16_t emit_order;
    uint8_t on_screen;
};

struct VekSnapshotUiText {
    char text[80];  // NUL-terminated
    int16_t x, y;
    uint8_t colour;
    uint8_t bold_colour;
    uint8_t shadow_colour;
    uint8_t shadow;
    uint8_t font_id;
    uint8_t kind;  // 0 font slot = font id, 1 title crawl font, 2 cockpit text
    uint8_t on_screen;
    uint16_t emit_order;
    uint8_t background;
    uint8_t background_colour;
    int16_t clip_left, clip_top, clip_right, clip_bottom;
};

struct VekSnapshotPaintCmd {
    uint8_t kind;  // 0 fill .. 10 shade
    uint8_t pressed;
    uint8_t colours[5];
    uint8_t on_screen;
    int16_t x, y, width, height;
    uint16_t emit_order;
    int16_t clip_left, clip_top, clip_right, clip_bottom;
};

struct VekSnapshotCrawlLine {
    char text[80];
    float y_origin;
    uint8_t font_id;
    uint8_t style;
};

struct VekSnapshot {
    uint64_t tick;           // the tick counter when the tick began
    int32_t flight_frame;    // kept from the slot's earlier use until the flight sets it
    uint64_t sim_time_us;    // simulated time when the tick began
    int32_t scene_kind;
    uint16_t classic_width, classic_height;
    // The classic library's presentation.
    uint16_t ravik_width, ravik_height;
    uint32_t ravik_generation;
    uint8_t ravik_width_320;
    uint8_t frontend_id;
    char active_resource[16];  // upper case
    char active_film[12];
    char scene_tag[64];        // a change between two snapshots is a scene transition
    uint8_t redraw_model;
    uint8_t flight_screen;
    uint8_t replay_mode;
    VekSnapshotCamera camera;
    uint32_t palette[256];     // 0xFFRRGGBB
    float light_direction[3];  // default 0, -1, 0
    float light_colour[3];     // default 1, 1, 1
    uint8_t gouraud;           // default 0
    uint8_t draw_markings;     // default 1
    int32_t legacy_render_convention;
    uint16_t counts[VEK_SNAPSHOT_PART_COUNT];  // by VekSnapshotPart
    int32_t mission_load_generation;
    uint32_t view_frame;
    float frame_progress;  // 0..1
    uint32_t frame_period_us;
    // Each points into this slot's own array.
    VekSnapshotFlight* flights;
    VekSnapshotStatic* statics;
    VekSnapshotActor2D* actors_2d;
    VekSnapshotFilm2D* films_2d;
    VekSnapshotEvent* events;
    VekSnapshotDraw2D* draws_2d;
    VekSnapshotUiText* ui_texts;
    VekSnapshotPaintCmd* paint_cmds;
    VekSnapshotCrawlLine* crawl_lines;
    VekSnapshotComponent* components;
    VekSnapshotBillboard* billboards;
    VekSnapshotHyperstar* hyperstars;
    VekSnapshotStar* stars;
    uint16_t* model_species;
    uint16_t* sprite_species;
    VekSnapshotHud hud;
    VekSnapshotCursor cursor;
    VekSnapshotFade fade;
    VekSnapshotMap map;
    VekSnapshotCockpit cockpit;
    VekSnapshotBackdrops backdrops;
    VekSnapshotHyperspace hyperspace;
    uint8_t battle_id;
    VekSnapshotFlight flight_array[VEK_SNAPSHOT_MAX_FLIGHTS];
    VekSnapshotStatic static_array[VEK_SNAPSHOT_MAX_STATICS];
    VekSnapshotActor2D actor_2d_array[VEK_SNAPSHOT_MAX_ACTORS_2D];
    VekSnapshotFilm2D film_2d_array[VEK_SNAPSHOT_MAX_FILMS_2D];
    VekSnapshotEvent event_array[VEK_SNAPSHOT_MAX_EVENTS];
    VekSnapshotDraw2D draw_2d_array[VEK_SNAPSHOT_MAX_DRAWS_2D];
    VekSnapshotUiText ui_text_array[VEK_SNAPSHOT_MAX_UI_TEXTS];
    VekSnapshotPaintCmd paint_cmd_array[VEK_SNAPSHOT_MAX_PAINT_CMDS];
    VekSnapshotCrawlLine crawl_line_array[VEK_SNAPSHOT_MAX_CRAWL_LINES];
    VekSnapshotComponent component_array[VEK_SNAPSHOT_MAX_COMPONENTS];
    VekSnapshotBillboard billboard_array[VEK_SNAPSHOT_MAX_BILLBOARDS];
    VekSnapshotHyperstar hyperstar_array[VEK_SNAPSHOT_MAX_HYPERSTARS];
    VekSnapshotStar star_array[VEK_SNAPSHOT_MAX_STARS];
    uint16_t model_species_array[VEK_SNAPSHOT_MAX_MODEL_SPECIES];
    uint16_t sprite_species_array[VEK_SNAPSHOT_MAX_SPRITE_SPECIES];
    uint32_t drops[VEK_SNAPSHOT_PART_COUNT];  // by VekSnapshotReport
};

// What VekSnapshot_OverflowStats reports, in the report order.
struct VekSnapshotOverflowStats {
    uint64_t tick;
    uint32_t dropped[VEK_SNAPSHOT_PART_COUNT];
    uint32_t capacity[VEK_SNAPSHOT_PART_COUNT];
};

// Tick control, by the runtime tick. FinalizeTick returns the finished ticks (1 or 2).
void VekSnapshotBuilder_BeginTick(void);
int32_t VekSnapshotBuilder_FinalizeTick(void);
// Back to the state before the first tick: both slots and the persistent fields
// cleared, no tick finished, the tick counter, pending drops and the warning window
// at zero (start-up and tests).
void VekSnapshot_Reset(void);

// Readers. Current: the slot of the last started tick once a tick has finished (between
// ticks the last finished snapshot), else none. Previous: the other slot once two ticks
// have finished, else none.
const VekSnapshot* VekSnapshot_Current(void);
const VekSnapshot* VekSnapshot_Previous(void);
// The current slot's tick and drop counters (zero without one) and the capacities.
void VekSnapshot_OverflowStats(VekSnapshotOverflowStats* out);

// Reservations: the next element of the part in the slot being built, or none (and a
// drop counted) when the part is full. Only the UI text is cleared; every other element
// is as the slot's earlier use left it and its writer fills every field it uses. 2D
// draws, UI texts and paint commands take the next emit order.
VekSnapshotFlight* VekSnapshotBuilder_AllocFlight(void);
VekSnapshotStatic* VekSnapshotBuilder_AllocStatic(void);
VekSnapshotComponent* VekSnapshotBuilder_AllocFlightComponent(void);
VekSnapshotBillboard* VekSnapshotBuilder_AllocBillboard(void);
VekSnapshotHyperstar* VekSnapshotBuilder_AllocHyperstar(void);
VekSnapshotStar* VekSnapshotBuilder_AllocStar(void);
uint16_t* VekSnapshotBuilder_AllocRequiredModelSpecies(void);
uint16_t* VekSnapshotBuilder_AllocRequiredSpriteSpecies(void);
VekSnapshotActor2D* VekSnapshotBuilder_AllocActor2D(void);
VekSnapshotFilm2D* VekSnapshotBuilder_AllocFilm2D(void);
VekSnapshotDraw2D* VekSnapshotBuilder_AllocDraw2D(void);
VekSnapshotUiText* VekSnapshotBuilder_AllocUIText(void);
VekSnapshotPaintCmd* VekSnapshotBuilder_AllocPaintCmd(void);
VekSnapshotCrawlLine* VekSnapshotBuilder_AllocTitleCrawlLine(void);
// Copies the event into the next event element; none is ignored, a full part counts a
// drop.
void VekSnapshotBuilder_PushEvent(const VekSnapshotEvent* event);
uint16_t VekSnapshotBuilder_FlightComponentCount(void);

// Setters on the slot being built. Scene kind, redraw model, active film and scene tag
// are also kept and carried into every following slot until set again.
void VekSnapshotBuilder_SetSceneKind(int32_t kind);
int32_t VekSnapshotBuilder_GetSceneKind(void);
void VekSnapshotBuilder_SetRedrawModel(uint8_t model);
// The resource name upper-cased and cut at 15 characters, the film name cut at 11; the
// scene tag becomes "resource/film" cut at 63 characters when neither is empty, else it
// is cleared.
void VekSnapshotBuilder_SetActiveFilm(const char* resource, const char* film);
// Cut at 63 characters; cleared for none or empty.
void VekSnapshotBuilder_SetSceneTag(const char* text);
void VekSnapshotBuilder_SetClassicDims(uint16_t width, uint16_t height);
void VekSnapshotBuilder_SetRavikPresentation(uint16_t width, uint16_t height, uint8_t width_320, uint8_t frontend_id,
                                             uint32_t generation);
void VekSnapshotBuilder_SetFlightFrame(int32_t frame);
void VekSnapshotBuilder_SetFlightScreen(uint8_t active);
void VekSnapshotBuilder_SetReplayMode(uint8_t mode);
void VekSnapshotBuilder_SetMissionLoadGeneration(int32_t generation);
void VekSnapshotBuilder_SetLegacyRenderConvention(int32_t value);
void VekSnapshotBuilder_SetGouraudflag(uint8_t flag);
void VekSnapshotBuilder_SetDrawmarkingsflag(uint8_t flag);
void VekSnapshotBuilder_SetBattleId(uint8_t id);
// Stores the three floats of each vector given; a null vector is left as it is.
void VekSnapshotBuilder_SetDirectionalLight(const float* direction, const float* colour);
void VekSnapshotBuilder_SetSceneClock(uint32_t view_frame, float frame_progress, uint32_t frame_period_us);
// Sections of the slot being built, for writing.
uint32_t* VekSnapshotBuilder_PaletteMut(void);
VekSnapshotCamera* VekSnapshotBuilder_CameraMut(void);
VekSnapshotHud* VekSnapshotBuilder_HudMut(void);
VekSnapshotCursor* VekSnapshotBuilder_CursorMut(void);
VekSnapshotFade* VekSnapshotBuilder_FadeMut(void);
VekSnapshotMap* VekSnapshotBuilder_MapMut(void);
VekSnapshotCockpit* VekSnapshotBuilder_CockpitMut(void);
VekSnapshotBackdrops* VekSnapshotBuilder_BackdropsMut(void);
VekSnapshotHyperspace* VekSnapshotBuilder_HyperspaceMut(void);
// The next emit order value for writers other than the 2D parts.
uint16_t VekSnapshotBuilder_NextEmitZ(void);

// Captures and helpers.
// A row-major 3x3 rotation matrix to a quaternion (w, x, y, z), not normalised.
void VekSnapshotBuilder_Mat3ToQuat(const float* matrix, float* quaternion);
// The classic cursor's 8-bit bitmap and its size.
const uint8_t* VekCursorSnapshot_Bitmap(int32_t* width, int32_t* height);
// One classic actor render state as a 2D actor of the slot being built (flags
// re-coded); false without a record or when the part is full.
bool VekSnapshot_EmitRavikActor(const RavikRenderActor* actor);
// Actor and draw flags as the snapshot holds them: visible and active stay, flip x
// becomes 0x100, flip y 0x200, one colour 0x400; every other bit is cleared.
uint16_t VekSnapshot_RecodeRavikFlags(uint16_t flags);
// The runtime string table's cells.
const char* VekTextSnapshot_StringCell(int32_t index);
int32_t VekTextSnapshot_StringCount(void);
