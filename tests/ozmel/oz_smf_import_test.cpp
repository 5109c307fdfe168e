// Standard MIDI Files to the engine's container: merging, rescaling, what is kept and
// dropped, the errors, and real files from Debian's openttd-openmsx played through the
// engine to their end.
#include "ozmel/oz_smf_import.h"
#include "ozmel/support/midi_builder.h"
#include "ozmel/support/midi_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char* const kOpenMsxFolder = "/usr/share/games/openttd/baseset/openmsx";

// The check is an EXPECT because a function that returns a value cannot hold an ASSERT; after a
// failed import the caller's comparison still runs, on whatever out holds.
std::vector<uint8_t> import_ok(const std::vector<uint8_t>& file)
{
    std::vector<uint8_t> out;
    char reason[256] = "";
    EXPECT_TRUE(OzSmf_Import(file.data(), file.size(), &out, reason, sizeof(reason))) << reason;
    return out;
}

TEST(OzSmfImport, TracksAreMergedWithTiesInTrackOrderAndTimesRescaled)
{
    // The file counts 96 ticks per quarter and the container 480, so times grow by five. In file
    // ticks, t1 has its sysex at 48 and its note from 96 to 192, and t2 holds two notes from 0 to
    // 144.
    TrackBuilder t0, t1, t2;
    t0.delta(0).tempo(600000).delta(0).time_signature(3, 2).delta(0).meta(0x03, {'s', 'o', 'n', 'g'}).delta(960).end();
    t1.delta(0).program(0, 5).delta(48).sysex({0x7D, 0x00, 0x07, 0xF7}).delta(48).note_on(0, 60, 100);
    t1.delta(96).note_off(0, 60).delta(0).end();
    // Running status, also across a dropped meta event.
    t2.delta(0).note_on(1, 64, 90).delta(0).raw({67, 91}).delta(0).meta(0x01, {'x'}).delta(144).note_off(1, 64);
    // The pair 67, 0 has no status byte of its own and takes the one of the note_off before it, so
    // note 67 ends on the same tick as 64.
    t2.delta(0).raw({67, 0}).delta(0).end();

    TrackBuilder merged;
    // The name and the text are dropped. What remains at tick 0 stands in track order: t0's tempo
    // and time signature, t1's program, t2's two notes.
    merged.delta(0).tempo(600000).delta(0).time_signature(3, 2).delta(0).program(0, 5);
    merged.delta(0).note_on(1, 64, 90).delta(0).note_on(1, 67, 91);
    merged.delta(240).sysex({0x7D, 0x00, 0x07, 0xF7}).delta(240).note_on(0, 60, 100);
    merged.delta(240).note_off(1, 64).delta(0).note_off(1, 67).delta(240).note_off(0, 60);
    merged.delta(4800 - 960).end();  // the longest track ends at 960 of 96 per quarter
    EXPECT_EQ(import_ok(smf_file(1, 96, {t0, t1, t2})), ChunkContainerBuilder().track(merged).build("MIDI"));
}

// Channel 10 is the file's percussion: its program changes (a kit, for a General
// MIDI or GS player) are dropped, also under running status, and their time passes
// on to the next event; the channels beside it keep theirs, and channel 10 keeps its
// other messages.
TEST(OzSmfImport, ProgramChangesOnChannelTenAreDropped)
{
    TrackBuilder t;
    // The builder counts channels from 0, so 9 is channel 10. The raw 48 is a second program
    // change for it, at tick 10.
    t.delta(0).program(8, 1).delta(0).control(9, 0, 1).delta(0).program(9, 25).delta(10).raw({48});
    t.delta(10).program(10, 2).delta(0).note_on(9, 36, 100).delta(30).program(9, 0).delta(20).note_off(9, 36);
    t.delta(0).end();
    TrackBuilder merged;
    // With the changes at 0 and 10 dropped, program(10, 2) at tick 20 gets the delta 20 x 5 = 100.
    // Dropping the one at 50 leaves (70 - 20) x 5 = 250 before the note_off.
    merged.delta(0).program(8, 1).delta(0).control(9, 0, 1).delta(100).program(10, 2).delta(0).note_on(9, 36, 100);
    merged.delta(250).note_off(9, 36).delta(0).end();
    EXPECT_EQ(import_ok(smf_file(0, 96, {t})), ChunkContainerBuilder().track(merged).build("MIDI"));
}

