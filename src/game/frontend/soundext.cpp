// The frontend's sound glue: its sound containers, the library's sound actions on the
// music engine, effects and speech by number, and the frontend music script steered
// scene by scene from a constant trigger table.
#include "game/frontend/soundext.h"

#include "game/frontend/campaign.h"
#include "game/frontend/shellext.h"
#include "game/sound/frontend_wave_stream.h"
#include "game/sound/gamesnd.h"
#include "game/sound/mfscript.h"
#include "game/sound/vek_music_policy.h"
#include "platform/nimbra_vfs.h"
#include "ravik/xmem.h"
#include "ravik/xres.h"
#include "ravik/xsound.h"

#include <cstdlib>

// find_rows takes only the first unbroken run of a scene's rows, so all rows of one scene must
// stand together. The row of -1 is what stops its search.
const int16_t sound_scene_list_gbl[SOUNDEXT_TRIGGER_ROWS + 2][4] = {
#include "game/frontend/soundext_rows.inc"
    {-1, -1, -1, -1},
    {0, 0, 0, 0},
};

namespace {

enum { kCue = 0, kState = 1, kSequence = 2 };
enum { kSfxCount = 19, kSpeechCount = 1, kContainers = 6 };

// Effect number n is entry n - 1. Numbers 1 and 6 share "door-1", and 5 and 7 share "dr-cls-1", so
// fading or stopping by either number of a pair looks up the same name.
const char* const kSfxName[kSfxCount] = {"door-1",   "door-1a",  "door-1b",  "door-1c",  "dr-cls-1",
                                         "door-1",   "dr-cls-1", "guncock",  "log-on-c", "visor-1b",
                                         "button-1", "button-2", "target-4", "target-5", "door-6",
                                         "vis-clk2", "text-5",   "door-5",   "cannon-1"};
const char* const kSpeechName[kSpeechCount] = {"reg1"};

// music, sfx, sfx2, speech, speech2 (optional), music2 (optional).
const char* const kContainerName[kContainers] = {"vekmusic.rxa", "veksfx.rxa",   "veksfx2.rxa",
                                                 "vekspch.rxa",  "vekspch2.rxa", "vekmus2.rxa"};
// Runs parallel to kContainerName: index 4 and 5 may be absent without the open being tried on
// them.
const bool kOptional[kContainers] = {false, false, false, false, true, true};

int engine_start_music(uintptr_t s, int32_t p) { return hilevel_OzStartMusic(s, p); }
int engine_start_sfx(uintptr_t s, int32_t p) { return hilevel_OzStartSfx(s, p); }
int engine_start_voice(uintptr_t s, int32_t p) { return hilevel_OzStartVoice(s, p); }
int engine_stop(uintptr_t s) { return lolevel_OzStopSound(s); }
int engine_set_param(uintptr_t s, int32_t p, int32_t v) { return lolevel_OzSetParam(s, p, v); }
int engine_fade_param(uintptr_t s, int32_t p, int32_t t, int32_t n) { return lolevel_OzFadeParam(s, p, t, n); }

// Filled by position, so the order must follow the fields of SoundextOps. The three start calls
// have one type, and swapping two of them would still compile.
const SoundextOps kEngineOps = {
    mfscript_MfStartScript, mfscript_MfStopScript, mfscript_MfRefreshScript, mfscript_MfSetState,
    mfscript_MfSetSequence, mfscript_MfSetCuePoint, lolevel_OzPause,         lolevel_OzResume,
    lolevel_OzSetGroupVol,  engine_start_music,     engine_start_sfx,        engine_start_voice,
    engine_stop,            engine_set_param,       engine_fade_param,       FrontendWaveStream_Pause,
    FrontendWaveStream_Resume, shipext_Is_Mission_Success,
};

// Holds a copy, so a table given to soundext_Set_Ops need not outlive that call.
SoundextOps s_ops = kEngineOps;
int16_t s_script_active;
RavikSound* s_music_sound;
// Volume of group 0 as it was at the last pause, put back on resume.
int16_t s_group_vol;
RavikResFile* s_containers[kContainers];
// The open scene's rows as [start, stop). A negative start means no rows, which
// soundext_Trigger_Frame tests before it touches the table.
int16_t s_sound_start = -1, s_sound_stop = -1;

// The rows of a scene: [start, stop), or -1, -1.
void find_rows(int16_t scene, int16_t* start, int16_t* stop)
{
    *start = *stop = -1;
    int16_t i = 0;
    while (sound_scene_list_gbl[i][0] != -1 && sound_scene_list_gbl[i][0] != scene)
        ++i;
    // A scene without rows ends here with -1, -1, and so does a call with scene -1, which matches
    // the end row itself. The loop below can therefore rely on the end row to stop it.
    if (sound_scene_list_gbl[i][0] == -1)
        return;
    *start = i;
    while (sound_scene_list_gbl[i][0] == scene)
        ++i;
    *stop = i;
}

// Applies a scene's entry rows, those with trigger -1. The targets are collected first, so the
// order of the rows does not matter except that the last row of a kind wins; then sequence, state
// and cue are set in that fixed order.
void prepare_scene(int16_t scene)
{
    int16_t start, stop;
    find_rows(scene, &start, &stop);
    if (start < 0)
        return;
    int16_t cue = -1, state = 0, sequence = 0;
    for (int16_t i = start; i < stop; ++i) {
        const int16_t* r = sound_scene_list_gbl[i];
        if (r[2] != -1)
            continue;
        if (r[1] == kCue)
            cue = r[3];
        else if (r[1] == kState)
            state = r[3];
        else if (r[1] == kSequence)
            sequence = r[3];
    }
    // Zero stands both for "no row" and for a row whose target is 0; neither makes a call here.
    if (sequence != 0)
        s_ops.set_sequence(sequence);
    if (state != 0) {
        // After a failed mission, states 17, 18 and 19 become 20, 21 and 22. Other states pass
        // unchanged.
        if (state >= 17 && state <= 19 && !s_ops.mission_success())
            state = int16_t(state + 3);
        s_ops.set_state(state);
    }
    // A new state with neither cue nor sequence clears the sequence left from before. When a cue
    // is set, the old sequence stays in force.
    if (cue != -1)
        s_ops.set_cue(cue);
    else if (state != 0 && sequence == 0)
        s_ops.set_sequence(0);
}

// Looks among the loaded sounds first, so a repeated effect does not go back to the containers.
// Null when the load fails too.
RavikSound* find_or_load(const char* name)
{
    RavikSound* sound = xsound_Find_Sound_Type(name, RAVIK_SOUND_TYPE_VOIC);
    return sound ? sound : xsound_Res_Digital_Sound(name);
}

} // namespace

