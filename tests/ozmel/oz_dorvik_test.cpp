// The instrument-bank dialect through a host that gives sound sizes and a back end
// with the dialect's slots: validation, hook classes, the dialect's messages, the
// bank's MT-32 writes, logical parts and instrument images reaching the back end.
#include "ozmel/oz_dorvik.h"

#include "ozmel/oz_engine.h"
#include "ozmel/support/fake_host.h"
#include "ozmel/support/midi_builder.h"
#include "ozmel/support/recording_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The callback gets only the sound id, so it finds the sounds through the current fake host. An
// unknown id has size 0.
int64_t sound_size(OzmelSoundId sound)
{
    auto& sounds = OzFakeHost::current()->sounds;
    auto it = sounds.find(sound);
    return it == sounds.end() ? 0 : (int64_t)it->second.size();
}

// A dialect sound: a header chunk and one long quiet track of two 4/4 measures and more.
Bytes dialect_sound(const std::string& kind)
{
    // At 480 ticks a beat a measure is 1920 ticks, so the second note starts at 3840. The long
    // last delta keeps the track from ending while a test works on its player.
    TrackBuilder t;
    t.delta(0).note_on(0, 60, 100).delta(480 * 4).note_off(0, 60).delta(480 * 4).note_on(0, 62, 100).delta(1000000).end();
    return ChunkContainerBuilder().chunk("MDhd", Bytes(4, 0)).track(t).build(kind);
}

// An engine on a fake host, with a back end that records its calls in the journal. The engine
// keeps using both, so they are members that outlive the destructor's ozmel_destroy, and the rig
// cannot be copied.
struct DialectRig {
    explicit DialectRig(bool with_size = true)
    {
        OzmelHostCallbacks cb = host.callbacks();
        if (with_size) cb.soundSize = sound_size;
        OzmelConfig config = host.config();
        config.altTiming = 1;  // all eight players
        e = ozmel_create(&cb, &config, OzRecordingBackend_CreateDialect(&journal));
        // Drops what creating the engine recorded, so tests see only their own calls. The
        // journal's sysex list is not cleared, so counts taken from it run from the start of the
        // rig.
        journal.calls.clear();
        host.log.clear();
    }
    ~DialectRig() { ozmel_destroy(e); }
    DialectRig(const DialectRig&) = delete;
    DialectRig& operator=(const DialectRig&) = delete;

    // Registers the sound before starting it, as the engine looks it up by id. A failed start is
    // reported but does not end the test, so the result can be null.
    OzmelPlayer* start(OzmelSoundId id, const std::string& kind)
    {
        host.add_sound(id, dialect_sound(kind));
        EXPECT_EQ(ozmel_start_sound(e, id, 50), 0) << kind;
        return OzPlayers_GetSoundPlayer(e, id);
    }
    // Hands a message straight to the dialect's handler, without its leading F0 and without going
    // through the track, so it acts at once.
    void sysex(OzmelPlayer* p, const Bytes& message) { OzDorvik_SysEx(e, p->seq, message.data(), (uint32_t)message.size()); }
    std::vector<std::string> calls_of(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& c : journal.calls) {
            // rfind with position 0 matches only at the start of the string.
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        }
        return out;
    }

    OzFakeHost host;
    OzBackendJournal journal;
    OzmelEngine* e = nullptr;
};

// 0x7D messages: selector, channel byte, then the bytes as nibble pairs and F7.
Bytes dialect(uint8_t selector, uint8_t channel, const Bytes& payload, const Bytes& before = {})
{
    // For example, selector 0x33, channel 5 and payload {9, 77} give 7D 33 05 00 09 04 0D F7. The
    // bytes in `before` go in as they are, between the channel and the nibbles.
    Bytes m = {0x7D, selector, channel};
    m.insert(m.end(), before.begin(), before.end());
    for (uint8_t b : payload) {
        m.push_back(b >> 4);
        m.push_back(b & 0x0F);
    }
    m.push_back(0xF7);
    return m;
}

// High byte first: 6 becomes 00 06.
Bytes be16(int v)
{
    return {(uint8_t)(v >> 8), (uint8_t)v};
}

