/*
 * Converts a Standard MIDI File held in memory into a container with one merged track.
 * OzSmf_Import checks the header, walks the chunks and lets read_track append each track's events
 * to one list with absolute times. The list is then sorted by time, rescaled and written out again
 * as deltas. Events only point into the input, which must stay unchanged until the merge is done.
 * A failure at any step returns false through fail, before the output vector is touched.
 */
#include "ozmel/oz_smf_import.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

// Longest delta a variable-length number of four bytes holds.
constexpr uint64_t k_max_delta = 0x0FFFFFFF;
// Absolute times beyond this (in file ticks) are refused before any product overflows.
constexpr uint64_t k_max_time = (uint64_t)1 << 40;
// A program change on channel 10 (index 9), where the file's drums play.
constexpr uint8_t k_percussion_program_change = 0xC9;

// Holds no message bytes, only their place in the input. The status is kept apart because under
// running status the file has no status byte at that place.
struct SmfEvent {
    uint64_t time;    // absolute, in file ticks, then rescaled
    uint8_t status;
    uint32_t offset;  // bytes after the status byte in the file
    uint32_t length;
};

// The attribute lets the compiler check the arguments against the format string.
bool fail(char* reason, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Returns false in every case, so callers can report and leave in one statement. The text is cut
// to the buffer size, and a null or empty buffer is skipped.
bool fail(char* reason, size_t size, const char* format, ...)
{
    if (reason != nullptr && size > 0) {
        va_list args;
        va_start(args, format);
        vsnprintf(reason, size, format, args);
        va_end(args);
    }
    return false;
}

uint32_t be32(const uint8_t* p)
{
    // The casts come before the shifts, because a top byte of 0x80 or more would overflow a signed
    // int.
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

uint16_t be16(const uint8_t* p)
{
    return (uint16_t)((p[0] << 8) | p[1]);
}

// Reads four bytes without a length check; callers make sure they are there.
bool tag_is(const uint8_t* p, const char* tag)
{
    return p[0] == (uint8_t)tag[0] && p[1] == (uint8_t)tag[1] && p[2] == (uint8_t)tag[2] && p[3] == (uint8_t)tag[3];
}

// At most four bytes; 0 read, 1 the track ended inside it, 2 a fifth byte was needed.
int read_varlen(const uint8_t* data, size_t end, size_t* at, uint32_t* value)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        if (*at >= end) {
            return 1;
        }
        uint8_t b = data[(*at)++];
        // Each byte adds seven bits, highest first: 0x83 0x60 gives 3 * 128 + 96 = 480. A clear
        // top bit marks the last byte.
        v = (v << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) {
            *value = v;
            return 0;
        }
    }
    return 2;
}

// The groups are collected lowest first and pushed in reverse: 480 yields 0x60, then 0x83, and is
// written as 0x83 0x60. Four bytes suffice only up to k_max_delta, which the callers check; 0
// still writes one byte.
void put_varlen(std::vector<uint8_t>& out, uint32_t v)
{
    uint8_t bytes[4];
    int n = 0;
    bytes[n++] = (uint8_t)(v & 0x7F);
    while ((v >>= 7) != 0) {
        bytes[n++] = (uint8_t)(0x80 | (v & 0x7F));
    }
    while (n > 0) {
        out.push_back(bytes[--n]);
    }
}

void put_be32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back((uint8_t)(v >> 24));
    out.push_back((uint8_t)(v >> 16));
    out.push_back((uint8_t)(v >> 8));
    out.push_back((uint8_t)v);
}

// Program change and channel pressure carry one data byte, the other channel messages two. Only
// meaningful for a status from 0x80 to 0xEF.
int channel_data_bytes(uint8_t status)
{
    uint8_t cls = status & 0xF0;
    return cls == 0xC0 || cls == 0xD0 ? 1 : 2;
}

