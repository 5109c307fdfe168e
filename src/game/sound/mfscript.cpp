/*
 * Chooses which frontend piece plays next and carries out the handover through the engine
 * wrappers. Two tables drive it, one of states and one of cue lists; both name pieces by row and
 * hold the change used when the music leaves them. A state or cue request loads the new piece,
 * picks a change from the place being left and passes both pieces to DoChange, which calls a fade,
 * jump or resume helper. While a sequence runs, state requests are merely recorded, and ending the
 * sequence turns back to the recorded state. The row names must be filled before any piece can be
 * found.
 */
#include "game/sound/mfscript.h"

#include "game/sound/gamesnd.h"
#include "ravik/xres.h"
#include "ravik/xsound.h"

#include <cstring>
#include <initializer_list>

namespace {

// The type decides how p1 to p4 are read: fade-out and fade-in ticks for the cross-fades, hook and
// marker for the marker jumps (plus the next piece's hook in p3 for type 6), chunk, marker and
// next hook for the beat jump. Values without a case in DoChange fall to its default branch.
enum ChangeType : int16_t {
    KEEP = 0,
    XFADE = 1,
    MARKER_JUMP = 2,
    XFADE_HOLD = 4,
    RESUME = 5,
    MARKER_JUMP_HOOK = 6,
    BEAT_JUMP = 7,
};

// In a state slot, target 0 fits any new state, so a keep() closing a list means "for other
// states, let the music play on".
constexpr VekMusicChange keep(int16_t to = 0) { return {to, KEEP, 0, 0, 0, 0}; }
constexpr VekMusicChange xfade(int16_t out, int16_t in, int16_t to = 0) { return {to, XFADE, out, in, 0, 0}; }
constexpr VekMusicChange jump(int16_t hook, int16_t marker, int16_t to = 0)
{
    return {to, MARKER_JUMP, hook, marker, 0, 0};
}
constexpr VekMusicChange jump_hook(int16_t hook, int16_t marker, int16_t next_hook, int16_t to = 0)
{
    return {to, MARKER_JUMP_HOOK, hook, marker, next_hook, 0};
}
constexpr VekMusicChange hold(int16_t out, int16_t in) { return {0, XFADE_HOLD, out, in, 0, 0}; }
constexpr VekMusicChange resume() { return {0, RESUME, 0, 0, 0, 0}; }
constexpr VekMusicChange beat_jump(int16_t chunk, int16_t marker, int16_t hook, int16_t to)
{
    return {to, BEAT_JUMP, chunk, marker, hook, 0};
}
// A change that also skips ahead: when the piece is at or before chunk a, measure b,
// it is scanned on to chunk c, measure d.
constexpr VekMusicChange skip(VekMusicChange c, int a, int b, int cc, int d)
{
    // Each position is packed as chunk in the high byte and measure in the low byte: 1, 7 becomes
    // 0x0107 and 1, 11 becomes 0x010B. This overwrites p3 and p4, so wrap it round changes that
    // leave p3 free, not round jump_hook or beat_jump, which keep a hook there.
    c.p3 = (int16_t)((a << 8) | b);
    c.p4 = (int16_t)((cc << 8) | d);
    return c;
}
// The change that ends a sequence back in the state's music.
constexpr VekMusicChange returns(VekMusicChange c)
{
    // The 1 is a plain flag here, not a state number; mfscript_MfSetSequence tests it for nonzero
    // and takes the state to return to from mfscript_currentState.
    c.target = 1;
    return c;
}
constexpr VekMusicCue cue(int16_t row, VekMusicChange c) { return {0, row, c}; }

// Columns are sound, row, changes towards other states and changes towards sequences. Example:
// state 1 plays row 12; going to state 2 uses jump(1, 1, 2), which sets hook 1 and starts row 13
// at marker 1, while any other state meets keep(). State 0's two sequence slots have target 0 and
// serve as the defaults for sequences that the current state does not list.
const VekMusicStateRef k_states[MFSCRIPT_STATES] = {
    {0, 0, {xfade(0, 0)}, {xfade(0, 0), hold(0, 0)}},
    {0, 12, {jump(1, 1, 2), keep()}, {}},
    {0,
     13,
     {xfade(0, 0, 5), jump_hook(1, 1, 3, 12), xfade(0, 0, 8), xfade(0, 0, 13), jump(1, 1, 3), xfade(0, 0, 4), keep()},
     {beat_jump(3, 1, 0, 2), beat_jump(3, 1, 0, 3)}},
    {0, 6, {xfade(0, 0)}, {}},
    {0, 1, {xfade(0, 0)}, {}},
    {0, 16, {xfade(120, 0, 2), keep()}, {}},
    {0, 15, {jump(1, 1, 2), keep()}, {}},
    {0, 15, {jump(3, 0, 18), jump(2, 1, 19), jump(1, 1, 2), keep()}, {}},
    {0, 17, {xfade(0, 0)}, {}},
    {0, 15, {jump(1, 1, 2), keep()}, {}},
    {0, 19, {xfade(0, 0)}, {}},
    {0, 15, {jump(3, 0, 18), jump(2, 1, 19), jump(1, 1, 2), keep()}, {}},
    {0, 7, {jump_hook(1, 1, 2, 2), jump_hook(1, 1, 2, 13), keep()}, {}},
    {0, 13, {jump_hook(1, 1, 2, 14), jump(1, 1, 15), jump(1, 1, 16), keep()}, {jump(1, 1, 5)}},
    {0, 7, {jump_hook(1, 1, 2, 13), keep()}, {}},
    {0, 9, {jump_hook(1, 1, 3, 13), keep()}, {}},
    {0, 8, {jump_hook(1, 1, 2, 13), keep()}, {}},
    {0, 15, {jump(3, 0, 18), jump(2, 1, 19), jump(1, 1, 13), keep()}, {}},
    {0, 15, {jump_hook(0, 0, 0, 17), keep()}, {}},
    {0, 11, {xfade(120, 0, 13), keep()}, {}},
    {0, 31, {jump(3, 0, 21), jump(2, 1, 22), jump(1, 1, 13), keep()}, {}},
    {0, 31, {jump_hook(0, 0, 0, 20), keep()}, {}},
    {0, 18, {xfade(120, 0, 20), keep()}, {}},
};

// A cue's change describes the way out of it, towards the following cue. Neighbouring cues with
// the same row stay in one piece: leaving the first row 4 cue, xfade(0, 0) does nothing because
// both pieces are equal, and what remains is the skip from up to measure 7 on to measure 11. The
// arrays are writable because the cues store their sound ids.
VekMusicCue openingSeq[] = {
    cue(1, xfade(400, 0)),
    cue(2, xfade(400, 0)),
    cue(32, xfade(400, 0)),
    cue(0, xfade(0, 0)),
    cue(3, xfade(200, 0)),
    cue(4, skip(xfade(0, 0), 1, 7, 1, 11)),
    cue(4, skip(xfade(0, 0), 1, 14, 1, 19)),
    cue(4, xfade(0, 0)),
    cue(4, jump(2, 0)),
    cue(4, skip(jump(1, 1), 1, 28, 1, 34)),
    cue(5, jump(0, 0)),
    cue(5, skip(jump(0, 0), 1, 11, 1, 18)),
    cue(5, skip(jump(2, 0), 1, 27, 1, 31)),
    cue(5, skip(jump(3, 0), 1, 31, 1, 36)),
    cue(5, skip(jump(5, 0), 1, 43, 1, 49)),
    cue(5, skip(jump(5, 0), 1, 43, 1, 54)),
    cue(5, jump(6, 0)),
    cue(5, jump(6, 0)),
    cue(5, jump_hook(1, 1, 2)),
    cue(16, keep()),
};
VekMusicCue trainPodSeq[] = {cue(16, returns(xfade(0, 0)))};
VekMusicCue combatPodSeq[] = {cue(17, returns(xfade(60, 0)))};
VekMusicCue launchSeq[] = {cue(10, keep())};
VekMusicCue cut1Seq[] = {cue(22, keep()), cue(0, keep())};
VekMusicCue cut2Seq[] = {cue(23, keep())};
VekMusicCue cut3Seq[] = {cue(25, keep())};
// Sequences 9 and 10 are entered with the holding cross-fade, which sets the piece's speed to 0 at
// marker 1. The resume() on the first cue puts the speed back to 64 when cue 1 is reached, so the
// music waits for the scene.
VekMusicCue cut4Seq[] = {cue(21, resume()), cue(21, keep())};
VekMusicCue cut5Seq[] = {cue(24, resume()), cue(24, keep())};
VekMusicCue cut6Seq[] = {cue(30, keep()), cue(0, keep())};
VekMusicCue emperorSeq[] = {cue(14, keep()), cue(14, keep()), cue(14, keep()), cue(14, keep()),
                            cue(14, keep()), cue(14, keep()), cue(14, keep()), cue(0, keep())};
VekMusicCue medicalSeq[] = {cue(28, keep()), cue(28, keep()), cue(28, keep()), cue(0, keep())};
VekMusicCue cut7Seq[] = {
    cue(27, keep()), cue(27, keep()), cue(27, skip(jump(1, 1), 1, 9, 1, 12)), cue(27, keep()),
    cue(27, jump_hook(1, 1, 2)), cue(20, keep()), cue(20, keep()), cue(20, keep()),
    cue(20, xfade(200, 0)), cue(3, jump_hook(1, 1, 2)), cue(16, keep()),
};
VekMusicCue medalsSeq[] = {
    cue(20, keep()), cue(20, keep()), cue(20, keep()), cue(20, keep()), cue(20, jump(2, 0)),
    cue(20, keep()), cue(20, keep()), cue(20, keep()), cue(20, returns(xfade(120, 0))),
};
VekMusicCue capturedSeq[] = {cue(26, keep()), cue(0, keep())};
VekMusicCue deathSeq[] = {cue(29, keep())};
VekMusicCue cut8Seq[] = {cue(33, jump(1, 0)), cue(33, keep()), cue(33, skip(keep(), 1, 22, 1, 31)),
                         cue(33, keep()), cue(33, jump(2, 0)), cue(33, keep())};
VekMusicCue cut9Seq[] = {cue(34, keep()), cue(34, jump(1, 0)), cue(34, skip(keep(), 1, 17, 1, 19)),
                         cue(34, jump(2, 0)), cue(34, keep())};
VekMusicCue cut10Seq[] = {cue(35, keep()), cue(35, keep()), cue(35, keep()),
                          cue(35, keep()), cue(35, keep()), cue(36, keep())};
VekMusicCue cut11Seq[] = {cue(37, skip(jump(1, 0), 1, 15, 1, 18)), cue(37, keep()), cue(37, keep()),
                          cue(37, keep())};
VekMusicCue cut12Seq[] = {cue(36, keep()), cue(36, keep()), cue(36, keep()), cue(0, keep())};
VekMusicCue cut13Seq[] = {cue(38, jump(1, 0)), cue(38, jump(2, 0)), cue(38, jump(3, 0)), cue(38, keep()),
                          cue(38, keep())};
VekMusicCue cut14Seq[] = {cue(36, keep()), cue(36, keep()), cue(36, keep()), cue(36, keep())};

struct Sequence {
    VekMusicCue* cues;
    int32_t count;
};
template <std::size_t N>
constexpr Sequence seq(VekMusicCue (&cues)[N])
{
    return {cues, (int32_t)N};
}

// The index is the sequence number. Numbers 14 and 15 share one cue array, as do 16 to 18, so they
// also share the sound ids stored in it; sequence 1 has its own.
const Sequence k_sequences[MFSCRIPT_SEQUENCES] = {
    {nullptr, 0},       seq(openingSeq), seq(trainPodSeq), seq(combatPodSeq), {nullptr, 0},
    seq(launchSeq),     seq(cut1Seq),    seq(cut2Seq),     seq(cut3Seq),      seq(cut4Seq),
    seq(cut5Seq),       seq(cut6Seq),    seq(emperorSeq),  seq(medicalSeq),   seq(cut7Seq),
    seq(cut7Seq),       seq(medalsSeq),  seq(medalsSeq),   seq(medalsSeq),    seq(capturedSeq),
    seq(deathSeq),      seq(cut8Seq),    seq(cut9Seq),     seq(cut10Seq),     seq(cut11Seq),
    seq(cut12Seq),      seq(cut13Seq),   seq(cut14Seq),
};

const char* name_of_row(int16_t row)
{
    return row > 0 && row < MFSCRIPT_NAME_ROWS ? soundNames[row] : "";
}

// The listed piece of the row, no hold taken; 0 for row 0 or a piece not listed.
OzmelSoundId find_row(int16_t row)
{
    // A sound id is the address the file list returns for the piece, taken as a number, which is
    // why release can cast it back to a pointer.
    return row != 0 ? (OzmelSoundId)filelist_OzFindSound(name_of_row(row)) : 0;
}

OzmelSoundId load_row(int16_t row)
{
    return row != 0 ? (OzmelSoundId)filelist_OzLoadSound(name_of_row(row)) : 0;
}

// One hold on the piece given back; nothing for none.
void release(OzmelSoundId sound)
{
    if (sound != 0) {
        filelist_OzUnloadSound((void*)sound);
    }
}

bool plays(OzmelSoundId sound)
{
    // The engine wrapper answers -1 when no engine is open, so the test is for more than 0 rather
    // than for nonzero.
    return sound != 0 && lolevel_OzGetParam(sound, OZMEL_PARAM_PLAYING) > 0;
}

// The group is set after the start, the same order in which the marker triggers below are queued.
void start_dipped(OzmelSoundId sound)
{
    lolevel_OzStartSound(sound, 0);
    lolevel_OzSetParam(sound, OZMEL_PARAM_GROUP, OZMEL_GROUP_DIPPED);
}

void trigger(OzmelSoundId on, int32_t marker, int64_t opcode, std::initializer_list<int64_t> args)
{
    lolevel_OzSetTrigger(on, marker, opcode, args.begin(), (int32_t)args.size());
}

// Both pieces being equal means there is nothing to hand over, and fading would silence the music
// that should go on. Either side may be 0: no old piece means no fade-out, no new piece means a
// fade to silence. With xfade(120, 0) the old piece fades over 120 ticks while the new one starts
// at once without a fade-in.
void ChgXfade(OzmelSoundId cur, OzmelSoundId next, int32_t out, int32_t in)
{
    if (cur == next) {
        return;
    }
    if (cur != 0) {
        lolevel_OzFadeParam(cur, OZMEL_PARAM_VOLUME, 0, out);
    }
    if (next != 0) {
        // The engine is held while the piece is started, grouped and, for a fade-in, set to volume
        // 0, so that it is not heard at the wrong level in between.
        lolevel_OzPause();
        start_dipped(next);
        if (in != 0) {
            lolevel_OzSetParam(next, OZMEL_PARAM_VOLUME, 0);
            lolevel_OzFadeParam(next, OZMEL_PARAM_VOLUME, 127, in);
        }
        lolevel_OzResume();
    }
}

// The hook is set even when the piece stays the same, so a jump between two cues of one row just
// steers the playing piece: leaving a row 4 cue by jump(2, 0) for another row 4 cue sets hook 2
// and ends there. With a different next piece, the handover waits for the marker in the old one.
void ChgJumpMrk(OzmelSoundId cur, OzmelSoundId next, int32_t hook, int32_t marker, int32_t next_hook)
{
    if (cur != 0 && hook != 0) {
        lolevel_OzSetHook(cur, hook);
    }
    if (next == 0 || next == cur) {
        return;
    }
    lolevel_OzPause();
    // Without an old piece there is no marker to wait for, so the new one starts immediately.
    if (cur == 0) {
        start_dipped(next);
        if (next_hook != 0) {
            lolevel_OzSetHook(next, next_hook);
        }
    } else {
        // Queued on the old piece for one marker: start the new piece, move it to the dipped
        // group, fade the old one out over 60 ticks and, if asked, set the new piece's hook. The
        // start is queued first because the other commands on the new piece address a started
        // sound.
        trigger(cur, marker, OZMEL_OP_START_SOUND, {(int64_t)next});
        trigger(cur, marker, OZMEL_OP_SET_PARAM, {(int64_t)next, OZMEL_PARAM_GROUP, OZMEL_GROUP_DIPPED});
        trigger(cur, marker, OZMEL_OP_FADE_PARAM, {(int64_t)cur, OZMEL_PARAM_VOLUME, 0, 60});
        if (next_hook != 0) {
            trigger(cur, marker, OZMEL_OP_SET_HOOK, {(int64_t)next, next_hook});
        }
    }
    lolevel_OzResume();
}

void BeatJump(OzmelSoundId cur, OzmelSoundId next, const VekMusicChange& c)
{
    lolevel_OzPause();
    if (cur != 0) {
        // The tick within the beat is carried over to the target, so the jump to measure 1, beat 4
        // of the chunk keeps the music's place inside the beat. For state 2 going to sequence 2
        // this is chunk 3 of row 13, and row 16 is then started at marker 1.
        const int32_t tick = lolevel_OzGetParam(cur, OZMEL_PARAM_TICK);
        lolevel_OzJumpMidi(cur, c.p1, 1, 4, tick, 1);
    }
    if (next != 0 && next != cur) {
        if (cur != 0) {
            trigger(cur, c.p2, OZMEL_OP_START_SOUND, {(int64_t)next});
            trigger(cur, c.p2, OZMEL_OP_SET_PARAM, {(int64_t)next, OZMEL_PARAM_GROUP, OZMEL_GROUP_DIPPED});
            if (c.p3 != 0) {
                trigger(cur, c.p2, OZMEL_OP_SET_HOOK, {(int64_t)next, c.p3});
            }
        } else {
            start_dipped(next);
            if (c.p3 != 0) {
                lolevel_OzSetHook(next, c.p3);
            }
        }
    }
    lolevel_OzResume();
}

// Carries out one handover. The caller has already resolved both pieces, and 0 stands for silence
// on either side. Callers record the new state or cue themselves after this returns, whichever
// path was taken.
void DoChange(const VekMusicChange& change, OzmelSoundId cur, OzmelSoundId next)
{
    if (change.type == KEEP) {
        // The new piece will not be started, so its hold goes back at once. The old piece plays on
        // although the caller moves to the new state or cue, which is how the recorded place and
        // the playing piece come to differ.
        release(next);
        return;
    }
    // The piece that should be playing is not, for example after a keep. From state 1 to 5 row 12
    // plays on; from 5 to 2 the table expects row 16, so its 120-tick fade cannot apply and the
    // code looks at what the engine really plays.
    if (!plays(cur)) {
        bool found = false;
        bool any = false;
        // The signed test ends the walk both at 0 and at the all-ones answer given without an
        // engine, which reads as -1.
        for (OzmelSoundId s = lolevel_OzGetNextSound(0); (int64_t)s > 0; s = lolevel_OzGetNextSound(s)) {
            any = true;
            if (s == next) {
                found = true;
                break;
            }
        }
        // The music is already where it should end up: the new piece plays, or silence is wanted
        // and nothing plays. Starting it again would restart it from the top.
        if (found || (next == 0 && !any)) {
            lolevel_OzSetHook(next, 0);
            return;
        }
        // Something else is playing, or nothing where a piece is wanted. Everything is stopped and
        // the old piece counts as none, so the helpers below start the new one directly instead of
        // waiting for a marker.
        lolevel_OzStopAllSounds();
        cur = 0;
    }
    if (cur != 0) {
        lolevel_OzSetHook(cur, 0);
    }
    // Triggers left from an earlier jump whose marker was not reached yet would otherwise still
    // start their piece later, on top of this change. It has to come before the switch, which
    // queues the new ones.
    lolevel_OzClearTrigger(OZMEL_SOUND_ALL, -1, -1);
    switch (change.type) {
    case XFADE:
        ChgXfade(cur, next, change.p1, change.p2);
        break;
    case XFADE_HOLD:
        ChgXfade(cur, next, change.p1, change.p2);
        if (next != 0) {
            // The hold: at marker 1 the new piece sets its own speed to 0 and stays there until a
            // resume change sets it to 64.
            trigger(next, 1, OZMEL_OP_SET_PARAM, {(int64_t)next, OZMEL_PARAM_SPEED, 0});
        }
        break;
    case MARKER_JUMP:
        // The next hook is passed as 0 and not as p3, because p3 may carry a skip position here.
        ChgJumpMrk(cur, next, change.p1, change.p2, 0);
        break;
    case MARKER_JUMP_HOOK:
        ChgJumpMrk(cur, next, change.p1, change.p2, change.p3);
        break;
    case RESUME:
        if (cur != 0) {
            lolevel_OzSetParam(cur, OZMEL_PARAM_SPEED, 64);
        }
        break;
    case BEAT_JUMP:
        BeatJump(cur, next, change);
        break;
    default:
        ChgXfade(cur, next, 100, 0);
        break;
    }
    release(next);
}

VekMusicCue* current_cues(int32_t* count)
{
    VekMusicCue* cues = mfscript_SequenceCues(mfscript_currentSequence, count);
    if (cues == nullptr) {
        lolevel_OzPrintf("GET SEQ ERR!...\n");
    }
    return cues;
}

// The state's piece for a change back to it: looked up when the rows match, else (or
// when not listed) loaded.
OzmelSoundId state_piece(VekMusicStateRef& state, int16_t other_row)
{
    state.sound = 0;
    if (state.row == 0) {
        return 0;
    }
    if (state.row == other_row) {
        state.sound = find_row(state.row);
    }
    if (state.sound == 0) {
        state.sound = load_row(state.row);
    }
    return state.sound;
}

int16_t force_state(void)
{
    // The sequence has to be cleared first, or mfscript_MfSetState would just record the state.
    // The state then goes through 0, since asking for the current state does nothing; leaving
    // state 0 uses xfade(0, 0), which starts the state's piece at once.
    mfscript_currentSequence = 0;
    mfscript_currentCuePoint = -1;
    if (mfscript_currentState != 0) {
        const int16_t old = mfscript_currentState;
        lolevel_OzStopAllSounds();
        mfscript_currentState = 0;
        mfscript_MfSetState(old);
    }
    return 0;
}

}  // namespace