// Values stay below 0x80 so that an image can also travel unsplit inside a SysEx message. The seed
// tells images apart: seed 2 starts 2, 5, 8.
Bytes image(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = (uint8_t)((i * 3 + seed) & 0x7F);
    return b;
}

// A sound is accepted when its kind is known, its container fits the given size, and its chunks
// fill that container exactly with an MDhd and no empty MTrk. Bytes after the container do not
// matter, but an unused byte inside it does.
TEST(OzDorvik, Validation)
{
    Bytes track = TrackBuilder().note_on(0, 60, 1).end().bytes();
    auto container = [&](const std::string& kind) { return ChunkContainerBuilder().chunk("MDhd", {0, 0}).chunk("MTrk", track).build(kind); };
    Bytes valid = container("GMD ");
    Bytes slack = valid;
    slack.push_back(0);
    // Bytes 4 to 7 are the container's length, high byte first, so this raises it by one.
    slack[7] += 1;  // the container claims the extra byte
    Bytes trailing = valid;
    trailing.push_back(0);  // a byte past the container is not read
    Bytes oversize = valid;
    oversize[7] += 1;  // claims a byte the data does not have
    struct Case {
        const char* what;
        Bytes bytes;
        int64_t size;
        int valid;
    };
    const Case cases[] = {
        {"GMD", valid, (int64_t)valid.size(), 1},
        {"ROL", container("ROL "), (int64_t)valid.size(), 1},
        {"ADL", container("ADL "), (int64_t)valid.size(), 1},
        {"MIDI", container("MIDI"), (int64_t)valid.size(), 0},
        {"slack at the end", slack, (int64_t)slack.size(), 0},
        {"bytes past the container", trailing, (int64_t)trailing.size(), 1},
        {"larger than the data", oversize, (int64_t)oversize.size(), 0},
        {"empty MTrk", ChunkContainerBuilder().chunk("MDhd", {0}).chunk("MTrk", {}).chunk("MTrk", track).build("GMD "), -1, 0},
        {"no MDhd", ChunkContainerBuilder().chunk("MTrk", track).build("GMD "), -1, 0},
        {"no MTrk", ChunkContainerBuilder().chunk("MDhd", {0}).build("GMD "), -1, 0},
        {"sub-chunk past the end", ChunkContainerBuilder().chunk("MDhd", {0}).chunk_sized("MTrk", 99, track).build("GMD "), -1, 0},
        {"container of 7", {'G', 'M', 'D', ' ', 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0}, 15, 0},
        {"seven bytes", {'G', 'M', 'D', ' ', 0, 0, 0}, 7, 0},
    };
    for (const Case& c : cases) {
        // A size of -1 in a case stands for the true length of its bytes.
        int64_t size = c.size < 0 ? (int64_t)c.bytes.size() : c.size;
        EXPECT_EQ(ozmel_dorvik_validate_sound(c.bytes.data(), size), c.valid) << c.what;
    }
    EXPECT_EQ(ozmel_dorvik_validate_sound(nullptr, 100), 0);
    // One byte short of what the container claims.
    EXPECT_EQ(ozmel_dorvik_validate_sound(valid.data(), (int64_t)valid.size() - 1), 0);
}

// The checks need to know where the data ends, so a host that gives no sizes cannot start a
// dialect sound; the same sound starts once sizes are given.
TEST(OzDorvik, WithoutSoundSizesNoDialectSoundStarts)
{
    DialectRig rig(false);
    rig.host.add_sound(0x20, dialect_sound("ROL "));
    EXPECT_EQ(ozmel_start_sound(rig.e, 0x20, 50), OZMEL_ERR_FAIL);
    EXPECT_EQ(ozmel_get_param(rig.e, 0x20, OZMEL_PARAM_PLAYING), 0);
    DialectRig sized;
    EXPECT_NE(sized.start(0x20, "ROL "), nullptr);
}

