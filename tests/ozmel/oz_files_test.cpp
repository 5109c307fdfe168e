// Sound access: the chunk walk, the check of a sound's bytes against a known length and
// the host-callback forwarders with their failure lines.
#include "ozmel/oz_engine.h"
#include "ozmel/oz_files.h"
#include "ozmel/ozmel.h"
#include "ozmel/support/fake_host.h"
#include "ozmel/support/midi_builder.h"
#include "ozmel/support/voc_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// oz_tag takes an array of five characters, four letters and the closing zero, so t must point to
// at least that many.
uint32_t tag(const char* t)
{
    return oz_tag(*reinterpret_cast<const char(*)[5]>(t));
}

// Offset of the chunk GotoChunk answers, or -1 for null.
long chunk_at(const std::vector<uint8_t>& c, const char* t, int n)
{
    const uint8_t* p = OzFiles_GotoChunk(nullptr, c.data(), tag(t), n);
    return p == nullptr ? -1 : (long)(p - c.data());
}

TEST(GotoChunk, FindsTheNthTaggedChunk)
{
    // The container header takes 8 bytes, so MDhd is at 8; its own 8-byte header and 3 data bytes
    // put the first MTrk at 19, then 19 + 8 + 2 = 29 and 29 + 8 + 4 = 41. Odd sizes are not
    // padded.
    std::vector<uint8_t> c = ChunkContainerBuilder()
                                 .chunk("MDhd", {1, 2, 3})
                                 .chunk("MTrk", {4, 5})
                                 .chunk("MTrk", {6, 7, 8, 9})
                                 .chunk("XTRA", {})
                                 .build();
    struct Case {
        const char* tag;
        int n;
        long offset;
    };
    // n counts from 0 among the chunks with the wanted tag only. A negative n, an n past the last
    // match and a tag in the wrong case all answer null.
    const Case cases[] = {
        {"MDhd", 0, 8},  {"MTrk", 0, 19}, {"MTrk", 1, 29}, {"MTrk", 2, -1}, {"XTRA", 0, 41},
        {"MTrk", -1, -1}, {"mtrk", 0, -1}, {"MDhd", 1, -1},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(chunk_at(c, k.tag, k.n), k.offset) << k.tag << " " << k.n;
    }
    EXPECT_EQ(OzFiles_GotoChunk(nullptr, nullptr, tag("MTrk"), 0), nullptr);
}

TEST(GotoChunk, SizesPastTheContainerEndTheWalk)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        long second_track;
    };
    std::vector<uint8_t> good = ChunkContainerBuilder().chunk("MTrk", {1}).chunk("MTrk", {2}).build();
    // The container holds 18 bytes after its header. A first chunk claiming 11 bytes of
    // data runs one past them; one claiming 10 ends exactly at the end.
    std::vector<uint8_t> over = ChunkContainerBuilder().chunk_sized("MTrk", 11, {1}).chunk("MTrk", {2}).build();
    std::vector<uint8_t> exact = ChunkContainerBuilder().chunk_sized("MTrk", 10, {1}).chunk("MTrk", {2}).build();
    // Sizes near 2^32 must not wrap the offset.
    std::vector<uint8_t> huge = ChunkContainerBuilder().chunk_sized("MTrk", 0xFFFFFFF8u, {1}).chunk("MTrk", {2}).build();
    // A container too small for a chunk header.
    std::vector<uint8_t> tiny = {'M', 'I', 'D', 'I', 0, 0, 0, 7, 'M', 'T', 'r', 'k', 0, 0, 0};
    // In "huge" the size plus the 8-byte chunk header is exactly 2^32, which in 32 bits would be 0
    // and make the walk meet the first chunk again as the second.
    const Case cases[] = {
        {"good", good, 17}, {"over", over, -1}, {"exact", exact, -1}, {"huge", huge, -1}, {"tiny", tiny, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chunk_at(c.bytes, "MTrk", 1), c.second_track) << c.name;
    }
    // The tag of the first chunk can be read in both, but a chunk whose data runs past the
    // container does not count as found.
    EXPECT_EQ(chunk_at(exact, "MTrk", 0), 8);
    EXPECT_EQ(chunk_at(over, "MTrk", 0), -1);
}

