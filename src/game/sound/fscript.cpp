/*
 * Walks a graph of music records to decide which piece follows which. SelectSdp draws a
 * destination through ChooseDest and looks up its keyed record, whose piece is loaded into nextID
 * while currentSdp remembers where the next draw starts. MsStartScript comes first; MsSetState
 * then starts a piece or redirects the queue to another mood, MsRefreshScript refills an empty
 * queue, and MsSetSequence puts a short piece in waiting. The ids in nextID and sequenceID carry
 * holds on loaded sounds, which are released when another piece replaces them.
 */
#include "game/sound/fscript.h"

#include "game/sound/fcallbk.h"
#include "game/sound/gamesnd.h"
#include "game/sound/vek_ozmel_session.h"

#include <cstring>

void fscript_FillTables(void);
void fscript_ClearMasks(void);

const char initData[] = "";

int32_t currentState;
int32_t playingState;
OzmelSoundId currentID;
OzmelSoundId nextID;
VekFlightSdp* currentSdp;
OzmelSoundId sequenceID;
uint16_t currentSequence;
int32_t sequencePri;
uint16_t attributes[1];
uint32_t rseed1, rseed2;
uint16_t fscript_requestedsequence;

namespace {

constexpr int k_name_bytes = 10;

bool keyed(const VekFlightSdp& r)
{
    return r.key[0] != '\0';
}

uint8_t marker_of(const VekFlightSdp& r)
{
    return (uint8_t)r.name[0];
}

// The name of a record as a terminated string.
struct Name {
    char text[k_name_bytes + 1];
};
// A name may fill all 10 bytes with no terminator, so the copy has an eleventh byte for it.
Name name_of(const char (&field)[k_name_bytes])
{
    Name n;
    std::memcpy(n.text, field, k_name_bytes);
    n.text[k_name_bytes] = '\0';
    return n;
}

// Returns 0 when the piece cannot be loaded; otherwise the caller has a hold to give back through
// release.
OzmelSoundId load(const char (&field)[k_name_bytes])
{
    return (OzmelSoundId)filelist_OzLoadSound(name_of(field).text);
}

void release(OzmelSoundId sound)
{
    if (sound != 0) {
        filelist_OzUnloadSound((void*)sound);
    }
}

bool plays(OzmelSoundId sound)
{
    return sound != 0 && lolevel_OzGetParam(sound, OZMEL_PARAM_PLAYING) > 0;
}

// Leaves the script in mood 0, so the next MsSetState with a valid mood goes through the full
// start again.
void cannot_load(const char* what, const char (&field)[k_name_bytes])
{
    lolevel_OzStopAllSounds();
    currentState = 0;
    lolevel_OzPrintf("%s%s\n", what, name_of(field).text);
}

// The first unkeyed record of the mood whose marker is one of the two (b may be -1).
VekFlightSdp* unkeyed(int32_t mood, int a, int b)
{
    if (mood < 1 || mood >= FSCRIPT_MOODS) {
        return nullptr;
    }
    for (int i = 0; i < sdpArrayCounts[mood]; ++i) {
        VekFlightSdp& r = sdpArrays[mood][i];
        // Markers are 0 to 255, so a b of -1 matches nothing. When both markers occur in a table,
        // the earlier record wins.
        if (!keyed(r) && (marker_of(r) == a || marker_of(r) == b)) {
            return &r;
        }
    }
    return nullptr;
}

// Each register shifts in a bit made from its own bit 30 and the other's bit 29. The inversion
// keeps zero seeds from sticking: from 0 and 0, the first loop makes rseed1 0x7FFFFF. The second
// loop uses the new rseed1, so the order of the loops affects every draw.
void step_generator(void)
{
    for (int i = 0; i < 23; ++i) {
        uint32_t bit = ((rseed1 >> 30) & 1u) ^ (((rseed2 >> 29) & 1u) ^ 1u);
        rseed1 = rseed1 * 2u + bit;
    }
    for (int i = 0; i < 37; ++i) {
        uint32_t bit = ((rseed2 >> 30) & 1u) ^ (((rseed1 >> 29) & 1u) ^ 1u);
        rseed2 = rseed2 * 2u + bit;
    }
}

// A record's destination name by a drawn index; an index past the record's
// destinations names nothing (the empty name, which no piece has).
const char (&destination(const VekFlightSdp* record, int32_t index))[k_name_bytes]
{
    static const char kNone[k_name_bytes] = {};
    const int count = record->count > 4 ? 4 : record->count;
    return index >= 0 && index < count ? record->dest[index] : kNone;
}

// The hold from loading is given back once the piece has started, so currentID, unlike nextID, is
// not held by the script.
void start_piece(OzmelSoundId sound)
{
    hilevel_OzStartMusic(sound, 0);
    release(sound);
    lolevel_OzSetTrigger(sound, 0, (int64_t)(uintptr_t)&fcallbk_CbDoCallback, nullptr, 0);
}

}  // namespace

