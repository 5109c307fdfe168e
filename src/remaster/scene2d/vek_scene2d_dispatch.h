// Layer dispatch: one layer of a redrawn frontend scene drawn in the order the game
// drew it. The snapshot keeps three kinds of item in emission order (actor views, UI
// text records and paint commands), each with a signed 16-bit depth key and a layer
// byte (1 for items drawn straight to the screen canvas); the dispatcher merges the
// three lists by key and hands each run of consecutive items of one kind to its
// recorder, so a text drawn over a panel stays over it and a panel drawn over an
// actor hides it. An optional hook (the briefing map) draws once at its own key.
// Main thread only.
#pragma once

#include <cstdint>

struct NimbraDrawList;
struct VekScene2dActorView;
struct VekScene2dCutscene;
struct VekScene2dTextRenderer;
struct VekSnapshotPaintCmd;
struct VekSnapshotUiText;

enum : int16_t {
    // The key of an exhausted list, and of no hook.
    VEK_SCENE2D_NO_KEY = 32767,
};

// Draws into the list at the output size; must not record into another list.
typedef void (*VekScene2dDispatchHook)(void* user, NimbraDrawList* list, int32_t output_width,
                                       int32_t output_height);

struct VekScene2dDispatchInput {
    const VekScene2dActorView* actor_views;  // emission order; null counts as none
    int32_t actor_view_count;
    const VekSnapshotUiText* texts;
    int32_t text_count;
    const VekSnapshotPaintCmd* paint_commands;
    int32_t paint_count;
    const uint32_t* palette;  // 256 entries 0x..RRGGBB
    int32_t source_width, source_height;  // 0 or less: 320 x 200
    uint8_t pixel_aspect;
    uint8_t layer;  // only items of this layer are drawn
    VekScene2dCutscene* cutscene;           // null skips actor runs
    VekScene2dTextRenderer* text_renderer;  // null skips text runs
    const char* film_resource;
    const char* film_name;
    int32_t cel;
    VekScene2dDispatchHook hook;  // null, or a key of 32767: no hook
    int16_t hook_key;
    void* hook_user;
};

enum : int32_t {
    VEK_SCENE2D_RUN_ACTORS = 0,
    VEK_SCENE2D_RUN_TEXTS = 1,
    VEK_SCENE2D_RUN_PAINT = 2,
    VEK_SCENE2D_RUN_HOOK = 3,
};

// One call the dispatcher makes: `count` items of a list from `first` on (the hook:
// 0 and 0).
struct VekScene2dDispatchRun {
    int32_t source;
    int32_t first;
    int32_t count;
};

// The calls in order, as the merge makes them: the smallest head key goes first
// (ties: actors, texts, paint, hook; the hook only when strictly below every list's
// head), and a run lasts while its keys stay at or below the smallest head of the
// other three. Fills at most `capacity` runs and returns how many there are.
int32_t VekScene2dSnapshotDispatch_Plan(const VekScene2dDispatchInput* input, VekScene2dDispatchRun* runs,
                                        int32_t capacity);
// Draws the layer; nothing without a list or input or for a size of 0 or less. Text
// runs are laid out in the space {source width, height, 2880 / width, 2160 / height,
// 1.0}.
void VekScene2dSnapshotDispatch_Run(NimbraDrawList* list, int32_t output_width, int32_t output_height,
                                    const VekScene2dDispatchInput* input);
