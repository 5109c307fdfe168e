/*
 * Starting a fade reads the sound's present value once and splits the distance to the target into
 * whole steps plus a remainder spread over the ticks. From then on the record advances its own
 * copy of the value and sends it out through the ordinary parameter call. The sound is not read
 * back, so a value set elsewhere during a fade lasts only until the next report, unless the fade
 * is disabled first. The any_active flag, raised on start and restore and worked out again by each
 * update that runs, lets idle ticks skip the table.
 */
#include "ozmel/oz_fades.h"

#include "ozmel/oz_debug.h"
#include "ozmel/oz_engine.h"

#include <cstring>

namespace {

bool can_fade(int32_t param)
{
    switch (param) {
    case OZMEL_PARAM_PRIORITY:
    case OZMEL_PARAM_VOLUME:
    case OZMEL_PARAM_PAN:
    case OZMEL_PARAM_DETUNE:
    case OZMEL_PARAM_SPEED:
        return true;
    default:
        return param >= OZMEL_PARAM_PART_VOLUME && param <= OZMEL_PARAM_PART_VOLUME + 0xFF;
    }
}

// Clamps instead of casting, so a 64-bit result past either int32 end stays at that end and does
// not change sign.
int32_t narrow(int64_t v)
{
    if (v > INT32_MAX) {
        return INT32_MAX;
    }
    if (v < INT32_MIN) {
        return INT32_MIN;
    }
    return (int32_t)v;
}

void stop_all(OzmelEngine* engine)
{
    std::memset(engine->fades.fades, 0, sizeof(engine->fades.fades));
    engine->fades.any_active = 0;
}

}  // namespace

int OzFades_Init(OzmelEngine* engine)
{
    OzDebug_LogMsg(engine, "FADES module...");
    stop_all(engine);
    return 0;
}

int OzFades_Deinit(OzmelEngine* engine)
{
    stop_all(engine);
    return 0;
}

void OzFades_DisableForSound(OzmelEngine* engine, OzmelSoundId sound, int32_t param)
{
    for (OzmelFade& f : engine->fades.fades) {
        if (f.active && f.sound == sound && (param == -1 || f.param == param)) {
            f.active = 0;
        }
    }
}

int OzFades_Param(OzmelEngine* engine, OzmelSoundId sound, int32_t param, int32_t target, int32_t ticks)
{
    if (sound == 0 || ticks < 0 || !can_fade(param)) {
        return OZMEL_ERR_BAD_ARG;
    }
    // Comes before the search for a free record: the old fade of this parameter must not compete
    // with the new one, and its record can be reused even when the table was full.
    OzFades_DisableForSound(engine, sound, param);
    if (ticks == 0) {
        if (param == OZMEL_PARAM_VOLUME && target == 0) {
            return ozmel_stop_sound(engine, sound);
        }
        return ozmel_set_param(engine, sound, param, target);
    }
    OzmelFade* fade = nullptr;
    for (OzmelFade& f : engine->fades.fades) {
        if (!f.active) {
            fade = &f;
            break;
        }
    }
    if (fade == nullptr) {
        OzDebug_LogMsg(engine, "ERROR: fd unable to alloc fade...");
        return OZMEL_ERR_FULL;
    }
    int32_t start = ozmel_get_param(engine, sound, param);
    // 64-bit so that no start and target pair can overflow the difference.
    int64_t difference = (int64_t)target - start;
    int64_t magnitude = difference < 0 ? -difference : difference;
    *fade = OzmelFade{};
    fade->sound = sound;
    fade->param = param;
    fade->current = start;
    fade->ticks_left = ticks;
    fade->duration = ticks;
    // From 0 to 10 in 4 ticks gives step 2 and remainder 2: the error runs 2, 0, 2, 0 and the
    // value 2, 5, 7, 10.
    fade->step = narrow(difference / ticks);
    fade->remainder = (int32_t)(magnitude % ticks);
    fade->error = 0;
    fade->direction = difference < 0 ? -1 : 1;
    fade->active = 1;
    engine->fades.any_active = 1;
    return OZMEL_OK;
}

int OzFades_Step(OzmelFade* fade, int32_t* value)
{
    fade->ticks_left -= 1;
    if (fade->ticks_left <= 0) {
        fade->ticks_left = 0;
        fade->active = 0;
    }
    int64_t next = (int64_t)fade->current + fade->step;
    fade->error += fade->remainder;
    if (fade->error >= fade->duration) {
        fade->error -= fade->duration;
        next += fade->direction;
    }
    int32_t moved = narrow(next);
    if (moved == fade->current) {
        return 0;
    }
    fade->current = moved;
    // Ticks are counted down, so the last one, 0, is a multiple of six: a 20-tick fade reports on
    // ticks 2, 8, 14 and 20.
    if (fade->ticks_left % 6 != 0) {
        return 0;
    }
    *value = moved;
    return 1;
}

void OzFades_Update(OzmelEngine* engine)
{
    OzFadesState& s = engine->fades;
    if (!s.any_active) {
        return;
    }
    // Raised again below by each record still active, and by any fade the commands start, so it
    // drops one update after the last fade has ended.
    s.any_active = 0;
    for (OzmelFade& f : s.fades) {
        if (!f.active) {
            continue;
        }
        s.any_active = 1;
        int32_t value = 0;
        if (!OzFades_Step(&f, &value)) {
            continue;
        }
        // The command may end this fade or start others; the record is read first.
        OzmelSoundId sound = f.sound;
        if (f.param == OZMEL_PARAM_VOLUME && value == 0) {
            ozmel_stop_sound(engine, sound);
        } else {
            ozmel_set_param(engine, sound, f.param, value);
        }
    }
}

int OzFades_GetSaveSize(void)
{
    return OZ_FADES_SAVE_SIZE;
}

int OzFades_Save(OzmelEngine* engine, void* buffer, int32_t size)
{
    if (engine == nullptr || buffer == nullptr || size < OZ_FADES_SAVE_SIZE) {
        return OZMEL_ERR_BAD_ARG;
    }
    std::memcpy(buffer, engine->fades.fades, OZ_FADES_SAVE_SIZE);
    return OZ_FADES_SAVE_SIZE;
}

int OzFades_Restore(OzmelEngine* engine, const void* buffer, int32_t size)
{
    if (engine == nullptr || buffer == nullptr || size < OZ_FADES_SAVE_SIZE) {
        return OZMEL_ERR_BAD_ARG;
    }
    std::memcpy(engine->fades.fades, buffer, OZ_FADES_SAVE_SIZE);
    // The flag is not part of the image; the next update clears it if no restored record is
    // active.
    engine->fades.any_active = 1;
    return OZ_FADES_SAVE_SIZE;
}
