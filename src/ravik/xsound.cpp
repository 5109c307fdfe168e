#include "ravik/xsound.h"

#include "ravik/ravik_host.h"
#include "ravik/xres.h"

#include <cstring>

// Free rule, applied to one sound:
// 1. A sound with keep or keepable set is not released: keep is cleared and, unless
//    user keep is set, its user function is removed. Keepable sounds therefore survive
//    every free, kept ones exactly one.
// 2. Otherwise it is unlinked; a music sound has its music released by the host; with
//    a stop the stop code goes to the action function; owned data (discard flag, handle
//    not 0) is given up (below); then the extra pointer, extra handle and record go.
//
// Sharing: records may share one data handle (xsound_Copy_Sound_Data); exactly one of
// them owns it. When an owning music record goes, a remaining sharer in the list takes
// the ownership over. When any other owner goes, the data goes with it, and every
// sharer still in the list forgets the handle: a handle value is reused by later
// allocations, so a sharer that kept it would reach someone else's block.

RavikSound* first_sound_gbl = nullptr;

namespace {

RavikSoundActionFn s_sound_func = nullptr;

constexpr uint32_t kRecordBytes = sizeof(RavikSound);
constexpr int16_t kNewVolume = 128;

void* send(int16_t code, RavikSound* sound, int16_t a, int16_t b)
{
    if (s_sound_func == nullptr) {
        return nullptr;
    }
    return s_sound_func(code, sound, (int32_t)a, (int32_t)b);
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

void unlink(RavikSound* sound)
{
    for (RavikSound** p = &first_sound_gbl; *p != nullptr; p = &(*p)->next) {
        if (*p == sound) {
            *p = sound->next;
            sound->next = nullptr;
            return;
        }
    }
}

void push_front(RavikSound* sound)
{
    sound->next = first_sound_gbl;
    first_sound_gbl = sound;
}

RavikSound* find_sharer(const RavikSound* except, RavikHandle data)
{
    for (RavikSound* s = first_sound_gbl; s != nullptr; s = s->next) {
        if (s != except && s->data == data) {
            return s;
        }
    }
    return nullptr;
}

// Frees an owned data handle and makes every other record in the list that shares it
// forget it.
void free_shared_data(RavikSound* owner)
{
    RavikHandle data = owner->data;
    xmemhdl_Free_Handle(data);
    for (RavikSound* s = first_sound_gbl; s != nullptr; s = s->next) {
        if (s->data == data) {
            s->data = 0;
            s->data_size = 0;
        }
    }
    owner->data = 0;
    owner->data_size = 0;
}

// The record gives up the data it owns: a music owner hands it to a sharer when there
// is one; otherwise the handle is freed.
void give_up_data(RavikSound* sound)
{
    if ((sound->flags & RAVIK_SOUND_DISCARD_DATA) == 0 || sound->data == 0) {
        return;
    }
    if (sound->kind == 1) {
        RavikSound* heir = find_sharer(sound, sound->data);
        if (heir != nullptr) {
            heir->flags |= RAVIK_SOUND_DISCARD_DATA;
            return;
        }
    }
    free_shared_data(sound);
}

void release(RavikSound* sound, bool stop)
{
    unlink(sound);
    if (sound->kind == 1) {
        ravik_host_music_release(sound);
    }
    if (stop) {
        send(RAVIK_SOUND_STOP, sound, 0, 0);
    }
    give_up_data(sound);
    xmemptr_Free_System_Pointer(sound->extra_pointer);
    xmemhdl_Free_Handle(sound->extra_handle);
    xmemptr_Free_System_Pointer(sound);
}

void free_rule(RavikSound* sound, bool stop)
{
    if ((sound->flags & (RAVIK_SOUND_KEEP | RAVIK_SOUND_KEEPABLE)) != 0) {
        sound->flags &= (uint16_t)~RAVIK_SOUND_KEEP;
        if ((sound->flags & RAVIK_SOUND_USER_KEEP) == 0) {
            sound->user = nullptr;
        }
        return;
    }
    release(sound, stop);
}

void reset_fields(RavikSound* sound)
{
    sound->next = nullptr;
    sound->kind = 0;
    sound->reserved = 0;
    sound->flags = 0;
    sound->volume = kNewVolume;
    sound->keep_word = 0;
    sound->speech_word = 0;
    sound->extra_pointer = nullptr;
    sound->extra_handle = 0;
    sound->user = nullptr;
    sound->data = 0;
    sound->data_size = 0;
}

bool locate(uint32_t type, const char* name, RavikResFile** file, int32_t* offset, int32_t* length)
{
    if (name == nullptr) {
        return false;
    }
    *file = xres_Find_File_With_Resource(type, name);
    return *file != nullptr && xres_Get_Resource_Offset(*file, type, name, offset, length);
}

// The resource `data_type`/`name` becomes the data of a new record that is named
// `type`/`name`. Null when the resource is missing (no record is made) or cannot be
// loaded (the new record is released again, without a stop).
RavikSound* load(uint32_t type, uint32_t data_type, const char* name, int32_t kind)
{
    RavikResFile* file = nullptr;
    int32_t offset = 0, length = 0;
    if (!locate(data_type, name, &file, &offset, &length)) {
        return nullptr;
    }
    RavikSound* sound = xsound_Alloc_Sound(0, 0, 0);
    if (sound == nullptr) {
        return nullptr;
    }
    RavikHandle data = xres_Load_Resource_Data(file, offset, length, 0);
    if (data == 0) {
        release(sound, false);
        return nullptr;
    }
    xsound_Set_Sound_Name(sound, type, name);
    sound->kind = kind;
    sound->flags = RAVIK_SOUND_DISCARD_DATA;
    sound->data = data;
    sound->data_size = length;
    return sound;
}

bool is_music_type(uint32_t type)
{
    return type == RAVIK_SOUND_TYPE_GMID || type == RAVIK_SOUND_TYPE_ADLB || type == RAVIK_SOUND_TYPE_RLND;
}

void set_flag(RavikSound* sound, uint16_t bit)
{
    if (sound != nullptr) sound->flags |= bit;
}
void clear_flag(RavikSound* sound, uint16_t bit)
{
    if (sound != nullptr) sound->flags &= (uint16_t)~bit;
}
int test_flag(RavikSound* sound, uint16_t bit) { return sound != nullptr ? (int)(sound->flags & bit) : 0; }

} // namespace

void xsound_Open_Sound(void)
{
    first_sound_gbl = nullptr;
    s_sound_func = nullptr;
}

void xsound_Close_Sound(void)
{
    for (RavikSound* s = first_sound_gbl; s != nullptr; s = s->next) {
        s->flags &= (uint16_t)~(RAVIK_SOUND_KEEP | RAVIK_SOUND_KEEPABLE);
    }
    while (first_sound_gbl != nullptr) {
        release(first_sound_gbl, true);
    }
}

void xsound_Purge_All_Sounds(void) { xsound_Close_Sound(); }

void xsound_PurgeGmidSounds(void)
{
    RavikSound* s = first_sound_gbl;
    while (s != nullptr) {
        RavikSound* next = s->next;
        if (is_music_type(s->type)) {
            s->flags &= (uint16_t)~(RAVIK_SOUND_KEEP | RAVIK_SOUND_KEEPABLE);
            release(s, true);
        }
        s = next;
    }
}

void xsound_Set_Sound_Action_Function(RavikSoundActionFn function) { s_sound_func = function; }
RavikSoundActionFn xsound_Get_Sound_Action_Function(void) { return s_sound_func; }

RavikSound* xsound_Ask_Sound_List(void) { return first_sound_gbl; }

RavikSound* xsound_Alloc_Sound(RavikHandle data, uint32_t extra, int32_t data_size)
{
    // A system pointer holds at most 64 KiB; a larger request would come back short.
    if (extra > 0xFFFFu - kRecordBytes) {
        ravik_host_log(2, "sound record with %u extra bytes refused\n", extra);
        return nullptr;
    }
    auto* sound = (RavikSound*)xmemptr_Alloc_Clear_System_Pointer(kRecordBytes + extra);
    if (sound == nullptr) {
        return nullptr;
    }
    reset_fields(sound);
    sound->data = data;
    sound->data_size = data_size;
    push_front(sound);
    return sound;
}

RavikSound* xsound_Init_Sound(RavikSound* sound)
{
    if (sound == nullptr) {
        return nullptr;
    }
    // Linking a record that is already in the list a second time would close the list
    // into a ring.
    unlink(sound);
    reset_fields(sound);
    push_front(sound);
    return sound;
}

RavikSound* xsound_Res_Music(const char* name)
{
    return load(RAVIK_SOUND_TYPE_GMID, RAVIK_SOUND_TYPE_GMID, name, 1);
}

RavikSound* xsound_Res_Digital_Sound(const char* name)
{
    return load(RAVIK_SOUND_TYPE_VOIC, RAVIK_SOUND_TYPE_VOIC, name, 2);
}

RavikSound* xsound_Res_Digital_Voice(const char* name) { return xsound_Res_Digital_Sound(name); }

RavikSound* xsound_Res_Sound_Data(uint32_t type, const char* name, int32_t kind)
{
    if (type == RAVIK_SOUND_TYPE_OZML) {
        RavikResFile* file = nullptr;
        int32_t offset = 0, length = 0;
        if (!locate(type, name, &file, &offset, &length)) {
            return nullptr;
        }
        return load(type, RAVIK_SOUND_TYPE_VOIC, name, kind);
    }
    return load(type, type, name, kind);
}

void xsound_Free_Sound(RavikSound* sound)
{
    if (sound != nullptr) free_rule(sound, true);
}

void xsound_Free_Playing_Sound(RavikSound* sound, int16_t stop)
{
    if (sound != nullptr) free_rule(sound, stop != 0);
}

void xsound_Free_Sounds(RavikSound* sound)
{
    while (sound != nullptr) {
        RavikSound* next = sound->next;
        free_rule(sound, true);
        sound = next;
    }
}

void xsound_Free_Sound_From_User(RavikSound* sound) { set_flag(sound, RAVIK_SOUND_RELEASED); }

void xsound_Free_User_Sounds(RavikSound* sound)
{
    while (sound != nullptr) {
        RavikSound* next = sound->next;
        if ((sound->flags & RAVIK_SOUND_RELEASED) != 0) {
            free_rule(sound, true);
        }
        sound = next;
    }
}

void* xsound_Pause_Sounds(void) { return send(RAVIK_SOUND_PAUSE_ALL, nullptr, 0, 0); }
void* xsound_Resume_Sounds(void) { return send(RAVIK_SOUND_RESUME_ALL, nullptr, 0, 0); }
void* xsound_Start_Music(RavikSound* sound) { return send(RAVIK_SOUND_START_MUSIC, sound, 0, 0); }
void* xsound_Start_SFX(RavikSound* sound) { return send(RAVIK_SOUND_START_SFX, sound, 0, 0); }
void* xsound_Start_Speech(RavikSound* sound) { return send(RAVIK_SOUND_START_SPEECH, sound, 0, 0); }
void* xsound_Stop_Sound(RavikSound* sound) { return send(RAVIK_SOUND_STOP, sound, 0, 0); }
void* xsound_Set_Sound_Volume(RavikSound* sound, int16_t volume)
{
    return send(RAVIK_SOUND_SET_VOLUME, sound, volume, 0);
}
void* xsound_Set_Sound_Fade(RavikSound* sound, int16_t target, int16_t time)
{
    return send(RAVIK_SOUND_FADE_VOLUME, sound, target, time);
}
void* xsound_Set_Sound_Pan(RavikSound* sound, int16_t pan) { return send(RAVIK_SOUND_SET_PAN, sound, pan, 0); }
void* xsound_Set_Sound_Pan_Fade(RavikSound* sound, int16_t target, int16_t time)
{
    return send(RAVIK_SOUND_FADE_PAN, sound, target, time);
}

void xsound_Stop_Ravik_Sound(void) {}

RavikSound* xsound_Find_Sound_Type(const char* name, uint32_t type)
{
    if (name == nullptr || name[0] == '\0') {
        return nullptr;
    }
    for (RavikSound* s = first_sound_gbl; s != nullptr; s = s->next) {
        if (s->type != type) {
            continue;
        }
        bool match = true;
        for (int i = 0; i < 8; ++i) {
            char want = lower(name[i]);
            if (want != s->name[i]) {
                match = false;
                break;
            }
            if (want == '\0') {
                break;
            }
        }
        if (match) {
            return s;
        }
    }
    return nullptr;
}

RavikSound* xsound_Find_Gmid(const char* name) { return xsound_Find_Sound_Type(name, ravik_host_music_type()); }

void xsound_Set_Sound_Name(RavikSound* sound, uint32_t type, const char* name)
{
    if (sound == nullptr) {
        return;
    }
    sound->type = type;
    std::memset(sound->name, 0, sizeof(sound->name));
    for (int i = 0; name != nullptr && i < 8 && name[i] != '\0'; ++i) {
        sound->name[i] = lower(name[i]);
    }
}

void xsound_Copy_Sound_Data(RavikSound* destination, RavikSound* source)
{
    if (destination == nullptr || source == nullptr || destination == source) {
        return;
    }
    if (destination->kind == 1) {
        ravik_host_music_release(destination);
    }
    if ((destination->flags & RAVIK_SOUND_DISCARD_DATA) != 0 && destination->data != 0) {
        if (destination->data == source->data) {
            // The source already shares this data: it becomes the owner rather than
            // seeing the data freed under it.
            source->flags |= RAVIK_SOUND_DISCARD_DATA;
        } else {
            give_up_data(destination);
        }
    }
    destination->flags &= (uint16_t)~RAVIK_SOUND_DISCARD_DATA;
    char name[9] = {};
    std::memcpy(name, source->name, 8);
    xsound_Set_Sound_Name(destination, source->type, name);
    destination->data = source->data;
    destination->data_size = source->data_size;
    destination->kind = source->kind;
}

void xsound_User_Sounds(int32_t frame)
{
    RavikSound* s = first_sound_gbl;
    while (s != nullptr) {
        RavikSound* next = s->next;
        if (s->user != nullptr) {
            s->user(s, frame);
        }
        s = next;
    }
}

void xsound_Set_Sound_User_Function(RavikSound* sound, RavikSoundUserFn function)
{
    if (sound != nullptr) sound->user = function;
}

RavikSoundUserFn xsound_Get_Sound_User_Function(RavikSound* sound)
{
    return sound != nullptr ? sound->user : nullptr;
}

void xsound_Discard_Sound_Data(RavikSound* sound) { set_flag(sound, RAVIK_SOUND_DISCARD_DATA); }
void xsound_Non_Discard_Sound_Data(RavikSound* sound) { clear_flag(sound, RAVIK_SOUND_DISCARD_DATA); }
int xsound_Is_Discard_Sound_Data(RavikSound* sound) { return test_flag(sound, RAVIK_SOUND_DISCARD_DATA); }
void xsound_Set_Sound_User_Keep(RavikSound* sound) { set_flag(sound, RAVIK_SOUND_USER_KEEP); }
void xsound_Clear_Sound_User_Keep(RavikSound* sound) { clear_flag(sound, RAVIK_SOUND_USER_KEEP); }
int xsound_Is_Sound_User_Keep(RavikSound* sound) { return test_flag(sound, RAVIK_SOUND_USER_KEEP); }
void xsound_Set_Sound_Keep(RavikSound* sound) { set_flag(sound, RAVIK_SOUND_KEEP); }
void xsound_Clear_Sound_Keep(RavikSound* sound) { clear_flag(sound, RAVIK_SOUND_KEEP); }
int xsound_Is_Sound_Keep(RavikSound* sound) { return test_flag(sound, RAVIK_SOUND_KEEP); }
void xsound_Set_Sound_Keepable(RavikSound* sound) { set_flag(sound, RAVIK_SOUND_KEEPABLE); }
void xsound_Clear_Sound_Keepable(RavikSound* sound) { clear_flag(sound, RAVIK_SOUND_KEEPABLE); }
int xsound_Is_Sound_Keepable(RavikSound* sound) { return test_flag(sound, RAVIK_SOUND_KEEPABLE); }
void xsound_Set_Sound_Flag1(RavikSound* sound) { set_flag(sound, RAVIK_SOUND_FLAG1); }
void xsound_Clear_Sound_Flag1(RavikSound* sound) { clear_flag(sound, RAVIK_SOUND_FLAG1); }
int xsound_Is_Sound_Flag1(RavikSound* sound) { return test_flag(sound, RAVIK_SOUND_FLAG1) != 0 ? 1 : 0; }
void xsound_Set_Sound_Flag2(RavikSound* sound) { set_flag(sound, RAVIK_SOUND_FLAG2); }
void xsound_Clear_Sound_Flag2(RavikSound* sound) { clear_flag(sound, RAVIK_SOUND_FLAG2); }
int xsound_Is_Sound_Flag2(RavikSound* sound) { return test_flag(sound, RAVIK_SOUND_FLAG2) != 0 ? 1 : 0; }
