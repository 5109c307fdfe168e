/*
 * Runs the flight music's handover at a marker and sets the part volumes that follow the
 * intensity. fcallbk_CbDoCallback takes sequenceID ahead of nextID and moves currentID to the
 * piece that takes over. It then either carries the old piece's user value and part volumes
 * across, or leaves the parts to fcallbk_CbSetChannels. That function compares the piece and
 * intensity with cb_last_sound_id and cb_prev_attr, which it rewrites at its end, to choose
 * between a fade, an immediate set and no change.
 */
#include "game/sound/fcallbk.h"

#include "game/sound/fscript.h"
#include "game/sound/gamesnd.h"

OzmelSoundId cb_last_sound_id;
uint16_t cb_prev_attr;

namespace {

constexpr int k_parts = 16;
constexpr int k_part_fade_ticks = 120;
constexpr int k_stop_delay_ticks = 9;
constexpr int k_top_intensity = 5;

// Whether the sound is the listed piece of that name.
bool is_piece(OzmelSoundId sound, const char* name)
{
    return sound != 0 && (OzmelSoundId)filelist_OzFindSound(name) == sound;
}

void arm(OzmelSoundId sound)
{
    lolevel_OzSetTrigger(sound, 0, (int64_t)(uintptr_t)&fcallbk_CbDoCallback, nullptr, 0);
}

void stop_later(OzmelSoundId sound)
{
    const int64_t args[] = {(int64_t)sound};
    lolevel_OzDeferCommand(k_stop_delay_ticks, OZMEL_OP_STOP_SOUND, args, 1);
}

int32_t part_value(uint16_t mask, int part)
{
    // Mask 0x0005 gives 127 for parts 0 and 2 and 0 for the rest.
    return (mask >> part) & 1 ? 127 : 0;
}

// Each part from `from` at once, and faded to `to` where the two differ.
void open_parts(OzmelSoundId sound, uint16_t from, uint16_t to)
{
    for (int n = 0; n < k_parts; ++n) {
        // The old level is set first so that the fade has a known start: from 0x0001 to 0x0003,
        // part 0 stays at 127 while part 1 is set to 0 and rises to 127 over 120 ticks.
        lolevel_OzSetParam(sound, OZMEL_PARAM_PART_VOLUME + n, part_value(from, n));
        if (part_value(from, n) != part_value(to, n)) {
            lolevel_OzFadeParam(sound, OZMEL_PARAM_PART_VOLUME + n, part_value(to, n), k_part_fade_ticks);
        }
    }
}

}  // namespace

void fcallbk_CbInitialize(void) {}

void fcallbk_Reset(void)
{
    cb_last_sound_id = 0;
    cb_prev_attr = 0;
}

int32_t fcallbk_CbDoCallback(int32_t marker)
{
    arm(currentID);
    const int32_t user = lolevel_OzGetParam(currentID, OZMEL_PARAM_USER);
    int32_t volumes[k_parts] = {};
    // The volumes are read before the handover, because currentID may name another piece by the
    // time they are written back.
    if (user != 0) {
        for (int n = 0; n < k_parts; ++n) {
            volumes[n] = lolevel_OzGetParam(currentID, OZMEL_PARAM_PART_VOLUME + n);
        }
    }
    bool switched = false;
    // A waiting piece that is already playing is only dropped; switched stays false, so nextID can
    // still take over at this same marker.
    if (sequenceID != 0 && sequenceID == currentID) {
        filelist_OzUnloadSound((void*)sequenceID);
        sequenceID = 0;
        sequencePri = 0;
    } else if (sequenceID != 0) {
        hilevel_OzStartMusic(sequenceID, 0);
        filelist_OzUnloadSound((void*)sequenceID);
        if (marker == 1) {
            lolevel_OzShareParts(currentID, sequenceID);
        } else {
            stop_later(currentID);
        }
        arm(sequenceID);
        currentID = sequenceID;
        // State 0 matches neither mask branch of fcallbk_CbSetChannels, so a sequence piece keeps
        // its own part volumes.
        playingState = 0;
        sequenceID = 0;
        sequencePri = 0;
        switched = true;
    }
    if (!switched) {
        // The queued piece enters at marker 1, or at marker 2 when the state has changed, as from
        // 1 to 2; at other markers it stays queued.
        if (nextID != 0 && nextID == currentID) {
            filelist_OzUnloadSound((void*)nextID);
            nextID = 0;
        } else if (nextID != 0 && (marker == 1 || (marker == 2 && playingState != currentState))) {
            hilevel_OzStartMusic(nextID, 0);
            filelist_OzUnloadSound((void*)nextID);
            if (marker == 1) {
                lolevel_OzShareParts(currentID, nextID);
            } else {
                stop_later(currentID);
            }
            arm(nextID);
            currentID = nextID;
            nextID = 0;
            currentSequence = 0;
            playingState = currentState;
        }
    }
    if (user != 0) {
        lolevel_OzSetParam(currentID, OZMEL_PARAM_USER, user);
        for (int n = 0; n < k_parts; ++n) {
            lolevel_OzSetParam(currentID, OZMEL_PARAM_PART_VOLUME + n, volumes[n]);
        }
    } else {
        fcallbk_CbSetChannels();
    }
    return 0;
}

void fcallbk_CbSetChannels(void)
{
    // The tables hold six intensities; a larger value is the top one.
    const uint16_t a = attributes[0] > k_top_intensity ? (uint16_t)k_top_intensity : attributes[0];
    if (playingState == 1 && !is_piece(currentID, "tro-in") && !is_piece(currentID, "wait-seq")) {
        lolevel_OzSetParam(currentID, OZMEL_PARAM_SPEED, 128 + a);
        const uint16_t mask = introBuildup[a];
        // The stored intensity was already limited to 5, so it is a valid index for the mask to
        // fade from.
        if (a != cb_prev_attr) {
            open_parts(currentID, introBuildup[cb_prev_attr], mask);
        } else if (is_piece(cb_last_sound_id, "tro-in")) {
            open_parts(currentID, introBuildup[0], mask);
        } else if (cb_last_sound_id != currentID) {
            for (int n = 0; n < k_parts; ++n) {
                lolevel_OzSetParam(currentID, OZMEL_PARAM_PART_VOLUME + n, part_value(mask, n));
            }
        }
    } else if (playingState == 2 && !is_piece(currentID, "wait-in") && !is_piece(currentID, "wait-seq")) {
        for (int n = 0; n < k_parts; ++n) {
            lolevel_OzSetParam(currentID, OZMEL_PARAM_PART_VOLUME + n, part_value(waitingBuildup[a], n));
        }
    }
    // Recorded even when no mask was applied, which is how the piece after "tro-in" knows to fade
    // its parts in from introBuildup[0].
    cb_last_sound_id = currentID;
    cb_prev_attr = a;
}
