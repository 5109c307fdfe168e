// The render sink: how the classic library reports what it draws, so that the remaster
// presentation can draw the same scene again. The application installs the table;
// without one every report is dropped. A record passed to slots 1-7 lives only for the
// call (the emitter builds it on its stack); the sink copies what it keeps.
#pragma once

#include <cstddef>
#include <cstdint>

// Flags shared by the actor and draw records.
enum : uint16_t {
    RAVIK_RENDER_VISIBLE = 0x01,
    RAVIK_RENDER_ACTIVE = 0x02,
    RAVIK_RENDER_FLIP_X = 0x04,
    RAVIK_RENDER_FLIP_Y = 0x08,
    RAVIK_RENDER_ONE_COLOUR = 0x10,
};

// One capturable actor, reported once per tick.
struct RavikRenderActor {
    uint32_t type;  // four-character code, first character in the top byte
    char name[8];
    int16_t id;
    int16_t film_object;
    int16_t x, y;  // world position plus the picture offset
    int16_t width, height;
    int16_t z_plane;
    int16_t state;
    uint16_t flags;
    int16_t scale_x, scale_y;
    int16_t frame_left, frame_top, frame_right, frame_bottom;
    int16_t prev_x, prev_y;  // previous position plus the picture offset
    int16_t prev_speed_x, prev_speed_y;
    int16_t speed_x, speed_y;
    int16_t speed_x_frac, speed_y_frac;
    int16_t prev_scale_x, prev_scale_y;
    int16_t colour;
};
static_assert(sizeof(RavikRenderActor) == 64, "RavikRenderActor layout");
static_assert(offsetof(RavikRenderActor, id) == 12 && offsetof(RavikRenderActor, flags) == 28 &&
                  offsetof(RavikRenderActor, frame_left) == 34 && offsetof(RavikRenderActor, prev_x) == 42 &&
                  offsetof(RavikRenderActor, speed_x_frac) == 54 && offsetof(RavikRenderActor, colour) == 62,
              "RavikRenderActor offsets");

// One picture actor drawn into the canvas.
struct RavikRenderDraw {
    uint32_t type;
    char name[8];
    int16_t film_object;
    int16_t x, y;  // screen position plus the picture offset
    int16_t width, height;
    int16_t state;
    int16_t clip_left, clip_top, clip_right, clip_bottom;
    uint16_t flags;
    int16_t colour;
    int32_t emit_target;
};
static_assert(sizeof(RavikRenderDraw) == 40, "RavikRenderDraw layout");
static_assert(offsetof(RavikRenderDraw, film_object) == 12 && offsetof(RavikRenderDraw, clip_left) == 24 &&
                  offsetof(RavikRenderDraw, flags) == 32 && offsetof(RavikRenderDraw, emit_target) == 36,
              "RavikRenderDraw offsets");

// One film of the film list.
struct RavikRenderFilm {
    uint32_t tag;
    char name[8];
    int16_t x, y;
    int16_t z_plane;
    int16_t current_frame;
    int16_t length;
    uint16_t flags;
};
static_assert(sizeof(RavikRenderFilm) == 24, "RavikRenderFilm layout");
static_assert(offsetof(RavikRenderFilm, x) == 12 && offsetof(RavikRenderFilm, flags) == 22, "RavikRenderFilm offsets");

// One string, reported before clipping.
struct RavikRenderText {
    char text[80];  // at most 79 bytes, terminated, the rest zero
    int16_t x, y;   // pen position before drawing
    uint8_t colour;
    uint8_t bold_colour;
    uint8_t shadow_colour;
    uint8_t shadow_on;
    uint8_t font_id;
    int32_t emit_target;
    int16_t clip_left, clip_top, clip_right, clip_bottom;
};
static_assert(sizeof(RavikRenderText) == 104, "RavikRenderText layout");
static_assert(offsetof(RavikRenderText, x) == 80 && offsetof(RavikRenderText, colour) == 84 &&
                  offsetof(RavikRenderText, font_id) == 88 && offsetof(RavikRenderText, emit_target) == 92 &&
                  offsetof(RavikRenderText, clip_left) == 96,
              "RavikRenderText offsets");