TEST(OzSmfImport, RescalingRoundsAbsoluteTimesSoNoDriftBuildsUp)
{
    // 480 / 7 per tick: rounding each delta would give 69 x 100 = 6900 at the end.
    TrackBuilder t;
    for (int k = 0; k < 100; ++k) {
        t.delta(1).note_on(0, 60, 1 + k);
    }
    t.delta(0).end();
    TrackBuilder expected;
    uint64_t last = 0;
    for (uint64_t k = 1; k <= 100; ++k) {
        // Adding 3 before dividing by 7 rounds to the nearest tick: k = 1 gives 483 / 7 = 69 and k
        // = 2 gives 963 / 7 = 137, so the second delta is 68.
        uint64_t at = (k * 480 + 3) / 7;
        expected.delta((uint32_t)(at - last)).note_on(0, 60, (int)k);
        last = at;
    }
    EXPECT_EQ(last, 6857u);
    expected.delta(0).end();
    EXPECT_EQ(import_ok(smf_file(0, 7, {t})), ChunkContainerBuilder().track(expected).build("MIDI"));
    // 480 per quarter already: nothing moves.
    TrackBuilder same;
    same.delta(0).note_on(0, 60, 1).delta(1234567).note_off(0, 60).delta(0).end();
    EXPECT_EQ(import_ok(smf_file(0, 480, {same})), ChunkContainerBuilder().track(same).build("MIDI"));
}

TEST(OzSmfImport, OtherChunksAreSkippedAndBytesAfterTheEndIgnored)
{
    TrackBuilder t;
    // The raw bytes lie in the track behind its end: a zero delta, then 0xF4, a status that MIDI
    // leaves undefined. A reader that went on would meet it as an event.
    t.delta(10).note_on(2, 50, 60).delta(0).end().raw({0x00, 0xF4, 0x99});
    std::vector<uint8_t> file = smf_file(0, 480, {t});
    std::vector<uint8_t> extra = {'X', 'F', 'I', 'L', 0, 0, 0, 3, 1, 2, 3};
    // The header chunk takes 8 + 6 = 14 bytes, so the unknown chunk lands between it and the track
    // and has to be stepped over by its declared length of 3.
    file.insert(file.begin() + 14, extra.begin(), extra.end());
    TrackBuilder expected;
    expected.delta(10).note_on(2, 50, 60).delta(0).end();
    EXPECT_EQ(import_ok(file), ChunkContainerBuilder().track(expected).build("MIDI"));
    // A track without an end-of-track event ends with its last event.
    TrackBuilder open;
    open.delta(5).note_on(2, 50, 60);
    EXPECT_EQ(import_ok(smf_file(0, 480, {open})),
              ChunkContainerBuilder().track(TrackBuilder().delta(5).note_on(2, 50, 60).delta(0).end()).build("MIDI"));
}

TEST(OzSmfImport, BadFilesGiveAReasonAndLeaveTheOutputAlone)
{
    // The track's bytes start at offset 22, behind the 14-byte header chunk and the 8-byte track
    // chunk header. Positions in the messages count from the start of the file: a status after a
    // one-byte delta is at 23.
    auto track_file = [](const std::vector<uint8_t>& bytes) { return smf_file(0, 96, {TrackBuilder().raw(bytes)}); };
    std::vector<uint8_t> good = smf_file(1, 96, {TrackBuilder().delta(0).end()});
    std::vector<uint8_t> short_header = good;
    short_header[7] = 5;
    std::vector<uint8_t> missing_track = good;
    // Counts are big-endian, and byte 11 is the low byte of the track count: the header now
    // promises two tracks and one follows.
    missing_track[11] = 2;
    std::vector<uint8_t> cut_chunk = smf_file(0, 96, {TrackBuilder().delta(0).note_on(0, 1, 1).delta(0).end()});
    // The note and the end event take 4 bytes each with their deltas, so the chunk declares 8 and
    // keeps 5.
    cut_chunk.resize(cut_chunk.size() - 3);
    // In the table, 0xE728 has the top bit set, which marks SMPTE time. The bad variable-length
    // numbers take five bytes where MIDI allows four. The last case stretches the largest delta,
    // 268435455, by 480, which no longer fits 32 bits.
    struct Case {
        std::vector<uint8_t> file;
        const char* reason;
    } cases[] = {
        {{'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}, "not a Standard MIDI File"},
        {{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0}, "not a Standard MIDI File"},
        {short_header, "bad header chunk size 5"},
        {smf_file(2, 96, {TrackBuilder().delta(0).end()}), "format 2 files are not supported"},
        {smf_file(1, 0xE728, {TrackBuilder().delta(0).end()}), "SMPTE time division is not supported"},
        {smf_file(1, 0, {TrackBuilder().delta(0).end()}), "division of 0 ticks per quarter note"},
        {missing_track, "file holds 1 of 2 tracks"},
        {cut_chunk, "truncated chunk at byte 14 (8 bytes declared, 5 present)"},
        {track_file({0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 1}), "bad variable-length number in track 0"},
        {track_file({0x00, 0x90, 60}), "truncated event in track 0"},
        {track_file({0x00, 0x40, 0x40}), "data byte without a status in track 0 at byte 23"},
        {track_file({0x00, 0x90, 60, 0x80}), "data byte above 127 in track 0 at byte 25"},
        {track_file({0x00, 0xF1, 0x00}), "unexpected status byte 0xF1 in track 0 at byte 23"},
        {track_file({0x00, 0xFF, 0x51, 0x05, 1, 2}), "truncated event in track 0"},
        {track_file({0x00, 0xF0, 0x80, 0x80, 0x80, 0x80, 0x01}), "bad variable-length number in track 0"},
        {track_file({0x00, 0xFF}), "truncated event in track 0"},
        {smf_file(0, 1, {TrackBuilder().delta(0x0FFFFFFF).note_on(0, 1, 1)}),
         "a pause of 128849018400 ticks is too long"},
    };
    for (const Case& c : cases) {
        // The output starts with bytes of its own, so an import that clears it or writes a part
        // before failing shows up below.
        std::vector<uint8_t> out = {1, 2, 3};
        char reason[256] = "";
        EXPECT_FALSE(OzSmf_Import(c.file.data(), c.file.size(), &out, reason, sizeof(reason))) << c.reason;
        EXPECT_NE(std::string(reason).find(c.reason), std::string::npos) << reason << " | wanted: " << c.reason;
        EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3})) << c.reason;
    }
    // Null data and a null output both have to fail, here with no buffer for the reason either.
    std::vector<uint8_t> out;
    EXPECT_FALSE(OzSmf_Import(nullptr, 10, &out, nullptr, 0));
    EXPECT_FALSE(OzSmf_Import(good.data(), good.size(), nullptr, nullptr, 0));
}