// Reads one track's events into events; its end time into *end_time.
bool read_track(const uint8_t* data, size_t begin, size_t end, int track, std::vector<SmfEvent>* events,
                uint64_t* end_time, char* reason, size_t reason_size)
{
    size_t at = begin;
    uint64_t time = 0;
    uint8_t running = 0;
    while (at < end) {
        uint32_t delta = 0;
        int r = read_varlen(data, end, &at, &delta);
        if (r != 0) {
            return fail(reason, reason_size, "bad variable-length number in track %d at byte %zu", track, at);
        }
        // The delta counts even if its event is dropped later, so the following events keep their
        // times. Checking the limit at each step also keeps the sum far from overflowing.
        time += delta;
        if (time > k_max_time) {
            return fail(reason, reason_size, "track %d is too long", track);
        }
        if (at >= end) {
            return fail(reason, reason_size, "truncated event in track %d at byte %zu", track, at);
        }
        uint8_t status = data[at];
        // With a status byte present, the position moves past it. Otherwise the byte is already
        // data of a message that reuses the last channel status, and it is left to be read as
        // such.
        if (status & 0x80) {
            at += 1;
        } else if (running != 0) {
            status = running;
        } else {
            return fail(reason, reason_size, "data byte without a status in track %d at byte %zu", track, at);
        }
        // From here the position is that of the first byte after the status, whether or not the
        // file wrote the status out.
        size_t start = at;
        if (status < 0xF0) {
            int need = channel_data_bytes(status);
            if (end - at < (size_t)need) {
                return fail(reason, reason_size, "truncated event in track %d at byte %zu", track, at);
            }
            for (int i = 0; i < need; ++i) {
                if (data[at + i] & 0x80) {
                    return fail(reason, reason_size, "data byte above 127 in track %d at byte %zu", track, at + i);
                }
            }
            at += need;
            // Only channel messages set the running status; system-exclusive and meta events leave
            // it as it was.
            running = status;
            // Channel 10 of a Standard MIDI File is percussion whatever its program:
            // the engine plays a channel that never had a program change on its
            // percussion channel, and would play this one as a melodic part.
            if (status == k_percussion_program_change) {
                continue;
            }
            events->push_back({time, status, (uint32_t)start, (uint32_t)need});
        } else if (status == 0xF0 || status == 0xF7) {
            uint32_t length = 0;
            if (read_varlen(data, end, &at, &length) != 0) {
                return fail(reason, reason_size, "bad variable-length number in track %d at byte %zu", track, at);
            }
            if (length > end - at) {
                return fail(reason, reason_size, "truncated event in track %d at byte %zu", track, at);
            }
            at += length;
            // The stored range starts at the length number, so it can be copied unchanged. A
            // length of 5 in one byte stores 6 bytes.
            events->push_back({time, status, (uint32_t)start, (uint32_t)(at - start)});
        } else if (status == 0xFF) {
            if (at >= end) {
                return fail(reason, reason_size, "truncated event in track %d at byte %zu", track, at);
            }
            uint8_t type = data[at++];
            uint32_t length = 0;
            if (read_varlen(data, end, &at, &length) != 0) {
                return fail(reason, reason_size, "bad variable-length number in track %d at byte %zu", track, at);
            }
            if (length > end - at) {
                return fail(reason, reason_size, "truncated event in track %d at byte %zu", track, at);
            }
            at += length;
            // The end marker is not stored, because the merged track gets one of its own. Its
            // delta is already in the time, so silence at the end of the track survives. Bytes
            // behind it in the chunk are ignored.
            if (type == 0x2F) {
                break;
            }
            // Tempo and time signature are kept with their type byte and length: a tempo event
            // stores 5 bytes, the type, the length 3 and three data bytes.
            if (type == 0x51 || type == 0x58) {
                events->push_back({time, status, (uint32_t)start, (uint32_t)(at - start)});
            }
        } else {
            return fail(reason, reason_size, "unexpected status byte 0x%02X in track %d at byte %zu", status, track,
                        start - 1);
        }
    }
    *end_time = time;
    return true;
}

}  // namespace

