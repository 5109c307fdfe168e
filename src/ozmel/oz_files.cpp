/*
 * Reaches a sound's bytes through the host's callbacks, and walks or checks bytes already in
 * memory. The access calls test the id or value and the callback first, log a failure, and
 * otherwise return the host's result unchanged. The sound type is found by asking the MIDI and
 * wave modules in turn. The chunk walk takes the outer size as given, while the byte check
 * measures the data against a length the caller knows.
 */
#include "ozmel/oz_files.h"

#include "ozmel/oz_debug.h"
#include "ozmel/oz_engine.h"
#include "ozmel/oz_midi.h"
#include "ozmel/oz_utils.h"
#include "ozmel/oz_wave.h"


int OzFiles_Init(OzmelEngine* engine)
{
    OzDebug_LogMsg(engine, "FILES module...");
    // This callback alone is required at start-up; seek, read and buffer information are tested
    // when used, so a host without them still initialises.
    if (engine->callbacks.soundAddress == nullptr) {
        return OZMEL_ERR_FAIL;
    }
    engine->files.initialised = 1;
    return 0;
}

int OzFiles_Deinit(OzmelEngine* engine)
{
    engine->files.initialised = 0;
    return 0;
}

int OzFiles_IsSoundIdValid(OzmelEngine*, OzmelSoundId sound)
{
    return sound != 0 && sound != OZMEL_SOUND_ALL ? 1 : 0;
}

const uint8_t* OzFiles_GetSoundPtr(OzmelEngine* engine, OzmelSoundId sound)
{
    if (!OzFiles_IsSoundIdValid(engine, sound) || engine->callbacks.soundAddress == nullptr) {
        OzDebug_LogMsg(engine, "ERR: soundAddrFunc failure in files.c...");
        return nullptr;
    }
    return static_cast<const uint8_t*>(engine->callbacks.soundAddress(sound));
}

// MIDI is asked first, so a sound that both modules would play reports 1.
int OzFiles_GetSoundType(OzmelEngine* engine, OzmelSoundId sound)
{
    if (!OzFiles_IsSoundIdValid(engine, sound)) {
        return -1;
    }
    // The module plays the sound when it is the next one after the id below it.
    if (OzMidi_GetNextSound(engine, sound - 1) == sound) {
        return 1;
    }
    if (OzWave_GetNextSound(engine, sound - 1) == sound) {
        return 2;
    }
    return -1;
}

int64_t OzFiles_SeekSound(OzmelEngine* engine, OzmelSoundId sound, int32_t offset, int32_t mode)
{
    if (!OzFiles_IsSoundIdValid(engine, sound) || engine->callbacks.seek == nullptr) {
        OzDebug_LogMsg(engine, "ERR: seekFunc failure in files.c...");
        return 0;
    }
    return engine->callbacks.seek(sound, offset, mode);
}

int64_t OzFiles_ReadSound(OzmelEngine* engine, OzmelSoundId sound, void* buffer, int32_t count)
{
    if (!OzFiles_IsSoundIdValid(engine, sound) || engine->callbacks.read == nullptr) {
        OzDebug_LogMsg(engine, "ERR: readFunc failure in files.c...");
        return 0;
    }
    return engine->callbacks.read(sound, buffer, count);
}

void* OzFiles_GetBufInfo(OzmelEngine* engine, int32_t value)
{
    if (value == 0 || engine->callbacks.bufferInfo == nullptr) {
        OzDebug_LogMsg(engine, "ERR: bufInfoFunc failure in files.c...");
        return nullptr;
    }
    return engine->callbacks.bufferInfo(value);
}

const uint8_t* OzFiles_GotoChunk(OzmelEngine*, const uint8_t* container, uint32_t tag, int32_t n)
{
    if (container == nullptr || n < 0) {
        return nullptr;
    }
    // 64-bit counts: no declared size can wrap an offset.
    uint64_t left = OzUtils_Swap32(container + 4);
    uint64_t offset = 8;
    // A sub-chunk header takes 8 bytes, so a shorter remainder ends the walk.
    while (left > 7) {
        const uint8_t* chunk = container + offset;
        uint64_t size = OzUtils_Swap32(chunk + 4);
        // left is at least 8 here, so the subtraction cannot wrap. With 20 bytes left, a size of
        // 12 fits exactly and 13 gives null.
        if (size > left - 8) {
            return nullptr;
        }
        // The tag is joined lowest byte first to match what oz_tag makes, although the sizes are
        // big-endian.
        uint32_t chunk_tag = (uint32_t)chunk[0] | ((uint32_t)chunk[1] << 8) | ((uint32_t)chunk[2] << 16) |
                             ((uint32_t)chunk[3] << 24);
        if (chunk_tag == tag) {
            if (n == 0) {
                return chunk;
            }
            --n;
        }
        // Sub-chunks follow one another without padding: a size of 5 moves on 13 bytes.
        offset += size + 8;
        left -= size + 8;
    }
    return nullptr;
}

namespace {

// Reads up to four bytes from the last to the first, so the first ends up lowest: 0x10 0x02 0x00
// gives 0x0210, which is 528.
uint32_t read_le(const uint8_t* p, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// The 26-byte Creative Voice file header the wave walk accepts: the "Crea" start, the
// header size 26 and version 1.10.
bool voc_header_at(const uint8_t* p, size_t left)
{
    // The length test comes first because the reads after it reach up to byte 23.
    return left >= 26 && read_le(p, 4) == OZ_TAG_CREA && read_le(p + 20, 2) == 26 && read_le(p + 22, 2) == 0x010A;
}

// Succeeds only on meeting a type 0 block inside the length. Running off the end fails, even when
// the last block fits exactly.
int check_voc(const uint8_t* b, size_t length)
{
    if (!voc_header_at(b, length)) {
        return -1;
    }
    size_t at = 26;
    while (at < length) {
        size_t left = length - at;
        uint8_t type = b[at];
        if (type == 0) {
            return 0;
        }
        if (type >= 8) {
            // The walk skips another file header; anything else there ends it.
            if (!voc_header_at(b + at, left)) {
                return -1;
            }
            at += 26;
            continue;
        }
        // The type byte and the 3-byte length must both be present before the length is read
        // below.
        if (type == 2 || type == 3 || type == 5 || left < 4) {
            return -1;
        }
        size_t block = read_le(b + at + 1, 3);
        // Markers and repeat starts are stepped over as 6 bytes whatever their declared
        // length; sound data reads its rate and packing bytes even when declared shorter.
        size_t need = (type == 4 || type == 6) ? 6 : 4 + block;
        // A declared length of 0 or 1 would give 4 or 5 bytes, too few for the rate and packing
        // bytes.
        if (type == 1 && need < 6) {
            need = 6;
        }
        if (need > left) {
            return -1;
        }
        at += need;
    }
    return -1;
}

}  // namespace

int OzFiles_CheckSoundBytes(const void* bytes, size_t length)
{
    if (bytes == nullptr || length < 8) {
        return -1;
    }
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    uint32_t kind = read_le(b, 4);
    if (kind == OZ_TAG_MIDI || kind == OZ_TAG_GMD || kind == OZ_TAG_ADL || kind == OZ_TAG_ROL) {
        uint64_t declared = OzUtils_Swap32(b + 4);
        // length is at least 8 here, so the subtraction cannot wrap. With 100 bytes, a declared
        // size of 92 passes and 93 fails.
        return declared <= (uint64_t)length - 8 ? 0 : -1;
    }
    if (kind == OZ_TAG_CREA) {
        return check_voc(b, length);
    }
    return -1;
}
