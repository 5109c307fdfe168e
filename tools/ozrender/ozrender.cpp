// ozrender: plays a Standard MIDI File or a built-in demo piece through the music
// engine and a MIDI back end, or Creative Voice data (a file, or a synthetic tone)
// through a wave track, and writes what comes out: a WAV file (44100 Hz, 16-bit
// stereo) and, with --events, the timed log of every channel message the engine sends
// and every marker the piece reaches, followed by a hash of the samples. The engine
// and the mix run on this one thread, block after block, so the output is the same on
// every run.
#include "ozrender.h"

#include "ozmel/oz_files.h"
#include "ozmel/oz_fm4_backend.h"
#include "ozmel/oz_scrom.h"
#include "ozmel/oz_smf_import.h"
#include "ozmel/ozmel_fluidsynth.h"
#include "ozmel/ozmel_nuked_sc55.h"
#include "ozmel/vek_midi_backend.h"
#include "platform/nimbra_log.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Used for the engine, the WAV header and the conversion between frames and time, which must all
// agree.
constexpr int32_t k_rate = 44100;
// Frames per step of the render loop, about 5.8 ms. Logged events carry the start time of their
// block, so this is also the resolution of the event log.
constexpr int k_block = 256;
// The single id under which s_sound is known to the engine.
constexpr OzmelSoundId k_sound = 1;
constexpr double k_max_seconds = 3600.0;
// 64 MiB, or 67108864 bytes.
constexpr long k_max_file = 64L << 20;

// An empty string means that the option was not given; parse() counts the sources and run() picks
// its path by that.
struct Options {
    std::string backend = "null";
    std::string midi;
    std::string demo;
    std::string voc;
    bool tone = false;
    bool sb16 = false;
    double seconds = 10.0;
    std::string wav;
    bool events = false;
    std::string soundfont;
    std::string sc55_roms;
    std::string write_sc55_roms;
};

// sound_address() hands out a pointer into this vector, so it must be filled before the sound
// starts and not be resized while the engine plays it.
std::vector<uint8_t> s_sound;
OzmelEngine* s_engine;
// Loaded by make_backend() and released by main() after run(). It stays null unless the sc55 back
// end is chosen.
OzmelNukedSc55Romset* s_romset;
// The tap keeps a pointer to this log, and run() moves block_frame forward under it.
OzRenderLog s_log;

// Printed to stdout when asked for and to stderr after an error. The demo names come from
// OzRender_DemoNames(), so the list follows the demos.
void usage(FILE* out)
{
    std::fprintf(out,
                 "usage: ozrender [--backend null|fm4|fluidsynth|sc55]\n"
                 "                (--midi FILE | --demo NAME | --voc FILE | --tone)\n"
                 "                [--sb16] [--seconds N] [--wav OUT] [--events]\n"
                 "                [--soundfont FILE.sf2] (fluidsynth) [--sc55-roms DIR] (sc55)\n"
                 "       ozrender --write-sc55-roms DIR  (writes the SC-55 stand-in's own ROM set)\n"
                 "       ozrender --flight-demo [--seconds N]  (the flight music script on a synthetic bank)\n"
                 "       ozrender --help  (prints this help)\n"
                 "demos:");
    for (const std::string& n : OzRender_DemoNames()) {
        std::fprintf(out, " %s", n.c_str());
    }
    std::fprintf(out, "\n");
}