void soundext_Set_Ops(const SoundextOps* ops) { s_ops = ops ? *ops : kEngineOps; }

// Only forgets the containers and the script's sound; nothing is closed or freed, so an open
// session has to go through soundext_Close_Post_Ozmel before this.
void soundext_Reset(void)
{
    s_ops = kEngineOps;
    s_script_active = 0;
    s_music_sound = nullptr;
    s_group_vol = 0;
    for (RavikResFile*& c : s_containers)
        c = nullptr;
    s_sound_start = s_sound_stop = -1;
}

int16_t soundext_Is_Script_Active(void) { return s_script_active; }

void soundext_Get_Scene_Rows(int16_t* start, int16_t* stop)
{
    if (start)
        *start = s_sound_start;
    if (stop)
        *stop = s_sound_stop;
}

void soundext_Open_Post_Ozmel(int16_t run_script)
{
    // The script runs only when the caller asks for it and the music policy uses this engine.
    // Containers, sound actions and the memory callback are set up in either case.
    s_script_active = run_script != 0 && VekMusicPolicy_UsesOzmel() ? 1 : 0;
    xmemcom_Add_Memory_Callback(soundext_compact_Sound);
    xsound_Set_Sound_Action_Function(soundext_Action_Ozmel);
    for (int i = 0; i < kContainers; ++i) {
        // An optional container is probed as a plain file first. If it is missing, its slot stays
        // null, which the close step skips.
        if (kOptional[i]) {
            NimbraVfsFile* probe = shellext_Open_Empire_File(kContainerName[i], "r");
            if (!probe)
                continue;
            NimbraVfs_Close(probe);
        }
        s_containers[i] = shellext_Open_Empire_Resource(kContainerName[i]);
    }
    if (!s_script_active)
        return;
    // Comes after the containers are open, because starting the script names its rows from them.
    s_ops.start_script();
    // A sound without data: it exists so that its user function, soundext_isnd_Ozmel, is called
    // with the frame and drives the triggers. The keep marks set here are cleared again before it
    // is freed.
    s_music_sound = xsound_Alloc_Sound(0, 0, 0);
    if (s_music_sound) {
        xsound_Set_Sound_Keepable(s_music_sound);
        xsound_Set_Sound_User_Keep(s_music_sound);
        xsound_Set_Sound_User_Function(s_music_sound, soundext_isnd_Ozmel);
    }
}