TEST(CheckSoundBytes, ContainersMustFitTheirLength)
{
    std::vector<uint8_t> midi = ChunkContainerBuilder().chunk("MTrk", {1, 2, 3}).build("MIDI");
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t length;
        int expected;
    };
    std::vector<uint8_t> huge = midi;
    // 0xFFFFFFFF plus the 8 header bytes is 7 in 32 bits, which would look like a container that
    // fits.
    huge[4] = huge[5] = huge[6] = huge[7] = 0xFF;
    // The GMD, ADL and ROL rows hold no chunks: an empty container of 8 bytes passes. The tag is
    // checked too, as RIFF is refused although its size fits.
    const Case cases[] = {
        {"exact", midi, midi.size(), 0},
        {"one short", midi, midi.size() - 1, -1},
        {"GMD", ChunkContainerBuilder().build("GMD "), 8, 0},
        {"ADL", ChunkContainerBuilder().build("ADL "), 8, 0},
        {"ROL", ChunkContainerBuilder().build("ROL "), 8, 0},
        {"header cut", midi, 7, -1},
        {"size near 2^32", huge, huge.size(), -1},
        {"RIFF", {'R', 'I', 'F', 'F', 0, 0, 0, 0}, 8, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OzFiles_CheckSoundBytes(c.bytes.data(), c.length), c.expected) << c.name;
    }
    std::vector<uint8_t> padded = midi;
    padded.push_back(0);
    EXPECT_EQ(OzFiles_CheckSoundBytes(padded.data(), padded.size()), 0);
    EXPECT_EQ(OzFiles_CheckSoundBytes(nullptr, 100), -1);
}

TEST(CheckSoundBytes, CreativeVoiceChainsEndWithATerminatorInside)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int cut;  // bytes removed from the end before checking
        int expected;
    };
    const std::vector<uint8_t> s4 = {1, 2, 3, 4};
    // A chain passes when the walk knows each block it meets and reaches a terminator inside the
    // length. Sound blocks are stepped over by their declared length, but a marker takes a fixed
    // two bytes: one that declares 9 still passes, as the terminator follows its value. A sound
    // declared as 1 byte passes only when both bytes of its header are there. Text, silence,
    // continuation and unknown blocks are refused.
    const Case cases[] = {
        {"sound, marker, sound, end", VocBuilder().sound(166, s4).marker(7).sound(211, s4).terminator().build(), 0,
         0},
        {"repeat section", VocBuilder().repeat_start(0).sound(166, s4).repeat_end().terminator().build(), 0, 0},
        {"header only", VocBuilder().build(), 0, -1},
        {"no terminator", VocBuilder().sound(166, s4).build(), 0, -1},
        {"terminator cut off", VocBuilder().sound(166, s4).terminator().build(), 1, -1},
        {"sound data cut", VocBuilder().sound(166, s4).terminator().build(), 2, -1},
        {"block length past the end", VocBuilder().block(1, 0x800000, {166, 0, 1}).terminator().build(), 0, -1},
        {"sound declared too short for its header", VocBuilder().block(1, 1, {166}).build(), 0, -1},
        {"sound declared too short, header there", VocBuilder().block(1, 1, {166, 0}).terminator().build(), 0, 0},
        {"marker declared long", VocBuilder().block(4, 9, {7, 0}).terminator().build(), 0, 0},
        {"marker cut", VocBuilder().raw({4, 2, 0, 0, 7}).build(), 0, -1},
        {"text block", VocBuilder().block(5, 1, {'a'}).terminator().build(), 0, -1},
        {"silence block", VocBuilder().block(3, 3, {1, 0, 166}).terminator().build(), 0, -1},
        {"continuation block", VocBuilder().block(2, 1, {1}).terminator().build(), 0, -1},
        {"unknown type", VocBuilder().block(9, 0, {}).terminator().build(), 0, -1},
        {"embedded header",
         [] {
             // A second file header inside the chain must be stepped over, not read as a block, so
             // its bytes go in raw in front of the sound.
             std::vector<uint8_t> inner = VocBuilder().build();
             return VocBuilder().raw(inner).sound(166, {1}).terminator().build();
         }(),
         0, 0},
    };
    for (const Case& c : cases) {
        // Only the length is cut; the bytes remain in the vector. In "sound data cut" the 2 takes
        // away the terminator and the last sample.
        size_t length = c.bytes.size() - c.cut;
        EXPECT_EQ(OzFiles_CheckSoundBytes(c.bytes.data(), length), c.expected) << c.name;
    }
    struct Header {
        int offset;
        uint16_t value;
    };
    // In the Creative Voice format the word at 20 holds the header size, 26, and the word at 22
    // the version; a wrong value in either refuses a file whose chain is in order.
    for (Header h : {Header{20, 27}, Header{22, 0x0114}}) {
        std::vector<uint8_t> v = VocBuilder().header_word(h.offset, h.value).terminator().build();
        EXPECT_EQ(OzFiles_CheckSoundBytes(v.data(), v.size()), -1) << h.offset;
    }
    std::vector<uint8_t> ok = VocBuilder().terminator().build();
    EXPECT_EQ(OzFiles_CheckSoundBytes(ok.data(), ok.size()), 0);
    EXPECT_EQ(OzFiles_CheckSoundBytes(ok.data(), 25), -1);
}

