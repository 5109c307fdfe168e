/*
 * Picks the storage a talk room voice is opened from and rewrites 1.20 Creative Voice data in its
 * own buffer as 1.10 data. The converter sorts by version first: 1.10 data is only checked, while
 * 1.20 data passes every header check before the first byte changes, so a refused file keeps its
 * bytes. The result is shorter than the input, so the buffer needs no spare room.
 */
#include "game/sound/vek_frontend_voice.h"

#include "game/sound/vek_music_policy.h"
#include "services/vek_profile.h"
#include "services/vek_storage.h"

#include <cstring>

namespace {

const char kVocSignature[20] = {'C', 'r', 'e', 'a', 't', 'i', 'v', 'e', ' ', 'V',
                                'o', 'i', 'c', 'e', ' ', 'F', 'i', 'l', 'e', 0x1A};
constexpr int64_t kVocHeaderSize = 26;
constexpr uint16_t kVersion110 = 0x010A;
constexpr uint16_t kVersion120 = 0x0114;
// The check word is the inverted version plus 0x1234 in 16 bits: 0x010A gives 0xFEF5 + 0x1234 =
// 0x1129.
constexpr uint16_t kCheck110 = 0x1129;
constexpr uint16_t kCheck120 = 0x111F;

uint16_t le16(const uint8_t* p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}

uint32_t le24(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
}

uint32_t le32(const uint8_t* p)
{
    return le24(p) | (uint32_t)p[3] << 24;
}

void put16(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

// A 1.10 file the engine can walk: its blocks end with a terminator inside the length.
// The talk room reads voice files only up to a limit, so a longer file arrives cut.
bool blocks_end_in_terminator(const uint8_t* bytes, int64_t length)
{
    int64_t at = le16(bytes + 20);
    if (at < kVocHeaderSize) {
        return false;
    }
    // The terminator is a single byte with no length field, so it is tested before the four-byte
    // block header must fit.
    while (at < length) {
        if (bytes[at] == 0) {
            return true;
        }
        if (at + 4 > length) {
            return false;
        }
        at += 4 + (int64_t)le24(bytes + at + 1);
    }
    return false;
}

} // namespace

NimbraVfsFile* VekFrontendVoice_Open(const char* path, int32_t* edition)
{
    bool vek98 = VekProfile_UsesVek98Frontend();
    if (edition != nullptr) {
        *edition = vek98 ? 1 : 0;
    }
    if (path == nullptr) {
        return nullptr;
    }
    if (vek98 && VekAudio_Config()->prefer_vek95_frontend_voices != 0) {
        NimbraVfsFile* file = VekStorage_OpenVek95Voice(path);
        if (file != nullptr) {
            if (edition != nullptr) {
                *edition = 0;
            }
            return file;
        }
    }
    return VekStorage_Open(VEK_STORAGE_FRONTEND, path, "rb");
}

const char* VekFrontendVoice_SourceName(int32_t edition)
{
    return edition != 0 ? "vek98" : "vek95";
}

int32_t VekVocCompat_PrepareOzmel(uint8_t* bytes, int64_t* length, uint32_t* rate)
{
    if (bytes == nullptr || length == nullptr || rate == nullptr) {
        return -1;
    }
    *rate = 0;
    const int64_t L = *length;
    if (L < kVocHeaderSize || std::memcmp(bytes, kVocSignature, sizeof(kVocSignature)) != 0) {
        return 0;
    }
    uint16_t version = le16(bytes + 22);
    if (version == kVersion110) {
        return blocks_end_in_terminator(bytes, L) ? 0 : -1;
    }
    if (version != kVersion120) {
        return 0;
    }
    if (le16(bytes + 24) != kCheck120) {
        return -1;
    }
    const int64_t H = le16(bytes + 20);
    // More than 16 bytes must follow H, since the four-byte block header and 12 bytes of format
    // fields come before the samples.
    if (H < kVocHeaderSize || H > L || L - H <= 16 || bytes[H] != 9) {
        return -1;
    }
    const int64_t N = le24(bytes + H + 1);
    if (N <= 11 || H + 4 + N >= L || bytes[H + 4 + N] != 0) {
        return -1;
    }
    const uint8_t* body = bytes + H + 4;
    uint32_t R = le32(body);
    if ((int32_t)R <= 0 || body[4] != 8 || body[5] != 1 || le16(body + 6) != 0) {
        return -1;
    }
    // The 1.10 block stores the rate only as 256 - D, with D the rounded microseconds per sample:
    // 11025 Hz gives D = 91 and the byte 165, which reads back as about 10989 Hz.
    uint32_t D = (R / 2 + 1000000u) / R;
    if (D < 1 || D > 255) {
        return -1;
    }
    const int64_t samples = N - 12;
    // The ranges can overlap, hence memmove; the source starts at 42 or later, so samples only
    // move down.
    std::memmove(bytes + 32, bytes + H + 16, (size_t)samples);
    put16(bytes + 20, (uint32_t)kVocHeaderSize);
    put16(bytes + 22, kVersion110);
    put16(bytes + 24, kCheck110);
    // The plain block counts two format bytes where block 9 counted 12: N = 1012 means 1000
    // samples and a block length of 1002.
    uint32_t block = (uint32_t)(N - 10);
    bytes[26] = 1;
    bytes[27] = (uint8_t)block;
    bytes[28] = (uint8_t)(block >> 8);
    bytes[29] = (uint8_t)(block >> 16);
    bytes[30] = (uint8_t)(256 - D);
    bytes[31] = 0;
    bytes[32 + samples] = 0;
    *length = samples + 33;
    *rate = R;
    return 1;
}