// A message with hook 0 fires whatever is armed and leaves it armed. Any other value must equal
// the armed one; firing then clears values up to 127, while 128 and above stay for the next time.
TEST(OzDorvik, JumpHooksFireOnceOrStayArmed)
{
    struct Case {
        int armed;      // the player's jump hook byte
        int hook;       // the message's
        bool fires;
        int armed_after;
    };
    const Case cases[] = {{5, 5, true, 0},     {4, 5, false, 4},     {200, 200, true, 200}, {0, 200, false, 0},
                          {17, 0, true, 17},   {0, 0, true, 0},      {127, 127, true, 0},   {128, 128, true, 128}};
    for (const Case& c : cases) {
        DialectRig rig;
        OzmelPlayer* p = rig.start(0x20, "GMD ");
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(ozmel_set_hook(rig.e, 0x20, c.armed), 0);
        EXPECT_EQ(p->dialect_hooks[0][0], c.armed);
        // Track 0, beat index 6: measure 2, beat 2, tick 7.
        Bytes payload = {(uint8_t)c.hook};
        // Beats count from 1, so 1 to 4 are the first measure and 6 is the second beat of the
        // next. A jump that fires is seen as measure and beat both going from 1 to 2.
        for (int v : {0, 6, 7}) {
            Bytes w = be16(v);
            payload.insert(payload.end(), w.begin(), w.end());
        }
        EXPECT_EQ(ozmel_get_param(rig.e, 0x20, 0xC00), 1);
        rig.sysex(p, dialect(0x30, 0, payload));
        EXPECT_EQ(ozmel_get_param(rig.e, 0x20, 0xC00), c.fires ? 2 : 1) << c.armed << " " << c.hook;
        EXPECT_EQ(ozmel_get_param(rig.e, 0x20, 0xD00), c.fires ? 2 : 1) << c.armed << " " << c.hook;
        EXPECT_EQ(p->dialect_hooks[0][0], c.armed_after) << c.armed << " " << c.hook;
    }
}

// The general call packs the hook's place into the high byte: 0 is the jump hook, 1 to 16 the
// enable hook of channels 0 to 15, and 17 all sixteen. The dialect's own call names class, value
// and channel, where channel 16 means all.
TEST(OzDorvik, PackedAndClassHooks)
{
    DialectRig rig;
    OzmelPlayer* p = rig.start(0x20, "GMD ");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ozmel_set_hook(rig.e, 0x20, (3 << 8) | 0x44), 0);  // enable hook of channel 2
    EXPECT_EQ(p->dialect_hooks[2][2], 0x44);
    EXPECT_EQ(ozmel_set_hook(rig.e, 0x20, (17 << 8) | 0x21), 0);  // all sixteen
    EXPECT_EQ(p->dialect_hooks[2][15], 0x21);
    EXPECT_EQ(ozmel_set_hook(rig.e, 0x20, 18 << 8), OZMEL_ERR_BAD_ARG);
    EXPECT_EQ(ozmel_dorvik_set_hook(rig.e, 0x20, 3, 9, 16), 0);
    EXPECT_EQ(p->dialect_hooks[3][0], 9);
    EXPECT_EQ(p->dialect_hooks[3][15], 9);
    // Class 1 has a single hook for the whole sound, so the channel given is ignored and slot 0 is
    // set.
    EXPECT_EQ(ozmel_dorvik_set_hook(rig.e, 0x20, 1, 7, 5), 0);
    EXPECT_EQ(p->dialect_hooks[1][0], 7);
    EXPECT_EQ(ozmel_dorvik_set_hook(rig.e, 0x20, 6, 1, 0), OZMEL_ERR_BAD_ARG);
    EXPECT_EQ(ozmel_dorvik_set_hook(rig.e, 0x20, 2, 256, 0), OZMEL_ERR_BAD_ARG);
    EXPECT_EQ(ozmel_dorvik_set_hook(rig.e, 0x20, 2, 1, 17), OZMEL_ERR_BAD_ARG);
    EXPECT_EQ(ozmel_dorvik_set_hook(rig.e, 0x21, 2, 1, 0), OZMEL_ERR_BAD_ARG);
    // The two calls differ in their errors: here an unknown sound is a bad argument and a missing
    // engine is no sound, while setting a part's volume reports them the other way round.
    EXPECT_EQ(ozmel_dorvik_set_hook(nullptr, 0x20, 2, 1, 0), OZMEL_ERR_NO_SOUND);
    // Channel 5's volume hook armed at 9 fires once for 9.
    rig.journal.calls.clear();
    rig.sysex(p, dialect(0x33, 5, {9, 77}));
    // The first message cleared the hook, so 9 no longer matches and the volume stays at 77.
    rig.sysex(p, dialect(0x33, 5, {9, 66}));
    EXPECT_EQ(p->channels[5].volume, 77);
    EXPECT_EQ(p->dialect_hooks[3][5], 0);
    EXPECT_EQ(ozmel_dorvik_set_part_volume(rig.e, 0x20, 3, 100), 0);
    EXPECT_EQ(ozmel_dorvik_set_part_volume(rig.e, 0x20, 16, 100), OZMEL_ERR_BAD_ARG);
    EXPECT_EQ(ozmel_dorvik_set_part_volume(rig.e, 0x20, 3, 128), OZMEL_ERR_BAD_ARG);
    EXPECT_EQ(ozmel_dorvik_set_part_volume(rig.e, 0x21, 3, 1), OZMEL_ERR_NO_SOUND);
    EXPECT_EQ(ozmel_dorvik_set_part_volume(nullptr, 0x20, 3, 1), OZMEL_ERR_BAD_ARG);
}