// Fills o and returns false once a message has been printed; main() then adds the usage text. File
// and demo names are not looked up here, only in run().
bool parse(int argc, char** argv, Options* o)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument whatever it looks like, so "--wav --events" names a file
        // "--events". It advances the loop's own i, which keeps the value from being parsed as an
        // option.
        auto value = [&](std::string* dst) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "ozrender: %s needs a value\n", a.c_str());
                return false;
            }
            *dst = argv[++i];
            return true;
        };
        if (a == "--backend") {
            if (!value(&o->backend)) return false;
        } else if (a == "--midi") {
            if (!value(&o->midi)) return false;
        } else if (a == "--demo") {
            if (!value(&o->demo)) return false;
        } else if (a == "--voc") {
            if (!value(&o->voc)) return false;
        } else if (a == "--tone") {
            o->tone = true;
        } else if (a == "--sb16") {
            o->sb16 = true;
        } else if (a == "--wav") {
            if (!value(&o->wav)) return false;
        } else if (a == "--seconds") {
            std::string s;
            if (!value(&s)) return false;
            char* end = nullptr;
            errno = 0;
            double v = std::strtod(s.c_str(), &end);
            // The whole text has to be a number: "10s" fails because end does not reach the
            // terminator. Writing !(v > 0.0) instead of v <= 0.0 also turns away NaN, and infinity
            // fails the upper limit.
            if (errno != 0 || end == s.c_str() || *end != '\0' || !(v > 0.0) || v > k_max_seconds) {
                std::fprintf(stderr, "ozrender: --seconds wants a number above 0 and at most %.0f\n", k_max_seconds);
                return false;
            }
            o->seconds = v;
        } else if (a == "--soundfont") {
            if (!value(&o->soundfont)) return false;
        } else if (a == "--sc55-roms") {
            if (!value(&o->sc55_roms)) return false;
        } else if (a == "--write-sc55-roms") {
            if (!value(&o->write_sc55_roms)) return false;
        } else if (a == "--events") {
            o->events = true;
        } else {
            std::fprintf(stderr, "ozrender: unknown argument %s\n", a.c_str());
            return false;
        }
    }
    // Each source given counts one; run() tests them in a fixed order and would silently ignore a
    // second one.
    int sources = (o->midi.empty() ? 0 : 1) + (o->demo.empty() ? 0 : 1) + (o->voc.empty() ? 0 : 1) + (o->tone ? 1 : 0);
    // Writing the ROM set is a complete job by itself, so no source is needed with it.
    if (!o->write_sc55_roms.empty() && sources == 0) {
        return true;
    }
    if (sources != 1) {
        std::fprintf(stderr, "ozrender: give one of --midi FILE, --demo NAME, --voc FILE or --tone\n");
        return false;
    }
    return true;
}

// Replaces the contents of out with the whole file. On failure it prints the reason and returns
// false, and out may then hold a part of the file.
bool read_file(const std::string& path, std::vector<uint8_t>* out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "ozrender: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    out->clear();
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) {
        out->insert(out->end(), chunk, chunk + n);
        // Checked after each chunk, so the size need not be known beforehand and at most one chunk
        // beyond the limit is held.
        if ((long)out->size() > k_max_file) {
            std::fclose(f);
            std::fprintf(stderr, "ozrender: %s is larger than %ld bytes\n", path.c_str(), k_max_file);
            return false;
        }
    }
    // A count of 0 from fread means end of file or an error; only ferror tells them apart, and it
    // must be asked before the stream is closed.
    bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) {
        std::fprintf(stderr, "ozrender: cannot read %s\n", path.c_str());
    }
    return ok;
}

// The engine's way to the sound data: null for an id other than k_sound or while nothing is
// loaded.
const void* sound_address(OzmelSoundId sound)
{
    return sound == k_sound && !s_sound.empty() ? s_sound.data() : nullptr;
}

// Goes to stderr, so that stdout carries only the event log and the hash. A level outside 0 to 3
// prints as "?".
void engine_log(void*, int level, const char* text)
{
    static const char* const words[] = {"trace", "info", "warn", "error"};
    const char* word = level >= 0 && level <= 3 ? words[level] : "?";
    std::fprintf(stderr, "[ozmel %s] %s\n", word, text);
}

// Declared ahead because the trigger needs this function's address and the function sets the
// trigger again.
int64_t on_marker(int64_t marker, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                  uint64_t, uint64_t);

