// The recorder's files and the replay session: header and frame bytes, the header table,
// the replay buffer file, state images through storage (all or nothing, every short
// read refused with the world unchanged), clips (count bounds, whole or nothing, the
// save dialogue's names), the input spool and the viewer opened from a live mission.
#include "game/cockpit/replay.h"
#include "game/cockpit/vek_hud_snapshot.h"

#include "app/vek_input.h"
#include "app/vek_layers.h"
#include "game/cockpit/msg.h"
#include "game/cockpit/replay_viewer.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/support/cockpit_builder.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/transfm2.h"
#include "game/render/xtrans2.h"
#include "ravik/support/classic_video.h"
#include "support/source_tree.h"
#include "game/cockpit/vek_replay_state_image.h"
#include "game/flight/fediskio.h"
#include "game/flight/fediskio_memory.h"
#include "game/flight/math2.h"
#include "game/flight/support/flight_font.h"
#include "game/flight/support/flight_scenario.h"
#include "game/flight/support/flight_time.h"
#include "game/flight/support/message_line.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/support/storage_fake.h"
#include "game/flight/vek_flight_checkpoint.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_replay_recording.h"
#include "game/flight/vek_user_timing.h"
#include "game/flight/vek_world.h"
#include "game/render/vek_camera.h"
#include "ravik/ravik_task.h"
#include "ravik/xpal.h"
#include "game/vek_game_shell.h"
#include "game/vek_game_vek98.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The running program: edition 0 VEK95 / 1 VEK98 at an update rate.
struct Program {
    explicit Program(uint32_t edition, uint32_t rate)
    {
        saved_ = *VekProfile_Flight();
        VekFlightProfile p = FlightTime_Profile(edition, rate);
        VekProfile_SetFlight(&p);
        VekFlightTiming_BeginSession(&p);
    }
    ~Program()
    {
        VekFlightTiming_EndSession();
        VekProfile_SetFlight(&saved_);
    }
    VekFlightProfile saved_{};
};

Bytes header(const char* magic, uint16_t version, uint16_t flags, uint16_t record, uint16_t size, uint8_t step,
             uint8_t compat)
{
    Bytes h(16, 0);
    memcpy(h.data(), magic, 4);
    h[4] = (uint8_t)version, h[5] = (uint8_t)(version >> 8);
    h[6] = (uint8_t)flags, h[7] = (uint8_t)(flags >> 8);
    h[8] = (uint8_t)record, h[9] = (uint8_t)(record >> 8);
    h[10] = (uint8_t)size, h[11] = (uint8_t)(size >> 8);
    h[12] = step, h[13] = compat;
    return h;
}

void put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = (uint8_t)(v >> (8 * i));
}

// Storage through the flight's own calls (a scenario flight has its storage behind them).
Bytes read_file(int32_t storage_class, const char* name)
{
    const FediskioStorageOps* ops = fediskio_StorageOps();
    NimbraVfsFile* f = ops->open(storage_class, name, "rb");
    Bytes out;
    if (!f) return out;
    uint8_t chunk[4096];
    for (size_t n; (n = ops->read(chunk, 1, sizeof chunk, f)) != 0;) out.insert(out.end(), chunk, chunk + n);
    ops->close(f);
    return out;
}

void write_file(int32_t storage_class, const char* name, const Bytes& bytes)
{
    ASSERT_EQ(fediskio_StorageOps()->replace_whole(storage_class, name, bytes.data(), bytes.size()), 0);
}

Bytes image_now(void)
{
    Bytes out(VekReplayStateImage_Size());
    EXPECT_TRUE(VekReplayStateImage_Encode(out.data(), out.size()));
    return out;
}

uint64_t fnv(const Bytes& b)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t c : b) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

uint8_t s_buffer[VEK_REPLAY_BUFFER_BYTES];
int32_t (*s_real_replace)(int32_t, const char*, const void*, size_t);

}  // namespace

// ---- Formats ----