// One painting primitive, reported unreduced by clipping.
struct RavikRenderPaint {
    int32_t kind;  // 0 fill, 1 frame, 2 hline, 3 vline, 4 pixel, 5 bevel, 6 framed bevel,
                   // 7 double bevel, 8 framed double bevel, 9 XOR rectangle
    uint8_t pressed;
    uint8_t colours[5];
    int32_t emit_target;
    int16_t x, y, width, height;
    int16_t clip_left, clip_top, clip_right, clip_bottom;
};
static_assert(sizeof(RavikRenderPaint) == 32, "RavikRenderPaint layout");
static_assert(offsetof(RavikRenderPaint, pressed) == 4 && offsetof(RavikRenderPaint, colours) == 5 &&
                  offsetof(RavikRenderPaint, emit_target) == 12 && offsetof(RavikRenderPaint, x) == 16 &&
                  offsetof(RavikRenderPaint, clip_left) == 24,
              "RavikRenderPaint offsets");

// The software cursor, reported once per tick.
struct RavikRenderCursor {
    int16_t x, y;
    int16_t hotspot_x, hotspot_y;
    int16_t width, height;  // cursor bitmap, 32 x 32
    uint8_t visible;
    int32_t image_id;  // 0 pointer, 1 wait, 2 blank
};
static_assert(sizeof(RavikRenderCursor) == 20, "RavikRenderCursor layout");
static_assert(offsetof(RavikRenderCursor, visible) == 12 && offsetof(RavikRenderCursor, image_id) == 16,
              "RavikRenderCursor offsets");

// The colour fade, reported once per tick.
struct RavikRenderFade {
    int32_t active;
    uint32_t colour;  // bits 0-7 level (255 = whole picture), 8-15 red, 16-23 green, 24-31 blue (6-bit)
    uint8_t covering;
};
static_assert(sizeof(RavikRenderFade) == 12, "RavikRenderFade layout");
static_assert(offsetof(RavikRenderFade, colour) == 4 && offsetof(RavikRenderFade, covering) == 8,
              "RavikRenderFade offsets");

// The sink table: 10 pointer-sized slots; slot 0 is passed first to every other slot.
// Slots 1-8 are required, slot 9 is optional. Main thread only; a slot must not call
// back into the library.
struct RavikRenderSink {
    void* context;                                                 // 0
    void (*actor)(void* ctx, const RavikRenderActor* record);      // 1: per tick, per actor
    void (*draw)(void* ctx, const RavikRenderDraw* record);        // 2: as a picture actor is drawn
    void (*film)(void* ctx, const RavikRenderFilm* record);        // 3: per tick, per film
    void (*text)(void* ctx, const RavikRenderText* record);        // 4: as a string is printed
    void (*paint)(void* ctx, const RavikRenderPaint* record);      // 5: as a primitive is painted
    void (*cursor)(void* ctx, const RavikRenderCursor* record);    // 6: per tick
    void (*fade)(void* ctx, const RavikRenderFade* record);        // 7: per tick
    // 8: after the films of a tick, when at least one film exists: the view's frame
    //    count, the progress into the current frame (0.0-1.0) and the frame period.
    void (*scene_clock)(void* ctx, uint32_t view_frame, float frame_progress, uint32_t frame_period_us);
    // 9: true while the host is changing scenes. Optional.
    bool (*is_scene_transition)(void* ctx);
};
static_assert(sizeof(RavikRenderSink) == 10 * sizeof(void*), "RavikRenderSink has 10 slots");

// Installs a copy of the table; null uninstalls it (true). A table with a null slot
// among 1-8 is refused (false, nothing changes).
bool ravik_set_render_sink(const RavikRenderSink* sink);

// Wrappers; without a sink they do nothing (is_scene_transition gives false).
void ravik_render_actor(const RavikRenderActor* record);
void ravik_render_draw(const RavikRenderDraw* record);
void ravik_render_film(const RavikRenderFilm* record);
void ravik_render_text(const RavikRenderText* record);
void ravik_render_paint(const RavikRenderPaint* record);
void ravik_render_cursor(const RavikRenderCursor* record);
void ravik_render_fade(const RavikRenderFade* record);
void ravik_render_scene_clock(uint32_t view_frame, float frame_progress, uint32_t frame_period_us);
bool ravik_render_is_scene_transition(void);