// ---- The host-callback forwarders ----

std::vector<std::string> s_calls;

// The result does not fit in 32 bits, so a forwarder that narrowed it would be caught.
int64_t seek_sound(OzmelSoundId sound, int32_t offset, int32_t mode)
{
    s_calls.push_back("seek " + std::to_string(sound) + " " + std::to_string(offset) + " " + std::to_string(mode));
    return 1234567890123ll;
}

int64_t read_sound(OzmelSoundId sound, void*, int32_t count)
{
    s_calls.push_back("read " + std::to_string(sound) + " " + std::to_string(count));
    return count;
}

int s_buffer;
void* buffer_info(int32_t value)
{
    s_calls.push_back("info " + std::to_string(value));
    return &s_buffer;
}

TEST(SoundAccess, ForwardsToTheHostAndLogsWhatIsMissing)
{
    OzFakeHost host;
    // This engine has the fake host's callbacks as they come, without seek, read or buffer info;
    // the one below gets all three through a changed copy.
    OzmelEngine* bare = host.create();
    OzmelHostCallbacks cb = host.callbacks();
    cb.seek = seek_sound;
    cb.read = read_sound;
    cb.bufferInfo = buffer_info;
    OzmelConfig config = host.config();
    OzmelEngine* full = ozmel_create(&cb, &config, nullptr);
    ASSERT_NE(full, nullptr);
    s_calls.clear();
    char buf[8];
    EXPECT_EQ(OzFiles_SeekSound(full, 5, 100, 2), 1234567890123ll);
    EXPECT_EQ(OzFiles_ReadSound(full, 5, buf, 8), 8);
    EXPECT_EQ(OzFiles_GetBufInfo(full, 3), &s_buffer);
    EXPECT_EQ(s_calls, (std::vector<std::string>{"seek 5 100 2", "read 5 8", "info 3"}));

    struct Case {
        OzmelEngine* engine;
        OzmelSoundId sound;
        std::string line;
    };
    // A callback not set, sound 0 and OZMEL_SOUND_ALL all lead to the same line and a result of 0.
    // The last two rows use the engine that has the callbacks, so there it is the id that stops
    // the call.
    const Case cases[] = {
        {bare, 5, "ERR: seekFunc failure in files.c..."},
        {full, 0, "ERR: seekFunc failure in files.c..."},
        {full, OZMEL_SOUND_ALL, "ERR: seekFunc failure in files.c..."},
    };
    for (const Case& c : cases) {
        host.log.clear();
        EXPECT_EQ(OzFiles_SeekSound(c.engine, c.sound, 0, 0), 0);
        EXPECT_EQ(OzFiles_ReadSound(c.engine, c.sound, buf, 8), 0);
        EXPECT_EQ(host.lines(), (std::vector<std::string>{c.line, "ERR: readFunc failure in files.c..."}));
        EXPECT_EQ(host.log[0].level, OZMEL_LOG_INFO);
    }
    host.log.clear();
    // Value 0 is refused even with the callback set; the second call has a good value but no
    // callback.
    EXPECT_EQ(OzFiles_GetBufInfo(full, 0), nullptr);
    EXPECT_EQ(OzFiles_GetBufInfo(bare, 3), nullptr);
    EXPECT_EQ(host.count_logged("ERR: bufInfoFunc failure in files.c..."), 2);
    // Still the three calls from the start: no refused call got through to the host.
    EXPECT_EQ(s_calls.size(), 3u);

    host.add_sound(7, {1, 2, 3});
    EXPECT_EQ(OzFiles_GetSoundPtr(bare, 7), host.sounds[7].data());
    EXPECT_EQ(OzFiles_GetSoundPtr(bare, 8), nullptr);  // the callback's own null, unlogged
    host.log.clear();
    EXPECT_EQ(OzFiles_GetSoundPtr(bare, 0), nullptr);
    EXPECT_EQ(host.lines(), (std::vector<std::string>{"ERR: soundAddrFunc failure in files.c..."}));
    // Validity is a matter of range: these ids, next to 0 and OZMEL_SOUND_ALL, pass though no
    // sound was added for them.
    EXPECT_EQ(OzFiles_IsSoundIdValid(bare, 1), 1);
    EXPECT_EQ(OzFiles_IsSoundIdValid(bare, OZMEL_SOUND_ALL - 1), 1);
    // Three bytes make no known header, so the type is -1, the same answer as for the refused id
    // 0.
    EXPECT_EQ(OzFiles_GetSoundType(bare, 7), -1);
    EXPECT_EQ(OzFiles_GetSoundType(bare, 0), -1);
    EXPECT_EQ(bare->files.initialised, 1);
    ozmel_destroy(bare);
    ozmel_destroy(full);
}

}  // namespace