// The end beat must lie at least two after the start beat: 4 to 6 is taken, 4 to 5 is not. The
// words are count, start beat, start tick, end beat and end tick.
TEST(OzDorvik, LoopsNeedRoomBetweenTheirBeats)
{
    struct Case {
        int w1, w3;
        bool taken;
    };
    for (Case c : {Case{4, 5, false}, Case{4, 6, true}, Case{5, 5, false}}) {
        DialectRig rig;
        OzmelPlayer* p = rig.start(0x20, "GMD ");
        Bytes payload;
        for (int v : {3, c.w1, 11, c.w3, 13}) {
            Bytes w = be16(v);
            payload.insert(payload.end(), w.begin(), w.end());
        }
        rig.sysex(p, dialect(0x50, 0, payload));
        EXPECT_EQ(p->seq->loop_count, c.taken ? 3 : 0) << c.w1 << " " << c.w3;
        if (c.taken) {
            EXPECT_EQ(p->seq->loop_start_beat, c.w1);
            EXPECT_EQ(p->seq->loop_start_tick, 11);
            EXPECT_EQ(p->seq->loop_end_beat, c.w3);
            EXPECT_EQ(p->seq->loop_end_tick, 13);
            // Selector 0x51 drops the loop by setting its count to 0.
            rig.sysex(p, {0x7D, 0x51, 0, 0xF7});
            EXPECT_EQ(p->seq->loop_count, 0);
        }
    }
}

TEST(OzDorvik, BankSlotsAreWrittenToTheMt32)
{
    DialectRig rig;
    OzmelPlayer* p = rig.start(0x20, "ROL ");
    Bytes timbre = image(246, 1);
    // The 246 bytes are joined from their nibbles, stored in the slot and sent on at once: 8 bytes
    // of header and address, the data, a checksum and F7 make 256. Slot 3 gives the middle address
    // byte 0x40 + 2 * 3 = 0x46.
    rig.sysex(p, dialect(0x11, 0, timbre, {2, 3}));  // "ROL ": kind code 2, bank slot 3
    EXPECT_EQ(rig.e->dorvik_bank.lengths[3], 246);
    ASSERT_EQ(rig.journal.sysex.size(), 1u);
    const Bytes& m = rig.journal.sysex[0];
    ASSERT_EQ(m.size(), 256u);
    EXPECT_EQ(Bytes(m.begin(), m.begin() + 8), (Bytes{0xF0, 0x41, 0x10, 0x16, 0x12, 0x08, 0x46, 0x00}));
    EXPECT_TRUE(std::equal(timbre.begin(), timbre.end(), m.begin() + 8));
    // The checksum covers address and data, not the header; the last address byte is 0 and adds
    // nothing. It is the value that brings the sum to a multiple of 128.
    uint32_t sum = 0x08 + 0x46;
    for (uint8_t b : timbre) sum += b;
    EXPECT_EQ(m[254], (uint8_t)(-(int32_t)sum & 0x7F));
    EXPECT_EQ(m[255], 0xF7);
    // An FM image is kept without a write; a bad nibble or another kind code refuses.
    rig.sysex(p, dialect(0x11, 0, image(30, 2), {2, 4}));
    EXPECT_EQ(rig.e->dorvik_bank.lengths[4], 30);
    Bytes bad = dialect(0x11, 0, image(30, 2), {2, 5});
    // The nibbles start at index 5, so this is the low half of the third byte, and 16 does not fit
    // in a nibble. The whole message is refused and slot 5 stays empty.
    bad[10] = 16;
    rig.sysex(p, bad);
    rig.sysex(p, dialect(0x11, 0, image(30, 2), {1, 6}));
    // Thirty-one bytes is neither an FM image of 30 nor a timbre of 246.
    rig.sysex(p, dialect(0x11, 0, image(31, 2), {2, 7}));
    EXPECT_EQ(rig.e->dorvik_bank.lengths[5], 0);
    EXPECT_EQ(rig.e->dorvik_bank.lengths[6], 0);
    EXPECT_EQ(rig.e->dorvik_bank.lengths[7], 0);
    EXPECT_EQ(rig.journal.sysex.size(), 1u);
    // The Roland form of a bank write.
    Bytes roland = {0x41, 9, 0x10, 0x16, 0x00, 0x01, 0x76};  // address 246
    Bytes data = image(246, 9);
    roland.insert(roland.end(), data.begin(), data.end());
    roland.push_back(0);
    roland.push_back(0xF7);
    ASSERT_EQ(roland.size(), 255u);
    rig.sysex(p, roland);
    EXPECT_EQ(rig.e->dorvik_bank.lengths[9], 246);
    ASSERT_EQ(rig.journal.sysex.size(), 2u);
    EXPECT_EQ(rig.journal.sysex[1][6], 0x40 + 2 * 9);
}

