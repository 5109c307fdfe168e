// ozrender --flight-demo: a synthetic flight music bank played through the flight
// music script with fixed seeds, driven by a scripted timeline of moods, intensities
// and sequence requests as the flight task would send them. Prints, at every script
// update, the playing piece and the queue, and every hand-over with the marker it
// happened at. Everything runs on this thread in 60 Hz steps, so the trace is the
// same on every run.
#include "ozrender.h"

#include "game/flight/fediskio.h"
#include "game/sound/fcallbk.h"
#include "game/sound/fmusic.h"
#include "game/sound/fscript.h"
#include "game/sound/gamesnd.h"
#include "game/sound/vek_ozmel_session.h"
#include "ravik/xmem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds a small music bank in memory, lets the flight's own loader read it through replaced
// storage calls, and then steps the music script and engine tick by tick while writing a trace.
// bank() packs the output of piece() into s_bank, and the mem_ functions serve those bytes through
// the single handle s_file. OzRender_FlightDemo installs them before loading, applies k_timeline,
// and compares the global currentID before and after each engine step to detect a hand-over. On
// the way out the storage calls are taken away again, on failure as well as on success.
constexpr int32_t k_rate = 44100;
// At 60 ticks a second this is about 0.98 s, so updates fall on ticks 0, 59, 118 and so on.
constexpr int k_update_ticks = 59;  // the flight task's music update period
const char* const k_bank_name = "adlib.rxa";

// ---- A bank in memory behind the flight's file calls ----

struct MemFile {
    size_t position;
};
std::vector<uint8_t> s_bank;
// The one open handle. Every open rewinds it, so two files cannot be open at once without sharing
// a position.
MemFile s_file;

NimbraVfsFile* mem_open(int32_t, const char* path, const char*)
{
    if (std::strcmp(path, k_bank_name) != 0) {
        return nullptr;
    }
    s_file.position = 0;
    return reinterpret_cast<NimbraVfsFile*>(&s_file);
}
size_t mem_read(void* buffer, size_t size, size_t count, NimbraVfsFile* file)
{
    auto* f = reinterpret_cast<MemFile*>(file);
    // A seek may leave the position beyond the end. Testing for that first keeps the subtraction
    // below from wrapping around.
    if (size == 0 || f->position >= s_bank.size()) {
        return 0;
    }
    // Only whole records are copied, as with fread: with 10 bytes left, size 4 and count 5, two
    // records (8 bytes) are returned and the last 2 bytes stay unread.
    size_t records = std::min(count, (s_bank.size() - f->position) / size);
    std::memcpy(buffer, s_bank.data() + f->position, records * size);
    f->position += records * size;
    return records;
}
size_t mem_write(const void*, size_t, size_t, NimbraVfsFile*) { return 0; }
int32_t mem_close(NimbraVfsFile*) { return 0; }
void mem_root(int32_t) {}
int32_t mem_remove(const char*) { return -1; }
int32_t mem_seek(NimbraVfsFile* file, int64_t offset, int32_t origin)
{
    auto* f = reinterpret_cast<MemFile*>(file);
    // Origins 0, 1 and anything else mean start, current position and end. A target before the
    // start is refused with the position unchanged, while one past the end is accepted.
    int64_t base = origin == 0 ? 0 : origin == 1 ? (int64_t)f->position : (int64_t)s_bank.size();
    if (base + offset < 0) {
        return -1;
    }
    f->position = (size_t)(base + offset);
    return 0;
}
int32_t mem_length(NimbraVfsFile*) { return (int32_t)s_bank.size(); }
// True as soon as the last byte has been consumed, whereas feof needs a read that fails first.
bool mem_at_end(NimbraVfsFile* file) { return reinterpret_cast<MemFile*>(file)->position >= s_bank.size(); }
const FediskioStorageOps k_mem_ops = {mem_open, mem_read,   mem_write,  mem_close, mem_root,
                                      mem_remove, mem_seek, mem_length, mem_at_end, nullptr, nullptr};

// ---- Synthetic pieces ----

void put_be32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 3; i >= 0; --i) out.push_back((uint8_t)(v >> (8 * i)));
}
void put_le32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back((uint8_t)(v >> (8 * i)));
}
// Writes a MIDI variable-length number: seven bits per byte, highest group first, with the top bit
// set on all but the last byte. The groups are collected lowest first and then emitted backwards.
// 480 gives 0x60 and then 0x83, so the track receives 83 60. Five bytes are enough for any 32-bit
// value.
void put_delta(std::vector<uint8_t>& out, uint32_t v)
{
    uint8_t bytes[5];
    int n = 0;
    bytes[n++] = (uint8_t)(v & 0x7F);
    while ((v >>= 7) != 0) bytes[n++] = (uint8_t)(0x80 | (v & 0x7F));
    while (n > 0) out.push_back(bytes[--n]);
}