char soundNames[MFSCRIPT_NAME_ROWS][MFSCRIPT_NAME_BYTES];
VekMusicStateRef stateRefs[MFSCRIPT_STATES];

namespace {
// Fills the writable table during static initialisation, before main runs, since the entries'
// sound ids change while the constant table stays as the source for mfscript_Reset.
struct StateTable {
    StateTable() { std::memcpy(stateRefs, k_states, sizeof(stateRefs)); }
} s_state_table;
}  // namespace

int16_t mfscript_currentState;
int16_t mfscript_currentSequence;
int16_t mfscript_currentCuePoint = -1;

VekMusicCue* mfscript_SequenceCues(int16_t sequence, int32_t* count)
{
    // Negative numbers, 0 and numbers from 28 up share the empty entry, so callers can test for
    // null without a range check of their own.
    const Sequence none = {nullptr, 0};
    const Sequence& s = sequence > 0 && sequence < MFSCRIPT_SEQUENCES ? k_sequences[sequence] : none;
    if (count != nullptr) {
        *count = s.count;
    }
    return s.cues;
}

void mfscript_SetSoundNames(const char* const* names, int32_t count)
{
    std::memset(soundNames, 0, sizeof(soundNames));
    for (int32_t i = 0; i < count && i + 1 < MFSCRIPT_NAME_ROWS; ++i) {
        // At most 8 characters are copied; the ninth byte stays 0 from the clearing above and ends
        // the name. Names after the 38th are dropped.
        std::strncpy(soundNames[i + 1], names[i], MFSCRIPT_NAME_BYTES - 1);
    }
}