// An image can come in a message of its own or from a bank slot, and it must reach the output that
// the channel was given, whose number need not be the channel's own.
TEST(OzDorvik, InstrumentImagesReachTheBackEnd)
{
    DialectRig rig;
    OzmelPlayer* gmd = rig.start(0x20, "GMD ");
    ASSERT_NE(gmd, nullptr);
    rig.journal.calls.clear();
    Bytes fm = image(30, 4);
    rig.sysex(gmd, dialect(0x10, 0, fm, {3}));  // "GMD ": kind code 3, channel 0
    EXPECT_EQ(gmd->channels[0].instrument_length, 30);
    ASSERT_NE(gmd->channels[0].part, nullptr);
    // Loaded on the channel's output (by the assignment that gave it one, and again).
    std::vector<std::string> loads = rig.calls_of("load_instrument");
    ASSERT_FALSE(loads.empty());
    for (const std::string& l : loads) {
        EXPECT_EQ(l, "load_instrument " + std::to_string(gmd->channels[0].part->channel) + " 30");
    }
    EXPECT_EQ(rig.journal.instruments.back(), fm);
    // From the bank: slot 4 on channel 1.
    rig.sysex(gmd, dialect(0x11, 0, image(30, 6), {2, 4}));
    rig.journal.calls.clear();
    // Hook 0 always fires; the second byte is the bank slot to copy to channel 1.
    rig.sysex(gmd, dialect(0x60, 1, {0, 4}));
    EXPECT_EQ(gmd->channels[1].instrument_length, 30);
    EXPECT_EQ(rig.journal.instruments.back(), image(30, 6));

    // "ROL ": the timbre goes to a logical part, mapped to the channel's output.
    OzmelPlayer* rol = rig.start(0x21, "ROL ");
    rig.journal.calls.clear();
    // At address 0 the second byte is a channel, here 2, and the data is its whole timbre.
    Bytes roland = {0x41, 2, 0x10, 0x16, 0x00, 0x00, 0x00};
    Bytes timbre = image(246, 8);
    roland.insert(roland.end(), timbre.begin(), timbre.end());
    roland.push_back(0);
    roland.push_back(0xF7);
    rig.sysex(rol, roland);
    EXPECT_EQ(rol->channels[2].logical_part, 0);
    EXPECT_EQ(rig.calls_of("load_timbre"), (std::vector<std::string>{"load_timbre 0 246"}));
    // A one-byte patch reaches the part.
    rig.journal.calls.clear();
    // One data byte at address 5 changes only that byte of the stored timbre and sends a single
    // parameter, not the whole timbre again.
    rig.sysex(rol, {0x41, 2, 0x10, 0x16, 0x00, 0x00, 0x05, 0x33, 0, 0xF7});
    EXPECT_EQ(rol->channels[2].instrument[5], 0x33);
    ASSERT_EQ(rig.calls_of("timbre_param").size(), 1u);
    EXPECT_EQ(rig.calls_of("timbre_param")[0].substr(0, 15), "timbre_param 0 ");
}

