// Sound records of the classic library: the music and digital sound resources loaded
// for the current scene, their ownership and keep rules. The library never plays
// anything itself: every playing request goes, with the record, to the one sound
// action function the game installs; the record's address is the sound's identity for
// the engine behind that function. Main thread only.
#pragma once

#include "ravik/xmem.h"

#include <cstddef>
#include <cstdint>

struct RavikSound;

// The game's per-frame function of one sound, run by the view with its frame counter.
typedef void (*RavikSoundUserFn)(RavikSound* sound, int32_t frame);

// A system pointer of 72 bytes plus the caller's extra block, which follows it.
struct RavikSound {
    uint32_t type;  // 'VOIC', 'GMID', 'ADLB', 'RLND', 'oZML'; first character in the top byte
    char name[8];   // lower-case, zero-padded, not terminated when 8 long
    RavikSound* next;
    int32_t kind;       // 0 allocated, 1 music, 2 digital sound (or the caller's value)
    int16_t reserved;   // 0; nothing reads it
    uint16_t flags;     // RAVIK_SOUND_*
    int16_t volume;     // 128 at creation; for the game
    int16_t keep_word;  // set by the film keep command
    int16_t speech_word;  // 1: a film start plays the sound as speech
    void* extra_pointer;      // a system pointer released with the record
    RavikHandle extra_handle;  // released with the record
    // The game's per-frame function, with the view's frame counter; may release or free
    // this sound (the pass has read its next already). Null: none.
    RavikSoundUserFn user;
    RavikHandle data;   // the data as loaded from the resource
    int32_t data_size;  // bytes
};
static_assert(sizeof(RavikSound) == 72, "RavikSound is 72 bytes");

enum : uint16_t {
    RAVIK_SOUND_RELEASED = 0x0001,      // released by the game: freed in the view's next user pass
    RAVIK_SOUND_DISCARD_DATA = 0x0002,  // the record owns its data handle
    RAVIK_SOUND_USER_KEEP = 0x0004,     // a kept sound keeps its user function when freed
    RAVIK_SOUND_KEEP = 0x1000,          // survives one free
    RAVIK_SOUND_KEEPABLE = 0x2000,      // survives every free until cleared
    RAVIK_SOUND_FLAG1 = 0x4000,
    RAVIK_SOUND_FLAG2 = 0x8000,
};

// Codes handed to the sound action function.
enum RavikSoundAction : int16_t {
    RAVIK_SOUND_PAUSE_ALL = 1,   // sound null, a = b = 0
    RAVIK_SOUND_RESUME_ALL = 2,  // sound null, a = b = 0
    RAVIK_SOUND_START_MUSIC = 3,
    RAVIK_SOUND_START_SFX = 4,
    RAVIK_SOUND_START_SPEECH = 5,
    RAVIK_SOUND_STOP = 6,
    RAVIK_SOUND_SET_VOLUME = 7,  // a volume
    RAVIK_SOUND_FADE_VOLUME = 8, // a target, b time
    RAVIK_SOUND_SET_PAN = 9,     // a pan
    RAVIK_SOUND_FADE_PAN = 10,   // a target, b time
};

// The game's sound action function. a and b are 16-bit values, sign-extended. It runs
// on the caller's thread and must not free the record it is given.
typedef void* (*RavikSoundActionFn)(int16_t code, RavikSound* sound, int32_t a, int32_t b);

// Four-character codes of the sound types.
constexpr uint32_t RAVIK_SOUND_TYPE_VOIC = 0x564F4943;  // "VOIC"
constexpr uint32_t RAVIK_SOUND_TYPE_GMID = 0x474D4944;  // "GMID"
constexpr uint32_t RAVIK_SOUND_TYPE_ADLB = 0x41444C42;  // "ADLB"
constexpr uint32_t RAVIK_SOUND_TYPE_RLND = 0x524C4E44;  // "RLND"
constexpr uint32_t RAVIK_SOUND_TYPE_OZML = 0x6F5A4D4C;  // "oZML"

// The sound list, newest first, unsorted.
extern RavikSound* first_sound_gbl;

// Module. The list starts empty and without an action function.
void xsound_Open_Sound(void);  // empties the list (without freeing) and removes the function
// Clears keep and keepable on every sound, then stops and releases every one.
void xsound_Close_Sound(void);
void xsound_Purge_All_Sounds(void);
// Stops and releases every GMID, ADLB and RLND sound, kept or not; others stay.
void xsound_PurgeGmidSounds(void);
void xsound_Set_Sound_Action_Function(RavikSoundActionFn function);
RavikSoundActionFn xsound_Get_Sound_Action_Function(void);
RavikSound* xsound_Ask_Sound_List(void);