bool OzSmf_Import(const uint8_t* data, size_t size, std::vector<uint8_t>* out, char* reason, size_t reason_size)
{
    if (data == nullptr || out == nullptr) {
        return fail(reason, reason_size, "no data");
    }
    // Event offsets are 32-bit, so a larger file could not be addressed.
    if (size > 0xFFFFFFFFu) {
        return fail(reason, reason_size, "file too large");
    }
    if (size < 14 || !tag_is(data, "MThd")) {
        return fail(reason, reason_size, "not a Standard MIDI File");
    }
    uint32_t header_size = be32(data + 4);
    // The header may be longer than the six bytes read here. The extra bytes are skipped when the
    // first chunk position is set.
    if (header_size < 6 || header_size > size - 8) {
        return fail(reason, reason_size, "bad header chunk size %u", header_size);
    }
    uint16_t format = be16(data + 8);
    uint16_t tracks = be16(data + 10);
    uint16_t division = be16(data + 12);
    if (format > 1) {
        return fail(reason, reason_size, "format %u files are not supported", format);
    }
    if (division & 0x8000) {
        return fail(reason, reason_size, "SMPTE time division is not supported");
    }
    if (division == 0) {
        return fail(reason, reason_size, "division of 0 ticks per quarter note");
    }
    std::vector<SmfEvent> events;
    uint64_t end_time = 0;
    size_t at = 8 + (size_t)header_size;
    int found = 0;
    while (found < tracks) {
        // The position never passes the file size, since each chunk is checked before it is
        // stepped over, so this subtraction cannot wrap.
        if (size - at < 8) {
            if (at == size) {
                return fail(reason, reason_size, "file holds %d of %u tracks", found, tracks);
            }
            return fail(reason, reason_size, "truncated chunk header at byte %zu", at);
        }
        uint32_t chunk_size = be32(data + at + 4);
        if (chunk_size > size - at - 8) {
            return fail(reason, reason_size, "truncated chunk at byte %zu (%u bytes declared, %zu present)", at,
                        chunk_size, size - at - 8);
        }
        size_t begin = at + 8;
        size_t end = begin + chunk_size;
        // Chunks of other types are stepped over without counting as tracks, and nothing after the
        // last declared track is read.
        if (tag_is(data + at, "MTrk")) {
            uint64_t track_end = 0;
            if (!read_track(data, begin, end, found, &events, &track_end, reason, reason_size)) {
                return false;
            }
            end_time = std::max(end_time, track_end);
            found += 1;
        }
        at = end;
    }
    // Tracks were read in order, so a stable sort keeps ties in track order.
    std::stable_sort(events.begin(), events.end(),
                     [](const SmfEvent& a, const SmfEvent& b) { return a.time < b.time; });
    // Rounds to the nearest tick. With a division of 192, times 1, 2 and 3 become 3, 5 and 8,
    // while rounding each delta alone would reach 9.
    auto rescale = [division](uint64_t t) {
        return (t * OZ_SMF_TICKS_PER_QUARTER + division / 2) / division;
    };
    std::vector<uint8_t> track;
    uint64_t last = 0;
    for (const SmfEvent& e : events) {
        uint64_t t = rescale(e.time);
        // Sorted input and a rescale that keeps order mean the difference is never negative, so
        // only its upper limit needs a check.
        if (t - last > k_max_delta) {
            return fail(reason, reason_size, "a pause of %llu ticks is too long", (unsigned long long)(t - last));
        }
        put_varlen(track, (uint32_t)(t - last));
        last = t;
        // The status is written for every event, since after merging the event before it may come
        // from another track with another status.
        track.push_back(e.status);
        track.insert(track.end(), data + e.offset, data + e.offset + e.length);
    }
    // Taking the larger value keeps the unsigned subtraction below from wrapping.
    uint64_t final_time = std::max(rescale(end_time), last);
    if (final_time - last > k_max_delta) {
        return fail(reason, reason_size, "a pause of %llu ticks is too long", (unsigned long long)(final_time - last));
    }
    put_varlen(track, (uint32_t)(final_time - last));
    track.push_back(0xFF);
    track.push_back(0x2F);
    track.push_back(0x00);
    // Leaves room for the 8 bytes added to the outer size, which has to fit in 32 bits.
    if (track.size() > 0x7FFFFFF0u) {
        return fail(reason, reason_size, "merged track too large");
    }
    // Every check has passed by now, so a failed import leaves the caller's vector as it was.
    out->clear();
    out->reserve(track.size() + 16);
    out->insert(out->end(), {'M', 'I', 'D', 'I'});
    // The outer size covers the inner chunk header as well. A file with no tracks gives 4 track
    // bytes, an outer size of 12 and 20 bytes in all.
    put_be32(*out, (uint32_t)(track.size() + 8));
    out->insert(out->end(), {'M', 'T', 'r', 'k'});
    put_be32(*out, (uint32_t)track.size());
    out->insert(out->end(), track.begin(), track.end());
    return true;
}