// The one rule that names the rows: rows 1 to 38 are the names of the music
// resources (type "GMID") of the open resource containers, lower-cased, the oldest
// container first and each in the order of its index, every name once. Nothing checks
// this order against the installation's data.
namespace {
void fill_sound_names(void)
{
    RavikResFile* files[64];
    int n = 0;
    for (RavikResFile* r = xres_First_Resource_File(); r != nullptr && n < 64; r = r->next) {
        files[n++] = r;
    }
    char names[MFSCRIPT_NAME_ROWS - 1][MFSCRIPT_NAME_BYTES] = {};
    const char* rows[MFSCRIPT_NAME_ROWS - 1];
    int32_t count = 0;
    // The list is walked backwards through the array to reverse its order. The order matters
    // because the tables use fixed row numbers: one additional name early on moves the rows of all
    // names after it.
    for (int f = n - 1; f >= 0 && count < MFSCRIPT_NAME_ROWS - 1; --f) {
        const auto* index = static_cast<const RavikResEntry*>(xmemhdl_Lock_Handle(files[f]->index));
        for (uint32_t e = 0; index != nullptr && e < files[f]->count && count < MFSCRIPT_NAME_ROWS - 1; ++e) {
            if (index[e].type != RAVIK_SOUND_TYPE_GMID) {
                continue;
            }
            // An entry's name can fill all 8 bytes without a terminator, so the loop stops at 8
            // and the zeroed ninth byte ends the copy.
            char name[MFSCRIPT_NAME_BYTES] = {};
            for (int i = 0; i < 8 && index[e].name[i] != '\0'; ++i) {
                char c = index[e].name[i];
                name[i] = c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
            }
            // An empty name counts as seen and gets no row. Comparing after lower-casing makes
            // names that differ only in case one row, placed where it first appeared.
            bool seen = name[0] == '\0';
            for (int32_t k = 0; k < count && !seen; ++k) {
                seen = std::strcmp(names[k], name) == 0;
            }
            if (!seen) {
                std::memcpy(names[count], name, sizeof(name));
                rows[count] = names[count];
                ++count;
            }
        }
        if (index != nullptr) {
            xmemhdl_Unlock_Handle(files[f]->index);
        }
    }
    mfscript_SetSoundNames(rows, count);
}
}  // namespace