// Creation: each puts the record at the front of the list and returns it, or null.
// Null when 72 + extra bytes does not fit a system pointer (64 KiB).
RavikSound* xsound_Alloc_Sound(RavikHandle data, uint32_t extra, int32_t data_size);
// Resets the record to a new one's fields and puts it at the front of the list (a
// record already in the list is moved, never linked twice).
RavikSound* xsound_Init_Sound(RavikSound* sound);
RavikSound* xsound_Res_Music(const char* name);
RavikSound* xsound_Res_Digital_Sound(const char* name);
RavikSound* xsound_Res_Digital_Voice(const char* name);
// For type oZML the oZML resource must exist, but the data loaded is the VOIC resource
// of the same name.
RavikSound* xsound_Res_Sound_Data(uint32_t type, const char* name, int32_t kind);

// Release (null ignored). A kept sound survives (see the free rule in xsound.cpp).
void xsound_Free_Sound(RavikSound* sound);
void xsound_Free_Playing_Sound(RavikSound* sound, int16_t stop);
// That sound and every later one in the list.
void xsound_Free_Sounds(RavikSound* sound);
void xsound_Free_Sound_From_User(RavikSound* sound);
// Every sound from that one on that carries the released flag.
void xsound_Free_User_Sounds(RavikSound* sound);

// Playing: the action function's result, or null without one.
void* xsound_Pause_Sounds(void);
void* xsound_Resume_Sounds(void);
void* xsound_Start_Music(RavikSound* sound);
void* xsound_Start_SFX(RavikSound* sound);
void* xsound_Start_Speech(RavikSound* sound);
void* xsound_Stop_Sound(RavikSound* sound);
void* xsound_Set_Sound_Volume(RavikSound* sound, int16_t volume);
void* xsound_Set_Sound_Fade(RavikSound* sound, int16_t target, int16_t time);
void* xsound_Set_Sound_Pan(RavikSound* sound, int16_t pan);
void* xsound_Set_Sound_Pan_Fade(RavikSound* sound, int16_t target, int16_t time);
// Does nothing; film rewinds call it.
void xsound_Stop_Ravik_Sound(void);

// Lookup and naming. Names are lower-cased and compared on at most 8 characters; an
// empty query matches nothing.
RavikSound* xsound_Find_Sound_Type(const char* name, uint32_t type);
// With the host's music type ("GMID" when the host names none).
RavikSound* xsound_Find_Gmid(const char* name);
void xsound_Set_Sound_Name(RavikSound* sound, uint32_t type, const char* name);
// The destination gives up its own data, then shares the source's without owning it.
void xsound_Copy_Sound_Data(RavikSound* destination, RavikSound* source);

// Per frame: each user function with (sound, frame), in list order.
void xsound_User_Sounds(int32_t frame);
void xsound_Set_Sound_User_Function(RavikSound* sound, RavikSoundUserFn function);
RavikSoundUserFn xsound_Get_Sound_User_Function(RavikSound* sound);

// Flag operations (null ignored; tests give 0 for null).
void xsound_Discard_Sound_Data(RavikSound* sound);
void xsound_Non_Discard_Sound_Data(RavikSound* sound);
int xsound_Is_Discard_Sound_Data(RavikSound* sound);
void xsound_Set_Sound_User_Keep(RavikSound* sound);
void xsound_Clear_Sound_User_Keep(RavikSound* sound);
int xsound_Is_Sound_User_Keep(RavikSound* sound);
void xsound_Set_Sound_Keep(RavikSound* sound);
void xsound_Clear_Sound_Keep(RavikSound* sound);
int xsound_Is_Sound_Keep(RavikSound* sound);
void xsound_Set_Sound_Keepable(RavikSound* sound);
void xsound_Clear_Sound_Keepable(RavikSound* sound);
int xsound_Is_Sound_Keepable(RavikSound* sound);
void xsound_Set_Sound_Flag1(RavikSound* sound);
void xsound_Clear_Sound_Flag1(RavikSound* sound);
int xsound_Is_Sound_Flag1(RavikSound* sound);  // 0 or 1
void xsound_Set_Sound_Flag2(RavikSound* sound);
void xsound_Clear_Sound_Flag2(RavikSound* sound);
int xsound_Is_Sound_Flag2(RavikSound* sound);  // 0 or 1