// A piece of `beats` beats: a note per beat on part (seed % 8), marker 2 half way and
// marker 1 one beat before the end.
std::vector<uint8_t> piece(int seed, int beats)
{
    std::vector<uint8_t> track;
    const int part = seed % 8;
    put_delta(track, 0);
    track.insert(track.end(), {(uint8_t)(0xC0 | part), (uint8_t)(seed % 100)});
    for (int b = 0; b < beats; ++b) {
        // Keeps notes within 48 to 71. Seed 1 starts at 48 + 7 = 55, and its next beat is 48 + 12
        // = 60.
        const uint8_t note = (uint8_t)(48 + (seed * 7 + b * 5) % 24);
        if (b == beats / 2 || b == beats - 1) {
            // The marker has delta 0 and precedes the note-on, so it falls exactly on the start of
            // the beat. With 6 beats, marker 2 comes at b = 3 and marker 1 at b = 5.
            put_delta(track, 0);
            // A system exclusive message whose length byte, 4, counts the three data bytes and the
            // closing F7. The third data byte is the marker number.
            track.insert(track.end(), {0xF0, 4, 0x7D, 0x00, (uint8_t)(b == beats - 1 ? 1 : 2), 0xF7});
        }
        put_delta(track, 0);
        track.insert(track.end(), {(uint8_t)(0x90 | part), note, 90});
        put_delta(track, 480);
        track.insert(track.end(), {(uint8_t)(0x80 | part), note, 0});
    }
    put_delta(track, 0);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});
    std::vector<uint8_t> out = {'M', 'I', 'D', 'I'};
    // The outer length covers the MTrk tag and its length field, 8 bytes, as well as the track.
    // Both lengths inside a piece are big-endian, unlike those of the bank around it.
    put_be32(out, (uint32_t)(8 + track.size()));
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    put_be32(out, (uint32_t)track.size());
    out.insert(out.end(), track.begin(), track.end());
    return out;
}

const char* const k_names[] = {
    "tro-in",  "tro-01",  "tro-02",  "tro-03",  "tro-04",   "tro-05",   "tro-06",   "tro-07",  "tro-08",
    "wait-in", "wait-seq", "wait-01", "wait-02", "wait-03", "wait-04",  "wait-05",  "wait-06", "tro-out",
    "wait-out", "chal-in", "succ-out", "fail-out", "reb-01", "reb-02",  "reb-03",   "reb-04",  "reb-05",
    "reb-06",  "reb-07",  "reb-08",  "reb-09",  "reb-10",   "reb-11",   "reb-12",   "reb-13",  "reb-14",
    "s-win-lg", "s-ob1-pa", "s-hyper",
};