int32_t fscript_ChooseDest(VekFlightSdp* record)
{
    const int count = record->count > 4 ? 4 : record->count;
    // One bit per destination: a count of 3 gives binary 111.
    const uint32_t all = (1u << count) - 1u;
    if (record->mask == 0) {
        record->mask = (uint8_t)all;
    }
    int n = 0;
    for (int i = 0; i < count; ++i) {
        n += (record->mask >> i) & 1;
    }
    step_generator();
    // Scales 16 random bits to 0 through n - 1: 0xC000 with n = 3 gives 147456 >> 16 = 2, the
    // third destination still undrawn.
    const uint32_t pick = (((rseed1 + rseed2) & 0xFFFFu) * (uint32_t)n) >> 16;
    uint32_t seen = 0;
    for (int i = 0; i < count; ++i) {
        if (((record->mask >> i) & 1) == 0) {
            continue;
        }
        if (seen++ == pick) {
            record->mask = (uint8_t)(record->mask & ~(1u << i));
            // When the last bit is used up, the next cycle starts without the index just drawn:
            // with 3 destinations, drawing index 2 last leaves binary 011. With a single
            // destination this gives 0, which the next call refills.
            if ((record->mask & all) == 0) {
                record->mask = (uint8_t)(all & ~(1u << i));
            }
            return i;
        }
    }
    // No destination inside the count has its bit: the count itself, which names no
    // destination (the callers then find nothing).
    if (pick == 0) {
        return count;
    }
    lolevel_OzPrintf("Script Err: couldn't find bit\n");
    return 0;
}

VekFlightSdp* fscript_SelectSdp(VekFlightSdp* record, int32_t state)
{
    if (record->count == 0) {
        lolevel_OzPrintf("Script Err: no dest count...\n");
        return record;
    }
    const int32_t dest = fscript_ChooseDest(record);
    const char(&name)[k_name_bytes] = destination(record, dest);
    if (state >= 1 && state < FSCRIPT_MOODS) {
        for (int i = 0; i < sdpArrayCounts[state]; ++i) {
            VekFlightSdp& r = sdpArrays[state][i];
            // The keyed test keeps an empty destination name from matching an unkeyed record, and
            // the bounded compare copes with keys that fill all 10 bytes.
            if (keyed(r) && std::strncmp(r.key, name, k_name_bytes) == 0) {
                return &r;
            }
        }
    }
    lolevel_OzPrintf("Unable to find sdp for %s\n", name_of(name).text);
    return record;
}

int32_t fscript_MsStartScript(const char*)
{
    fcallbk_CbInitialize();
    fscript_FillTables();
    sequenceID = 0;
    nextID = 0;
    currentID = 0;
    playingState = 0;
    currentState = 0;
    currentSequence = 0;
    sequencePri = 0;
    rseed1 = (uint32_t)VekOzmel_AddressSeed(&rseed2);
    rseed2 = ~(uint32_t)VekOzmel_AddressSeed(&rseed1);
    return 0;
}

int32_t fscript_MsSetState(int32_t state)
{
    // Only the low 16 bits count: -1 becomes 65535 and is refused, while 65539 is taken as mood 3.
    const uint16_t mood = (uint16_t)state;
    if (mood >= FSCRIPT_MOODS || (int32_t)mood == currentState) {
        return currentState;
    }
    if (currentState == 0) {
        currentState = mood;
        VekFlightSdp* start = unkeyed(mood, 0, FSCRIPT_MARKER_ANY);
        if (start == nullptr) {
            currentState = 0;
            return currentState;
        }
        VekFlightSdp* entry = fscript_SelectSdp(start, mood);
        currentID = load(entry->name);
        // A start needs two pieces, the one to play and one already queued behind it, so the
        // second is drawn from the first one's record. If either fails to load, neither plays.
        VekFlightSdp* follower = fscript_SelectSdp(entry, mood);
        nextID = load(follower->name);
        currentSdp = follower;
        if (currentID != 0 && nextID != 0) {
            start_piece(currentID);
            playingState = mood;
            fcallbk_CbSetChannels();
        } else {
            // Holds of a piece that did load are given back: it never plays.
            release(currentID);
            release(nextID);
            nextID = 0;
            currentState = 0;
            lolevel_OzPrintf("Unable to load file %s\n", name_of(currentID == 0 ? entry->name : follower->name).text);
            currentID = 0;
        }
        return currentState;
    }
    if (mood == 0) {
        lolevel_OzStopAllSounds();
        filelist_OzUnloadAll();
        sequenceID = 0;
        currentSequence = 0;
        sequencePri = 0;
        nextID = 0;
        currentID = 0;
        playingState = 0;
        currentState = 0;
        return 0;
    }
    // From one mood to another the playing piece is left alone; only the queued one is replaced,
    // so playingState keeps the old mood here.
    VekFlightSdp* from = unkeyed(mood, FSCRIPT_MARKER_ANY, currentState);
    if (from == nullptr) {
        return currentState;
    }
    VekFlightSdp* record = fscript_SelectSdp(from, mood);
    // The entry draw gave the piece chosen last, so one more step along the graph is taken to
    // avoid queueing it again.
    if (record == currentSdp) {
        record = fscript_SelectSdp(record, mood);
    }
    OzmelSoundId sound = load(record->name);
    if (sound == 0) {
        cannot_load("Unable to load file ", record->name);
        return currentState;
    }
    // The queued piece, its record and the mood change together while the engine is paused. The
    // new sound is loaded beforehand, so the old hold is dropped only when its replacement exists.
    lolevel_OzPause();
    release(nextID);
    nextID = sound;
    currentSdp = record;
    currentState = mood;
    lolevel_OzResume();
    return currentState;
}