TEST(OzSmfImport, TheMergedTrackPlaysInTheEngine)
{
    TrackBuilder drums, tune;
    drums.delta(0).note_on(9, 36, 100).delta(96).note_off(9, 36).delta(0).end();
    tune.delta(0).program(0, 10).delta(0).note_on(0, 60, 100).delta(48).note_off(0, 60).delta(0).end();
    OzMidiRig rig;
    rig.host.add_sound(0xA, import_ok(smf_file(1, 96, {drums, tune})));
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 10), 0);
    // The drum track ends last, at 96 x 5 = 480. The extra tick lets the engine get past that
    // point.
    rig.ticks(oz_ticks_to_pass(480) + 1);
    std::vector<std::string> calls = rig.take();
    auto has_prefix = [&](const std::string& p) {
        return std::any_of(calls.begin(), calls.end(), [&](const std::string& s) { return s.rfind(p, 0) == 0; });
    };
    EXPECT_TRUE(has_prefix("note_on 9 36 "));
    EXPECT_TRUE(has_prefix("note_off 9 36"));
    EXPECT_EQ(ozmel_get_param(rig.e, 0xA, OZMEL_PARAM_PLAYING), 0);  // the end-of-track was reached
    for (const std::string& line : rig.host.lines(OZMEL_LOG_WARN)) {
        ADD_FAILURE() << line;
    }
}

TEST(OzSmfImport, OpenMsxFilesPlayToTheirEnd)
{
    ASSERT_TRUE(std::filesystem::is_directory(kOpenMsxFolder))
        << "install Debian's openttd-openmsx (scripts/install-deps.sh)";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(kOpenMsxFolder)) {
        if (entry.path().extension() == ".mid") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    // Without a minimum, an empty folder would pass with nothing played.
    ASSERT_GE(files.size(), 20u);
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<uint8_t> container;
        char reason[256] = "";
        ASSERT_TRUE(OzSmf_Import(bytes.data(), bytes.size(), &container, reason, sizeof(reason)))
            << path << ": " << reason;
        OzMidiRig rig;
        rig.host.add_sound(1, container);
        ASSERT_EQ(ozmel_start_sound(rig.e, 1, 10), 0) << path;
        int ticks = 0;
        // Ten minutes of music at most.
        while (ozmel_get_param(rig.e, 1, OZMEL_PARAM_PLAYING) > 0 && ticks < 75000) {
            // The journal is emptied after each step because nothing here reads the calls and a
            // long piece would pile them up.
            rig.ticks(100);
            rig.journal.calls.clear();
            ticks += 100;
        }
        // The loop also ends at the time limit or on a negative result; 0 alone means that the
        // piece came to its end.
        EXPECT_EQ(ozmel_get_param(rig.e, 1, OZMEL_PARAM_PLAYING), 0) << path << " still plays";
        EXPECT_FALSE(rig.host.logged("Malformed MIDI track")) << path;
        EXPECT_GT(ticks, 1000) << path;  // a piece of at least eight seconds
    }
}

}  // namespace