void soundext_Close_Post_Ozmel(void)
{
    for (RavikResFile*& c : s_containers) {
        if (c)
            xres_Close_Resource(c);
        c = nullptr;
    }
    if (s_script_active) {
        if (s_music_sound) {
            xsound_Clear_Sound_Keepable(s_music_sound);
            xsound_Clear_Sound_User_Keep(s_music_sound);
            xsound_Free_Sound(s_music_sound);
            s_music_sound = nullptr;
        }
        s_ops.stop_script();
    }
    xsound_Set_Sound_Action_Function(nullptr);
    xmemcom_Free_Memory_Callback();
}

void soundext_Open_Sound_Scene(int16_t scene)
{
    // Only remembers the rows for the frame triggers; the entry rows are applied by
    // soundext_Prep_Sound_Scene or by closing the scene before.
    if (s_script_active)
        find_rows(scene, &s_sound_start, &s_sound_stop);
}

void soundext_Prep_Sound_Scene(int16_t scene)
{
    if (s_script_active)
        prepare_scene(scene);
}

void soundext_Close_Sound_Scene(int16_t, int16_t next)
{
    // Sounds of kind 2 are cut off only on the way to 2, 3 or 4 or on a sudden end; otherwise they
    // play on into the next scene. This happens with or without the script.
    if (next == 2 || next == 3 || next == 4 || shellext_Is_Sudden_Scene_End()) {
        for (RavikSound* s = first_sound_gbl; s; s = s->next)
            if (s->kind == 2)
                xsound_Stop_Sound(s);
    }
    // The second argument is used as a scene number: the music already moves to the next scene's
    // entry rows while this one closes.
    if (s_script_active)
        prepare_scene(next);
}

int32_t soundext_Trigger_Frame(int32_t frame)
{
    bool state = false, other = false;
    if (s_sound_start >= 0) {
        for (int16_t i = s_sound_start; i < s_sound_stop; ++i) {
            const int16_t* r = sound_scene_list_gbl[i];
            // The frame must match exactly, so a row whose frame is never passed in is not applied
            // later. Entry rows carry -1 and do not match a frame from 0 up.
            if (r[2] != frame)
                continue;
            if (r[1] == kState) {
                s_ops.set_state(r[3]);
                state = true;
            } else if (r[1] == kSequence) {
                s_ops.set_sequence(r[3]);
                other = true;
            } else {
                s_ops.set_cue(r[3]);
                other = true;
            }
        }
    }
    // If only state rows were due, the old sequence is cleared. A cue or sequence row on the same
    // frame prevents that, wherever it stands among the rows.
    if (state && !other)
        s_ops.set_sequence(0);
    // The script is refreshed on every call, also when the scene has no rows.
    return s_ops.refresh_script();
}

void soundext_isnd_Ozmel(RavikSound*, int32_t frame) { (void)soundext_Trigger_Frame(frame); }