TEST(ReplayFormat, HeaderBytesOfTheRunningProgram)
{
    const struct {
        uint32_t edition, rate;
        Bytes bytes;
    } cases[] = {
        {0, 0, {0x56, 0x45, 0x4B, 0x52, 0x06, 0x00, 0x00, 0x00, 0x12, 0x00, 0x10, 0x00, 0x04, 0x04, 0x00, 0x00}},
        {1, 2, {0x56, 0x45, 0x4B, 0x52, 0x06, 0x00, 0x09, 0x00, 0x12, 0x00, 0x10, 0x00, 0x01, 0x07, 0x00, 0x00}},
        {1, 1, {0x56, 0x45, 0x4B, 0x52, 0x06, 0x00, 0x05, 0x00, 0x12, 0x00, 0x10, 0x00, 0x04, 0x04, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        Program program(c.edition, c.rate);
        uint8_t h[16];
        VekReplayFormat_BuildHeader(h);
        EXPECT_EQ(Bytes(h, h + 16), c.bytes) << c.edition << " " << c.rate;
        EXPECT_TRUE(VekReplayFormat_CheckHeader(h, nullptr, nullptr, 0));
    }
}

TEST(ReplayFormat, HeaderTable)
{
    const struct {
        uint32_t running;  // edition of the running program
        Bytes h;
        bool ok;
        const char* why;
    } cases[] = {
        {0, header("VEKR", 6, 0x0, 18, 16, 4, 4), true, ""},
        {1, header("VEKR", 6, 0x1, 18, 16, 7, 7), true, ""},
        {0, header("VEKR", 6, 0x4, 18, 16, 4, 4), true, ""},
        {1, header("VEKR", 6, 0x5, 18, 16, 4, 4), true, ""},
        {0, header("VEKR", 6, 0x8, 18, 16, 1, 4), true, ""},
        {1, header("VEKR", 6, 0x9, 18, 16, 1, 7), true, ""},
        // Every field holds what the writer puts there, or the header is refused.
        {0, header("VEKR", 6, 0x0, 18, 17, 4, 4), false, "header size 17, expected 16"},
        {0, header("VEKR", 6, 0x0, 18, 15, 4, 4), false, "header size 15, expected 16"},
        {0, header("VEKR", 6, 0x10, 18, 16, 4, 4), false, "flags 0x0010 set bits above bit 3"},
        {1, header("VEKR", 6, 0x8009, 18, 16, 1, 7), false, "flags 0x8009 set bits above bit 3"},
        {0, header("VEKR", 6, 0x0, 18, 16, 7, 7), false, "ticks 7, 7"},
        {1, header("VEKR", 6, 0x1, 18, 16, 4, 4), false, "ticks 4, 4"},
        {0, header("VEKR", 6, 0x4, 18, 16, 7, 7), false, "ticks"},  // vek95 with 7, 7
        {1, header("VEKR", 6, 0x5, 18, 16, 7, 7), false, "ticks"},
        {0, header("VEKR", 6, 0x8, 18, 16, 1, 7), false, "ticks"},
        {1, header("VEKR", 6, 0x9, 18, 16, 1, 4), false, "ticks"},
        {1, header("VEKR", 6, 0x0, 18, 16, 4, 4), false, "flight logic 0"},  // VEK95 clip on VEK98
        {0, header("VEKR", 6, 0x1, 18, 16, 7, 7), false, "flight logic 1"},
        {0, header("VEKR", 6, 0xC, 18, 16, 4, 4), false, "mode 3"},
        {0, header("VEKR", 5, 0x0, 18, 16, 4, 4), false, "version 5, expected 6"},
        {0, header("VEKR", 7, 0x0, 18, 16, 4, 4), false, "version 7, expected 6"},
        {0, header("VEKR", 6, 0x0, 17, 16, 4, 4), false, "record size 17"},
        {0, header("VEKX", 6, 0x0, 18, 16, 4, 4), false, "not a recording"},
    };
    for (const auto& c : cases) {
        Program program(c.running, 0);
        VekReplayHeaderInfo info{};
        char why[128] = "";
        EXPECT_EQ(VekReplayFormat_CheckHeader(c.h.data(), &info, why, sizeof why), c.ok) << c.why;
        if (!c.ok) { EXPECT_NE(std::string(c.why), ""); }
        EXPECT_NE(std::string(why).find(c.why), std::string::npos) << why << " / " << c.why;
        if (c.ok) {
            EXPECT_EQ(info.version, 6);
            EXPECT_EQ(info.logic, (int32_t)c.running);
            EXPECT_EQ(info.mode, (c.h[6] >> 2) & 3);
            EXPECT_EQ(info.ticks, c.h[12] | c.h[13] << 8);
        }
    }
}

TEST(ReplayFormat, TheReservedWordMustBeZero)
{
    Program program(0, 0);
    for (uint16_t reserved : {0, 1, 0x100, 0x8000}) {
        Bytes h = header("VEKR", 6, 0x0, 18, 16, 4, 4);
        h[14] = (uint8_t)reserved, h[15] = (uint8_t)(reserved >> 8);
        char why[128] = "";
        EXPECT_EQ(VekReplayFormat_CheckHeader(h.data(), nullptr, why, sizeof why), reserved == 0) << reserved;
        if (reserved) { EXPECT_EQ(std::string(why), "reserved word " + std::to_string(reserved) + ", expected 0"); }
    }
}

TEST(ReplayFormat, ReadHeaderNeedsAllSixteenBytes)
{
    Program program(0, 0);
    FlightStorageFake storage;
    const Bytes good = header("VEKR", 6, 0, 18, 16, 4, 4);
    for (size_t n : {16u, 15u, 0u}) {
        storage.put(4, "input.spl", Bytes(good.begin(), good.begin() + n));
        NimbraVfsFile* f = fediskio_StorageOps()->open(4, "input.spl", "rb");
        ASSERT_NE(f, nullptr);
        VekReplayHeaderInfo info{};
        EXPECT_EQ(VekReplayFormat_ReadHeader(f, &info), n == 16 ? 1 : 0) << n;
        fediskio_StorageOps()->close(f);
    }
    // Written through a file: the same bytes.
    storage.put(4, "out", {});
    NimbraVfsFile* f = fediskio_StorageOps()->open(4, "out", "wb");
    EXPECT_EQ(VekReplayFormat_WriteHeader(f), 1);
    fediskio_StorageOps()->close(f);
    EXPECT_EQ(storage.get(4, "out"), good);
}

TEST(ReplayFormat, FrameBytesPutTheRollBeforeTheThrottle)
{
    VekReplayInputFrame f{};
    f.length_us = 4 * 4000;
    f.ticks = 4;
    f.key = 't';
    f.delta_x = -300;
    f.delta_y = 25;
    f.buttons = 5;
    f.roll = 120;
    f.throttle = -1;
    uint8_t out[18];
    VekReplayFormat_EncodeInputFrame(out, &f);
    const Bytes golden = {0x80, 0x3E, 0x00, 0x00, 0x74, 0x00, 0xD4, 0xFE, 0x19,
                          0x00, 0x05, 0x04, 0x78, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Bytes(out, out + 18), golden);
    VekReplayInputFrame back{};
    VekReplayFormat_DecodeInputFrame(&back, out);
    EXPECT_EQ(memcmp(&back, &f, sizeof f), 0);
    f.throttle = 0xFFFF;
    f.roll = -2;
    VekReplayFormat_EncodeInputFrame(out, &f);
    EXPECT_EQ(Bytes(out + 12, out + 18), (Bytes{0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
}

// ---- The replay buffer file ----

class ReplayBufferFile : public ::testing::Test {
protected:
    FlightStorageFake storage;
    void SetUp() override
    {
        replaybufferstart = s_buffer;
        for (size_t i = 0; i < sizeof s_buffer; ++i) s_buffer[i] = (uint8_t)(i * 7 + 3);
    }
    void TearDown() override
    {
        replaybufferstart = replayptr = nullptr;
        replaybuffercnt = 0;
    }
};

TEST_F(ReplayBufferFile, SavesAndRestoresBelow3072Records)
{
    for (uint16_t count : {0, 1, 3071}) {
        for (size_t i = 0; i < sizeof s_buffer; ++i) s_buffer[i] = (uint8_t)(i * 7 + 3);
        replaybuffercnt = count;
        ASSERT_EQ(replayio_savereplaybuffer(), 1) << count;
        const Bytes file = storage.get(4, "rpybuff.tmp");
        ASSERT_EQ(file.size(), 8u + 18u * count);
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 8),
                  (Bytes{'R', 'B', 'U', 'F', 2, 0, (uint8_t)count, (uint8_t)(count >> 8)}));
        memset(s_buffer, 0xAA, sizeof s_buffer);
        replaybuffercnt = 9;
        ASSERT_EQ(replayio_restorereplaybuffer(), 1) << count;
        EXPECT_EQ(replaybuffercnt, count);
        EXPECT_EQ(replayptr, s_buffer + 18 * count);
        for (size_t i = 0; i < 18u * count; ++i) ASSERT_EQ(s_buffer[i], (uint8_t)(i * 7 + 3)) << i;
        if (count < 3071) { EXPECT_EQ(s_buffer[18 * count], 0) << "the rest cleared"; }
    }
    replaybuffercnt = 3072;
    EXPECT_EQ(replayio_savereplaybuffer(), 0);
}

TEST_F(ReplayBufferFile, RefusedFilesLeaveTheBuffer)
{
    auto file = [](const char* magic, uint16_t version, uint16_t count, size_t records) {
        Bytes b = {(uint8_t)magic[0], (uint8_t)magic[1], (uint8_t)magic[2], (uint8_t)magic[3],
                   (uint8_t)version, (uint8_t)(version >> 8), (uint8_t)count, (uint8_t)(count >> 8)};
        b.resize(8 + 18 * records, 0x11);
        return b;
    };
    const struct {
        Bytes b;
        int32_t ok;
    } cases[] = {
        {file("RBUF", 2, 3071, 3071), 1}, {file("RBUF", 2, 3072, 3072), 0}, {file("RBUF", 1, 2, 2), 0},
        {file("RBUF", 3, 2, 2), 0},       {file("RBUX", 2, 2, 2), 0},       {file("RBUF", 2, 5, 4), 0},
        {Bytes{'R', 'B', 'U', 'F', 2, 0, 1}, 0},
    };
    for (const auto& c : cases) {
        memset(s_buffer, 0x5C, sizeof s_buffer);
        replaybuffercnt = 12;
        storage.put(4, "rpybuff.tmp", c.b);
        EXPECT_EQ(replayio_restorereplaybuffer(), c.ok) << c.b.size();
        if (!c.ok) {
            EXPECT_EQ(replaybuffercnt, 12);
            EXPECT_EQ(s_buffer[0], 0x5C);
        }
    }
}

// ---- Clips and the spool ----

class ReplayClip : public ::testing::Test {
protected:
    FlightStorageFake storage;
    Program program{0, 0};
    void SetUp() override
    {
        replaybufferstart = s_buffer;
        replayspoolflag = 1;
        storage.put(4, "start.rpy", Bytes{1, 2, 3});
        storage.put(4, "input.spl", Bytes{4, 5});
    }
    void TearDown() override
    {
        replaybufferstart = replayptr = nullptr;
        replaybuffercnt = 0;
        replaytotalcnt = 0;
        replaytotalcntdown = 0;
        replayspoolflag = 0;
        replayclipname[0] = '\0';
    }
    static Bytes clip(uint32_t count, size_t records, uint16_t seed = 0x1234)
    {
        Bytes b = header("VEKR", 6, 0, 18, 16, 4, 4);
        b.resize(22);
        put32(b, 16, count);
        b[20] = (uint8_t)seed, b[21] = (uint8_t)(seed >> 8);
        const size_t image = VekReplayStateImage_Size();
        for (size_t i = 0; i < image; ++i) b.push_back((uint8_t)(i % 251));
        for (size_t i = 0; i < 18 * records; ++i) b.push_back((uint8_t)(i % 13));
        return b;
    }
};

TEST_F(ReplayClip, CountsOutsideOneTo0xE0000AreRefused)
{
    VekTestLogCapture log;
    snprintf(replayclipname, sizeof replayclipname, "FILM");
    const struct {
        uint32_t count;
        size_t records;
        int32_t ok;
    } cases[] = {{0, 0, 0}, {0xE0001, 0, 0}, {1, 1, 1}, {0xE0000, 0xE0000, 1}, {2, 1, 0}};
    for (const auto& c : cases) {
        storage.put(4, "start.rpy", Bytes{1, 2, 3});
        storage.put(4, "input.spl", Bytes{4, 5});
        storage.put(3, "FILM.clp", clip(c.count, c.records));
        replaytotalcnt = 77;
        EXPECT_EQ(replay_loadreplay(), c.ok) << c.count;
        if (c.ok) {
            EXPECT_EQ(replaytotalcnt, c.count);
            EXPECT_EQ(replayrandomseed, 0x1234);
            EXPECT_EQ(storage.get(4, "start.rpy").size(), VekReplayStateImage_Size());
            const Bytes spool = storage.get(4, "input.spl");
            ASSERT_EQ(spool.size(), 16 + 18 * (size_t)c.count);
            EXPECT_EQ(Bytes(spool.begin(), spool.begin() + 16), header("VEKR", 6, 0, 18, 16, 4, 4));
        } else {
            // Nothing of a refused clip reaches the recorder's files.
            EXPECT_EQ(replaytotalcnt, 77u);
            EXPECT_EQ(storage.get(4, "start.rpy"), (Bytes{1, 2, 3}));
            EXPECT_EQ(storage.get(4, "input.spl"), (Bytes{4, 5}));
        }
    }
    EXPECT_TRUE(log.contains("replay: FILM.clp: 0 records, expected 1 to 917504"));
    EXPECT_TRUE(log.contains("replay: FILM.clp: 917505 records"));
    EXPECT_TRUE(log.contains("replay: FILM.clp: short read in record 1"));
}

TEST_F(ReplayClip, NothingMayFollowTheCountedRecords)
{
    // A count one short of the records present, or bytes appended, is refused with the
    // file's length and where the counted records end; a count one over is a short
    // read; the clip the writer makes (count and records agreeing) loads.
    VekTestLogCapture log;
    snprintf(replayclipname, sizeof replayclipname, "FILM");
    const size_t end3 = 22 + VekReplayStateImage_Size() + 3 * 18;
    const struct {
        const char* what;
        uint32_t count;
        size_t records;
        size_t appended;
        std::string why;  // empty: loads
    } cases[] = {
        {"count and records agree", 3, 3, 0, ""},
        {"count one short", 2, 3, 0,
         std::to_string(end3) + " bytes, the 2 records the header counts end at " + std::to_string(end3 - 18)},
        {"count one over", 4, 3, 0, "short read in record 3"},
        {"one byte appended", 3, 3, 1,
         std::to_string(end3 + 1) + " bytes, the 3 records the header counts end at " + std::to_string(end3)},
        {"1 MiB appended", 3, 3, 1u << 20,
         std::to_string(end3 + (1u << 20)) + " bytes, the 3 records the header counts end at " + std::to_string(end3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        storage.put(4, "start.rpy", Bytes{1, 2, 3});
        storage.put(4, "input.spl", Bytes{4, 5});
        Bytes b = clip(c.count, c.records);
        b.resize(b.size() + c.appended, 0x77);
        storage.put(3, "FILM.clp", b);
        replaytotalcnt = 77;
        log.clear();
        EXPECT_EQ(replay_loadreplay(), c.why.empty() ? 1 : 0);
        if (c.why.empty()) {
            EXPECT_EQ(replaytotalcnt, c.count);
            EXPECT_EQ(storage.get(4, "input.spl").size(), 16 + 18 * (size_t)c.count);
        } else {
            EXPECT_TRUE(log.contains("replay: FILM.clp: " + c.why));
            EXPECT_EQ(replaytotalcnt, 77u);
            EXPECT_EQ(storage.get(4, "start.rpy"), (Bytes{1, 2, 3}));
            EXPECT_EQ(storage.get(4, "input.spl"), (Bytes{4, 5}));
        }
    }
}

TEST_F(ReplayClip, AShortImageNamesItsBlock)
{
    VekTestLogCapture log;
    snprintf(replayclipname, sizeof replayclipname, "FILM");
    Bytes b = clip(1, 1);
    b.resize(22 + 31302 + 10);  // into pstate
    storage.put(3, "FILM.clp", b);
    EXPECT_EQ(replay_loadreplay(), 0);
    EXPECT_TRUE(log.contains("replay: FILM.clp: short read in block 8 (pstate)"));
}

TEST_F(ReplayClip, WithoutSpoolingTheCountIsCutToTheBuffer)
{
    replayspoolflag = 0;
    snprintf(replayclipname, sizeof replayclipname, "FILM");
    storage.put(3, "FILM.clp", clip(3072, 3072));
    ASSERT_EQ(replay_loadreplay(), 1);
    EXPECT_EQ(replaytotalcnt, 3071u);
    EXPECT_EQ(s_buffer[18 * 3070 + 1], (uint8_t)((18 * 3070 + 1) % 13));
    EXPECT_EQ(storage.get(4, "input.spl"), (Bytes{4, 5}));
}

TEST_F(ReplayClip, NamesThatReachOutsideAreRefused)
{
    const struct {
        const char* name;
        bool ok;
    } cases[] = {{"A", true},         {"ABCDEFGHIJKLM", true}, {"ABCDEFGHIJKLMN", false}, {"", false},
                 {"a/b", false},      {"..\\x", false},        {"..", false},             {"c:x", false},
                 {"a\tb", false},     {"a\nb", false},         {"x\x1f", false},          {"x\x7f", false},
                 {"~x", true},        {"\xc3\xa9t\xc3\xa9", true},  {"...", true},            {"x\x80", true}};
    for (const auto& c : cases) EXPECT_EQ(VekReplayClip_NameValid(c.name), c.ok) << c.name;
    replayclipname[0] = '.', replayclipname[1] = '.', replayclipname[2] = '/', replayclipname[3] = 'x',
    replayclipname[4] = '\0';
    EXPECT_EQ(replay_loadreplay(), 0);
    EXPECT_EQ(storage.opens("../x.clp"), 0);
}

TEST_F(ReplayClip, SavedClipLayoutAndAFailedOverwriteKeepsTheOldClip)
{
    const Bytes image(VekReplayStateImage_Size(), 0x42);
    Bytes start = image;
    memcpy(start.data() + VEK_REPLAY_STATE_TABLE_BYTES, "QFST", 4);
    storage.put(4, "start.rpy", start);
    Bytes spool = header("VEKR", 6, 0, 18, 16, 4, 4);
    for (int i = 0; i < 18 * 5; ++i) spool.push_back((uint8_t)i);
    storage.put(4, "input.spl", spool);
    replaytotalcnt = 5;
    replayrandomseed = 0xBEEF;
    ASSERT_EQ(replay_writeclip("ONE.clp"), 1);
    const Bytes c = storage.get(3, "ONE.clp");
    ASSERT_EQ(c.size(), 64915u + 18u * 5u);
    EXPECT_EQ(Bytes(c.begin(), c.begin() + 16), header("VEKR", 6, 0, 18, 16, 4, 4));
    EXPECT_EQ(Bytes(c.begin() + 16, c.begin() + 22), (Bytes{5, 0, 0, 0, 0xEF, 0xBE}));
    EXPECT_EQ(memcmp(c.data() + 50419, "QFST", 4), 0);
    EXPECT_EQ(Bytes(c.begin() + 64915, c.end()), Bytes(spool.begin() + 16, spool.end()));
    // A failed write keeps the clip that was there; so does a spool with fewer records.
    storage.write_cap = 0;
    replaytotalcnt = 4;
    EXPECT_EQ(replay_writeclip("ONE.clp"), 0);
    EXPECT_EQ(storage.get(3, "ONE.clp"), c);
    storage.write_cap = SIZE_MAX;
    replaytotalcnt = 6;
    EXPECT_EQ(replay_writeclip("ONE.clp"), 0);
    EXPECT_EQ(storage.get(3, "ONE.clp"), c);
    // A clip from a start image that is cut short is not written at all.
    start.pop_back();
    storage.put(4, "start.rpy", start);
    replaytotalcnt = 5;
    EXPECT_EQ(replay_writeclip("TWO.clp"), 0);
    EXPECT_FALSE(storage.has(3, "TWO.clp"));
}

TEST_F(ReplayClip, TheWriterTakesOnlyNamesTheFilmRoomOpens)
{
    // A clip file name is a clip name and ".clp"; the writer refuses any other and
    // writes nothing, as the loader refuses to open one.
    const Bytes image(VekReplayStateImage_Size(), 0x42);
    storage.put(4, "start.rpy", image);
    Bytes spool = header("VEKR", 6, 0, 18, 16, 4, 4);
    spool.resize(spool.size() + 18, 7);
    storage.put(4, "input.spl", spool);
    replaytotalcnt = 1;
    const struct {
        const char* path;
        bool ok;
    } cases[] = {
        {"ABCDEFGHIJKLM.clp", true}, {"A-1.clp", true},      {"ABCDEFGHIJKLMN.clp", false}, {".clp", false},
        {"a\nb.clp", false},         {"a\tb.clp", false},    {"./x.clp", false},            {"//x.clp", false},
        {"x\x7f.clp", false},        {"..clp", false},       {"ONE.CLP", false},            {"ONE.txt", false},
        {"ONE", false},              {"ONE.clp.clp", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        VekTestLogCapture log;
        EXPECT_EQ(replay_writeclip(c.path), c.ok ? 1 : 0);
        EXPECT_EQ(storage.has(3, c.path), c.ok);
        EXPECT_EQ(log.contains(std::string("replay: ") + c.path + ": not a clip name"), !c.ok);
    }
}

TEST_F(ReplayClip, SaveNamesTakeEightLettersDigitsAndDashes)
{
    const struct {
        int32_t c, typed;
        bool ok;
        char out;
    } cases[] = {{'a', 0, true, 'A'}, {'z', 7, true, 'Z'}, {'Q', 7, true, 'Q'}, {'0', 3, true, '0'},
                 {'9', 3, true, '9'}, {'-', 7, true, '-'}, {'a', 8, false, 0},  {'-', 8, false, 0},
                 {'_', 0, false, 0},  {'.', 0, false, 0}, {'/', 0, false, 0},  {' ', 0, false, 0},
                 {'@', 0, false, 0},  {'[', 0, false, 0}, {'`', 0, false, 0},  {'{', 0, false, 0}};
    for (const auto& c : cases) {
        char out = 0;
        EXPECT_EQ(VekReplaySave_TakeChar(c.c, c.typed, &out), c.ok) << (char)c.c << " " << c.typed;
        if (c.ok) { EXPECT_EQ(out, c.out); }
    }
}

TEST_F(ReplayClip, TheSpoolAppendsCountsAndLoadsBlocksByPosition)
{
    ASSERT_EQ(replayio_openreplayinputfile(), 1);
    EXPECT_EQ(storage.get(4, "input.spl"), header("VEKR", 6, 0, 18, 16, 4, 4));
    const int32_t calls = replayio_spoolcalls;
    // Two blocks: 3071 records, then 29.
    for (int block = 0; block < 2; ++block) {
        const uint16_t n = block == 0 ? 3071 : 29;
        for (size_t i = 0; i < 18u * n; ++i) s_buffer[i] = (uint8_t)((i / 18 + block * 3071) * 3 + i % 18);
        replaybuffercnt = n;
        ASSERT_EQ(replayio_spoolreplayinput(), 1);
    }
    EXPECT_EQ(replayio_spoolcalls, calls + 2);
    EXPECT_EQ(storage.get(4, "input.spl").size(), 16u + 18u * 3100u);
    // Nothing buffered, or spooling off: nothing to do, still counted.
    replaybuffercnt = 0;
    EXPECT_EQ(replayio_spoolreplayinput(), 1);
    EXPECT_EQ(replayio_spoolcalls, calls + 3);
    // A block is read at 16 + 18 x position: the second starts with record 3071.
    replaytotalcnt = 3100;
    for (uint32_t down : {3071u, 3099u, 0u}) {
        replaytotalcntdown = down;
        storage.seeks.clear();
        ASSERT_EQ(replay_loadreplayinput(), 1) << down;
        ASSERT_FALSE(storage.seeks.empty());
        EXPECT_EQ(storage.seeks.back(), 16 + 18 * (int64_t)down);
        EXPECT_EQ(s_buffer[0], (uint8_t)(down * 3)) << down;
        EXPECT_EQ(s_buffer[5], (uint8_t)(down * 3 + 5)) << down;
        const uint32_t left = 3100 - down;
        if (left < 3071) { EXPECT_EQ(s_buffer[18 * left], 0) << "the rest of the buffer cleared"; }
    }
    replaytotalcntdown = 3100;
    EXPECT_EQ(replay_loadreplayinput(), 0) << "all consumed";
    // The spool is the recording's header and records, nothing more or less: a count
    // one short of the records present, one over, or bytes appended is refused.
    {
        VekTestLogCapture log;
        const Bytes whole = storage.get(4, "input.spl");
        const struct {
            uint32_t total;
            size_t appended;
            const char* why;
        } spools[] = {
            {3099, 0, "replay: input.spl: 55816 bytes, the 3099 records recorded take 55798"},
            {3101, 0, "replay: input.spl: 55816 bytes, the 3101 records recorded take 55834"},
            {3100, 1u << 20, "replay: input.spl: 1104392 bytes, the 3100 records recorded take 55816"},
            {3100, 0, nullptr},
        };
        for (const auto& c : spools) {
            Bytes b = whole;
            b.resize(b.size() + c.appended, 0x55);
            storage.put(4, "input.spl", b);
            replaytotalcnt = c.total;
            replaytotalcntdown = 0;
            log.clear();
            EXPECT_EQ(replay_loadreplayinput(), c.why ? 0 : 1) << c.total << " " << c.appended;
            if (c.why) { EXPECT_TRUE(log.contains(c.why)); }
        }
        storage.put(4, "input.spl", whole);
    }
    // A spool that cannot be written fails, and so does one whose file went away.
    replaybuffercnt = 3;
    storage.write_cap = 0;
    EXPECT_EQ(replayio_spoolreplayinput(), 0);
    storage.write_cap = SIZE_MAX;
    fediskio_StorageOps()->remove(4, "input.spl");
    EXPECT_EQ(replayio_spoolreplayinput(), 0);
}

// ---- State images through storage, in a running flight ----

namespace {

class FlightReplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        FlightScenarioOptions o;
        o.scenario = "battle-120";
        o.frames = 150;
        std::string error;
        replayclipname[0] = '\0';
        ASSERT_TRUE(FlightScenario_Open(o, &error)) << error;
        open_ = true;
    }
    void TearDown() override
    {
        if (open_) FlightScenario_Close();
        replayclipname[0] = '\0';
    }
    void frames(int32_t n)
    {
        for (int32_t i = 0; i < n; ++i) ASSERT_TRUE(FlightScenario_Step(14286));
    }
    bool open_ = false;
};

}  // namespace

TEST_F(FlightReplay, StateImageTruncatedAtEveryBoundaryIsRefusedWithTheWorldUnchanged)
{
    ASSERT_EQ(replayio_copytosave("start.rpy"), 1);
    const Bytes image = read_file(4, "start.rpy");
    ASSERT_EQ(image, image_now());
    frames(20);
    const Bytes later = image_now();
    ASSERT_NE(later, image);
    std::vector<uint32_t> cuts;
    for (int32_t b = 0; b <= VEK_REPLAY_STATE_BLOCKS; ++b) cuts.push_back(VekReplayStateImage_BlockOffset(b));
    for (uint32_t at : {45972u, 47412u, 47524u, 49828u, 49989u, 50397u, 50401u}) cuts.push_back(at);
    cuts.push_back((uint32_t)image.size() - 1);
    VekTestLogCapture log;
    // The target display's camera the cockpit kept for the snapshot.
    VekHudSnapshot_RecordPipCamera(3);
    for (uint32_t cut : cuts) {
        write_file(4, "cut.rpy", Bytes(image.begin(), image.begin() + cut));
        EXPECT_EQ(replayio_copyfromsave("cut.rpy"), 0) << cut;
        ASSERT_EQ(image_now(), later) << cut;
    }
    EXPECT_EQ(VekHudSnapshot_Recorders()->pip_valid, 1) << "a refused image changes nothing";
    EXPECT_TRUE(log.contains("replay: cut.rpy: short read in block 8 (pstate)"));
    EXPECT_TRUE(log.contains("replay: cut.rpy: short read in block 0 (objects)"));
    EXPECT_TRUE(log.contains("replay: cut.rpy: short read in the flight checkpoint"));
    EXPECT_EQ(log.count("replay: cut.rpy: "), cuts.size()) << "one warning each";
    // The whole image is taken; the camera kept from the world it replaced is forgotten.
    inputthrottle = 1234;
    ASSERT_EQ(replayio_copyfromsave("start.rpy"), 1);
    EXPECT_EQ(image_now(), image);
    EXPECT_EQ(inputthrottle, -1);
    EXPECT_EQ(VekHudSnapshot_Recorders()->pip_valid, 0);
}

TEST_F(FlightReplay, PointerBytesAreWrittenAsZero)
{
    const Bytes image = image_now();
    ASSERT_NE(pstate.object, nullptr);
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(image[31302 + i], 0) << i;
    for (int32_t slot = 0; slot < VEK_OBJECT_SLOTS; ++slot) {
        for (int32_t i = 84; i < 92; ++i) ASSERT_EQ(image[slot * 92 + i], 0) << slot << " " << i;
    }
}

TEST_F(FlightReplay, AFailedImageWriteFailsAndKeepsTheOldFile)
{
    ASSERT_EQ(replayio_copytosave("savegame.rpy"), 1);
    const Bytes first = read_file(4, "savegame.rpy");
    frames(5);
    // The scenario's storage refuses a write that does not fit; the old image stays.
    const FediskioStorageOps real = *fediskio_StorageOps();
    FediskioStorageOps refusing = real;
    refusing.replace_whole = [](int32_t, const char*, const void*, size_t) { return (int32_t)-1; };
    fediskio_SetStorageOps(&refusing);
    EXPECT_EQ(replayio_copytosave("savegame.rpy"), 0);
    fediskio_SetStorageOps(&real);
    EXPECT_EQ(read_file(4, "savegame.rpy"), first);
    // Without a replacement at all, nothing is written either.
    refusing.replace_whole = nullptr;
    fediskio_SetStorageOps(&refusing);
    EXPECT_EQ(replayio_copytosave("savegame.rpy"), 0);
    fediskio_SetStorageOps(&real);
    EXPECT_EQ(read_file(4, "savegame.rpy"), first);
}

// The viewer opened from a live mission twice: each time the flight goes on from where
// it stood, bit for bit.
TEST_F(FlightReplay, TheViewerOpenedTwiceFromALiveMissionRestoresTheWorld)
{
    VekInput_EnqueueKey('c');
    frames(60);
    ASSERT_EQ(recordingreplay, 1);
    ASSERT_EQ(replayavailable, 1);
    for (int round = 0; round < 2; ++round) {
        VekInput_EnqueueKey('v');
        for (int i = 0; i < 4 && VekReplaySession_Phase() != 3; ++i) frames(1);
        ASSERT_EQ(VekReplaySession_Phase(), 3) << round;
        Bytes live = read_file(4, "savegame.rpy");
        ASSERT_EQ(live.size(), VekReplayStateImage_Size());
        EXPECT_EQ(strcmp(replayclipname, "UNTITLED"), 0);
        EXPECT_EQ(replayviewmode, 1);
        // Play a while, then end the viewer.
        VekInput_EnqueueKey('p');
        frames(40);
        EXPECT_GT(replaytotalcntdown, 0u);
        VekInput_EnqueueKey('e');
        for (int i = 0; i < 10 && VekReplaySession_Phase() >= 0; ++i) frames(1);
        ASSERT_EQ(VekReplaySession_Phase(), -1);
        EXPECT_EQ(replayviewmode, 0);
        // Back in the cockpit the message line starts afresh (its timer with it);
        // everything else is the live flight as it stood.
        Bytes now = image_now();
        const uint32_t timer = VekReplayStateImage_BlockOffset(18);
        ASSERT_STREQ(VekReplayStateImage_BlockName(18), "timers");
        for (Bytes* b : {&now, &live}) (*b)[timer] = (*b)[timer + 1] = 0;
        EXPECT_EQ(now, live) << round;
        EXPECT_TRUE(MessageLine_Numbers().empty()) << round;
        // The mission task's next step shows the resume message, the first on the fresh
        // line.
        for (int k = 0; k < 4 && MessageLine_Numbers().empty(); ++k) frames(1);
        ASSERT_FALSE(MessageLine_Numbers().empty()) << round;
        EXPECT_EQ(MessageLine_Numbers().front(), 2) << round;
        frames(30);
    }
}

// The viewer's screen from a live mission: the camera parts in slots 227 on, the
// "CAMERA" picture with its colours around the viewport, and the viewport masked by the
// picture's mask rows. The screen is written as test-output/replay/viewer-camera.png.
TEST_F(FlightReplay, TheViewerScreenShowsTheCameraPictureAroundItsMaskedViewport)
{
    const bool large = screenXRes != 320;
    const uint16_t width = screenXRes, height = large ? 480 : 200;
    const uint16_t view_y = large ? 40 : 17, view_w = large ? 640 : 320, view_h = large ? 325 : 135;
    // The picture: colour 9 with the viewport clear, and 64 colours of its own.
    CockpitViewArt art;
    art.width = width, art.height = height;
    std::vector<uint8_t> pixels((size_t)width * height, 9);
    for (uint16_t y = view_y; y < view_y + view_h; ++y) memset(&pixels[(size_t)y * width], 253, view_w);
    art.picture = pixels;
    art.mask = CockpitBuilder::MaskRows(view_w, view_h, 5, 7, large);
    art.palette.resize(2 + 64 * 3);
    art.palette[0] = 0x40;
    for (int32_t i = 0; i < 64 * 3; ++i) art.palette[2 + i] = (uint8_t)(255 - i);
    const CockpitBuilder cockpit(large ? 640 : 320);
    const std::string dir = std::string(cockpitdir) + "/";
    write_file(1, (dir + "CAMERA.RXA").c_str(), cockpit.ViewArtFile(art));
    Bytes parts;
    for (int32_t p = 0; p < 38; ++p) {
        const std::vector<uint8_t> shape = CockpitBuilder::RectShape(2 + p % 3, 2, (uint8_t)(100 + p));
        parts.insert(parts.end(), shape.begin(), shape.end());
    }
    write_file(1, (dir + "camerap.PNL").c_str(), parts);

    VekInput_EnqueueKey('c');
    frames(30);
    VekInput_EnqueueKey('v');
    for (int i = 0; i < 4 && VekReplaySession_Phase() != 3; ++i) frames(1);
    ASSERT_EQ(VekReplaySession_Phase(), 3);
    // The first and the last of the 38 parts.
    const std::vector<uint8_t> first = CockpitBuilder::RectShape(2, 2, 100), last = CockpitBuilder::RectShape(3, 2, 137);
    ASSERT_NE(farbufferptrs[227], nullptr);
    ASSERT_NE(farbufferptrs[264], nullptr);
    EXPECT_EQ(memcmp(farbufferptrs[227], first.data(), first.size()), 0);
    EXPECT_EQ(memcmp(farbufferptrs[264], last.data(), last.size()), 0);
    // The picture's colours, six bits each.
    for (int32_t i = 0; i < 64 * 3; ++i) ASSERT_EQ(rtsvga2_vgapalette[i], (uint8_t)((255 - i) >> 2)) << i;
    // The viewport as tabled, and its mask as the picture's rows give it.
    EXPECT_EQ(pixelswide, view_w);
    EXPECT_EQ(pixelsdeep, view_h);
    EXPECT_EQ(transfm2_screenyoffset, 0);
    std::vector<uint8_t> mask(8 * 1024);
    size_t used = 0, written = 0;
    ASSERT_TRUE(panel_convertmaskrows(art.mask.data(), art.mask.size(), mask.data(), mask.size(), view_w, view_h, false,
                                      large, &used, &written));
    ASSERT_NE(xtransdataptr, nullptr);
    EXPECT_EQ(memcmp(xtransdataptr + maskbufptr, mask.data(), written), 0);
    // The picture around the viewport: its last row above and its first row below.
    ASSERT_NE(vgapointer, nullptr);
    EXPECT_EQ(vgapointer[lineaddressVGA[view_y - 1] + width / 2], 9);
    EXPECT_EQ(vgapointer[lineaddressVGA[0] + 1], 9);
    std::vector<uint8_t> screen((size_t)width * height);
    for (int32_t y = 0; y < height; ++y) memcpy(&screen[(size_t)y * width], vgapointer + lineaddressVGA[y], width);
    std::filesystem::create_directories(VekTest_BuildPath("test-output/replay"));
    EXPECT_TRUE(ClassicWritePng(VekTest_BuildPath("test-output/replay/viewer-camera.png"), screen.data(), width, height,
                                width, rtsvga2_vgapalette));
}

namespace {

struct Field {
    int32_t left, top, right, bottom;  // right and bottom exclusive
    bool contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// The places the live mission's viewer draws on its panel, on this flight's screen: the
// clip name's field, the progress, the followed and the tracked object's lines, the
// message line, the buttons (at the camera parts' size of the installation's files).
struct ViewerPlaces {
    Field name, progress, follow, track, line;
    std::vector<Field> buttons;
};

ViewerPlaces camera_places(bool large)
{
    ViewerPlaces p;
    p.name = large ? Field{341, 13, 411, 22} : Field{169, 5, 206, 11};
    p.progress = large ? Field{596, 8, 632, 20} : Field{298, 4, 316, 10};
    p.follow = large ? Field{110, 390, 400, 402} : Field{55, 162, 200, 168};
    p.track = large ? Field{110, 430, 400, 442} : Field{55, 180, 200, 186};
    p.line = large ? Field{0, 457, 640, 480} : Field{0, 190, 320, 200};
    const int32_t places[7][2][2] = {{{47, 1}, {94, 2}},    {{82, 1}, {164, 2}},    {{117, 1}, {234, 2}}, {{210, 1}, {420, 2}},
                                     {{245, 1}, {490, 2}},  {{31, 159}, {70, 386}}, {{32, 178}, {64, 427}}};
    for (const auto& place : places) {
        const int32_t x = place[large][0], y = place[large][1];
        p.buttons.push_back(Field{x, y, x + (large ? 40 : 24), y + (large ? 30 : 12)});
    }
    return p;
}

// The set pixels of a text's glyphs in a flight font: what the text draws in its colour.
int32_t glyph_pixels(const uint8_t* font, size_t record, size_t row_bytes, const char* text)
{
    int32_t n = 0;
    for (const char* c = text; *c; ++c) {
        const uint8_t* g = font + (size_t)((uint8_t)*c - 32) * record;
        for (int32_t r = 0; r < g[1] && 2 + (size_t)(r + 1) * 2 * row_bytes <= record; ++r)
            for (size_t b = 0; b < row_bytes; ++b) n += __builtin_popcount(g[2 + (size_t)r * 2 * row_bytes + b]);
    }
    return n;
}

// Pixels of `colour` in a field of the classic picture.
int32_t colour_in(const Field& f, uint8_t colour)
{
    int32_t n = 0;
    for (int32_t y = f.top; y < f.bottom; ++y)
        for (int32_t x = f.left; x < f.right; ++x) n += vgapointer[lineaddressVGA[y] + x] == colour ? 1 : 0;
    return n;
}

}  // namespace

// The viewer opened from a live mission on an installation's viewer files and its small
// font (letters a digit cell wide): around the viewport the screen is the "CAMERA" panel
// but where the viewer draws its fields and buttons; the clip name "UNTITLED" and the
// progress "99" are each drawn whole, in the small font, inside their fields (their text
// pixels are exactly the glyphs' and none lies outside the field). Without the panel
// picture nothing of the cockpit stays around the viewport either: the screen is clear.
TEST_F(FlightReplay, TheViewerScreenIsThePanelWithTheWholeClipNameAndProgressInTheirFields)
{
    const bool large = screenXRes != 320;
    const uint16_t width = screenXRes, height = large ? 480 : 200;
    const CockpitBuilder cockpit(large ? 640 : 320);
    const CockpitBuilder::Viewport view = cockpit.ViewerViewport(false);
    const ViewerPlaces places = camera_places(large);
    const Bytes narrow = FlightFont_Build(large ? FLIGHT_FONT_MICRO64 : FLIGHT_FONT_MICRO, true);
    const size_t record = large ? 74 : 12, row_bytes = large ? 4 : 1;
    VekInput_EnqueueKey('c');
    frames(30);
    for (const bool files : {true, false}) {
        SCOPED_TRACE(files ? "with the viewer's files" : "without them");
        for (const auto& [path, bytes] : cockpit.ViewerFiles()) {
            if (files) write_file(1, path.c_str(), bytes);
            else fediskio_StorageOps()->remove(1, path.c_str());
        }
        ASSERT_NE(fontptrmicro, nullptr);
        memcpy(fontptrmicro, narrow.data(), narrow.size());
        VekInput_EnqueueKey('v');
        for (int i = 0; i < 4 && VekReplaySession_Phase() != 3; ++i) frames(1);
        ASSERT_EQ(VekReplaySession_Phase(), 3);
        frames(2);
        ASSERT_NE(vgapointer, nullptr);
        const uint8_t text = 47;  // colour 67 through the flight's colour remap
        EXPECT_EQ(colour_in(places.name, text), glyph_pixels(narrow.data(), record, row_bytes, "UNTITLED"));
        EXPECT_EQ(colour_in(places.progress, text), glyph_pixels(narrow.data(), record, row_bytes, "99"));
        const Field above_name{places.name.left - 8, 0, places.name.right + 8, places.name.top};
        const Field below_name{places.name.left - 8, places.name.bottom, places.name.right + 8, view.y};
        EXPECT_EQ(colour_in(above_name, text) + colour_in(below_name, text), 0) << "the name stays in its field";
        // Around the viewport: the panel picture, or with no picture a clear screen.
        int32_t wrong = 0, first_x = -1, first_y = -1;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const bool viewer = (x >= view.x && x < view.x + view.width && y >= view.y && y < view.y + view.height) ||
                                    places.name.contains(x, y) || places.progress.contains(x, y) ||
                                    places.follow.contains(x, y) || places.track.contains(x, y) || places.line.contains(x, y) ||
                                    std::any_of(places.buttons.begin(), places.buttons.end(),
                                                [&](const Field& b) { return b.contains(x, y); });
                if (viewer) continue;
                const uint8_t panel = (uint8_t)(16 + ((y / (height / 10)) & 3));
                const bool band = y >= view.y + view.height && y < view.y + view.height + (large ? 10 : 4);
                const uint8_t want = !files ? 0 : band ? CockpitBuilder::kViewerPanelColour : panel;
                if (vgapointer[lineaddressVGA[y] + x] == want) continue;
                if (wrong++ == 0) first_x = x, first_y = y;
            }
        }
        EXPECT_EQ(wrong, 0) << "pixels neither the panel's nor the viewer's, the first at " << first_x << ", " << first_y;
        std::vector<uint8_t> screen((size_t)width * height);
        for (int32_t y = 0; y < height; ++y) memcpy(&screen[(size_t)y * width], vgapointer + lineaddressVGA[y], width);
        std::filesystem::create_directories(VekTest_BuildPath("test-output/replay"));
        EXPECT_TRUE(ClassicWritePng(VekTest_BuildPath(files ? "test-output/replay/viewer-panel.png"
                                                            : "test-output/replay/viewer-no-panel.png"),
                                    screen.data(), width, height, width, rtsvga2_vgapalette));
        VekInput_EnqueueKey('e');
        for (int i = 0; i < 10 && VekReplaySession_Phase() >= 0; ++i) frames(1);
        ASSERT_EQ(VekReplaySession_Phase(), -1);
        frames(10);
    }
}

// The display calls the viewer makes upward on the DirectX 5 path, in order, and the
// drawing the viewer did with the drawing lock not held (the surface the lock would
// choose is where the VEK98 display keeps what it shows).
std::vector<std::string> s_display_calls;
bool s_dx5_display = false;
int32_t s_lock_depth = 0;
int32_t s_unlocked_draws = 0;
bool dx5_display(void) { return s_dx5_display; }
void (*s_real_outchar)(uint8_t) = nullptr;
void (*s_real_drawshape)(const uint8_t*, uint16_t, uint16_t, uint8_t, uint8_t) = nullptr;
void (*s_real_clearwindow)(void) = nullptr;
// Only the replay session's drawing counts (the live flight's own message line is the
// flight's).
void note_draw(void) { s_unlocked_draws += s_dx5_display && s_lock_depth == 0 && VekReplaySession_Phase() >= 0 ? 1 : 0; }
void watched_outchar(uint8_t c)
{
    note_draw();
    s_real_outchar(c);
}
void watched_drawshape(const uint8_t* shape, uint16_t x, uint16_t y, uint8_t skip, uint8_t mirror)
{
    note_draw();
    s_real_drawshape(shape, x, y, skip, mirror);
}
void watched_clearwindow(void)
{
    note_draw();
    s_real_clearwindow();
}

// How often `what` came among the calls.
size_t count_calls(const std::vector<std::string>& calls, const std::string& what)
{
    return (size_t)std::count(calls.begin(), calls.end(), what);
}

// On the DirectX 5 path the viewer's screen is drawn under the drawing lock, blitted from
// the off-screen surface and presented when it shows; the stopped viewer presents each
// picture it draws (and lays the next one's start, here the software renderer's copy);
// the save dialogue presents the viewer's picture drawn again and then draws onto it
// directly, presenting each change, until it ends.
TEST_F(FlightReplay, OnTheDirectX5PathTheViewerScreenAndTheSaveDialogueArePresented)
{
    // The program's tables and the drawing routines come back however the test ends.
    struct Tables {
        ~Tables()
        {
            s_dx5_display = false;
            if (s_real_outchar) outchar = s_real_outchar, drawshape = s_real_drawshape, clearwindow = s_real_clearwindow;
            VekLayers_Install();
        }
    } program_tables;
    VekGameShell shell{};
    VekLayers_FillGameShell(&shell);
    shell.display_uses_dx5 = dx5_display;
    VekGameShell_Install(&shell);
    VekGameVek98 calls{};
    calls.blit_offscreen = [] { s_display_calls.push_back("blit"); };
    calls.present_frame = [] { s_display_calls.push_back("frame"); };
    calls.present_front_surface = [] { s_display_calls.push_back("front"); };
    calls.flight_surface_lock = [] { ++s_lock_depth; };
    calls.flight_surface_unlock = [] { --s_lock_depth; };
    VekGameVek98_Install(&calls);
    s_display_calls.clear();
    s_lock_depth = s_unlocked_draws = 0;
    g_flightDrawToOffscreenSurface = 1;
    s_real_outchar = outchar, s_real_drawshape = drawshape, s_real_clearwindow = clearwindow;
    outchar = watched_outchar, drawshape = watched_drawshape, clearwindow = watched_clearwindow;

    VekInput_EnqueueKey('c');
    frames(30);
    s_dx5_display = true;
    VekInput_EnqueueKey('v');
    for (int i = 0; i < 4 && VekReplaySession_Phase() != 3; ++i) frames(1);
    ASSERT_EQ(VekReplaySession_Phase(), 3);
    // The screen shows as it was built; then the viewer stands stopped, and each step
    // draws and presents its picture.
    ASSERT_GE(s_display_calls.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(s_display_calls.begin(), s_display_calls.begin() + 2),
              (std::vector<std::string>{"blit", "front"}));
    s_display_calls.clear();
    frames(3);
    ASSERT_GE(s_display_calls.size(), 6u);
    for (size_t i = 0; i < s_display_calls.size(); ++i) EXPECT_EQ(s_display_calls[i], i % 2 ? "blit" : "frame") << i;
    EXPECT_EQ(s_unlocked_draws, 0) << "the viewer's screen, buttons, name and progress are drawn under the lock";
    EXPECT_EQ(s_lock_depth, 0);
    // The save dialogue.
    s_display_calls.clear();
    const int32_t depth = ravik_task_depth();
    VekInput_EnqueueKey('s');
    for (int i = 0; i < 4 && ravik_task_depth() == depth; ++i) frames(1);
    ASSERT_EQ(ravik_task_depth(), depth + 1) << "the save dialogue runs";
    frames(2);
    EXPECT_EQ(g_flightDrawToOffscreenSurface, 0);
    ASSERT_GE(s_display_calls.size(), 1u);
    EXPECT_EQ(s_display_calls.back(), "front");
    EXPECT_EQ(count_calls(s_display_calls, "frame"), 0u) << "the stopped viewer waits below the dialogue";
    const size_t shown = count_calls(s_display_calls, "front");
    for (const char* c = "ab\r"; *c; ++c) VekInput_EnqueueKey(*c);
    for (int i = 0; i < 10 && ravik_task_depth() > depth; ++i) frames(1);
    EXPECT_EQ(ravik_task_depth(), depth) << "the save dialogue ended";
    EXPECT_EQ(g_flightDrawToOffscreenSurface, 1);
    // Each typed key and the Return shown at once; the outcome drawn for the viewer's
    // own next pictures.
    EXPECT_EQ(count_calls(s_display_calls, "front"), shown + 3);
    EXPECT_EQ(s_unlocked_draws, 0);
    EXPECT_EQ(s_lock_depth, 0);
    s_dx5_display = false;
    EXPECT_FALSE(read_file(3, "AB.clp").empty());
}

// The scenario's world, built by code, 150 frames in: one world gives one image.
TEST_F(FlightReplay, TheImageOfACodeBuiltWorldHasItsGoldenHash)
{
    const Bytes image = image_now();
    EXPECT_EQ(fnv(image), 0xfa6ba084a9ca82e8ull) << std::hex << fnv(image);
    EXPECT_EQ(image_now(), image);
}

// The live image cannot be written: the session ends at once and the flight goes on.
TEST_F(FlightReplay, AFailedLiveImageWriteEndsTheSessionAtOnce)
{
    VekInput_EnqueueKey('c');
    frames(40);
    ASSERT_EQ(recordingreplay, 1);
    const FediskioStorageOps real = *fediskio_StorageOps();
    FediskioStorageOps refusing = real;
    refusing.replace_whole = [](int32_t, const char* path, const void* data, size_t size) {
        return strcmp(path, "savegame.rpy") == 0 ? (int32_t)-1 : s_real_replace(4, path, data, size);
    };
    s_real_replace = real.replace_whole;
    fediskio_SetStorageOps(&refusing);
    VekInput_EnqueueKey('v');
    for (int i = 0; i < 4; ++i) frames(1);
    fediskio_SetStorageOps(&real);
    EXPECT_EQ(VekReplaySession_Phase(), -1);
    EXPECT_EQ(replayviewmode, 0);
    EXPECT_EQ(replaymusic, 1) << "the music plays again";
    EXPECT_NE(strcmp(replayclipname, "UNTITLED"), 0) << "the viewer never opened";
}

// "savegame.rpy" went missing while the viewer ran: the live flight comes back from the
// copy kept in memory, never left in the replay's state.
TEST_F(FlightReplay, AFailedReadBackRestoresTheImageKeptInMemory)
{
    VekInput_EnqueueKey('c');
    frames(40);
    VekInput_EnqueueKey('v');
    for (int i = 0; i < 4 && VekReplaySession_Phase() != 3; ++i) frames(1);
    ASSERT_EQ(VekReplaySession_Phase(), 3);
    Bytes live = read_file(4, "savegame.rpy");
    ASSERT_EQ(fediskio_StorageOps()->remove(4, "savegame.rpy"), 0);
    VekInput_EnqueueKey('p');
    frames(20);
    VekInput_EnqueueKey('e');
    for (int i = 0; i < 10 && VekReplaySession_Phase() >= 0; ++i) frames(1);
    ASSERT_EQ(VekReplaySession_Phase(), -1);
    Bytes now = image_now();
    const uint32_t timer = VekReplayStateImage_BlockOffset(18);
    for (Bytes* b : {&now, &live}) (*b)[timer] = (*b)[timer + 1] = 0;
    EXPECT_EQ(now, live);
}

// A clip the film room cannot load ends the session at once: nothing is loaded from it,
// the outcome sends the player back to the film room.
TEST(ReplaySession, ARefusedClipEndsTheFilmRoomSessionAtOnce)
{
    Program program(0, 0);
    // Fresh palettes: a palette change an earlier case in this process made without a
    // host clock would hold every task back for a retrace slot that never comes.
    xpal_Create_Palette_Module();
    FlightStorageFake storage;
    storage.put(3, "BAD.clp", header("VEKR", 5, 0, 18, 16, 4, 4));
    const int16_t kept = maingameflag;
    maingameflag = 0;
    snprintf(replayclipname, sizeof replayclipname, "BAD");
    mission.outcome = 0;
    VekTestLogCapture log;
    ASSERT_TRUE(VekReplaySession_Begin());
    for (int i = 0; i < 4 && !ravik_task_stack_empty(); ++i) ravik_task_run_frame();
    EXPECT_TRUE(ravik_task_stack_empty());
    EXPECT_EQ(mission.outcome, 16);
    EXPECT_EQ(replayviewmode, 0);
    EXPECT_EQ(replaymusic, 1);
    EXPECT_FALSE(storage.has(4, "start.rpy"));
    EXPECT_FALSE(storage.has(4, "input.spl"));
    EXPECT_TRUE(log.contains("replay: BAD.clp: version 5, expected 6"));
    maingameflag = kept;
    replayclipname[0] = '\0';
    mission.outcome = 0;
    xpal_Destroy_Palette_Module();
}