int32_t mfscript_MfStartScript(void)
{
    fill_sound_names();
    mfscript_currentSequence = 0;
    mfscript_currentCuePoint = -1;
    mfscript_currentState = 0;
    return 0;
}

void* mfscript_MfStopScript(void)
{
    // Playing sounds are stopped before the file list gives their pieces back, so the engine is
    // not left playing from unloaded data.
    lolevel_OzStopAllSounds();
    filelist_OzUnloadAll();
    return nullptr;
}

int32_t mfscript_MfRefreshScript(void)
{
    filelist_OzFlushSounds();
    return 0;
}

int32_t mfscript_MfSetAttribute(void) { return 0; }

// Moves the frontend to a state and returns the state then in force, so a caller can tell a
// refusal from the old number coming back. Negative and repeated numbers change nothing.
int16_t mfscript_MfSetState(int16_t state)
{
    if (state < 0 || state == mfscript_currentState) {
        return mfscript_currentState;
    }
    // A number above 22 has no table entry: it means silence, and the number is recorded.
    if (state >= MFSCRIPT_STATES) {
        lolevel_OzStopAllSounds();
        mfscript_currentState = state;
        return state;
    }
    // During a sequence the cues own the music, so the state is noted for the sequence's end.
    // After a number above 22 there is no entry to leave by, and the check also keeps that number
    // from indexing stateRefs.
    if (mfscript_currentSequence != 0 || mfscript_currentState >= MFSCRIPT_STATES) {
        mfscript_currentState = state;
        return state;
    }
    VekMusicStateRef& next = stateRefs[state];
    VekMusicStateRef& cur = stateRefs[mfscript_currentState];
    if (next.row != 0) {
        next.sound = 0;
        if (next.row == cur.row) {
            next.sound = find_row(next.row);
        }
        if (next.sound == 0) {
            next.sound = load_row(next.row);
            if (next.sound == 0) {
                // A piece that cannot be loaded leaves silence and the old state, so the same
                // request can be made again.
                lolevel_OzStopAllSounds();
                return mfscript_currentState;
            }
        }
    }
    const VekMusicChange* slot = &cur.sequence_slots[0];
    // The first fitting slot wins, so slots for particular states must stand before a target 0
    // slot. Unused slots are zeros, which read as target 0 and keep.
    for (const VekMusicChange& s : cur.state_slots) {
        if (s.target == state || s.target == 0) {
            slot = &s;
            break;
        }
    }
    DoChange(*slot, cur.row != 0 ? find_row(cur.row) : cur.sound, next.sound);
    mfscript_currentState = state;
    return state;
}