// Marker 0 matches every marker; the trigger is freed as it fires, so it is set again.
void arm_marker_trigger()
{
    OzmelCommand c = {};
    // The command carries the callback as an integer, so on_marker must keep the signature
    // declared above.
    c.opcode = (uint64_t)(uintptr_t)&on_marker;
    ozmel_set_trigger(s_engine, k_sound, 0, &c);
}

int64_t on_marker(int64_t marker, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                  uint64_t, uint64_t)
{
    // The log is switched off before the engine is destroyed, so a marker reached then prints
    // nothing.
    if (s_log.out != nullptr) {
        OzRender_LogTime(&s_log);
        std::fprintf(s_log.out, "marker %lld\n", (long long)marker);
    }
    arm_marker_trigger();
    return 0;
}

// Creates the back end named in the options, or prints the reason and returns null. The caller
// owns the result until it is handed to the tap.
OzmelMidiBackend* make_backend(const Options& o)
{
    const std::string& name = o.backend;
    // The silent back end is made here directly and needs neither the table nor a VekAudioConfig.
    if (name == "null") {
        return OzRender_CreateNullBackend();
    }
    struct Kind {
        const char* name;
        uint32_t kind;
    };
    static const Kind kinds[] = {
        {"fluidsynth", VEK_MIDI_BACKEND_FLUIDSYNTH},
        {"fm4", VEK_MIDI_BACKEND_FM4_OPL3},
        {"sc55", VEK_MIDI_BACKEND_SC55},
    };
    for (const Kind& k : kinds) {
        if (name != k.name) {
            continue;
        }
        // Asked before the options are examined, so a missing back end is reported ahead of a
        // missing SoundFont or ROM folder.
        if (!VekMidiBackend_Available(k.kind)) {
            std::fprintf(stderr, "ozrender: back end %s is not available in this build\n", k.name);
            return nullptr;
        }
        VekAudioConfig config = {};
        config.midi_backend = k.kind;
        if (k.kind == VEK_MIDI_BACKEND_FLUIDSYNTH) {
            if (o.soundfont.empty()) {
                std::fprintf(stderr, "ozrender: --backend fluidsynth needs --soundfont FILE\n");
                return nullptr;
            }
            config.soundfont_path = o.soundfont.c_str();
        }
        if (k.kind == VEK_MIDI_BACKEND_SC55) {
            char error[512];
            // Kept in a static because the config only points to it and the back end outlives this
            // function.
            s_romset = ozmel_nuked_sc55_romset_load(o.sc55_roms.c_str(), error, sizeof(error));
            if (s_romset == nullptr) {
                std::fprintf(stderr, "ozrender: %s\n", error);
                return nullptr;
            }
            config.sc55_romset = s_romset;
        }
        OzmelMidiBackend* b = VekMidiBackend_Create(&config);
        if (b == nullptr) {
            std::fprintf(stderr, "ozrender: back end %s could not be created\n", k.name);
        }
        return b;
    }
    std::fprintf(stderr, "ozrender: unknown back end %s\n", name.c_str());
    return nullptr;
}

void put_le16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

// Creative Voice data of a 440 Hz tone: the version 1.10 header, one sound-data block
// at time constant 211 (8-bit unsigned) and the terminator. The wave tracks play a
// block of that time constant at 22050 Hz (not the 22222 Hz the constant names), so
// the tone is sampled at that rate.
std::vector<uint8_t> tone_voc(double seconds)
{
    const int rate = 22050;
    // The tone stops at 60 seconds however long the render is. That is 1323000 samples, well
    // within the 24-bit length field of a sound-data block.
    const size_t samples = (size_t)std::llround((seconds < 60.0 ? seconds : 60.0) * rate);
    std::vector<uint8_t> v(26);
    std::memcpy(v.data(), "Creative Voice File\x1A", 20);
    // The header's size, which is where the first block starts.
    put_le16(v.data() + 20, 26);
    put_le16(v.data() + 22, 0x010A);
    // The format's check word for the version: ~0x010A + 0x1234, cut to 16 bits, is 0x1129.
    put_le16(v.data() + 24, (uint16_t)(~0x010A + 0x1234));
    // The block length counts the time constant and the codec byte as well as the samples. It is
    // stored in three bytes, lowest first.
    const uint32_t length = (uint32_t)samples + 2;
    v.push_back(1);
    v.push_back((uint8_t)length);
    v.push_back((uint8_t)(length >> 8));
    v.push_back((uint8_t)(length >> 16));
    v.push_back(211);
    v.push_back(0);
    for (size_t i = 0; i < samples; ++i) {
        // Unsigned samples centred on 128 with a swing of 100 stay between 28 and 228, so the cast
        // to a byte never wraps.
        v.push_back((uint8_t)std::lround(128.0 + 100.0 * std::sin(2.0 * M_PI * 440.0 * (double)i / rate)));
    }
    v.push_back(0);
    return v;
}