void* soundext_Action_Ozmel(int16_t action, RavikSound* sound, int32_t a, int32_t b)
{
    // The engine knows a sound by the address of its record.
    const uintptr_t id = reinterpret_cast<uintptr_t>(sound);
    switch (action) {
    case RAVIK_SOUND_PAUSE_ALL:
        if (VekMusicPolicy_UsesVek98())
            s_ops.wave_pause();
        s_ops.pause();
        // Setting group 0 to silence returns the volume it had, which resume puts back in reverse
        // order of these steps. Pause and resume must therefore come in pairs.
        s_group_vol = int16_t(s_ops.set_group_vol(0, 0));
        break;
    case RAVIK_SOUND_RESUME_ALL:
        s_ops.set_group_vol(0, s_group_vol);
        s_ops.resume();
        if (VekMusicPolicy_UsesVek98())
            s_ops.wave_resume();
        break;
    case RAVIK_SOUND_START_MUSIC:
        s_ops.start_music(id, 0);
        break;
    case RAVIK_SOUND_START_SFX:
        s_ops.start_sfx(id, 0);
        break;
    case RAVIK_SOUND_START_SPEECH:
        s_ops.start_voice(id, 0);
        break;
    case RAVIK_SOUND_STOP:
        s_ops.stop_sound(id);
        break;
    case RAVIK_SOUND_SET_VOLUME:
        // Parameter 0x600 carries the volume and 0x700, below, the pan. For a fade, a is the
        // target and b the time in engine ticks.
        s_ops.set_param(id, 0x600, a);
        break;
    case RAVIK_SOUND_FADE_VOLUME:
        s_ops.fade_param(id, 0x600, a, b);
        break;
    case RAVIK_SOUND_SET_PAN:
        s_ops.set_param(id, 0x700, a);
        break;
    case RAVIK_SOUND_FADE_PAN:
        s_ops.fade_param(id, 0x700, a, b);
        break;
    default:
        break;
    }
    return nullptr;
}

void soundext_Set_Sound_Param(RavikSound* sound, int32_t param, int32_t value)
{
    if (sound) s_ops.set_param(reinterpret_cast<uintptr_t>(sound), param, value);
}

// The memory library's callback: a call with 0 pauses the engine and a call with another value
// resumes it, so the two calls bracket the work between them.
void soundext_compact_Sound(int16_t after)
{
    if (after == 0)
        s_ops.pause();
    else
        s_ops.resume();
}

RavikSound* soundext_Play_SFX(uint8_t number, int16_t volume)
{
    if (number < 1 || number > kSfxCount)
        return nullptr;
    // Number 1 picks one of the first four effects: a rand() of 6 gives 6 % 4 + 1 = 3, "door-1b".
    // Numbers 2 to 4 ask for one variant, and 6 for plain "door-1".
    if (number == 1)
        number = uint8_t(rand() % 4 + 1);
    RavikSound* sound = find_or_load(kSfxName[number - 1]);
    if (!sound)
        return nullptr;
    xsound_Start_SFX(sound);
    xsound_Set_Sound_Keep(sound);
    // Volume 0 means "leave the volume alone", not silence.
    if (volume != 0)
        xsound_Set_Sound_Volume(sound, volume);
    return sound;
}

void soundext_Fade_SFX(uint8_t number, int16_t volume, int16_t time)
{
    if (number < 1 || number > kSfxCount)
        return;
    // Works on a loaded sound only. One that is not loaded is not fetched just to be faded;
    // soundext_Stop_SFX does the same.
    RavikSound* sound = xsound_Find_Sound_Type(kSfxName[number - 1], RAVIK_SOUND_TYPE_VOIC);
    if (sound)
        xsound_Set_Sound_Fade(sound, volume, time);
}

void soundext_Stop_SFX(uint8_t number)
{
    if (number < 1 || number > kSfxCount)
        return;
    RavikSound* sound = xsound_Find_Sound_Type(kSfxName[number - 1], RAVIK_SOUND_TYPE_VOIC);
    if (sound)
        xsound_Stop_Sound(sound);
}

int16_t soundext_Play_Speech(uint8_t number)
{
    if (number < 1 || number > kSpeechCount)
        return 0;
    RavikSound* sound = find_or_load(kSpeechName[number - 1]);
    if (!sound)
        return 0;
    xsound_Start_Speech(sound);
    // Set after the start, since the engine takes parameters for a sound that is playing. Speech
    // gets priority 4 here.
    s_ops.set_param(reinterpret_cast<uintptr_t>(sound), 0x500, 4);
    return 1;
}

void soundext_VEK_Print_Msg(const char*) {}
