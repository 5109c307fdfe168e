// The frontend's music loader and unloader: the music engine's file-list load and
// unload callbacks while the frontend's sounds play.
#pragma once

// The name (lower-cased) loaded as a keepable music resource from the open resource
// containers: its RavikSound record, or null.
void* soundext_VEK_Load_Sound(const char* name);
// Clears the keepable mark of a record the loader made and frees it.
void soundext_VEK_Unload_Sound(void* sound);

#include <cstdint>

// Scene music: preparation before a scene, its triggers while it runs, and the
// frontend's music resources for the run.
void soundext_Prep_Sound_Scene(int16_t scene);
void soundext_Open_Sound_Scene(int16_t scene);
void soundext_Close_Sound_Scene(int16_t scene, int16_t exit_code);
void soundext_Open_Post_Ozmel(int16_t argument);
void soundext_Close_Post_Ozmel(void);

struct RavikSound;

// A seam for tests: the glue's only way to the script and engine, so tests can watch every call.
// The music script and music engine calls the frontend sound glue makes; the default
// table calls the music engine, tests install their own.
struct SoundextOps {
    // Names the rows from the open music containers and resets the script; 0.
    int32_t (*start_script)(void);
    // Stops every sound and gives back the script's file list; null.
    void* (*stop_script)(void);
    // Flushes the script's file list; 0.
    int32_t (*refresh_script)(void);
    // Moves the script to a state; returns the state in force after.
    int16_t (*set_state)(int16_t state);
    // Moves the script to a sequence (0 none); returns the sequence in force after.
    int16_t (*set_sequence)(int16_t sequence);
    // Sets the cue point (-1 none); returns the cue point in force after.
    int16_t (*set_cue)(int16_t cue);
    // Pauses the engine; its result, -1 without an engine.
    int (*pause)(void);
    // Resumes the engine; its result, -1 without an engine.
    int (*resume)(void);
    int (*set_group_vol)(int32_t group, int32_t volume);  // returns the old volume
    // Starts the sound in the music group; 0, or -1 when starting or grouping fails.
    int (*start_music)(uintptr_t sound, int32_t priority);
    // Starts the sound in the effects group; 0 or -1.
    int (*start_sfx)(uintptr_t sound, int32_t priority);
    // Starts the sound in the voice group; 0 or -1.
    int (*start_voice)(uintptr_t sound, int32_t priority);
    // Stops the sound; the engine's result, -1 without an engine.
    int (*stop_sound)(uintptr_t sound);
    // Sets a parameter of a playing sound (0x777 rate, 0x500 priority, ...); -1 without an engine.
    int (*set_param)(uintptr_t sound, int32_t param, int32_t value);
    // Moves a parameter to `target` over `ticks` engine ticks; -1 without an engine.
    int (*fade_param)(uintptr_t sound, int32_t param, int32_t target, int32_t ticks);
    // Pauses the frontend's streamed wave, if one plays.
    void (*wave_pause)(void);
    // Resumes the frontend's streamed wave.
    void (*wave_resume)(void);
    // Whether the last mission succeeded; if not, scene states 17-19 play as 20-22.
    bool (*mission_success)(void);
};
// Null restores the music engine's table.
void soundext_Set_Ops(const SoundextOps* ops);
// Start-up and tests: no script, no scene rows, the engine's table.
void soundext_Reset(void);

// Effects and speech by number (effects 1-19, speech 1; other numbers do nothing).
RavikSound* soundext_Play_SFX(uint8_t number, int16_t volume);
void soundext_Fade_SFX(uint8_t number, int16_t volume, int16_t time);
void soundext_Stop_SFX(uint8_t number);
int16_t soundext_Play_Speech(uint8_t number);
// A parameter of a sound the engine plays (0x777 playback rate, 0x500 priority, ...).
void soundext_Set_Sound_Param(RavikSound* sound, int32_t param, int32_t value);

// The library's sound action function and memory callback while the frontend runs.
void* soundext_Action_Ozmel(int16_t action, RavikSound* sound, int32_t a, int32_t b);
void soundext_compact_Sound(int16_t after);
// The per-frame trigger of the open scene (the user function of the script's sound):
// applies the rows due at frame, then refreshes the script; its result.
int32_t soundext_Trigger_Frame(int32_t frame);
void soundext_isnd_Ozmel(RavikSound* sound, int32_t frame);
void soundext_VEK_Print_Msg(const char* text);

// State for tests and the snapshot: 1 while the frontend music script runs, and the
// open scene's trigger rows (-1, -1 without rows).
int16_t soundext_Is_Script_Active(void);
void soundext_Get_Scene_Rows(int16_t* start, int16_t* stop);
// The trigger table: rows of {scene, kind (0 cue, 1 state, 2 sequence), trigger (-1 at
// entry, else the view frame), target}, ended by a row of -1 and a row of zeros.
enum { SOUNDEXT_TRIGGER_ROWS = 160 };
extern const int16_t sound_scene_list_gbl[SOUNDEXT_TRIGGER_ROWS + 2][4];
