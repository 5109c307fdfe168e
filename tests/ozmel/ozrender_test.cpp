// The ozrender tool, run as its own process: the event log of a demo against a golden
// file, a synthetic and a real Standard MIDI File rendered into a WAV file whose
// header and samples match the hash the tool prints, and its refusals.
#include "ozmel/support/midi_builder.h"
#include "ozmel/support/voc_builder.h"
#include "platform/nimbra_log.h"
#include "support/source_tree.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// What one run of the tool left behind. The status stays -1 when the tool could not be started or
// did not exit normally, so no expected exit code can match it by chance.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Wraps a string in single quotes for the shell. A quote inside it closes the string, adds an
// escaped quote and opens it again, so it's becomes 'it'\''s' and spaces or dollar signs in a path
// stay plain text.
std::string quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

// The arguments go to the shell as they are, so callers must pass paths through quote(). Standard
// output comes back through the pipe and standard error through stderr.txt in the test's folder,
// which each run overwrites.
ToolRun run_tool(const VekTempDir& dir, const std::string& args)
{
    char tool[1024];
    ToolRun r;
    if (!Nimbra_ApplicationPath("ozrender", tool, sizeof(tool))) {
        // ADD_FAILURE notes the failure and carries on, which a function returning a value needs:
        // the ASSERT macros work only in functions returning void.
        ADD_FAILURE() << "no application path";
        return r;
    }
    std::string cmd = quote(tool) + " " + args + " 2>" + quote(dir.at("stderr.txt"));
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        ADD_FAILURE() << "cannot run " << cmd;
        return r;
    }
    char buf[4096];
    size_t n;
    // The pipe is read to its end before pclose. Waiting first could block for good, with the tool
    // stuck on a full pipe.
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
        r.out.append(buf, n);
    }
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read after pclose, when the tool has ended and its messages are complete.
    r.err = dir.read("stderr.txt");
    return r;
}

// A golden file of the checkout, found where the build recorded the checkout.
std::string data_file(const std::string& name)
{
    const std::string path = VekTest_SourcePath("tests/ozmel/data/" + name);
    // An empty string stands for a missing file. The callers assert on it and print the path they
    // looked for.
    return std::filesystem::exists(path) ? path : "";
}