// There are 32 logical parts, 0 to 31, shared by all players. Two sounds with 16 channels each use
// them up, so the first channel of the third gets -1 and a log line naming sound 0x23, which is
// 35.
TEST(OzDorvik, TheThirtyThirdLogicalPartIsRefused)
{
    DialectRig rig;
    OzmelPlayer* players[3] = {rig.start(0x21, "ROL "), rig.start(0x22, "ROL "), rig.start(0x23, "ROL ")};
    Bytes timbre = image(246, 3);
    int given = 0;
    for (OzmelPlayer* p : players) {
        // `given` runs on across the players, so the third sends only its channel 0.
        for (int ch = 0; ch < 16 && given < 33; ++ch, ++given) {
            Bytes roland = {0x41, (uint8_t)ch, 0x10, 0x16, 0x00, 0x00, 0x00};
            roland.insert(roland.end(), timbre.begin(), timbre.end());
            roland.push_back(0);
            roland.push_back(0xF7);
            rig.sysex(p, roland);
        }
    }
    EXPECT_EQ(players[1]->channels[15].logical_part, 31);
    EXPECT_EQ(players[2]->channels[0].logical_part, -1);
    EXPECT_TRUE(rig.host.logged("MT-32 logical part pool exhausted for sound 35"));
    // Stopping a sound frees its parts for the next.
    EXPECT_EQ(ozmel_stop_sound(rig.e, 0x21), 0);
    Bytes roland = {0x41, 1, 0x10, 0x16, 0x00, 0x00, 0x00};
    roland.insert(roland.end(), timbre.begin(), timbre.end());
    roland.push_back(0);
    roland.push_back(0xF7);
    rig.sysex(players[2], roland);
    EXPECT_GE(players[2]->channels[1].logical_part, 0);
}

TEST(OzDorvik, WriteMt32BuildsADataSet)
{
    DialectRig rig;
    const uint8_t data[3] = {0x01, 0x7F, 0x40};
    // The address is split into 7-bit digits: 0x23F00 is 8 * 16384 + 126 * 128, which gives 08 7E
    // 00. The summed bytes come to 326, or 70 past a multiple of 128, so the checksum is 58.
    OzDorvik_WriteMt32(rig.e, (0x220 + 31) << 8, data, 3);
    ASSERT_EQ(rig.journal.sysex.size(), 1u);
    EXPECT_EQ(rig.journal.sysex[0], (Bytes{0xF0, 0x41, 0x10, 0x16, 0x12, 0x08, 0x7E, 0x00, 0x01, 0x7F, 0x40,
                                           (uint8_t)(-(0x08 + 0x7E + 0x01 + 0x7F + 0x40) & 0x7F), 0xF7}));
}

TEST(OzDorvik, ShortOrUnterminatedMessagesAreIgnored)
{
    DialectRig rig;
    OzmelPlayer* p = rig.start(0x20, "GMD ");
    ozmel_set_hook(rig.e, 0x20, 5);
    // Hook 0 fires whatever is armed, so the hook of 5 set above cannot be what stops the broken
    // forms. The payload needs seven bytes: the hook, then track, beat and tick as two bytes each.
    Bytes jump = dialect(0x30, 0, {0, 0, 0, 0, 6, 0, 7});
    Bytes open = jump;
    open.back() = 0x00;
    rig.sysex(p, open);
    rig.sysex(p, {0x7D, 0xF7});
    rig.sysex(p, {0x7D, 0x30, 0xF7});
    Bytes cut = dialect(0x30, 0, {0, 0, 0, 0, 6, 0});  // six bytes: too few for a jump
    rig.sysex(p, cut);
    EXPECT_EQ(ozmel_get_param(rig.e, 0x20, 0xC00), 1);
    // The complete message does jump, which shows that the ones before it were refused for their
    // form alone.
    rig.sysex(p, jump);
    EXPECT_EQ(ozmel_get_param(rig.e, 0x20, 0xC00), 2);
}

} // namespace