int16_t mfscript_MfSetSequence(int16_t sequence)
{
    if (sequence == -1 || sequence == mfscript_currentSequence) {
        return mfscript_currentSequence;
    }
    if (sequence != 0) {
        // A number without cues changes nothing.
        if (mfscript_SequenceCues(sequence, nullptr) == nullptr) {
            return mfscript_currentSequence;
        }
        // The number must be set before cue 0 is requested, because mfscript_MfSetCuePoint reads
        // it, and the cue point must be -1 so that cue 0 does not count as already reached. If cue
        // 0's piece fails to load, the sequence stays set with cue point -1.
        mfscript_currentSequence = sequence;
        mfscript_currentCuePoint = -1;
        mfscript_MfSetCuePoint(0);
        return mfscript_currentSequence;
    }
    if (mfscript_currentSequence == 0) {
        return 0;
    }
    // The sequence is running but no cue was reached, so there is no change to leave by.
    if (mfscript_currentCuePoint < 0) {
        lolevel_OzPrintf("CUE ERR!...\n");
        return force_state();
    }
    int32_t count = 0;
    VekMusicCue* cues = current_cues(&count);
    if (cues == nullptr || mfscript_currentCuePoint >= count) {
        return mfscript_currentSequence;
    }
    VekMusicCue& c = cues[mfscript_currentCuePoint];
    // The current cue leads back to the state by its own change. Ending sequence 3, for example,
    // fades row 17 out over 60 ticks and starts the recorded state's piece. Cues without the flag
    // end in force_state, a hard stop and restart.
    if (c.change.target != 0 && mfscript_currentState < MFSCRIPT_STATES) {
        VekMusicStateRef& state = stateRefs[mfscript_currentState];
        const OzmelSoundId back = state_piece(state, c.row);
        DoChange(c.change, find_row(c.row), back);
        mfscript_currentSequence = 0;
        mfscript_currentCuePoint = -1;
        return 0;
    }
    return force_state();
}