int32_t fscript_MsSetAttribute(int32_t index, int32_t value)
{
    if (index != 0) {
        return 0;
    }
    if ((value & 0x8000) == 0) {
        attributes[0] = (uint16_t)value;
    }
    return attributes[0];
}

int32_t fscript_MsRefreshScript(void)
{
    // Draws only when a mood is active and the queue is empty; the file list is flushed in either
    // case.
    if (currentState != 0 && nextID == 0 && currentSdp != nullptr) {
        VekFlightSdp* record = fscript_SelectSdp(currentSdp, currentState);
        currentSdp = record;
        nextID = load(record->name);
        if (nextID == 0) {
            cannot_load("Unable to load file ", record->name);
        }
    }
    filelist_OzFlushSounds();
    return 0;
}

uint16_t fscript_MsSetSequence(uint16_t sequence)
{
    // Stored before the checks, so refused requests are recorded too.
    fscript_requestedsequence = sequence;
    if (sequence == 0 || sequence >= FSCRIPT_SEQUENCES || !plays(currentID)) {
        return currentSequence;
    }
    lolevel_OzPause();
    if (sequenceID != 0) {
        // A waiting sequence gives way only to a strictly higher priority; an equal one leaves it
        // in place. Once sequenceID is 0, the old sequencePri no longer matters.
        if (sequencePriorities[sequence] <= sequencePri) {
            lolevel_OzResume();
            return currentSequence;
        }
        release(sequenceID);
        sequenceID = 0;
        currentSequence = 0;
    }
    const char(*name)[k_name_bytes] = &sequenceData[sequence];
    if (sequence == 2) {
        name = &destination(&smallWin, fscript_ChooseDest(&smallWin));
    }
    OzmelSoundId sound = load(*name);
    if (sound == 0) {
        lolevel_OzResume();
        cannot_load("Unable to load sequence ", *name);
        return currentSequence;
    }
    if (plays(sound)) {
        // The piece plays already: its hold is not kept.
        release(sound);
        lolevel_OzResume();
        return currentSequence;
    }
    sequenceID = sound;
    currentSequence = sequence;
    sequencePri = sequencePriorities[sequence];
    lolevel_OzResume();
    // In moods 1 and 2 the queued piece is also replaced by one drawn from the exit record, and
    // currentSdp moves there so that later draws continue from it.
    if (currentState == 1 || currentState == 2) {
        VekFlightSdp* exit = unkeyed(currentState, FSCRIPT_MARKER_EXIT, -1);
        if (exit != nullptr) {
            VekFlightSdp* record = fscript_SelectSdp(exit, currentState);
            OzmelSoundId follower = load(record->name);
            if (follower == 0) {
                cannot_load("Unable to load file ", record->name);
            } else {
                release(nextID);
                nextID = follower;
                currentSdp = record;
            }
        }
    }
    return currentSequence;
}

// The sound ids are simply zeroed here, with no release call for the holds behind them.
void fscript_Reset(void)
{
    fscript_ClearMasks();
    fcallbk_Reset();
    currentState = 0;
    playingState = 0;
    currentID = 0;
    nextID = 0;
    currentSdp = nullptr;
    sequenceID = 0;
    currentSequence = 0;
    sequencePri = 0;
    attributes[0] = 0;
    rseed1 = rseed2 = 0;
    fscript_requestedsequence = 0;
}

// Call it after MsStartScript, which overwrites both seeds. Equal seeds, masks and calls then give
// equal draws.
void fscript_SetSeeds(uint32_t seed1, uint32_t seed2)
{
    rseed1 = seed1;
    rseed2 = seed2;
}