// A file that cannot be opened gives an empty vector, which the callers' size checks then report.
std::vector<uint8_t> read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t le32(const uint8_t* p)
{
    // Each byte is widened before the shift; shifted as an int, a high byte of 0x80 or more would
    // run into the sign bit.
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

uint16_t le16(const uint8_t* p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

// Checks the WAV file's header for frames of 44100 Hz 16-bit stereo and returns the
// FNV-1a hash of its samples as the tool prints it.
std::string check_wav(const std::string& path, uint32_t frames)
{
    std::vector<uint8_t> w = read_bytes(path);
    // 44 header bytes and 4 bytes a frame: the 132300 frames of a three-second run make 529244
    // bytes.
    EXPECT_EQ(w.size(), 44u + frames * 4u);
    // The check above does not stop the function, so a short file has to leave here before the
    // fixed offsets are read. The empty string then also fails the caller's comparison.
    if (w.size() < 44) {
        return "";
    }
    EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
    // A RIFF size leaves out its own first 8 bytes: 44 - 8 is 36, plus the samples.
    EXPECT_EQ(le32(&w[4]), 36u + frames * 4u);
    EXPECT_EQ(std::string(w.begin() + 8, w.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(&w[16]), 16u);
    EXPECT_EQ(le16(&w[20]), 1u);
    EXPECT_EQ(le16(&w[22]), 2u);
    EXPECT_EQ(le32(&w[24]), 44100u);
    EXPECT_EQ(le32(&w[28]), 44100u * 4u);
    EXPECT_EQ(le16(&w[32]), 4u);
    EXPECT_EQ(le16(&w[34]), 16u);
    EXPECT_EQ(std::string(w.begin() + 36, w.begin() + 40), "data");
    EXPECT_EQ(le32(&w[40]), frames * 4u);
    uint64_t hash = 0xcbf29ce484222325ull;
    // The hash starts after the header, so it covers the sample bytes only. The order is what
    // makes it FNV-1a: first the exclusive or, then the multiplication.
    for (size_t i = 44; i < w.size(); ++i) {
        hash = (hash ^ w[i]) * 0x100000001b3ull;
    }
    char text[64];
    // Built to equal the tool's closing line, newline included, so callers can compare it with
    // last_line() directly.
    std::snprintf(text, sizeof(text), "pcm frames %u fnv1a64 %016llx\n", frames, (unsigned long long)hash);
    return text;
}

std::string last_line(const std::string& s)
{
    // The final newline is left out of the search but kept in the result: for "a\nb\n" the search
    // starts at b, finds the newline after a and returns "b\n". Text without any newline comes
    // back whole.
    size_t end = s.size() > 0 && s.back() == '\n' ? s.size() - 1 : s.size();
    size_t start = s.rfind('\n', end == 0 ? 0 : end - 1);
    return s.substr(start == std::string::npos ? 0 : start + 1);
}

TEST(OzRender, DemoEventLogMatchesTheGoldenFile)
{
    VekTempDir dir;
    std::string golden = data_file("ozrender_scale_events.txt");
    ASSERT_FALSE(golden.empty()) << VekTest_SourcePath("tests/ozmel/data/ozrender_scale_events.txt") << " not found";
    ToolRun r = run_tool(dir, "--backend null --demo scale --seconds 3 --events --wav " + quote(dir.at("scale.wav")));
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(golden);
    std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(r.out, expected);
    // Links the two outputs: the hash the tool printed must be that of the file it wrote. 132300
    // is 3 seconds at 44100 Hz.
    EXPECT_EQ(last_line(r.out), check_wav(dir.at("scale.wav"), 132300));
    EXPECT_EQ(r.err.find("[ozmel warn]"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("[ozmel error]"), std::string::npos) << r.err;
    // The temporary name must be gone once the run has succeeded.
    EXPECT_FALSE(std::filesystem::exists(dir.at("scale.wav.tmp")));

    // The same input gives the same output.
    ToolRun again = run_tool(dir, "--demo scale --seconds 3 --events");
    // This run names no back end and writes no WAV file, so it also shows that neither option
    // changes what is printed here.
    EXPECT_EQ(again.out, r.out);
}

TEST(OzRender, FlightDemoTraceMatchesTheGoldenFile)
{
    VekTempDir dir;
    std::string golden = data_file("ozrender_flight_demo.txt");
    ASSERT_FALSE(golden.empty()) << VekTest_SourcePath("tests/ozmel/data/ozrender_flight_demo.txt") << " not found";
    ToolRun r = run_tool(dir, "--flight-demo");
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(golden);
    std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
    // A shorter run is the start of the same trace.
    ToolRun shorter = run_tool(dir, "--flight-demo --seconds 10");
    ASSERT_EQ(shorter.status, 0) << shorter.err;
    // Compares the start of the golden text with the whole of the shorter output; together with
    // the size check below, the short run has to be a true prefix.
    EXPECT_EQ(expected.compare(0, shorter.out.size(), shorter.out), 0);
    EXPECT_LT(shorter.out.size(), expected.size());
    // The flight demo stands apart from the other options: an extra one, a missing number and a
    // zero all get the same message and exit status 2.
    for (const char* bad : {"--flight-demo --events", "--flight-demo --seconds", "--flight-demo --seconds 0"}) {
        ToolRun refused = run_tool(dir, bad);
        EXPECT_EQ(refused.status, 2) << bad;
        EXPECT_NE(refused.err.find("--flight-demo takes only --seconds N"), std::string::npos) << bad;
    }
}

TEST(OzRender, RendersASyntheticMidiFile)
{
    VekTempDir dir;
    TrackBuilder conductor, tune;
    // The tempo sits in a track of its own, so the tune plays at the right speed only if the tempo
    // of one track governs the other.
    conductor.delta(0).tempo(250000).delta(0).end();
    tune.delta(0).program(0, 20).delta(0).note_on(0, 60, 100).delta(48).note_off(0, 60);
    // The second note starts at tick 48 + 48 = 96, one quarter at 96 ticks a quarter. The system
    // exclusive message between the notes is what shows up in the log as marker 5.
    tune.delta(0).sysex({0x7D, 0x00, 0x05, 0xF7}).delta(48).note_on(0, 64, 101);
    tune.delta(48).note_off(0, 64).delta(0).end();
    dir.writeBytes("tune.mid", smf_file(1, 96, {conductor, tune}));
    ToolRun r = run_tool(dir, "--midi " + quote(dir.at("tune.mid")) + " --seconds 1.5 --events --wav " +
                              quote(dir.at("tune.wav")));
    ASSERT_EQ(r.status, 0) << r.err;
    // At 250000 us per quarter a quarter note is a quarter second.
    EXPECT_NE(r.out.find(" ch 0 program 20\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" ch 0 note_on 60 100\n"), std::string::npos) << r.out;
    // Tick 96 is due at 0.25 s; the logged time lies about 5.4 ms later. The exact text pins that
    // offset as well as the tempo.
    EXPECT_NE(r.out.find("  0.255420 ch 0 note_on 64 101\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" marker 5\n"), std::string::npos) << r.out;
    // 1.5 seconds at 44100 Hz are 66150 frames.
    EXPECT_EQ(last_line(r.out), check_wav(dir.at("tune.wav"), 66150));
    EXPECT_EQ(r.err.find("Malformed MIDI track"), std::string::npos) << r.err;
}

TEST(OzRender, PlaysAnOpenMsxFileThroughTheNullBackEnd)
{
    VekTempDir dir;
    const char* file = "/usr/share/games/openttd/baseset/openmsx/chemistry_lab.mid";
    ASSERT_TRUE(std::filesystem::exists(file)) << "install Debian's openttd-openmsx (scripts/install-deps.sh)";
    ToolRun r = run_tool(dir, std::string("--backend null --midi ") + file + " --seconds 30 --events --wav " +
                              quote(dir.at("lab.wav")));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Malformed MIDI track"), std::string::npos) << r.err;
    // A rough lower bound on the number of printed lines, enough to show that the file was really
    // played through and not cut off early.
    EXPECT_GT(std::count(r.out.begin(), r.out.end(), '\n'), 500);
    EXPECT_NE(r.out.find(" note_on "), std::string::npos);
    EXPECT_EQ(last_line(r.out), check_wav(dir.at("lab.wav"), 30 * 44100));
}

// Debian's sox on one stretch of the left channel: RMS amplitude and rough frequency.
struct SoxStat {
    // -1 means that sox printed no such line; no real amplitude or frequency is negative.
    double rms = -1.0;
    double frequency = -1.0;
};

SoxStat sox_stat(const std::string& wav, double start, double length)
{
    char times[64];
    // The stat effect prints to standard error, hence the redirection into the pipe. In the
    // command below, remix 1 keeps only the left channel.
    std::snprintf(times, sizeof(times), " trim %.4f %.4f stat 2>&1", start, length);
    std::string cmd = "sox " + quote(wav) + " -n remix 1" + times;
    SoxStat st;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        ADD_FAILURE() << "cannot run " << cmd;
        return st;
    }
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
        out.append(buf, n);
    }
    pclose(p);
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, colon);
        const double value = std::atof(line.c_str() + colon + 1);
        // sox pads its labels with spaces and prints a second RMS line for the delta, so the key
        // is matched by its start and by the word amplitude.
        if (key.rfind("RMS", 0) == 0 && key.find("amplitude") != std::string::npos) {
            st.rms = value;
        } else if (key.rfind("Rough", 0) == 0) {
            st.frequency = value;
        }
    }
    // A missing amplitude means that sox is not there or could not read the file; its own output
    // goes into the failure message.
    if (st.rms < 0.0) {
        ADD_FAILURE() << cmd << ": " << out;
    }
    return st;
}

struct TimedNote {
    // An off time of 0.0 marks a note that is still held; notes_of() relies on this to find the
    // one to close.
    double on = 0.0, off = 0.0;
    int note = 0;
};

// Notes of channel 0 from an event log, each with its note-off.
std::vector<TimedNote> notes_of(const std::string& log)
{
    std::vector<TimedNote> notes;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        double t = 0.0;
        int ch = -1, note = -1, velocity = -1;
        // The count of converted fields decides the match: a line for another event stops
        // converting at the word note_on and gives fewer than 4.
        if (std::sscanf(line.c_str(), "%lf ch %d note_on %d %d", &t, &ch, &note, &velocity) == 4 && ch == 0) {
            notes.push_back({t, 0.0, note});
        } else if (std::sscanf(line.c_str(), "%lf ch %d note_off %d", &t, &ch, &note) == 3 && ch == 0) {
            // The release goes to the earliest note of that number still open, so a key struck
            // several times is paired in order.
            for (TimedNote& n : notes) {
                if (n.note == note && n.off == 0.0) {
                    n.off = t;
                    break;
                }
            }
        }
    }
    return notes;
}

// The scale demo on FM4 installs a sine tone through the patch message; every note
// from C4 to C5 sounds in tune, clearly, and stops after its release.
TEST(OzRender, Fm4PlaysTheScaleInTune)
{
    VekTempDir dir;
    ToolRun r = run_tool(dir, "--backend fm4 --demo scale --seconds 3 --events --wav " + quote(dir.at("fm4.wav")));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(last_line(r.out), check_wav(dir.at("fm4.wav"), 132300));
    const std::vector<TimedNote> notes = notes_of(r.out);
    // Eight notes of the scale and a ninth, which is bent.
    ASSERT_EQ(notes.size(), 9u) << r.out;
    const int scale[8] = {60, 62, 64, 65, 67, 69, 71, 72};
    for (int i = 0; i < 8; ++i) {
        const TimedNote& n = notes[(size_t)i];
        ASSERT_EQ(n.note, scale[i]);
        // The measured stretch runs from 10 ms to 190 ms after the start, so the note must be held
        // for longer than that.
        ASSERT_GT(n.off, n.on + 0.19);
        // Equal temperament from A4: note 69 is 440 Hz and note 60, nine semitones lower, about
        // 261.6 Hz. The tolerance of 1% is well below the 6% between neighbouring semitones.
        const double tempered = 440.0 * std::pow(2.0, (n.note - 69) / 12.0);
        const SoxStat sounding = sox_stat(dir.at("fm4.wav"), n.on + 0.01, 0.18);
        EXPECT_NEAR(sounding.frequency, tempered, tempered * 0.01) << n.note;
        EXPECT_GT(sounding.rms, 0.03) << n.note;
        // Released: silent before the next note (at least 34 ms later) begins.
        const SoxStat after = sox_stat(dir.at("fm4.wav"), n.off + 0.022, 0.01);
        EXPECT_LT(after.rms, 0.001) << n.note;
    }
    // The last note is bent up a semitone.
    const SoxStat bent = sox_stat(dir.at("fm4.wav"), notes[8].on + 0.01, 0.3);
    // 554.37 Hz is one semitone above C5, which is 523.25 Hz.
    EXPECT_NEAR(bent.frequency, 554.37, 554.37 * 0.01);
}

// sox's RMS amplitude of a WAV file, after the effect when one is given (such as
// "sinc 8000", a high-pass); -1 when sox cannot read it.
double sox_rms(const std::string& wav, const std::string& effect = "")
{
    // Unlike sox_stat() this measures all channels of the whole file, and it reports trouble only
    // through the -1, which fails the callers' lower bounds.
    std::string cmd = "sox " + quote(wav) + " -n " + effect + " stat 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return -1.0;
    }
    char line[256];
    double rms = -1.0;
    while (fgets(line, sizeof(line), p) != nullptr) {
        // The 18 characters include sox's padding, so the line for the RMS delta does not match,
        // and the number starts right behind them.
        if (std::strncmp(line, "RMS     amplitude:", 18) == 0) {
            rms = std::atof(line + 18);
        }
    }
    pclose(p);
    return rms;
}

TEST(OzRender, PlaysAnOpenMsxFileThroughTheSynthesiserBackEnds)
{
    VekTempDir dir;
    const char* file = "/usr/share/games/openttd/baseset/openmsx/chemistry_lab.mid";
    ASSERT_TRUE(std::filesystem::exists(file)) << "install Debian's openttd-openmsx (scripts/install-deps.sh)";
    ToolRun r = run_tool(dir, std::string("--backend fm4 --midi ") + file + " --seconds 12 --wav " +
                              quote(dir.at("lab.wav")));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("[ozmel warn]"), std::string::npos) << r.err;
    EXPECT_GT(sox_stat(dir.at("lab.wav"), 0.0, 12.0).rms, 0.01);
    // The second half is measured on its own, because the level of the whole file could come from
    // its beginning alone.
    EXPECT_GT(sox_stat(dir.at("lab.wav"), 6.0, 6.0).rms, 0.01);
    // The ROM set goes into the test's own folder, beside stderr.txt and the WAV files; the sc55
    // run below has to pass over those.
    ToolRun roms = run_tool(dir, "--write-sc55-roms " + quote(dir.path()));
    ASSERT_EQ(roms.status, 0) << roms.err;
    const struct {
        std::string args;
        const char* wav;
    } cases[] = {
        {"--backend fluidsynth --soundfont /usr/share/sounds/sf2/TimGM6mb.sf2", "fluid.wav"},
        {"--backend sc55 --sc55-roms " + quote(dir.path()), "sc55.wav"},
    };
    for (const auto& c : cases) {
        ToolRun r = run_tool(dir, c.args + " --midi " + file + " --seconds 8 --wav " + quote(dir.at(c.wav)));
        ASSERT_EQ(r.status, 0) << c.args << ": " << r.err;
        const double rms = sox_rms(dir.at(c.wav));
        EXPECT_GT(rms, 0.005) << c.args;
        // The upper bound catches output that is stuck near full scale, the lower one silence.
        EXPECT_LT(rms, 0.9) << c.args;
    }
}

// A dense General MIDI file through FluidSynth at its gain of 0.6 went past full scale
// a few times in two minutes: the back end's limiter keeps every sample below the
// ceiling (0.89 of full scale), while the music stays as loud (its RMS level and its
// peaks up at the ceiling).
TEST(OzRender, ADenseFileThroughFluidSynthNeverReachesFullScale)
{
    VekTempDir dir;
    const char* file = "/usr/share/games/openttd/baseset/openmsx/5432gone_redfarn.mid";
    ASSERT_TRUE(std::filesystem::exists(file)) << "install Debian's openttd-openmsx (scripts/install-deps.sh)";
    ToolRun r = run_tool(dir, std::string("--backend fluidsynth --soundfont /usr/share/sounds/sf2/TimGM6mb.sf2 --midi ") +
                                  file + " --seconds 120 --wav " + quote(dir.at("dense.wav")));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> w = read_bytes(dir.at("dense.wav"));
    ASSERT_EQ(w.size(), 44u + 120u * 44100u * 4u);
    size_t full_scale = 0;
    int peak = 0;
    double sum = 0.0;
    // Counts the samples of both channels, two bytes each, so a peak on either side is seen.
    const size_t samples = (w.size() - 44) / 2;
    for (size_t i = 0; i < samples; ++i) {
        const int v = (int16_t)le16(&w[44 + i * 2]);
        // Both ends of the 16-bit range count as full scale, with -32767 included so that the test
        // is the same for either sign.
        full_scale += v >= 32767 || v <= -32767 ? 1 : 0;
        peak = std::max(peak, std::abs(v));
        sum += (double)v * v;
    }
    const double rms = std::sqrt(sum / (double)samples) / 32768.0;
    EXPECT_EQ(full_scale, 0u) << "peak " << peak;
    // 0.89 x 32768 is 29163.5, so the highest peak let through is 29164; the 1 leaves room for
    // rounding. The next check wants a peak above 27852, which shows that the limiter was really
    // at work near its ceiling.
    EXPECT_LE(peak, (int)(0.89 * 32768.0) + 1);
    EXPECT_GT(peak, (int)(0.85 * 32768.0));
    EXPECT_GT(rms, 0.11);
}

// Channel 10 of a Standard MIDI File plays drums through FluidSynth whether or not
// the file selects a kit with a program change there: the cymbals and hi-hats carry
// as much energy above 8 kHz as without the change (within 3 dB), where the same
// notes played by a melodic instrument carry far less.
TEST(OzRender, ChannelTenPlaysDrumsAfterAProgramChange)
{
    VekTempDir dir;
    // Eight beats of four notes struck together, held for 48 ticks and released together. With no
    // tempo in the file the standard's 120 quarters a minute apply, so a beat lasts 0.25 s and the
    // pattern 2 of the 4 seconds rendered.
    auto pattern = [](TrackBuilder& t, int channel) {
        for (int beat = 0; beat < 8; ++beat) {
            for (int note : {42, 49, 38, 51}) t.delta(0).note_on(channel, note, 110);
            t.delta(48).note_off(channel, 42);
            for (int note : {49, 38, 51}) t.delta(0).note_off(channel, note);
        }
        t.delta(0).end();
    };
    TrackBuilder plain, kit, melodic;
    // Channels count from 0 here, so 9 is the channel 10 of the MIDI standard.
    pattern(plain, 9);
    kit.delta(0).program(9, 25);
    pattern(kit, 9);
    // The same notes and the same program number on an ordinary channel, so what differs from the
    // kit file is the channel alone.
    melodic.delta(0).program(0, 25);
    pattern(melodic, 0);
    const struct {
        const char* name;
        const TrackBuilder* track;
    } files[] = {{"plain", &plain}, {"kit", &kit}, {"melodic", &melodic}};
    double band[3] = {};
    for (int i = 0; i < 3; ++i) {
        dir.writeBytes(std::string(files[i].name) + ".mid", smf_file(0, 96, {*files[i].track}));
        ToolRun r = run_tool(dir, "--backend fluidsynth --soundfont /usr/share/sounds/sf2/TimGM6mb.sf2 --midi " +
                                      quote(dir.at(std::string(files[i].name) + ".mid")) + " --seconds 4 --wav " +
                                      quote(dir.at(std::string(files[i].name) + ".wav")));
        ASSERT_EQ(r.status, 0) << files[i].name << ": " << r.err;
        band[i] = sox_rms(dir.at(std::string(files[i].name) + ".wav"), "sinc 8000");
        // Must hold before the ratios below are taken: a silent plain file would mean a division
        // by zero, and sox's -1 a logarithm of a negative number.
        ASSERT_GT(band[i], 0.0) << files[i].name;
    }
    // Decibels of an amplitude ratio: 3 dB is a factor of about 1.41, and -6 dB about one half.
    const double kit_db = 20.0 * std::log10(band[1] / band[0]);
    const double melodic_db = 20.0 * std::log10(band[2] / band[0]);
    EXPECT_LT(std::fabs(kit_db), 3.0) << "with the program change " << kit_db << " dB";
    EXPECT_LT(melodic_db, -6.0) << "a melodic instrument " << melodic_db << " dB";
}

// Samples of the WAV file (after its header) that are not zero.
size_t nonzero_samples(const std::string& path)
{
    std::vector<uint8_t> w = read_bytes(path);
    size_t n = 0;
    // Steps over 16-bit samples of both channels. An empty or missing file never enters the loop
    // and counts as 0.
    for (size_t i = 44; i + 1 < w.size(); i += 2) {
        n += (w[i] | w[i + 1]) != 0 ? 1 : 0;
    }
    return n;
}

// Frequency of the left channel of a 44100 Hz WAV file between two times, from its
// rising zero crossings (placed between samples by linear interpolation): far finer
// than sox's rough estimate.
double crossing_frequency(const std::string& path, double start, double length)
{
    const std::vector<uint8_t> w = read_bytes(path);
    const size_t first = (size_t)(start * 44100.0), last = (size_t)((start + length) * 44100.0);
    double first_at = -1.0, last_at = -1.0;
    int crossings = 0;
    // Starts one past the first frame because each step looks back at frame i - 1; the second
    // condition ends the loop at the end of a short file.
    for (size_t i = first + 1; i <= last && 44 + i * 4 + 1 < w.size(); ++i) {
        const double a = (int16_t)le16(&w[44 + (i - 1) * 4]), b = (int16_t)le16(&w[44 + i * 4]);
        if (a < 0.0 && b >= 0.0) {
            // The crossing is placed where the straight line between the two samples meets zero: a
            // = -100 and b = 300 put it a quarter of the way after frame i - 1.
            const double at = (double)(i - 1) + a / (a - b);
            if (first_at < 0.0) first_at = at;
            last_at = at;
            ++crossings;
        }
    }
    // n rising crossings enclose n - 1 whole periods. With fewer than two there is no period to
    // measure, and the 0.0 fails the callers' checks.
    return crossings > 1 ? (crossings - 1) * 44100.0 / (last_at - first_at) : 0.0;
}

TEST(OzRender, PlaysCreativeVoiceThroughAWaveTrack)
{
    VekTempDir dir;
    std::vector<uint8_t> samples(11025);
    for (size_t i = 0; i < samples.size(); ++i) {
        // A square wave with a period of 50 samples, 88 above and below 128, the silence level of
        // unsigned 8-bit sound; it never rests there, so its samples should come out non-zero.
        samples[i] = (uint8_t)(i % 50 < 25 ? 40 : 216);
    }
    dir.writeBytes("speech.voc", VocBuilder().sound(211, samples).marker(9).sound(166, samples).terminator().build());
    ToolRun r = run_tool(dir, "--events --seconds 1 --voc " + quote(dir.at("speech.voc")) + " --wav " +
                                  quote(dir.at("speech.wav")));
    ASSERT_EQ(r.status, 0) << r.err;
    // The marker lies between the two sound blocks, so its line in the log shows that playing went
    // on past the first one.
    EXPECT_NE(r.out.find("marker 9"), std::string::npos) << r.out;
    EXPECT_EQ(last_line(r.out), check_wav(dir.at("speech.wav"), 44100));
    // One second of stereo holds 88200 samples, so more than half of them have to sound.
    EXPECT_GT(nonzero_samples(dir.at("speech.wav")), 44100u);

    ToolRun plain = run_tool(dir, "--events --seconds 0.5 --tone --wav " + quote(dir.at("tone.wav")));
    ToolRun filtered = run_tool(dir, "--events --seconds 0.5 --tone --sb16 --wav " + quote(dir.at("sb16.wav")));
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(filtered.status, 0) << filtered.err;
    EXPECT_EQ(last_line(plain.out), check_wav(dir.at("tone.wav"), 22050));
    EXPECT_EQ(last_line(filtered.out), check_wav(dir.at("sb16.wav"), 22050));
    // Both lines name the same number of frames, so they can differ only in the hash: --sb16 must
    // change the samples, while the pitch checks below show that it leaves the tone in tune.
    EXPECT_NE(last_line(plain.out), last_line(filtered.out));
    EXPECT_GT(nonzero_samples(dir.at("sb16.wav")), 30000u);
    // The tone is in tune: 440 Hz within 0.1% (sampled at the rate the wave tracks
    // play its block, not at the one its time constant names, it would be 436.6 Hz).
    EXPECT_NEAR(crossing_frequency(dir.at("tone.wav"), 0.05, 0.4), 440.0, 0.44);
    EXPECT_NEAR(crossing_frequency(dir.at("sb16.wav"), 0.05, 0.4), 440.0, 0.44);
}

// --write-sc55-roms makes a folder that does not exist yet, parents included, and
// names the folder and the reason when it cannot.
TEST(OzRender, WritesTheRomSetIntoAFolderItMakes)
{
    VekTempDir dir;
    ToolRun made = run_tool(dir, "--write-sc55-roms " + quote(dir.at("new/roms")));
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(std::filesystem::is_directory(dir.at("new/roms")));
    EXPECT_FALSE(std::filesystem::is_empty(dir.at("new/roms")));
    // A folder that already exists, with the earlier set in it, is no error.
    ToolRun again = run_tool(dir, "--write-sc55-roms " + quote(dir.at("new/roms")));
    EXPECT_EQ(again.status, 0) << again.err;
    // An ordinary file stands in the way, first as the parent of the wanted folder and then as the
    // folder itself; both have to be refused.
    dir.write("plain", "x");
    ToolRun blocked = run_tool(dir, "--write-sc55-roms " + quote(dir.at("plain/roms")));
    EXPECT_EQ(blocked.status, 1);
    EXPECT_NE(blocked.err.find("ozrender: cannot make the folder " + dir.at("plain/roms")), std::string::npos)
        << blocked.err;
    ToolRun file = run_tool(dir, "--write-sc55-roms " + quote(dir.at("plain")));
    EXPECT_EQ(file.status, 1);
    EXPECT_NE(file.err.find("cannot make the folder"), std::string::npos) << file.err;
}

TEST(OzRender, RefusesWhatItCannotDo)
{
    VekTempDir dir;
    // 14 bytes, as long as a whole MIDI header chunk, so the file is turned down for its first
    // four letters and not for its length.
    dir.writeBytes("bad.mid", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    std::vector<uint8_t> cut = VocBuilder().sound(211, std::vector<uint8_t>(100, 9)).terminator().build();
    // Takes off the terminator and the end of the samples, so the sound block announces more data
    // than the file holds.
    cut.resize(cut.size() - 10);
    dir.writeBytes("cut.voc", cut);
    // The arguments are a std::string because some rows join in quoted paths made at run time.
    struct Case {
        std::string args;
        int status;
        const char* message;
    } cases[] = {
        {"--demo nothing", 2, "ozrender: unknown demo nothing"},
        {"--demo scale --midi x.mid", 2, "give one of --midi FILE, --demo NAME, --voc FILE or --tone"},
        {"", 2, "give one of --midi FILE, --demo NAME, --voc FILE or --tone"},
        {"--demo scale --seconds 0", 2, "--seconds wants a number above 0"},
        {"--demo scale --seconds 4000", 2, "--seconds wants a number above 0"},
        {"--demo scale --seconds 2x", 2, "--seconds wants a number above 0"},
        {"--demo scale --frobnicate", 2, "unknown argument --frobnicate"},
        {"--demo scale --wav", 2, "--wav needs a value"},
        {"--demo scale --backend banjo", 1, "unknown back end banjo"},
        {"--demo scale --backend fluidsynth", 1, "--backend fluidsynth needs --soundfont FILE"},
        {"--demo scale --backend sc55", 1, "SC-55 ROM directory is empty."},
        {"--demo scale --backend sc55 --sc55-roms " + quote(dir.path()), 1, "No complete ROM set of the SC-55 stand-in"},
        {"--midi " + quote(dir.at("missing.mid")), 1, "cannot open"},
        {"--midi " + quote(dir.at("bad.mid")), 1, "not a Standard MIDI File"},
        {"--voc " + quote(dir.at("cut.voc")), 1, "not whole Creative Voice data"},
        {"--tone --demo scale", 2, "give one of --midi FILE, --demo NAME, --voc FILE or --tone"},
    };
    for (const Case& c : cases) {
        // With --events a run would print its log to standard output, so the empty output checked
        // below shows that each refusal came before anything was played.
        ToolRun r = run_tool(dir, "--events " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.args;
    }
    ToolRun help = run_tool(dir, "--help");
    EXPECT_EQ(help.status, 0);
    // Help that was asked for goes to standard output with status 0, whereas the refusals above
    // write to standard error.
    EXPECT_NE(help.out.find("demos: scale band"), std::string::npos) << help.out;
}

}  // namespace