int16_t mfscript_MfSetCuePoint(int16_t cue_number)
{
    if (cue_number == -1 || mfscript_currentSequence == 0) {
        return mfscript_currentCuePoint;
    }
    if (cue_number == mfscript_currentCuePoint) {
        // Starting a sequence already sets cue 0, so a second request for it passes without a
        // message.
        if (cue_number != 0) {
            lolevel_OzPrintf("ERR: redundant Cue Point!...\n");
        }
        return mfscript_currentCuePoint;
    }
    int32_t count = 0;
    VekMusicCue* cues = current_cues(&count);
    // A cue the sequence does not have changes nothing.
    if (cues == nullptr || cue_number < 0 || cue_number >= count) {
        return mfscript_currentCuePoint;
    }
    const int16_t old_cue = mfscript_currentCuePoint;
    const VekMusicChange* change;
    OzmelSoundId cur = 0;
    bool default_path = false;
    if (cue_number > 0) {
        // A change belongs to the cue just before the target, not to the cue last reached. Going
        // from 2 straight to 5 uses cue 4's change and piece; if that piece is not playing,
        // DoChange sorts it out. old_cue still holds 2 for a failed load.
        if (cue_number != mfscript_currentCuePoint + 1) {
            mfscript_currentCuePoint = (int16_t)(cue_number - 1);
        }
        VekMusicCue& prev = cues[cue_number - 1];
        change = &prev.change;
        if (prev.row != 0) {
            prev.sound = find_row(prev.row);
        }
        cur = prev.sound;
    } else {
        change = nullptr;
        if (mfscript_currentState < MFSCRIPT_STATES) {
            VekMusicStateRef& state = stateRefs[mfscript_currentState];
            // Entering the sequence from the state's music: a slot with target 0 ends the list,
            // and a match gives a tailored way in, such as state 13's marker jump to sequence 5.
            for (const VekMusicChange& slot : state.sequence_slots) {
                if (slot.target == 0) {
                    break;
                }
                if (slot.target == mfscript_currentSequence) {
                    change = &slot;
                    cur = state.row != 0 ? find_row(state.row) : state.sound;
                    break;
                }
            }
        }
        // No tailored entry: cur stays 0, so DoChange stops whatever plays unless the new piece is
        // already among the sounds. Sequences 9 and 10 take the holding cross-fade, whose resume()
        // waits in their first cue.
        if (change == nullptr) {
            const bool holds = mfscript_currentSequence == 9 || mfscript_currentSequence == 10;
            change = &stateRefs[0].sequence_slots[holds ? 1 : 0];
            default_path = true;
        }
    }
    VekMusicCue& now = cues[cue_number];
    if (now.row != 0) {
        const OzmelSoundId found = find_row(now.row);
        // The piece is reused without a new load when it is the one being left, which makes both
        // ids equal and lets the helpers treat the step as staying in one piece.
        if (default_path || found == 0 || found != cur) {
            now.sound = load_row(now.row);
            if (now.sound == 0) {
                lolevel_OzPrintf("Sound Load ERR 2!...\n");
                lolevel_OzStopAllSounds();
                mfscript_currentCuePoint = old_cue;
                return old_cue;
            }
        } else {
            now.sound = found;
        }
    }
    // Catching up when the scene is ahead of the music. With skip 1, 7 to 1, 11, a piece at
    // measure 5 is scanned on to measure 11, and one at measure 8 is left alone. Chunk and measure
    // are tested separately, and the -1 given without an engine is ruled out.
    if (cur != 0 && change->p3 != 0) {
        const int32_t chunk = lolevel_OzGetParam(cur, OZMEL_PARAM_TRACK);
        const int32_t measure = lolevel_OzGetParam(cur, OZMEL_PARAM_MEASURE);
        const int32_t last_chunk = ((uint16_t)change->p3) >> 8;
        const int32_t last_measure = change->p3 & 0xFF;
        if (chunk >= 0 && measure >= 0 && chunk <= last_chunk && measure <= last_measure) {
            // Volume 0 hides the scan, and the 30-tick fade brings the music back in. This comes
            // before DoChange so that its hooks and triggers are set from the new position.
            lolevel_OzSetParam(cur, OZMEL_PARAM_VOLUME, 0);
            lolevel_OzScanMidi(cur, ((uint16_t)change->p4) >> 8, change->p4 & 0xFF, 1, 0);
            lolevel_OzFadeParam(cur, OZMEL_PARAM_VOLUME, 127, 30);
        }
    }
    DoChange(*change, cur, now.sound);
    mfscript_currentCuePoint = cue_number;
    return cue_number;
}

// Restores the state table from its constant source and clears the cues' sound ids in place;
// soundNames keeps its contents. Shared cue arrays are cleared more than once, which does no harm.
void mfscript_Reset(void)
{
    std::memcpy(stateRefs, k_states, sizeof(stateRefs));
    for (int s = 1; s < MFSCRIPT_SEQUENCES; ++s) {
        for (int32_t i = 0; i < k_sequences[s].count; ++i) {
            k_sequences[s].cues[i].sound = 0;
        }
    }
    mfscript_currentState = 0;
    mfscript_currentSequence = 0;
    mfscript_currentCuePoint = -1;
}