std::vector<uint8_t> bank(void)
{
    const int count = (int)(sizeof(k_names) / sizeof(k_names[0]));
    std::vector<uint8_t> out = {'R', 'M', 'A', 'P', 'A', 'D', 'L', 'I', 'B', 0, 0, 0};
    // The directory size in bytes, 16 for each name. The directory itself is left zeroed by the
    // resize below.
    put_le32(out, (uint32_t)(16 * count));
    out.resize(out.size() + 16 * (size_t)count, 0);
    for (int i = 0; i < count; ++i) {
        // Lengths cycle through 6, 8 and 10 beats, so neighbouring entries hand over after
        // different times. Seeds start at 1.
        std::vector<uint8_t> data = piece(i + 1, 6 + (i % 3) * 2);
        out.insert(out.end(), {'M', 'I', 'D', 'I'});
        char name[8] = {};
        // Names fill up to 8 bytes and are padded with zeros. An 8-character name such as
        // "wait-seq" therefore has no terminator in the bank.
        for (size_t k = 0; k < sizeof(name) && k_names[i][k]; ++k) name[k] = k_names[i][k];
        out.insert(out.end(), name, name + 8);
        put_le32(out, (uint32_t)data.size());
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

// ---- The timeline ----

struct Event {
    int tick;       // 60 Hz ticks from the start
    int state;      // -1 unchanged
    int intensity;  // -1 unchanged
    int sequence;   // 0 none
};
// Rows must stay in ascending tick order, because the player only looks at the next unused one.
// The row at 240 raises the intensity to 2 and keeps mood 1; the script hears of it at the next
// update, tick 295, so the trace shows it at 4.92 s.
const Event k_timeline[] = {
    {0, 1, 0, 0},     {240, -1, 2, 0},  {480, -1, 4, 0}, {720, 2, 1, 0},  {1080, -1, -1, 1},
    {1320, 3, 3, 0},  {1500, -1, -1, 5}, {1560, -1, -1, 17}, {1800, 2, 5, 0}, {2100, 1, 1, 0},
};

std::string name_of(OzmelSoundId id)
{
    if (id == 0) {
        return "-";
    }
    // Ids from FMUSIC_FIRST_ID upwards index music_name. Ids below that or past num_music print as
    // "?", so an odd id does not stop the trace.
    const OzmelSoundId entry = id - FMUSIC_FIRST_ID;
    if (id < FMUSIC_FIRST_ID || entry >= num_music) {
        return "?";
    }
    return music_name[entry];
}

void log_to_stderr(void*, int level, const char* text)
{
    // Messages go to stderr, apart from the trace.
    if (level >= OZMEL_LOG_WARN) {
        std::fprintf(stderr, "[ozmel %s] %s\n", level == OZMEL_LOG_WARN ? "warn" : "error", text);
    }
}

uint8_t s_play_buffer[FMUSIC_BUFFER_BYTES];

}  // namespace

int OzRender_FlightDemo(double seconds, FILE* out)
{
    s_bank = bank();
    fediskio_SetStorageOps(&k_mem_ops);
    fmusic_allocmusicbuffer();
    music_buffer = s_play_buffer;
    const int32_t loaded = fmusic_loadmusic(k_bank_name);
    if (loaded == 0) {
        std::fprintf(stderr, "ozrender: the flight demo bank did not load\n");
        fediskio_SetStorageOps(nullptr);
        return 1;
    }

    OzmelHostCallbacks callbacks = {};
    callbacks.soundAddress = gamesnd_GetSoundAddr;
    callbacks.log = log_to_stderr;
    OzmelConfig config = {k_rate, 1, 4, 0, 0};
    oz = ozmel_create(&callbacks, &config, OzRender_CreateNullBackend());
    if (oz == nullptr) {
        std::fprintf(stderr, "ozrender: the music engine could not be created\n");
        fmusic_freemusic();
        fediskio_SetStorageOps(nullptr);
        return 1;
    }
    gamesnd_game_Open_Ozmel();
    fscript_Reset();
    fscript_MsStartScript(initData);
    fscript_SetSeeds(0x2468ACE1u, 0x13579BDFu);
    std::fprintf(out, "bank entries %d\n", (int)loaded);

    // Fractions of a tick are dropped. The last timeline row, at tick 2100, only reaches the
    // script at the update on tick 2124, so a run must last more than 35.4 s to show it.
    const int total = (int)(seconds * 60.0);
    int64_t us_sent = 0;
    int64_t frames_done = 0;
    int16_t block[2048 * 2];
    size_t next_event = 0;
    int state = 0;
    int intensity = 0;
    for (int tick = 0; tick < total; ++tick) {
        // Takes every row of this tick before the update below, so the row at tick 0 already
        // counts for the first update.
        while (next_event < sizeof(k_timeline) / sizeof(k_timeline[0]) && k_timeline[next_event].tick == tick) {
            const Event& e = k_timeline[next_event++];
            if (e.state >= 0) state = e.state;
            if (e.intensity >= 0) intensity = e.intensity;
            if (e.sequence != 0) {
                // Sequence requests go to the script at once, while mood and intensity wait in the
                // local variables for the next update.
                uint16_t now = fscript_MsSetSequence((uint16_t)e.sequence);
                std::fprintf(out, "%6.2f sequence %d asked -> %d waiting %s\n", tick / 60.0, e.sequence, now,
                             name_of(sequenceID).c_str());
            }
        }
        if (tick % k_update_ticks == 0) {
            fscript_MsSetState(state);
            fscript_MsSetAttribute(0, intensity);
            fscript_MsRefreshScript();
            std::fprintf(out, "%6.2f mood %d intensity %d playing %s queued %s\n", tick / 60.0, currentState,
                         intensity, name_of(currentID).c_str(), name_of(nextID).c_str());
        }
        // Read after the update, so only a change made while the engine advances is reported as a
        // switch.
        const OzmelSoundId before = currentID;
        // Each step sends the difference between two absolute targets, so rounding never builds
        // up: the first three steps are 16666, 16667 and 16667 microseconds, exactly 50000
        // together.
        const int64_t us_target = (int64_t)(tick + 1) * 1000000 / 60;
        ozmel_advance(oz, (int32_t)(us_target - us_sent));
        us_sent = us_target;
        const int64_t frames_target = (int64_t)(tick + 1) * k_rate / 60;
        // Mixes the audio frames that belong to this tick, 735 at 44100 Hz, which fits the
        // 2048-frame block. The samples are overwritten on the next tick and never written out.
        ozmel_mix_s16(oz, block, (int32_t)(frames_target - frames_done));
        frames_done = frames_target;
        if (currentID != before) {
            // The step has already run, so the time printed is its end. The marker is asked of the
            // piece that was left, not the new one.
            std::fprintf(out, "%6.2f marker %d switch %s -> %s (mood %d) queued %s\n", (tick + 1) / 60.0,
                         lolevel_OzGetParam(before, OZMEL_PARAM_MARKER), name_of(before).c_str(),
                         name_of(currentID).c_str(), playingState, name_of(nextID).c_str());
        }
    }
    // The script is put in state 0 while the engine still exists; only then is the engine
    // destroyed and the global pointer cleared.
    fscript_MsSetState(0);
    ozmel_destroy(oz);
    oz = nullptr;
    fmusic_freemusic();
    music_buffer = nullptr;
    fediskio_SetStorageOps(nullptr);
    return 0;
}
