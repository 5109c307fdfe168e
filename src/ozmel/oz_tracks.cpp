/*
 * Plays digital sounds on a fixed set of tracks, each paired for good with the dispatch of the
 * same index. A track holds the sound id and its settings; the dispatch holds the place in the
 * sound's block data. On each update the listed tracks are mixed into one frame: a walk over the
 * blocks finds the next sample data, running markers and repeats on the way, and the samples go to
 * the mixer from memory or from a streamer ring. A marker's command can stop or restart a track,
 * or shut down the engine, so the walk checks for that before touching the track again.
 */
#include "ozmel/oz_tracks.h"

#include "ozmel/oz_debug.h"
#include "ozmel/oz_engine.h"
#include "ozmel/oz_wave_renderer.h"

#include <cstddef>
#include <cstring>

namespace {

// Walk results besides 0, -1 (end) and -3 (stream not loaded): the track was stopped
// or restarted by a command a marker ran, so the walk must not touch it again.
constexpr int k_walk_gone = -2;
// Blocks one walk may step over before it gives up: a repeated section without sound
// data would otherwise never reach one.
constexpr int k_walk_block_limit = 4096;

unsigned long id_text(OzmelSoundId sound)
{
    return (unsigned long)sound;
}

// The link need not be the track's first member, so its offset is subtracted.
OzmelTrack* track_of(OzListLink* link)
{
    return reinterpret_cast<OzmelTrack*>(reinterpret_cast<char*>(link) - offsetof(OzmelTrack, link));
}

// Reads a little-endian number from the highest byte down: the bytes 0x34 0x12 give 0x1234.
// Working bytewise, it needs no alignment.
uint32_t le(const uint8_t* p, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// Looks at bytes up to offset 23, so the stream walk waits for all 26 header bytes before asking.
bool voc_header(const uint8_t* p)
{
    return le(p, 4) == OZ_TAG_CREA && le(p + 20, 2) == 26 && le(p + 22, 2) == 0x010A;
}

// The mask keeps any group number inside the array; it leaves valid numbers unchanged as long as
// the group count is a power of two.
int32_t group_volume(OzmelEngine* engine, int32_t group)
{
    return engine->groups.effective[group & (OZMEL_GROUP_COUNT - 1)];
}

// Volume 127 passes the group volume through unchanged, and volume 63 with group volume 100 gives
// 64 * 100 >> 7 = 50. The result is cached in the track, so it must be worked out again when
// either input changes.
void update_effective(OzmelEngine* engine, OzmelTrack* t)
{
    t->effective_volume = (t->volume + 1) * group_volume(engine, t->group) >> 7;
}

// Frees a track that never got going (its setup failed): no fades or triggers touched.
void free_quietly(OzmelEngine* engine, OzmelTrack* t)
{
    // A track alone on the list has no neighbours, so the list head is compared too; a track that
    // is not listed must not be removed.
    if (t->link.prev != nullptr || t->link.next != nullptr || engine->wave.playing == &t->link) {
        OzUtils_ListRemoveItem(engine, &engine->wave.playing, &t->link);
    }
    OzDispatch_Release(engine, t->dispatch);
    t->sound = 0;
}

// The sound id alone is not enough: a command may have stopped the track and started the same
// sound on it again, which only the start count shows.
bool gone(OzmelEngine* engine, const OzmelTrack* t, OzmelSoundId sound, int32_t starts)
{
    return !engine->initialised || t->sound != sound || t->starts != starts;
}

}  // namespace

// ---- Dispatcher ----

OzmelDispatch* OzDispatch_GetById(OzmelEngine* engine, int index)
{
    return index >= 0 && index < OZ_TRACK_COUNT ? &engine->wave.dispatch[index] : nullptr;
}

// Clears what the last sound left in the dispatch. A sound in memory is walked to its first data
// block here, so bad data fails the start at once; a streamed one has nothing loaded yet and is
// walked when its first frames play.
int OzDispatch_SetupSound(OzmelEngine* engine, OzmelDispatch* d, int32_t buffer_id)
{
    OzmelTrack* t = d->track;
    d->full_rate = 0;
    d->offset = 0;
    d->bytes_left = 0;
    d->repeat_start = 0;
    d->repeat_left = 0;
    d->stream = nullptr;
    d->buffer_id = 0;
    d->fade_buffer = nullptr;
    d->fade_held = 0;
    d->fade_skip = 0;
    d->fade_volume = 0;
    d->fade_slope = 0;
    d->loop_point = 0;
    d->block_rate = 0;
    d->rate_phase = 0;
    d->rate_step = 0;
    d->fade_full_rate = 0;
    d->stream_looped = 0;
    if (buffer_id != 0) {
        d->stream = OzStreamer_AllocSound(engine, t->sound, buffer_id, OZ_STREAM_MAX_READ);
        if (d->stream == nullptr) {
            return OZMEL_ERR_FAIL;
        }
        OzStreamer_SetSoundToStreamFromOffset(engine, d->stream, t->sound, 0);
        d->buffer_id = buffer_id;
        return OZMEL_OK;
    }
    int r = OzDispatch_SeekToNextChunk(engine, d);
    // The gone result is passed on unchanged, since the caller must then leave the track alone
    // instead of freeing it.
    return r == 0 ? OZMEL_OK : r == k_walk_gone ? k_walk_gone : OZMEL_ERR_FAIL;
}

namespace {

// PeekAt refuses more than the slot's maximum read, so this must not exceed OZ_STREAM_MAX_READ; it
// must also cover the largest header, 26 bytes.
constexpr int32_t k_stream_peek = 48;

// Takes n bytes of the stream (block headers and bytes skipped); false when they are
// not loaded.
bool take(OzmelEngine* engine, OzmelDispatch* d, int32_t n)
{
    // Long skips are split because one read may not exceed the maximum. The dispatch offset moves
    // with every piece, keeping the file offset in step with the ring's read index.
    while (n > 0) {
        int32_t piece = n < OZ_STREAM_MAX_READ ? n : OZ_STREAM_MAX_READ;
        if (OzStreamer_GetStreamBuffer(d->stream, piece) == nullptr) {
            OzDebug_LogMsg(engine, "ERR: no streamed audio...");
            return false;
        }
        d->offset += piece;
        n -= piece;
    }
    return true;
}

// The walk over a streamed sound: headers are peeked from the loaded bytes and taken
// once complete; -3 while the bytes a header needs are not loaded yet.
int seek_in_stream(OzmelEngine* engine, OzmelDispatch* d)
{
    OzmelTrack* t = d->track;
    // Remembered before any marker runs, to tell afterwards whether the track is still the same
    // playback.
    const OzmelSoundId sound = t->sound;
    const int32_t starts = t->starts;
    OzStreamSlot* slot = d->stream;
    for (int blocks = 0; blocks < k_walk_block_limit; ++blocks) {
        const int32_t available = OzStreamer_GetAvailableBytes(slot);
        if (available == 0) {
            return -3;
        }
        // A header is peeked whole: near the end of a stream fewer bytes may be loaded
        // than the largest header.
        const int32_t n = available < k_stream_peek ? available : k_stream_peek;
        const uint8_t* b = OzStreamer_PeekAt(slot, 0, n);
        if (b == nullptr) {
            return -3;
        }
        const uint8_t type = b[0];
        // After the loop callback, only the type byte of the repeat-end block is still in the
        // ring; the bytes behind it already belong to the repeated section. Such a block therefore
        // counts as one byte long.
        const bool looped_repeat = type == 7 && d->stream_looped != 0;
        const int32_t head = type == 0 || looped_repeat ? 1 : type >= 8 ? 26 : type == 7 ? 4 : 6;
        if (n < head) {
            return -3;
        }
        if (type == 0) {
            return OZMEL_ERR_FAIL;
        }
        if (type >= 8) {
            if (!voc_header(b)) {
                OzDebug_LogMsg(engine, "ERR: Illegal chunk in sound %lu...", id_text(sound));
                return OZMEL_ERR_FAIL;
            }
            if (!take(engine, d, 26)) {
                return -3;
            }
            continue;
        }
        const int32_t length = (int32_t)le(b + 1, 3);
        switch (type) {
        case 1: {
            // The length includes the two bytes before the samples: a length of 1002 means 1000
            // sample bytes, which start 6 bytes into the block.
            const int32_t bytes = length - 2;
            if (bytes < 1) {
                return OZMEL_ERR_FAIL;
            }
            // Fetched before the header is taken, because taking it gives its bytes back to the
            // ring.
            const int32_t time_constant = b[4];
            if (!take(engine, d, 6)) {
                return -3;
            }
            // A constant of 165 gives 1000000 / 91 = 10989 bytes a second. Above 196, from 16949
            // upwards, the block counts as full rate and each byte fills one output pair;
            // otherwise a byte fills two. The constant is one byte, so the divisor is at least 1.
            d->block_rate = 1000000 / (256 - time_constant);
            d->full_rate = time_constant > 196 ? 1 : 0;
            d->bytes_left = bytes;
            // Inside a repeat the streamer is told the file offset just behind this block. When
            // loading passes it, the callback checks for the repeat's end and continues from the
            // repeat start, so the section joins up without a gap.
            if (d->repeat_start > 0 && d->repeat_left > 0) {
                OzStreamer_SetLoopFlag(slot, d->offset + bytes);
                if (slot->file_position > slot->loop_position) {
                    // Loading already went past the block's end (a section shorter than
                    // the ring): splice the repeat in now.
                    slot->loop_flag = 0;
                    OzDispatch_VOCLoopCallback(engine, slot);
                }
            }
            return 0;
        }
        case 4: {
            const int32_t marker = (int32_t)le(b + 4, 2);
            if (!take(engine, d, 6)) {
                return -3;
            }
            OzTriggers_ProcessMarker(engine, sound, marker);
            if (gone(engine, t, sound, starts)) {
                return k_walk_gone;
            }
            continue;
        }
        case 6:
            d->repeat_left = (int32_t)le(b + 4, 2);
            if (!take(engine, d, 6)) {
                return -3;
            }
            // Taken after the skip, so the repeat starts at the block behind this one. Zero means
            // that no repeat is open.
            d->repeat_start = d->offset;
            continue;
        case 7:
            if (looped_repeat) {
                // The loop callback reloaded the section behind this byte.
                OzStreamer_SetReadIndex(slot, 1);
                d->stream_looped = 0;
                d->offset = d->repeat_start;
                // The endless value is never counted down, so such a section repeats until the
                // sound is stopped or switched.
                if (d->repeat_left != OZ_REPEAT_ENDLESS) {
                    d->repeat_left -= 1;
                }
            } else if (d->repeat_start > 0 && d->repeat_left > 0) {
                // Loading passed the repeat end before the callback could splice the
                // section in: reload it from the repeat start.
                OzStreamer_SetReadIndex(slot, OzStreamer_GetAvailableBytes(slot));
                OzStreamer_RemoveLoopFlag(slot);
                OzStreamer_SetSoundToStreamFromOffset(engine, slot, sound, d->repeat_start);
                d->offset = d->repeat_start;
                if (d->repeat_left != OZ_REPEAT_ENDLESS) {
                    d->repeat_left -= 1;
                }
                // The ring was just emptied, so the walk can go on only after the streamer has
                // loaded from the repeat start.
                return -3;
            } else {
                // Waits until the whole block is loaded; otherwise part of it could be taken and
                // the next walk would start in its middle.
                if (available < 4 + length) {
                    return -3;
                }
                d->repeat_start = 0;
                d->repeat_left = 0;
                if (!take(engine, d, 4 + length)) {
                    return -3;
                }
            }
            continue;
        default:
            OzDebug_LogMsg(engine, "ERR: Illegal chunk in sound %lu...", id_text(sound));
            return OZMEL_ERR_FAIL;
        }
    }
    OzDebug_LogMsg(engine, "ERR: no sound data in sound %lu...", id_text(sound));
    return OZMEL_ERR_FAIL;
}

}  // namespace

// Moves the dispatch to its next sample data. On 0 the offset is at the first sample and
// bytes_left is above 0; other results mean there is nothing to play now. Call it when bytes_left
// has run out, since it reads a block header at the current offset.
int OzDispatch_SeekToNextChunk(OzmelEngine* engine, OzmelDispatch* d)
{
    OzmelTrack* t = d->track;
    const OzmelSoundId sound = t->sound;
    const int32_t starts = t->starts;
    if (d->stream != nullptr) {
        return seek_in_stream(engine, d);
    }
    // Allows one return to the loop point per walk: if the end comes up again before any data
    // block was accepted, the sound ends instead of circling.
    bool looped_at_end = false;
    for (int blocks = 0; blocks < k_walk_block_limit; ++blocks) {
        // The address is asked for again at each block instead of being kept across a marker's
        // command.
        const uint8_t* base = OzFiles_GetSoundPtr(engine, sound);
        if (base == nullptr) {
            OzDebug_LogMsg(engine, "ERR: null sound addr in SeekToNextChunk...");
            return OZMEL_ERR_FAIL;
        }
        const uint8_t* b = base + d->offset;
        const uint8_t type = b[0];
        if (type == 0) {
            if ((t->loop_mode & 1) != 0 && d->loop_point > 0 && !looped_at_end) {
                looped_at_end = true;
                d->offset = d->loop_point;
                continue;
            }
            return OZMEL_ERR_FAIL;
        }
        if (type >= 8) {
            if (!voc_header(b)) {
                OzDebug_LogMsg(engine, "ERR: Illegal chunk in sound %lu...", id_text(sound));
                return OZMEL_ERR_FAIL;
            }
            d->offset += 26;
            continue;
        }
        const int32_t length = (int32_t)le(b + 1, 3);
        switch (type) {
        case 1: {
            // With bit 2 set, reaching a data block other than the loop point sends the walk back
            // there. With mode 3, if the first block is at offset 26 and the second at 1032,
            // arriving at 1032 returns to 26, so only the first block repeats.
            if ((t->loop_mode & 2) != 0 && d->loop_point > 0 && d->loop_point != d->offset) {
                d->offset = d->loop_point;
                continue;
            }
            int32_t bytes = length - 2;
            if (bytes < 1) {
                return OZMEL_ERR_FAIL;
            }
            // The first data block met becomes the loop point; 0 stands for not yet set.
            if ((t->loop_mode & 1) != 0 && d->loop_point == 0) {
                d->loop_point = d->offset;
            }
            const int32_t time_constant = b[4];
            d->block_rate = 1000000 / (256 - time_constant);
            d->full_rate = time_constant > 196 ? 1 : 0;
            d->bytes_left = bytes;
            d->offset += 6;
            return 0;
        }
        case 4: {
            const int32_t marker = (int32_t)le(b + 4, 2);
            // Moved on before the marker runs: its command may restart this very track, whose
            // offset must then be left alone.
            d->offset += 6;
            OzTriggers_ProcessMarker(engine, sound, marker);
            if (gone(engine, t, sound, starts)) {
                return k_walk_gone;
            }
            continue;
        }
        case 6:
            d->repeat_left = (int32_t)le(b + 4, 2);
            d->offset += 6;
            d->repeat_start = d->offset;
            continue;
        case 7:
            // The section after the repeat start plays its count more times (endless for
            // 0xFFFF); then the walk goes on past this block.
            if (d->repeat_start > 0 && d->repeat_left > 0) {
                if (d->repeat_left != OZ_REPEAT_ENDLESS) {
                    d->repeat_left -= 1;
                }
                // A count of 2 plays the section three times: the first pass, then two returns
                // that bring the count to 0.
                d->offset = d->repeat_start;
            } else {
                d->repeat_start = 0;
                d->repeat_left = 0;
                d->offset += 4 + length;
            }
            continue;
        default:
            OzDebug_LogMsg(engine, "ERR: Illegal chunk in sound %lu...", id_text(sound));
            return OZMEL_ERR_FAIL;
        }
    }
    OzDebug_LogMsg(engine, "ERR: no sound data in sound %lu...", id_text(sound));
    return OZMEL_ERR_FAIL;
}

namespace {

// Playback at a set rate: one byte per output pair, the read offset moving by the rate
// step; mixed as full-rate data. 0, -1 end (after mixing what was taken) or gone.
int play_at_rate(OzmelEngine* engine, OzmelDispatch* d, const OzmelWaveFrame* frame, int16_t* mix)
{
    OzmelTrack* t = d->track;
    const OzmelSoundId sound = t->sound;
    uint8_t scratch[OZ_TRACK_FRAME_PAIRS * 2];
    int32_t taken = 0;
    int result = 0;
    while (taken < OZ_TRACK_FRAME_PAIRS) {
        if (d->bytes_left <= 0) {
            result = OzDispatch_SeekToNextChunk(engine, d);
            if (result != 0) {
                break;
            }
        }
        const uint8_t* base = OzFiles_GetSoundPtr(engine, sound);
        if (base == nullptr) {
            OzDebug_LogMsg(engine, "ERR: dispatch got NULL file addr...");
            result = OZMEL_ERR_FAIL;
            break;
        }
        scratch[taken++] = base[d->offset];
        // The step is in 1/65536 of a byte. With 0x18000 (1.5) the first sum moves 1 byte and
        // keeps 0x8000, the next reaches 0x20000 and moves 2, so the steps alternate. A step below
        // 0x10000 repeats bytes.
        uint64_t phase = (uint64_t)d->rate_phase + d->rate_step;
        uint64_t advance = phase >> 16;
        d->rate_phase = (uint32_t)(phase & 0xFFFF);
        // One advance may run past the block's end, so the rest is carried into the next data
        // block, which can run markers on the way.
        while (advance > 0) {
            if (d->bytes_left <= 0) {
                result = OzDispatch_SeekToNextChunk(engine, d);
                if (result != 0) {
                    break;
                }
            }
            int32_t n = advance < (uint64_t)d->bytes_left ? (int32_t)advance : d->bytes_left;
            d->offset += n;
            d->bytes_left -= n;
            advance -= (uint64_t)n;
        }
        if (result != 0) {
            break;
        }
    }
    // The track may now belong to another sound, so what was collected is dropped without using
    // its volume or pan.
    if (result == k_walk_gone) {
        return result;
    }
    if (result == -3) {
        result = 0;
    }
    OzMixer_audioProcessFrame(frame, mix, scratch, taken, 0, 1, t->effective_volume, t->pan);
    return result;
}

}  // namespace

namespace {

// Bytes of the current block the frame can take: all it needs when in memory; of a
// stream only what is loaded, at most the maximum read.
int32_t stream_limit(const OzmelDispatch* d, int32_t n)
{
    // A result of 0 means that nothing is loaded yet. The cap matters because GetStreamBuffer
    // refuses a longer read instead of shortening it.
    if (d->stream == nullptr) {
        return n;
    }
    int32_t available = OzStreamer_GetAvailableBytes(d->stream);
    n = n < available ? n : available;
    return n < OZ_STREAM_MAX_READ ? n : OZ_STREAM_MAX_READ;
}

// The next n sample bytes of the current block (null: logged, nothing taken).
const uint8_t* sample_bytes(OzmelEngine* engine, OzmelDispatch* d, int32_t n)
{
    // For a stream this call also uses the bytes up by moving the ring's read index; in memory it
    // only points at them. In both cases the caller must then move offset and bytes_left by n.
    if (d->stream != nullptr) {
        const uint8_t* p = OzStreamer_GetStreamBuffer(d->stream, n);
        if (p == nullptr) {
            OzDebug_LogMsg(engine, "ERR: no streamed audio...");
        }
        return p;
    }
    const uint8_t* base = OzFiles_GetSoundPtr(engine, d->track->sound);
    if (base == nullptr) {
        OzDebug_LogMsg(engine, "ERR: dispatch got NULL file addr...");
        return nullptr;
    }
    return base + d->offset;
}

// The faded-out bytes of a switched stream for this frame, at the falling volume.
void mix_fade(OzmelDispatch* d, const OzmelWaveFrame* frame, int16_t* mix)
{
    const OzmelTrack* t = d->track;
    // A half-rate byte fills two output pairs, so half as many bytes cover the frame.
    const int32_t need = d->fade_full_rate ? OZ_TRACK_FRAME_PAIRS : OZ_TRACK_FRAME_PAIRS / 2;
    const int32_t n = need < d->fade_held ? need : d->fade_held;
    OzMixer_audioProcessFrame(frame, mix, d->fade_buffer, n, 0, d->fade_full_rate, OzDispatch_UpdateFadeMixVolume(d),
                              t->pan);
    // The slope applies per byte played, so the volume drops by n steps at once. It is summed in
    // 64 bits and held between 0 and 0x7F0000.
    int64_t volume = (int64_t)d->fade_volume + (int64_t)d->fade_slope * n;
    d->fade_volume = volume < 0 ? 0 : volume > 0x7F0000 ? 0x7F0000 : (int32_t)volume;
    d->fade_held -= n;
    d->fade_buffer += n;
    // What the old sound plays is owed by the new one, which skips as many bytes before it is
    // heard.
    d->fade_skip += n;
    if (d->fade_held <= 0) {
        d->fade_buffer = nullptr;
        d->fade_held = 0;
    }
}

// The new sound of a cross-fade keeps pace with the faded-out one: it skips the bytes
// the fade played. The walk's result.
int skip_faded(OzmelEngine* engine, OzmelDispatch* d)
{
    while (d->fade_skip > 0) {
        if (d->bytes_left <= 0) {
            int r = OzDispatch_SeekToNextChunk(engine, d);
            if (r != 0) {
                return r;
            }
        }
        int32_t n = stream_limit(d, d->fade_skip < d->bytes_left ? d->fade_skip : d->bytes_left);
        // The pointer is not used: for a stream the call itself moves the read index past the
        // skipped bytes.
        if (n <= 0 || sample_bytes(engine, d, n) == nullptr) {
            return -3;
        }
        d->offset += n;
        d->bytes_left -= n;
        d->fade_skip -= n;
    }
    return 0;
}

}  // namespace

// The fade volume keeps its whole part in the upper 16 bits. At 127 the old sound has the track's
// full volume; at 63 with an effective volume of 100 it gets 64 * 100 >> 7 = 50.
int32_t OzDispatch_UpdateFadeMixVolume(OzmelDispatch* d)
{
    return ((d->fade_volume >> 16) + 1) * d->track->effective_volume >> 7;
}

int32_t OzDispatch_UpdateFadeSlope(OzmelDispatch* d)
{
    if (d->fade_slope == 0) {
        // Set once, after the first frame of the fade, and spread over the bytes still held: 1000
        // bytes give a slope of -8323 each. The divisor is at least 2, so an emptied buffer causes
        // no division by zero.
        d->fade_slope = -(0x7F0000 / (d->fade_held > 2 ? d->fade_held : 2));
    }
    // The new sound gets the complement: with the fade at 127 and an effective volume of 100 it is
    // 1 * 100 >> 7 = 0, and at 63 it is 65 * 100 >> 7 = 50.
    return (128 - (d->fade_volume >> 16)) * d->track->effective_volume >> 7;
}

// Mixes one frame of a track. It returns false when the track has ended, and is then cleared, or
// is gone. A stream that is merely late still returns true and goes on in a later frame, leaving
// the unfilled rest without this track.
bool OzDispatch_PlaySoundFrame(OzmelEngine* engine, OzmelDispatch* d, const OzmelWaveFrame* frame, int16_t* mix)
{
    OzmelTrack* t = d->track;
    int result = 0;
    int32_t volume = t->effective_volume;
    if (d->fade_buffer != nullptr) {
        mix_fade(d, frame, mix);
        // Follows mix_fade because that call has just lowered the fade volume that the new sound's
        // share is taken from.
        volume = OzDispatch_UpdateFadeSlope(d);
        result = skip_faded(engine, d);
    }
    if (result != 0) {
        // Nothing of the new sound this frame.
    } else if (d->rate_step != 0 && d->stream == nullptr) {
        result = play_at_rate(engine, d, frame, mix);
    } else {
        int32_t position = 0;
        while (position < OZ_TRACK_FRAME_PAIRS) {
            if (d->bytes_left <= 0) {
                result = OzDispatch_SeekToNextChunk(engine, d);
                if (result != 0) {
                    break;
                }
            }
            const int32_t left = OZ_TRACK_FRAME_PAIRS - position;
            // Rounded up: with one pair left, a half-rate block would otherwise ask for 0 bytes
            // and the frame would stop short.
            const int32_t need = d->full_rate ? left : (left + 1) / 2;
            const int32_t n = stream_limit(d, need < d->bytes_left ? need : d->bytes_left);
            if (n <= 0) {
                break;  // the stream has not loaded more yet
            }
            const uint8_t* bytes = sample_bytes(engine, d, n);
            if (bytes == nullptr) {
                // Missing stream bytes may still arrive, so the track lives on; a sound in memory
                // without an address cannot continue.
                result = d->stream != nullptr ? -3 : OZMEL_ERR_FAIL;
                break;
            }
            OzMixer_audioProcessFrame(frame, mix, bytes, n, position, d->full_rate, volume, t->pan);
            d->offset += n;
            d->bytes_left -= n;
            position += d->full_rate ? n : 2 * n;
        }
    }
    if (result == OZMEL_ERR_FAIL) {
        OzTracks_Clear(engine, t);
        return false;
    }
    return result != k_walk_gone;
}

int OzDispatch_SwitchStream(OzmelEngine* engine, OzmelSoundId old_sound, OzmelSoundId new_sound, void* fade_buffer,
                            int32_t fade_length, int32_t same_position)
{
    OzmelDispatch* d = nullptr;
    for (OzmelDispatch& candidate : engine->wave.dispatch) {
        if (candidate.track != nullptr && candidate.track->sound == old_sound && old_sound != 0 &&
            candidate.stream != nullptr) {
            d = &candidate;
            break;
        }
    }
    if (d == nullptr) {
        return OZMEL_ERR_FAIL;
    }
    OzmelTrack* t = d->track;
    OzStreamSlot* slot = d->stream;
    // Copying the fade bytes below moves the position on, so the place of the switch is saved for
    // same_position.
    const int32_t offset = d->offset;
    const int32_t bytes_left = d->bytes_left;
    t->sound = new_sound;
    auto* fade = static_cast<uint8_t*>(fade_buffer);
    // Only the pointer is kept. The caller's memory is read frame by frame, so it must stay valid
    // until the fade has played out or the dispatch is released.
    d->fade_buffer = fade;
    d->fade_held = 0;
    d->fade_skip = 0;
    d->fade_volume = 0x7F0000;
    d->fade_slope = 0;
    // The held bytes keep their own rate, since the new sound's blocks may change full_rate while
    // they are still playing.
    d->fade_full_rate = d->full_rate;
    const int32_t limit = fade != nullptr && fade_length > 0 ? fade_length : 0;
    while (d->fade_held < limit) {
        if (d->bytes_left <= 0 && OzDispatch_SeekToNextChunk(engine, d) != 0) {
            break;
        }
        int32_t n = limit - d->fade_held;
        // Only bytes already in the ring can be saved, so the fade may turn out shorter than
        // fade_length.
        n = stream_limit(d, n < d->bytes_left ? n : d->bytes_left);
        const uint8_t* bytes = n > 0 ? OzStreamer_GetStreamBuffer(slot, n) : nullptr;
        if (bytes == nullptr) {
            break;
        }
        std::memcpy(fade + d->fade_held, bytes, (size_t)n);
        d->fade_held += n;
        d->offset += n;
        d->bytes_left -= n;
    }
    if (d->fade_held == 0) {
        // Nothing to fade: the new sound starts at once at its own volume.
        d->fade_buffer = nullptr;
        d->fade_volume = 0;
    }
    // Moving the read index up to the load index drops the old sound's remaining bytes.
    OzStreamer_SetReadIndex(slot, OzStreamer_GetAvailableBytes(slot));
    d->stream_looped = 0;
    if (same_position != 0) {
        // The new sound continues in the middle of a block without its header being read, so both
        // sounds need the same block layout. At offset 5000 with 300 bytes left, loading starts at
        // 5000 and the loop flag goes to 5300.
        OzStreamer_SetSoundToStreamFromOffset(engine, slot, new_sound, offset);
        if (d->repeat_start > 0) {
            OzStreamer_SetLoopFlag(slot, offset + bytes_left);
        }
        d->offset = offset;
        d->bytes_left = bytes_left;
    } else {
        OzStreamer_SetSoundToStreamFromOffset(engine, slot, new_sound, 0);
        OzStreamer_RemoveLoopFlag(slot);
        d->offset = 0;
        // No bytes left makes the next frame walk the new sound from its file header.
        d->bytes_left = 0;
        d->repeat_start = 0;
        d->repeat_left = 0;
    }
    return OZMEL_OK;
}

void OzDispatch_VOCLoopCallback(OzmelEngine* engine, OzStreamSlot* slot)
{
    for (OzmelDispatch& d : engine->wave.dispatch) {
        if (d.stream != slot || d.track == nullptr || d.track->sound != slot->sound) {
            continue;
        }
        // Relies on bytes_left matching the ring's read index: counted from there, this is the
        // byte right behind the current block.
        const uint8_t* next = OzStreamer_PeekAt(slot, d.bytes_left, 1);
        if (next == nullptr) {
            OzDebug_LogMsg(engine, "ERR: view err in loop callback...");
            return;
        }
        if (*next == 7 && d.repeat_start > 0) {
            // Keeps the rest of the block and the repeat-end type byte, so with 200 bytes left the
            // load index goes 201 past the read index. What is loaded next lands right behind that
            // byte. If another kind of block follows, nothing changes here and the walk sets the
            // flag again at the next data block.
            OzStreamer_SetLoadIndex(slot, d.bytes_left + 1);
            OzStreamer_SetSoundToStreamFromOffset(engine, slot, slot->sound, d.repeat_start);
            d.stream_looped = 1;
        }
        return;
    }
    OzDebug_LogMsg(engine, "ERR: bogus callback in dispatch.c...");
}

void OzDispatch_RestoreStreamers(OzmelEngine* engine)
{
    OzWaveState& w = engine->wave;
    for (int i = 0; i < OZ_TRACK_COUNT; ++i) {
        OzmelTrack& t = w.tracks[i];
        OzmelDispatch& d = w.dispatch[i];
        d.fade_buffer = nullptr;
        d.fade_held = 0;
        d.fade_skip = 0;
        // The restored pointer dates from the time of the save, so it only tells that the track
        // was streamed and is never followed.
        const bool streamed = d.stream != nullptr;
        d.stream = nullptr;
        if (t.sound == 0 || !streamed) {
            continue;
        }
        d.stream = OzStreamer_AllocSound(engine, t.sound, d.buffer_id, OZ_STREAM_MAX_READ);
        if (d.stream == nullptr) {
            OzDebug_LogMsg(engine, "ERR: unable to start stream during restore...");
            // This runs before the playing list is rebuilt, so zeroing the sound is enough to drop
            // the track.
            t.sound = 0;
            continue;
        }
        // The ring's contents are not part of the save. Loading resumes at the next unplayed byte,
        // and the track stays silent until it arrives.
        OzStreamer_SetSoundToStreamFromOffset(engine, d.stream, t.sound, d.offset);
        d.stream_looped = 0;
        if (d.repeat_start > 0) {
            OzStreamer_SetLoopFlag(d.stream, d.offset + d.bytes_left);
        }
    }
}

// Gives the slot back and forgets the fade buffer without freeing it, as that memory belongs to
// the caller of the switch. With the pointers cleared, a second call does nothing.
void OzDispatch_Release(OzmelEngine* engine, OzmelDispatch* d)
{
    if (d->stream != nullptr) {
        OzStreamer_ClearSoundInStream(engine, d->stream);
        d->stream = nullptr;
    }
    d->fade_buffer = nullptr;
}

// ---- Tracks ----

int OzTracks_Init(OzmelEngine* engine)
{
    OzWaveState& w = engine->wave;
    OzDebug_LogMsg(engine, "TRACKS module...");
    int32_t count = engine->config.waveMixCount;
    if (count < 1 || count > OZ_TRACK_COUNT) {
        OzDebug_LogMsg(engine, "TR: waveMixCount out of range, defaulting to 4...");
        count = OZ_TRACK_DEFAULT_MIX;
    }
    w.mix_count = count;
    w.pause_state = 0;
    w.lock_count = 0;
    w.playing = nullptr;
    std::memset(w.tracks, 0, sizeof(w.tracks));
    std::memset(w.dispatch, 0, sizeof(w.dispatch));
    for (int i = 0; i < OZ_TRACK_COUNT; ++i) {
        // Track and dispatch point at each other for the engine's lifetime; a restore has to set
        // these pointers again.
        w.tracks[i].dispatch = &w.dispatch[i];
        w.dispatch[i].track = &w.tracks[i];
    }
    if (OzWaveRenderer_Init(engine) != 0 || OzMixer_Init(engine) != 0 || OzStreamer_Init(engine) != 0) {
        return OZMEL_ERR_FAIL;
    }
    return OZMEL_OK;
}

int OzTracks_Deinit(OzmelEngine* engine)
{
    // Goes first because stopping a track still uses the streamer's slots.
    OzTracks_StopAllSounds(engine);
    OzStreamer_Deinit(engine);
    OzMixer_Deinit(engine);
    return OzWaveRenderer_Deinit(engine);
}

int OzTracks_Pause(OzmelEngine* engine)
{
    engine->wave.pause_state = 1;
    return 0;
}

int OzTracks_Resume(OzmelEngine* engine)
{
    engine->wave.pause_state = 0;
    return 0;
}

void OzTracks_Update(OzmelEngine* engine)
{
    OzWaveState& w = engine->wave;
    // The first update after a pause passes without taking a frame. In state 2 later updates still
    // deliver the prepared mix but leave the tracks out, so their positions stand still.
    if (w.pause_state == 1) {
        w.pause_state = 2;
        return;
    }
    int16_t* mix = nullptr;
    OzmelWaveFrame* frame = OzWaveRenderer_AcquireProduceFrame(engine, &mix);
    if (frame == nullptr) {
        return;
    }
    OzMixer_prepareDigitalOutput(mix);
    if (w.pause_state == 0) {
        // The tracks that play now; a command run at a marker may stop or start tracks,
        // so each plays only while it still holds the sound it had.
        OzmelTrack* tracks[OZ_TRACK_COUNT];
        OzmelSoundId sounds[OZ_TRACK_COUNT];
        int n = 0;
        for (OzListLink* l = w.playing; l != nullptr && n < OZ_TRACK_COUNT; l = l->next) {
            tracks[n] = track_of(l);
            sounds[n] = tracks[n]->sound;
            ++n;
        }
        for (int i = 0; i < n; ++i) {
            // A marker's command may have shut the engine down, and then the frame must no longer
            // be used.
            if (!engine->initialised) {
                return;
            }
            if (tracks[i]->sound == sounds[i] && sounds[i] != 0) {
                OzDispatch_PlaySoundFrame(engine, tracks[i]->dispatch, frame, mix);
            }
        }
        if (!engine->initialised) {
            return;
        }
    }
    OzMixer_audioWriteToDriver(engine, frame, mix);
}

OzmelTrack* OzTracks_GetFreeTrack(OzmelEngine* engine, int32_t priority)
{
    OzWaveState& w = engine->wave;
    // Only the first mix_count tracks are handed out, which limits how many sounds play at once.
    for (int i = 0; i < w.mix_count; ++i) {
        if (w.tracks[i].sound == 0) {
            return &w.tracks[i];
        }
    }
    OzDebug_LogMsg(engine, "ERR: no spare tracks, will try to preempt...");
    OzmelTrack* lowest = nullptr;
    for (OzListLink* l = w.playing; l != nullptr; l = l->next) {
        OzmelTrack* t = track_of(l);
        // On equal priority the later one on the list is taken. Among 60, 40 and 40 the second 40
        // gives way to a new sound of priority 40 or more, while 39 gets nothing.
        if (lowest == nullptr || t->priority <= lowest->priority) {
            lowest = t;
        }
    }
    if (lowest == nullptr || priority < lowest->priority) {
        return nullptr;
    }
    OzTracks_Clear(engine, lowest);
    // Clearing calls into fades and triggers after the track is freed, so it is checked once more
    // before being handed out.
    return lowest->sound == 0 ? lowest : nullptr;
}

int OzTracks_StartSound(OzmelEngine* engine, OzmelSoundId sound, int32_t priority, int32_t buffer_id,
                        int32_t loop_mode)
{
    OzWaveState& w = engine->wave;
    priority = OzUtils_Clamp(priority, 0, 127);
    OzmelTrack* t = OzTracks_GetFreeTrack(engine, priority);
    if (t == nullptr) {
        return OZMEL_ERR_FULL;
    }
    t->sound = sound;
    t->last_marker = 0;
    t->group = 0;
    t->priority = priority;
    t->volume = 127;
    // With the volume at 127 the effective volume equals that of group 0, so no scaling is needed.
    t->effective_volume = group_volume(engine, 0);
    t->pan = 64;
    t->detune = 0;
    t->transpose = 0;
    t->pitch = 0;
    t->user_value = 0;
    // Tells this playback from an earlier one of the same sound on the same track; gone() relies
    // on it.
    t->starts += 1;
    t->loop_mode = loop_mode;
    t->playback_rate = 0;
    // On the list before the walk: a marker before the first data block may run a
    // command that stops the sound again.
    OzUtils_ListAddItem(engine, &w.playing, &t->link);
    int r = OzDispatch_SetupSound(engine, t->dispatch, buffer_id);
    if (r != OZMEL_OK) {
        // A gone track was already stopped, or even started again, by the marker's command, so
        // freeing it here could cut off another sound.
        if (r != k_walk_gone) {
            free_quietly(engine, t);
        }
        return OZMEL_ERR_FAIL;
    }
    return OZMEL_OK;
}

void OzTracks_Clear(OzmelEngine* engine, OzmelTrack* t)
{
    if (t == nullptr || t->sound == 0) {
        return;
    }
    const OzmelSoundId sound = t->sound;
    OzUtils_ListRemoveItem(engine, &engine->wave.playing, &t->link);
    OzDispatch_Release(engine, t->dispatch);
    // The track is already free when fades and triggers are cleared, which is why the id was
    // copied first.
    t->sound = 0;
    OzFades_DisableForSound(engine, sound, -1);
    OzTriggers_Clear(engine, sound, -1, -1);
}

int OzTracks_StopSoundById(OzmelEngine* engine, OzmelSoundId sound)
{
    OzWaveState& w = engine->wave;
    int stopped = 0;
    for (int i = 0; i < OZ_TRACK_COUNT; ++i) {
        if (sound != 0 && w.tracks[i].sound == sound) {
            OzTracks_Clear(engine, &w.tracks[i]);
            ++stopped;
        }
    }
    return stopped > 0 ? OZMEL_OK : OZMEL_ERR_FAIL;
}

int OzTracks_StopAllSounds(OzmelEngine* engine)
{
    OzWaveState& w = engine->wave;
    for (int i = 0; i < OZ_TRACK_COUNT; ++i) {
        OzTracks_Clear(engine, &w.tracks[i]);
    }
    return OZMEL_OK;
}

// Lists the sounds in rising id order. With 5, 9 and 12 playing, 5 gives 9 and 12 gives 0, the
// end; begin with 0. A sound on two tracks appears once.
OzmelSoundId OzTracks_GetNextSound(OzmelEngine* engine, OzmelSoundId after)
{
    OzmelSoundId best = 0;
    for (const OzmelTrack& t : engine->wave.tracks) {
        if (t.sound != 0 && t.sound > after && (best == 0 || t.sound < best)) {
            best = t.sound;
        }
    }
    return best;
}

// Works like OzTracks_GetNextSound for streamed tracks only. When it returns 0 the three outputs
// are left as they were.
OzmelSoundId OzTracks_QueryNextStream(OzmelEngine* engine, OzmelSoundId after, int32_t* capacity, int32_t* threshold,
                                      int32_t* available)
{
    const OzmelTrack* best = nullptr;
    for (const OzmelTrack& t : engine->wave.tracks) {
        if (t.sound != 0 && t.sound > after && t.dispatch->stream != nullptr &&
            (best == nullptr || t.sound < best->sound)) {
            best = &t;
        }
    }
    if (best == nullptr) {
        return 0;
    }
    OzStreamer_QueryStream(best->dispatch->stream, capacity, threshold, available);
    return best->sound;
}

// Applies to all tracks that hold the sound. The value is checked before any track is changed, so
// one that is out of range has no effect.
int OzTracks_SetParam(OzmelEngine* engine, OzmelSoundId sound, int32_t param, int32_t value)
{
    OzWaveState& w = engine->wave;
    bool found = false;
    for (const OzmelTrack& t : w.tracks) {
        found = found || (sound != 0 && t.sound == sound);
    }
    if (!found) {
        return OZMEL_ERR_NO_SOUND;
    }
    auto in = [&](int32_t low, int32_t high) { return value >= low && value <= high; };
    switch (param) {
    case OZMEL_PARAM_GROUP:
        if (!in(0, OZMEL_GROUP_COUNT - 1)) return OZMEL_ERR_BAD_ARG;
        break;
    case OZMEL_PARAM_PRIORITY:
    case OZMEL_PARAM_VOLUME:
    case OZMEL_PARAM_PAN:
        if (!in(0, 127)) return OZMEL_ERR_BAD_ARG;
        break;
    case OZMEL_PARAM_DETUNE:
        if (!in(-9216, 9216)) return OZMEL_ERR_BAD_ARG;
        break;
    case OZMEL_PARAM_TRANSPOSE:
        if (!in(-12, 12)) return OZMEL_ERR_BAD_ARG;
        break;
    case OZMEL_PARAM_RATE:
    case OZMEL_PARAM_USER:
        break;
    default:
        OzDebug_LogMsg(engine, "ERR: TrSetParam() couldn't set param %lu...", (unsigned long)(uint32_t)param);
        return OZMEL_ERR_BAD_ARG;
    }
    uint64_t step = 0;
    if (param == OZMEL_PARAM_RATE && value != 0) {
        if (value < 0) {
            return OZMEL_ERR_BAD_ARG;
        }
        // Bytes per output pair in 1/65536: a rate of 11025 against a wave rate of 22050 gives
        // 0x8000. Results that would be 0 or not fit 32 bits are refused. A value of 0 leaves the
        // step at 0, which returns the track to its blocks' own rate.
        step = ((uint64_t)value << 16) / (uint64_t)engine->wave_renderer.wave_rate;
        if (step < 1 || step > 0xFFFFFFFFull) {
            return OZMEL_ERR_BAD_ARG;
        }
    }
    int result = OZMEL_OK;
    for (OzmelTrack& t : w.tracks) {
        if (sound == 0 || t.sound != sound) {
            continue;
        }
        switch (param) {
        case OZMEL_PARAM_GROUP:
            t.group = value;
            update_effective(engine, &t);
            break;
        case OZMEL_PARAM_PRIORITY:
            t.priority = value;
            break;
        case OZMEL_PARAM_VOLUME:
            t.volume = value;
            update_effective(engine, &t);
            break;
        case OZMEL_PARAM_PAN:
            t.pan = value;
            break;
        case OZMEL_PARAM_RATE:
            if (t.dispatch->stream != nullptr) {
                // A stream cannot take a set rate. The error is returned, but other tracks of the
                // same sound that play from memory still get the new rate.
                result = OZMEL_ERR_BAD_ARG;
                break;
            }
            t.playback_rate = value;
            t.dispatch->rate_step = (uint32_t)step;
            t.dispatch->rate_phase = 0;
            break;
        case OZMEL_PARAM_DETUNE:
            t.detune = value;
            // A transpose step counts 256 units: detune 128 with transpose 2 gives 640.
            t.pitch = t.detune + t.transpose * 256;
            break;
        case OZMEL_PARAM_TRANSPOSE:
            // A value is added to the present transpose, while 0 resets it.
            t.transpose = value == 0 ? 0 : OzUtils_WrapSemitones(t.transpose + value, -12, 12);
            t.pitch = t.detune + t.transpose * 256;
            break;
        default:
            t.user_value = value;
            break;
        }
    }
    return result;
}

int OzTracks_GetParam(OzmelEngine* engine, OzmelSoundId sound, int32_t param)
{
    const OzmelTrack* first = nullptr;
    int count = 0;
    for (const OzmelTrack& t : engine->wave.tracks) {
        if (sound != 0 && t.sound == sound) {
            first = first == nullptr ? &t : first;
            ++count;
        }
    }
    // Answered before the check for a missing sound, so asking about one that is not playing gives
    // 0 and no error. Other parameters come from the first track in array order.
    if (param == OZMEL_PARAM_PLAYING) {
        return count;
    }
    if (first == nullptr) {
        return OZMEL_ERR_NO_SOUND;
    }
    switch (param) {
    case OZMEL_PARAM_KIND:
    case OZMEL_PARAM_PENDING:
        return OZMEL_ERR_FAIL;
    case OZMEL_PARAM_MARKER:
        return first->last_marker;
    case OZMEL_PARAM_GROUP:
        return first->group;
    case OZMEL_PARAM_PRIORITY:
        return first->priority;
    case OZMEL_PARAM_VOLUME:
        return first->volume;
    case OZMEL_PARAM_PAN:
        return first->pan;
    case OZMEL_PARAM_RATE:
        // Without a set rate this is the rate of the last data block reached, which is 0 for a
        // stream that has not got to one yet.
        return first->playback_rate != 0 ? first->playback_rate : first->dispatch->block_rate;
    case OZMEL_PARAM_DETUNE:
        return first->detune;
    case OZMEL_PARAM_TRANSPOSE:
        return first->transpose;
    case OZMEL_PARAM_USER:
        return first->user_value;
    case OZMEL_PARAM_STREAMED:
        return first->dispatch->stream != nullptr ? 1 : 0;
    default:
        return OZMEL_ERR_BAD_ARG;
    }
}

int OzTracks_GetWaveMixCount(OzmelEngine* engine)
{
    return engine->wave.mix_count;
}

// Tracks cache their effective volume, so this must run after the group volumes change or they
// keep playing at the old level.
void OzTracks_ApplyGroupVol(OzmelEngine* engine)
{
    for (OzmelTrack& t : engine->wave.tracks) {
        if (t.sound != 0) {
            update_effective(engine, &t);
        }
    }
}

// The save is a plain copy of both arrays, pointers included, so it fits only a build with the
// same structure layout and track count.
int OzTracks_GetSaveSize(void)
{
    return (int)(sizeof(OzmelDispatch) * OZ_TRACK_COUNT + sizeof(OzmelTrack) * OZ_TRACK_COUNT);
}

int OzTracks_Save(OzmelEngine* engine, void* buffer, int32_t size)
{
    if (buffer == nullptr || size < OzTracks_GetSaveSize()) {
        return OZMEL_ERR_BAD_ARG;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    std::memcpy(out, engine->wave.dispatch, sizeof(engine->wave.dispatch));
    std::memcpy(out + sizeof(engine->wave.dispatch), engine->wave.tracks, sizeof(engine->wave.tracks));
    return OzTracks_GetSaveSize();
}

int OzTracks_Restore(OzmelEngine* engine, const void* buffer, int32_t size)
{
    if (buffer == nullptr || size < OzTracks_GetSaveSize()) {
        return OZMEL_ERR_BAD_ARG;
    }
    OzWaveState& w = engine->wave;
    // Slots are released before the copy overwrites the only pointers to them; otherwise they
    // would stay occupied and the restored streams could find none free.
    for (OzmelDispatch& d : w.dispatch) {
        OzDispatch_Release(engine, &d);
    }
    const auto* in = static_cast<const uint8_t*>(buffer);
    std::memcpy(w.dispatch, in, sizeof(w.dispatch));
    std::memcpy(w.tracks, in + sizeof(w.dispatch), sizeof(w.tracks));
    w.playing = nullptr;
    for (int i = OZ_TRACK_COUNT - 1; i >= 0; --i) {
        OzmelTrack& t = w.tracks[i];
        OzmelDispatch& d = w.dispatch[i];
        // The copied pointers and links date from the time of the save, so all of them are
        // replaced.
        t.dispatch = &d;
        d.track = &t;
        t.link.prev = nullptr;
        t.link.next = nullptr;
        // A save made with a larger mix count may hold sounds beyond this one's limit, and these
        // are dropped.
        if (i >= w.mix_count) {
            t.sound = 0;
        }
    }
    // Must come before the list is built, since a track whose stream cannot be reopened loses its
    // sound and must not be listed.
    OzDispatch_RestoreStreamers(engine);
    for (int i = OZ_TRACK_COUNT - 1; i >= 0; --i) {
        OzmelTrack& t = w.tracks[i];
        if (t.sound != 0) {
            OzUtils_ListAddItem(engine, &w.playing, &t.link);
        }
    }
    return OzTracks_GetSaveSize();
}