void put_le32(uint8_t* p, uint32_t v)
{
    put_le16(p, (uint16_t)v);
    put_le16(p + 2, (uint16_t)(v >> 16));
}

// The 44-byte header of a PCM WAV file of 16-bit stereo at k_rate.
void wav_header(uint8_t h[44], uint32_t frames)
{
    // Two channels of two bytes make four bytes a frame. The longest render, 3600 seconds, gives
    // 635040000 bytes, which fits in 32 bits.
    const uint32_t data_bytes = frames * 4;
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own 8-byte chunk head, hence 36 rather than 44.
    put_le32(h + 4, 36 + data_bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put_le32(h + 16, 16);
    put_le16(h + 20, 1);  // PCM
    put_le16(h + 22, 2);
    put_le32(h + 24, k_rate);
    // Bytes per second, 176400; the next two fields are the bytes per frame and the bits per
    // sample.
    put_le32(h + 28, k_rate * 4);
    put_le16(h + 32, 4);
    put_le16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put_le32(h + 40, data_bytes);
}

// Loads the sound, builds back end, tap and engine in that order, then renders block by block.
// Returns 0 on success, 1 on a failure and 2 for an unknown demo name.
int run(const Options& o)
{
    if (!o.midi.empty()) {
        std::vector<uint8_t> file;
        if (!read_file(o.midi, &file)) {
            return 1;
        }
        char reason[256];
        if (!OzSmf_Import(file.data(), file.size(), &s_sound, reason, sizeof(reason))) {
            std::fprintf(stderr, "ozrender: %s: %s\n", o.midi.c_str(), reason);
            return 1;
        }
    } else if (!o.voc.empty()) {
        if (!read_file(o.voc, &s_sound)) {
            return 1;
        }
        // The size test stands before memcmp so that four bytes are there to compare. The
        // signature is checked as well because this option accepts Creative Voice data only.
        if (OzFiles_CheckSoundBytes(s_sound.data(), s_sound.size()) != 0 || s_sound.size() < 4 ||
            std::memcmp(s_sound.data(), "Crea", 4) != 0) {
            std::fprintf(stderr, "ozrender: %s: not whole Creative Voice data\n", o.voc.c_str());
            return 1;
        }
    } else if (o.tone) {
        s_sound = tone_voc(o.seconds);
    } else {
        s_sound = OzRender_Demo(o.demo);
        if (s_sound.empty()) {
            std::fprintf(stderr, "ozrender: unknown demo %s\n", o.demo.c_str());
            usage(stderr);
            return 2;
        }
    }
    // Set before the tap is created and before the engine can send a message; a null stream turns
    // logging off.
    s_log = OzRenderLog{o.events ? stdout : nullptr, 0, k_rate};
    OzmelMidiBackend* backend = make_backend(o);
    if (backend == nullptr) {
        return 1;
    }
    OzmelMidiBackend* const fm4 = backend;  // still the back end itself, before the tap
    // The tap owns the back end from here on and releases it even when its own creation fails, so
    // the error path has nothing to free.
    backend = OzRender_CreateTap(backend, &s_log);
    if (backend == nullptr) {
        std::fprintf(stderr, "ozrender: out of memory\n");
        return 1;
    }

    OzmelHostCallbacks callbacks = {};
    callbacks.soundAddress = sound_address;
    callbacks.log = engine_log;
    OzmelConfig config = {k_rate, 1, 4, 0, o.sb16 ? 1 : 0};
    s_engine = ozmel_create(&callbacks, &config, backend);
    if (s_engine == nullptr) {
        std::fprintf(stderr, "ozrender: the music engine could not be created\n");
        return 1;
    }
    // A demo may bring tones of its own for FM4, installed once the back end is open.
    if (o.backend == "fm4" && !o.demo.empty()) {
        for (const std::vector<uint8_t>& patch : OzRender_DemoFm4Patches(o.demo)) {
            // Takes the FM4 back end itself; the tap has a different layout and would not do here.
            if (!ozmel_fm4_opl3_backend_apply_patch(fm4, patch.data(), (int)patch.size())) {
                std::fprintf(stderr, "ozrender: the demo's FM4 tone was refused\n");
                ozmel_destroy(s_engine);
                return 1;
            }
        }
    }
    // Set before the start, so that a marker at the very beginning, such as marker 1 of the demos,
    // is caught too.
    if (o.events) {
        arm_marker_trigger();
    }
    int started = ozmel_start_sound(s_engine, k_sound, 64);
    if (started != 0) {
        std::fprintf(stderr, "ozrender: the engine refused the piece (%d)\n", started);
        ozmel_destroy(s_engine);
        return 1;
    }

    const uint64_t total = (uint64_t)std::llround(o.seconds * k_rate);
    FILE* wav = nullptr;
    // The samples go to a temporary file beside the target, so an existing WAV stays as it was
    // until the new one is complete.
    std::string temp = o.wav + ".tmp";
    if (!o.wav.empty()) {
        wav = std::fopen(temp.c_str(), "wb");
        uint8_t header[44];
        // The length is known beforehand, so the header is final and never patched afterwards.
        wav_header(header, (uint32_t)total);
        if (wav == nullptr || std::fwrite(header, 1, sizeof(header), wav) != sizeof(header)) {
            std::fprintf(stderr, "ozrender: cannot write %s\n", temp.c_str());
            if (wav != nullptr) {
                std::fclose(wav);
                std::remove(temp.c_str());
            }
            ozmel_destroy(s_engine);
            return 1;
        }
    }

    uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a over the little-endian samples
    // A failed write is remembered and the loop runs on; the error is reported after the engine is
    // gone.
    bool write_ok = true;
    int16_t block[k_block * 2];
    uint8_t bytes[k_block * 4];
    uint64_t done = 0;
    int64_t us_sent = 0;
    while (done < total) {
        // The last block may be shorter: 10 seconds are 441000 frames, or 1722 full blocks and one
        // of 168.
        int n = total - done < (uint64_t)k_block ? (int)(total - done) : k_block;
        // Must be set before the engine advances, since the events sent during the advance are
        // stamped with it.
        s_log.block_frame = done;
        // Engine time runs to the end of the block, in whole microseconds from the start.
        int64_t us_target = (int64_t)((done + n) * 1000000 / k_rate);
        // The target is computed from the total frame count, so rounding never adds up: block one
        // advances 5804 microseconds, block two 5805.
        if (us_target > us_sent) {
            ozmel_advance(s_engine, (int32_t)(us_target - us_sent));
            us_sent = us_target;
        }
        // Mixed after the advance, so that the events just sent can sound in the block they are
        // logged under.
        ozmel_mix_s16(s_engine, block, n);
        for (int i = 0; i < n * 2; ++i) {
            // Written out byte by byte, so the file and the hash do not depend on the host's byte
            // order.
            put_le16(bytes + 2 * i, (uint16_t)block[i]);
        }
        for (int i = 0; i < n * 4; ++i) {
            hash = (hash ^ bytes[i]) * 0x100000001b3ull;
        }
        if (wav != nullptr && std::fwrite(bytes, 1, (size_t)n * 4, wav) != (size_t)n * 4) {
            write_ok = false;
        }
        done += (uint64_t)n;
    }
    s_log.out = nullptr;  // the engine's shutdown messages are not part of the log
    ozmel_destroy(s_engine);
    s_engine = nullptr;

    if (wav != nullptr) {
        // fclose stands first so that it runs even after a failed write; it can also report an
        // error from flushing the last data.
        write_ok = std::fclose(wav) == 0 && write_ok;
        // Only a completely written file takes the target's name; otherwise the temporary file is
        // removed.
        if (!write_ok || std::rename(temp.c_str(), o.wav.c_str()) != 0) {
            std::fprintf(stderr, "ozrender: cannot write %s\n", o.wav.c_str());
            std::remove(temp.c_str());
            return 1;
        }
    }
    // Reached only when the WAV, if one was asked for, is in place.
    if (o.events) {
        std::printf("pcm frames %llu fnv1a64 %016llx\n", (unsigned long long)total, (unsigned long long)hash);
    }
    return 0;
}

// --flight-demo [--seconds N]: nothing else goes with it.
int flight_demo(int argc, char** argv)
{
    double seconds = 40.0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--flight-demo") == 0) {
            continue;
        }
        char* end = nullptr;
        // The comma expression stores the parsed number and then tests that the whole argument was
        // used up. NaN fails the comparison with 0, and a value missing or out of range ends in
        // the message below.
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc &&
            (seconds = std::strtod(argv[i + 1], &end), end != argv[i + 1] && *end == '\0') && seconds > 0.0 &&
            seconds <= k_max_seconds) {
            ++i;
            continue;
        }
        std::fprintf(stderr, "ozrender: --flight-demo takes only --seconds N (above 0, at most %.0f)\n",
                     k_max_seconds);
        return 2;
    }
    return OzRender_FlightDemo(seconds, stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    // No box ever waits for an answer: a fatal error ends the tool with exit code 1.
    Nimbra_SetHeadless("ozrender");
    // Looked for in the whole command line before parsing, so help is shown even beside wrong
    // arguments.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage(stdout);
            return 0;
        }
    }
    // Has to come before parse(), which does not know --flight-demo and would refuse it.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--flight-demo") == 0) {
            return flight_demo(argc, argv);
        }
    }
    ozmel_fm4_opl3_backend_register();
    Options o;
    if (!parse(argc, argv, &o)) {
        usage(stderr);
        return 2;
    }
    if (!o.write_sc55_roms.empty()) {
        // The folder is made when it does not exist yet (with its parents).
        std::error_code made;
        std::filesystem::create_directories(o.write_sc55_roms, made);
        // The second test catches a path that is no folder although no error was reported; the
        // message then has no error text to quote.
        if (made || !std::filesystem::is_directory(o.write_sc55_roms)) {
            std::fprintf(stderr, "ozrender: cannot make the folder %s: %s\n", o.write_sc55_roms.c_str(),
                         made ? made.message().c_str() : "a file of that name exists");
            return 1;
        }
        char error[512];
        if (!OzScRom_WriteSet(o.write_sc55_roms.c_str(), "mk2-v1.01", error, sizeof(error))) {
            std::fprintf(stderr, "ozrender: %s\n", error);
            return 1;
        }
        // With a source given as well, the run goes on, and --sc55-roms may name the folder just
        // written.
        if (o.midi.empty() && o.demo.empty() && o.voc.empty() && !o.tone) {
            return 0;
        }
    }
    // Registered before run(), where make_backend() asks which back ends are available.
    ozmel_fluidsynth_backend_register();
    ozmel_nuked_sc55_backend_register();
    const int result = run(o);
    // Released only after run(), because the back end was given a pointer to this set.
    ozmel_nuked_sc55_romset_release(s_romset);
    return result;
}
