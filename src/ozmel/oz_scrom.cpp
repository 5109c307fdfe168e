/*
 * Finds, checks, loads and writes sets of ROM files, each a header with magic, set name, location,
 * length and checksum in front of the data. Loading scans a folder into a table of candidates
 * sorted by path, matches that table against the registered sets, and reads the chosen files again
 * into memory owned by the result. The other direction computes instrument, drum and wave data
 * from formulas and tables, wraps each location in the same header and writes one file per
 * location. Both directions share the registry, whose location masks decide which files a set
 * needs.
 */
#include "ozmel/oz_scrom.h"

#include "ozmel/oz_scsynth.h"
#include "platform/nimbra_fs.h"
#include "platform/nimbra_input_file.h"
#include "platform/nimbra_log.h"

#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Exactly eight bytes with no terminator, so it has to be compared and copied by length, not as a
// string.
constexpr char k_magic[8] = {'O', 'Z', 'S', 'C', 'R', 'O', 'M', '1'};

// One known set. Bit n of locations means that the set needs a file for location n: 0x0F asks for
// locations 0 to 3, 0x1F for 0 to 4.
struct RomsetEntry {
    const char* name;
    const char* family;
    uint32_t kind;
    uint8_t locations;
};

// Names must match a file's header exactly. Sets with the same family string compete when a caller
// asks for the family: "mk1" covers five entries, "mk2" one.
const RomsetEntry k_registry[] = {
    {"mk2-v1.01", "mk2", OZ_SCROM_KIND_MK2, 0x0F},
    {"mk1-v1.21", "mk1", OZ_SCROM_KIND_MK1, 0x1F},
    {"mk1-v1.20", "mk1", OZ_SCROM_KIND_MK1, 0x1F},
    {"mk1-v1.10", "mk1", OZ_SCROM_KIND_MK1, 0x1F},
    {"mk1-v1.00", "mk1", OZ_SCROM_KIND_MK1, 0x1F},
    {"mk1-v2.00", "mk1", OZ_SCROM_KIND_MK1, 0x1F},
};

// Takes a full set name only; a family name such as "mk1" gives null here. The result points into
// the static registry, so it can be compared by address and needs no freeing.
const RomsetEntry* find_romset(const char* name)
{
    if (name == nullptr) {
        return nullptr;
    }
    for (const RomsetEntry& e : k_registry) {
        if (std::strcmp(e.name, name) == 0) {
            return &e;
        }
    }
    return nullptr;
}

bool is_family(const char* name)
{
    for (const RomsetEntry& e : k_registry) {
        if (name != nullptr && std::strcmp(e.family, name) == 0) {
            return true;
        }
    }
    return false;
}

// 32-bit FNV-1a: xor first, then multiply, modulo 2^32. An empty body hashes to the starting value
// 2166136261. Reader and writer both use it, so a change here makes existing files count as
// damaged.
uint32_t fnv1a(const uint8_t* p, size_t n)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) {
        h = (h ^ p[i]) * 16777619u;
    }
    return h;
}

uint32_t get32(const uint8_t* p)
{
    // Little-endian whatever the host. Each byte is widened to unsigned before shifting, because a
    // byte of 0x80 or more shifted by 24 as an int would run into the sign bit.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void put32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// ---- Reading one file ----

enum FileKind { FILE_OTHER, FILE_ROM, FILE_DAMAGED };

// What the scan remembers of one file. The body is not kept, so loading has to go back to path.
struct Candidate {
    // One byte longer than the header's name field, so a name that fills the field still ends in a
    // zero.
    char romset[OZ_SCROM_NAME + 1];
    int location;
    uint32_t checksum;
    int damaged;
    char path[OZ_SCROM_PATH];
};

// Reads the whole file when it is a ROM file; data null asks only for the header's
// facts (the checksum is still verified).
FileKind read_rom(const char* path, Candidate* c, uint8_t** data, uint32_t* size)
{
    // Only a regular file of at most the largest ROM file is looked at (a FIFO or
    // device in the folder is passed over without blocking).
    FILE* f = NimbraInputFile_OpenStream(path, OZ_SCROM_MAX_FILE, nullptr);
    // On FILE_OTHER the candidate is left unwritten, so callers must not look at it after that
    // answer.
    if (f == nullptr) {
        return FILE_OTHER;
    }
    uint8_t head[OZ_SCROM_HEADER];
    if (std::fread(head, 1, sizeof(head), f) != sizeof(head) || std::memcmp(head, k_magic, 8) != 0) {
        std::fclose(f);
        return FILE_OTHER;
    }
    // The facts go in before they are judged, so a damaged file still carries its set name and
    // location and match() can tell which set it spoils. Clearing first also supplies the name's
    // terminator.
    std::memset(c, 0, sizeof(*c));
    std::memcpy(c->romset, head + 8, OZ_SCROM_NAME);
    c->location = head[24];
    const uint32_t length = get32(head + 28);
    c->checksum = get32(head + 32);
    // Bytes 25 to 27 must be zero. Checking the length here, before the allocation, bounds the
    // memory a header can ask for.
    if (c->location >= OZ_SCROM_LOCATIONS || head[25] || head[26] || head[27] ||
        length > OZ_SCROM_MAX_FILE - OZ_SCROM_HEADER) {
        std::fclose(f);
        return FILE_DAMAGED;
    }
    // An empty body still asks for one byte, since malloc(0) may return null and would look like a
    // failed allocation.
    uint8_t* body = static_cast<uint8_t*>(std::malloc(length ? length : 1));
    if (body == nullptr) {
        std::fclose(f);
        return FILE_DAMAGED;
    }
    uint8_t extra;
    // The body must end exactly where the header says: a short read means a truncated file, and
    // one more readable byte means trailing data. Either makes the file damaged, even if the
    // checksum would fit.
    const bool whole = std::fread(body, 1, length, f) == length && std::fread(&extra, 1, 1, f) == 0;
    std::fclose(f);
    if (!whole || fnv1a(body, length) != c->checksum) {
        std::free(body);
        return FILE_DAMAGED;
    }
    // Ownership of the body passes to the caller here and only here; on the other returns data and
    // size stay as the caller set them.
    if (data != nullptr) {
        *data = body;
        *size = length;
    } else {
        std::free(body);
    }
    return FILE_ROM;
}

// Result of one folder scan. damaged counts bad ROM files, and overflow says that the table was
// full when another ROM file turned up. Callers allocate it on the heap, as it holds the whole
// candidate table.
struct Scan {
    Candidate items[OZ_SCROM_MAX_CANDIDATES];
    int count;
    int damaged;
    int overflow;
};

// Directory callback. Returns 1 for a file it stored or passed over, and 0 once the table is full.
// Files without the magic are ignored, so other files may lie in the same folder.
int scan_entry(void* user, const char* dirname, const char* name)
{
    Scan* s = static_cast<Scan*>(user);
    char path[OZ_SCROM_PATH];
    // The two parts are joined without a separator, so dirname must bring its own. A path that
    // does not fit is passed over rather than cut, as a cut path could name another file.
    const int n = std::snprintf(path, sizeof(path), "%s%s", dirname, name);
    if (n <= 0 || n >= (int)sizeof(path)) {
        return 1;
    }
    NimbraPathInfo info;
    if (!Nimbra_GetPathInfo(path, &info) || info.type != NIMBRA_PATH_FILE || info.size < OZ_SCROM_HEADER ||
        info.size > OZ_SCROM_MAX_FILE) {
        return 1;
    }
    Candidate c;
    const FileKind k = read_rom(path, &c, nullptr, nullptr);
    if (k == FILE_OTHER) {
        return 1;
    }
    // Counted before the test for a full table, so damage is reported even when the entry itself
    // finds no room.
    if (k == FILE_DAMAGED) {
        ++s->damaged;
        c.damaged = 1;
    }
    if (s->count == OZ_SCROM_MAX_CANDIDATES) {
        s->overflow = 1;
        return 0;
    }
    std::memcpy(c.path, path, (size_t)n + 1);
    // Kept sorted by path, so the same folder always gives the same choice.
    int at = s->count;
    while (at > 0 && std::strcmp(s->items[at - 1].path, c.path) > 0) {
        s->items[at] = s->items[at - 1];
        --at;
    }
    s->items[at] = c;
    ++s->count;
    return 1;
}

// False with the reason for a folder that cannot be read.
bool scan(const char* directory, Scan* s, char* fs_error, size_t fs_error_size)
{
    std::memset(s, 0, sizeof(*s));
    if (!Nimbra_EnumerateDirectory(directory, scan_entry, s)) {
        if (fs_error != nullptr && fs_error_size > 0) {
            std::snprintf(fs_error, fs_error_size, "%s", Nimbra_GetError());
        }
        return false;
    }
    return true;
}

// NONE must stay 0, because match() clears its result with memset.
enum Presence { NONE = 0, PARTIAL, COMPLETE };

struct Match {
    Presence presence;
    int ambiguous;  // a location held by two different files, or by a damaged one
    OzScRomFiles files;
};

// Collects the files of one set. mask limits which locations are accepted, while presence is
// measured against everything the set needs: with mask 0x03 and both files there, an "mk1" set has
// 2 of 5 and is PARTIAL.
void match(const Scan* s, const RomsetEntry* e, uint8_t mask, Match* m)
{
    std::memset(m, 0, sizeof(*m));
    uint32_t sums[OZ_SCROM_LOCATIONS] = {};
    for (int i = 0; i < s->count; ++i) {
        const Candidate& c = s->items[i];
        // A damaged file may name a location past the table; like any location outside
        // the mask it holds nothing of this set.
        if (std::strcmp(c.romset, e->name) != 0 || c.location < 0 || c.location >= OZ_SCROM_LOCATIONS ||
            (mask & (1u << c.location)) == 0) {
            continue;
        }
        if (c.damaged) {
            m->ambiguous = 1;
            continue;
        }
        // A second file for a location is harmless when its checksum equals the first one's; the
        // first by path is kept. With a different checksum there is no telling which is meant, so
        // the match becomes ambiguous.
        if (m->files.present[c.location]) {
            if (sums[c.location] != c.checksum) {
                m->ambiguous = 1;
            }
            continue;
        }
        m->files.present[c.location] = 1;
        sums[c.location] = c.checksum;
        std::memcpy(m->files.path[c.location], c.path, sizeof(c.path));
    }
    int found = 0;
    int needed = 0;
    for (int l = 0; l < OZ_SCROM_LOCATIONS; ++l) {
        if (e->locations & (1u << l)) {
            ++needed;
            found += m->files.present[l];
        }
    }
    m->presence = found == 0 ? NONE : (found == needed ? COMPLETE : PARTIAL);
}

// Clearing comes first and frees any data the result held, so files must not point into result
// itself.
void take(OzScRomset* result, const RomsetEntry* e, const OzScRomFiles* files)
{
    OzScRom_ResultClear(result);
    result->kind = e->kind;
    std::snprintf(result->name, sizeof(result->name), "%s", e->name);
    std::memcpy(&result->files, files, sizeof(*files));
    result->complete = OzScRom_IsComplete(e->name, files) ? 1 : 0;
}

// ---- The stand-in's ROM contents ----

enum { WAVE_CYCLE = 256, WAVE_SHOT = 4096, WAVE_LONG_SHOT = 8192, WAVE_COUNT = 12 };

// Length is in samples, not bytes. The single cycles loop and have root 0; the longer one-shots do
// not loop.
struct WaveSpec {
    uint32_t length;
    uint8_t loop;
    uint8_t root;
};

// The index is the wave number: it selects the case in wave_sample() and is what the instrument
// and drum records store. Reordering the rows means changing all three.
const WaveSpec k_waves[WAVE_COUNT] = {
    {WAVE_CYCLE, 1, 0}, {WAVE_CYCLE, 1, 0}, {WAVE_CYCLE, 1, 0},  {WAVE_CYCLE, 1, 0},
    {WAVE_CYCLE, 1, 0}, {WAVE_CYCLE, 1, 0}, {WAVE_CYCLE, 1, 0},  {WAVE_CYCLE, 1, 0},
    {WAVE_SHOT, 0, 60}, {WAVE_SHOT, 0, 36}, {WAVE_SHOT, 0, 48}, {WAVE_LONG_SHOT, 0, 60},
};

// Sums sine harmonics: weights[0] belongs to the fundamental, weights[h] to harmonic h + 1. The
// phase counts cycles, so 1.0 is one full turn.
double additive(double phase, const double* weights, int count)
{
    double v = 0.0;
    for (int h = 0; h < count; ++h) {
        v += weights[h] * std::sin(2.0 * M_PI * (h + 1) * phase);
    }
    return v;
}

// Value of sample i of a wave, nominally from -1 to 1, though a sum of harmonics may go beyond.
// Waves 0 to 7 depend on i alone; the later ones share the generator state in noise, so their
// samples must be made in order.
double wave_sample(int wave, uint32_t i, uint32_t* noise)
{
    const double ph = (double)i / (double)WAVE_CYCLE;
    double w[16] = {};
    switch (wave) {
    case 0: return std::sin(2.0 * M_PI * ph);
    // Triangle from 0 up to 1 at a quarter cycle, down to -1 at three quarters and back to 0.
    case 1: return ph < 0.25 ? 4 * ph : (ph < 0.75 ? 2 - 4 * ph : 4 * ph - 4);
    case 2:
        for (int h = 0; h < 12; ++h) w[h] = 0.55 / (h + 1);
        return additive(ph, w, 12);
    case 3:
        // Steps by two, so only the odd harmonics 1, 3, 5 up to 13 get a weight.
        for (int h = 0; h < 13; h += 2) w[h] = 0.8 / (h + 1);
        return additive(ph, w, 13);
    case 4: {
        const double organ[8] = {0.5, 0.3, 0.2, 0.15, 0, 0.1, 0, 0.08};
        return additive(ph, organ, 8);
    }
    case 5:
        for (int h = 0; h < 10; ++h) w[h] = 0.7 / std::pow(h + 1, 1.5);
        return additive(ph, w, 10);
    case 6:
        for (int h = 0; h < 8; ++h) w[h] = 0.45 / std::sqrt(h + 1);
        return additive(ph, w, 8);
    case 7:
        for (int h = 0; h < 10; ++h) w[h] = 0.5 / (h + 1) / (1 + 0.1 * h);
        return additive(ph, w, 10);
    default: break;
    }
    // Only waves 8 to 11 get here. The generator steps for each of their samples, even in waves 9
    // and 10, which do not use the noise, so changing the length of an earlier one-shot also
    // changes the samples of wave 11.
    const double rate = (double)OZ_SCSYNTH_RATE;
    const double t = i / rate;
    *noise = *noise * 1664525u + 1013904223u;
    // The upper 24 bits, scaled to the range from -1 up to but not including 1.
    const double white = ((double)(*noise >> 8) / (double)(1u << 24)) * 2.0 - 1.0;
    switch (wave) {
    case 8: return white * std::exp(-t * 30.0);
    // A decaying sine with falling pitch. The phase is the integral of the frequency 50 + 100 *
    // exp(-25t), so it starts at 150 Hz and settles towards 50 Hz. The next case falls from 200 Hz
    // towards 100 Hz in the same way.
    case 9: return std::sin(2.0 * M_PI * (50.0 * t + 100.0 * (1 - std::exp(-t * 25)) / 25)) * std::exp(-t * 18);
    case 10: return std::sin(2.0 * M_PI * (100.0 * t + 100.0 * (1 - std::exp(-t * 20)) / 20)) * std::exp(-t * 12);
    default: return white * 0.6 * std::exp(-t * 6.0);
    }
}

// The whole wave ROM: directory, then the samples.
uint32_t build_waves(uint8_t* out)
{
    // Two bytes of count and twelve per wave make 146 bytes; with 22528 samples of two bytes the
    // whole comes to 45202. A null out asks for this size only.
    const uint32_t dir_bytes = 2 + WAVE_COUNT * 12;
    uint32_t samples = 0;
    for (const WaveSpec& w : k_waves) samples += w.length;
    const uint32_t total = dir_bytes + samples * 2;
    if (out == nullptr) {
        return total;
    }
    out[0] = WAVE_COUNT;
    out[1] = 0;
    uint32_t offset = 0;
    uint8_t* s = out + dir_bytes;
    uint32_t noise = 12345;
    for (int i = 0; i < WAVE_COUNT; ++i) {
        uint8_t* d = out + 2 + i * 12;
        // The offset counts samples from the end of the directory, not bytes: wave 8, after eight
        // cycles of 256, has offset 2048.
        put32(d, offset);
        put32(d + 4, k_waves[i].length);
        d[8] = k_waves[i].loop;
        d[9] = k_waves[i].root;
        d[10] = d[11] = 0;
        for (uint32_t j = 0; j < k_waves[i].length; ++j) {
            double v = wave_sample(i, j, &noise) * 30000.0;
            // Clamped before the conversion, as a peak above about 1.09 would not fit 16 bits: 1.1
            // gives 33000, stored as 32767.
            v = v > 32767 ? 32767 : (v < -32768 ? -32768 : v);
            const int16_t x = (int16_t)std::lrint(v);
            s[(offset + j) * 2] = (uint8_t)x;
            s[(offset + j) * 2 + 1] = (uint8_t)((uint16_t)x >> 8);
        }
        offset += k_waves[i].length;
    }
    return total;
}

struct Family {
    uint8_t wave, attack, decay, sustain, release, volume, flags;
};

// Instrument per group of eight programs: wave, attack, decay, sustain, release (in
// 10 ms), volume.
const Family k_families[16] = {
    {5, 0, 120, 20, 25, 110, 0},  {0, 0, 60, 0, 30, 100, 0},   {4, 1, 0, 127, 8, 90, 0},
    {2, 0, 90, 10, 20, 100, 0},   {1, 0, 40, 90, 10, 120, 0},  {7, 8, 0, 127, 20, 95, 0},
    {7, 10, 0, 127, 30, 90, 0},   {6, 3, 30, 100, 12, 100, 0}, {3, 2, 20, 110, 10, 95, 0},
    {0, 3, 0, 127, 10, 115, 0},   {3, 0, 0, 127, 8, 90, 0},    {7, 40, 0, 127, 60, 85, 0},
    {1, 5, 50, 60, 40, 90, 0},    {2, 0, 50, 30, 20, 100, 0},  {0, 0, 25, 0, 15, 110, 0},
    {8, 0, 0, 127, 10, 80, 1},
};

// Writes 128 records of eight bytes, one per program, or only returns their size of 1024 when out
// is null. Program 15 uses row 1, with volume 100 - 7 = 93 and 12 in the last byte.
uint32_t build_instruments(uint8_t* out)
{
    if (out == nullptr) {
        return 128 * 8;
    }
    for (int p = 0; p < 128; ++p) {
        const Family& f = k_families[p / 8];
        uint8_t* r = out + p * 8;
        r[0] = f.wave;
        r[1] = f.attack;
        r[2] = f.decay;
        r[3] = f.sustain;
        r[4] = f.release;
        r[5] = (uint8_t)(f.volume - (p % 8));  // each program of a group a little different
        r[6] = f.flags;
        r[7] = (uint8_t)(p % 8 == 7 ? 12 : 0);  // the last of each group an octave up
    }
    return 128 * 8;
}

uint32_t build_drums(uint8_t* out)
{
    if (out == nullptr) {
        return 128 * 8;
    }
    for (int n = 0; n < 128; ++n) {
        uint8_t* r = out + n * 8;
        // Defaults for a note that no branch below claims. 0xFF is no number in the wave
        // directory, so notes below 27 and above 87 keep a record without a wave.
        uint8_t wave = 0xFF, pitch = 60, decay = 30, volume = 110, pan = 64;
        if (n == 35 || n == 36) {
            wave = 9, pitch = 36, decay = 40, volume = 127;
        } else if (n == 38 || n == 40 || n == 37 || n == 39) {
            wave = 8, pitch = 60, decay = 20, volume = 115;
        } else if (n == 42 || n == 44 || n == 46) {
            wave = 8, pitch = 90, decay = n == 46 ? 30 : 8, volume = 80, pan = 80;
        } else if (n == 41 || n == 43 || n == 45 || n == 47 || n == 48 || n == 50) {
            // Pan moves with the note: 41 gives 30, 50 gives 102.
            wave = 10, pitch = (uint8_t)n, decay = 40, pan = (uint8_t)(30 + (n - 41) * 8);
        } else if (n == 49 || n == 51 || n == 52 || n == 55 || n == 57 || n == 59) {
            // The range test below must stay last, since it also covers the notes named in the
            // branches above it. Note 54 reaches it and gets wave 8 at pitch 64.
            wave = 11, pitch = 66, decay = 120, volume = 85, pan = 50;
        } else if (n >= 27 && n <= 87) {
            wave = 8, pitch = (uint8_t)(n + 10), decay = 15, volume = 90;
        }
        r[0] = wave;
        r[1] = pitch;
        r[2] = 0;       // attack
        r[3] = decay;   // decay
        r[4] = 0;       // sustain
        r[5] = decay;   // release
        r[6] = volume;
        r[7] = pan;
    }
    return 128 * 8;
}

}  // namespace

const char* OzScRom_ErrorText(int error)
{
    switch (error) {
    case OZ_SCROM_OK: return "No error";
    case OZ_SCROM_INVALID_NAME: return "Invalid romset name";
    case OZ_SCROM_DETECT_FAILED: return "Failed to detect romsets";
    case OZ_SCROM_NO_COMPLETE: return "No complete romsets";
    case OZ_SCROM_INCOMPLETE: return "Requested romset is incomplete";
    case OZ_SCROM_LOAD_FAILED: return "Failed to load roms";
    case OZ_SCROM_AMBIGUOUS: return "Ambiguous romset";
    case OZ_SCROM_FILE_SYSTEM: return "File system error";
    default: return "Unknown error";
    }
}

// Wants a full set name; a bare family name is not found. kind may be null and is written only on
// success.
bool OzScRom_Family(const char* romset, uint32_t* kind)
{
    const RomsetEntry* e = find_romset(romset);
    if (e == nullptr) {
        return false;
    }
    if (kind != nullptr) {
        *kind = e->kind;
    }
    return true;
}

uint8_t OzScRom_NeededLocations(const char* romset)
{
    const RomsetEntry* e = find_romset(romset);
    return e != nullptr ? e->locations : 0;
}

// Accepts a partial set, so a caller can look for some locations only. files is written only when
// true is returned; an ambiguous or damaged file at a masked location of this set makes it false.
bool OzScRom_FindFiles(const char* directory, const char* romset, uint8_t mask, OzScRomFiles* files)
{
    const RomsetEntry* e = find_romset(romset);
    if (e == nullptr || directory == nullptr || files == nullptr) {
        return false;
    }
    Scan* s = static_cast<Scan*>(std::malloc(sizeof(Scan)));
    Match* m = static_cast<Match*>(std::malloc(sizeof(Match)));
    bool found = false;
    if (s != nullptr && m != nullptr && scan(directory, s, nullptr, 0)) {
        match(s, e, mask, m);
        found = m->presence != NONE && !m->ambiguous;
        if (found) {
            std::memcpy(files, &m->files, sizeof(*files));
        }
    }
    std::free(s);
    std::free(m);
    return found;
}

bool OzScRom_IsComplete(const char* romset, const OzScRomFiles* files)
{
    const uint8_t need = OzScRom_NeededLocations(romset);
    // An unknown name needs no locations, and without this test it would count as complete.
    if (need == 0 || files == nullptr) {
        return false;
    }
    for (int l = 0; l < OZ_SCROM_LOCATIONS; ++l) {
        if ((need & (1u << l)) && !files->present[l]) {
            return false;
        }
    }
    return true;
}

// Fills result->data from the paths already chosen. On entry each data pointer must be null or a
// malloc block, because a failure frees them all; a set is never left half loaded.
bool OzScRom_LoadRoms(OzScRomset* result)
{
    if (result == nullptr || !OzScRom_IsComplete(result->name, &result->files)) {
        return false;
    }
    const uint8_t need = OzScRom_NeededLocations(result->name);
    for (int l = 0; l < OZ_SCROM_LOCATIONS; ++l) {
        if ((need & (1u << l)) == 0) {
            continue;
        }
        Candidate c;
        uint8_t* data = nullptr;
        uint32_t size = 0;
        // The file may have changed since the scan, so header and checksum are verified again,
        // along with the set name and location. c is read only after FILE_ROM, and data is still
        // null if reading failed, so freeing it is harmless.
        if (read_rom(result->files.path[l], &c, &data, &size) != FILE_ROM || std::strcmp(c.romset, result->name) != 0 ||
            c.location != l) {
            std::free(data);
            for (int k = 0; k < OZ_SCROM_LOCATIONS; ++k) {
                std::free(result->data[k]);
                result->data[k] = nullptr;
                result->size[k] = 0;
            }
            return false;
        }
        result->data[l] = data;
        result->size[l] = size;
    }
    return true;
}

// name may be one set or a family; a family must have exactly one complete set in the folder. The
// result is cleared on entry, which frees its pointers, so it must be zeroed before its first use
// and name must not point into it. On any error it is handed back empty.
int OzScRom_LoadRomset(const char* directory, const char* name, OzScRomset* result, char* fs_error,
                       size_t fs_error_size)
{
    if (result == nullptr) {
        return OZ_SCROM_LOAD_FAILED;
    }
    OzScRom_ResultClear(result);
    const RomsetEntry* single = find_romset(name);
    if (single == nullptr && !is_family(name)) {
        return OZ_SCROM_INVALID_NAME;
    }
    Scan* s = static_cast<Scan*>(std::malloc(sizeof(Scan)));
    Match* m = static_cast<Match*>(std::malloc(sizeof(Match)));
    if (s == nullptr || m == nullptr) {
        std::free(s);
        std::free(m);
        return OZ_SCROM_DETECT_FAILED;
    }
    int answer = OZ_SCROM_NO_COMPLETE;
    if (!scan(directory, s, fs_error, fs_error_size)) {
        answer = OZ_SCROM_FILE_SYSTEM;
    } else if (s->damaged > 0 || s->overflow) {
        // A single damaged ROM file fails the whole folder, even if it belongs to another set, as
        // does a table that overflowed: the choice would rest on an incomplete picture.
        answer = OZ_SCROM_DETECT_FAILED;
    } else {
        const RomsetEntry* chosen = nullptr;
        int complete = 0;
        int partial = 0;
        for (const RomsetEntry& e : k_registry) {
            if (single != nullptr ? &e != single : std::strcmp(e.family, name) != 0) {
                continue;
            }
            match(s, &e, e.locations, m);
            if (m->presence == COMPLETE) {
                // An ambiguous set counts as two, so that even alone it ends in OZ_SCROM_AMBIGUOUS
                // below. One clean complete set gives 1 and is loaded, whatever partial sets lie
                // beside it.
                complete += m->ambiguous ? 2 : 1;
                if (chosen == nullptr) {
                    chosen = &e;
                    take(result, &e, &m->files);
                }
            } else if (m->presence == PARTIAL) {
                ++partial;
            }
        }
        if (complete > 1) {
            answer = OZ_SCROM_AMBIGUOUS;
        } else if (complete == 1) {
            answer = OzScRom_LoadRoms(result) ? OZ_SCROM_OK : OZ_SCROM_LOAD_FAILED;
        } else {
            answer = partial > 0 ? OZ_SCROM_INCOMPLETE : OZ_SCROM_NO_COMPLETE;
        }
    }
    if (answer != OZ_SCROM_OK) {
        OzScRom_ResultClear(result);
    }
    std::free(s);
    std::free(m);
    return answer;
}

// Frees the loaded data and zeroes the rest, so clearing twice is harmless. The pointers must be
// valid or null beforehand.
void OzScRom_ResultClear(OzScRomset* result)
{
    if (result == nullptr) {
        return;
    }
    for (uint8_t*& d : result->data) {
        std::free(d);
    }
    std::memset(result, 0, sizeof(*result));
}

// Returns the length of a location's data and writes it only if the buffer is large enough. Too
// small a buffer gives the needed length with nothing written, so compare the answer with the
// capacity. 0 means an unknown set or location, or no memory.
uint32_t OzScRom_BuildData(const char* romset, int location, uint8_t* data, uint32_t capacity)
{
    const RomsetEntry* e = find_romset(romset);
    if (e == nullptr || location < 0 || location >= OZ_SCROM_LOCATIONS || (e->locations & (1u << location)) == 0) {
        return 0;
    }
    uint32_t length = 0;
    if (location == 0) {
        length = build_instruments(nullptr);
    } else if (location == 1) {
        length = build_drums(nullptr);
    }
    // The wave ROM is split evenly over the wave locations of the set.
    const int banks = e->kind == OZ_SCROM_KIND_MK2 ? 2 : 3;
    const uint32_t waves = build_waves(nullptr);
    // Rounded up, so the last part may be shorter: 45202 bytes over three banks give 15068, 15068
    // and 15066; over two, 22601 each.
    const uint32_t part = (waves + (uint32_t)banks - 1) / (uint32_t)banks;
    if (location >= 2) {
        const uint32_t start = part * (uint32_t)(location - 2);
        length = start >= waves ? 0 : (waves - start < part ? waves - start : part);
    }
    if (data == nullptr || capacity < length) {
        return length;
    }
    if (location == 0) {
        build_instruments(data);
    } else if (location == 1) {
        build_drums(data);
    } else {
        // The waves are built whole even for one part, because the parts cut across sample data
        // and the noise depends on the samples before it.
        uint8_t* all = static_cast<uint8_t*>(std::malloc(waves));
        if (all == nullptr) {
            return 0;
        }
        build_waves(all);
        std::memcpy(data, all + part * (uint32_t)(location - 2), length);
        std::free(all);
    }
    return length;
}

// file must have room for the header plus length bytes. Clearing the header leaves bytes 25 to 27
// zero, as read_rom() demands, and pads a short name.
void OzScRom_WrapFile(const char* romset, int location, const uint8_t* data, uint32_t length, uint8_t* file)
{
    std::memset(file, 0, OZ_SCROM_HEADER);
    std::memcpy(file, k_magic, 8);
    std::strncpy(reinterpret_cast<char*>(file + 8), romset, OZ_SCROM_NAME);
    file[24] = (uint8_t)location;
    put32(file + 28, length);
    put32(file + 32, fnv1a(data, length));
    if (length > 0) {
        std::memcpy(file + OZ_SCROM_HEADER, data, length);
    }
}

// Writes files such as "mk2-v1.01-0.rom" into an existing folder, replacing those of the same
// name. It stops at the first failure and leaves the files already written in place.
bool OzScRom_WriteSet(const char* directory, const char* romset, char* error, size_t error_size)
{
    const uint8_t need = OzScRom_NeededLocations(romset);
    if (need == 0 || directory == nullptr || directory[0] == '\0') {
        std::snprintf(error, error_size, "unknown romset or no folder");
        return false;
    }
    for (int l = 0; l < OZ_SCROM_LOCATIONS; ++l) {
        if ((need & (1u << l)) == 0) {
            continue;
        }
        const uint32_t length = OzScRom_BuildData(romset, l, nullptr, 0);
        uint8_t* file = static_cast<uint8_t*>(std::malloc(OZ_SCROM_HEADER + (size_t)length));
        uint8_t* data = static_cast<uint8_t*>(std::malloc(length ? length : 1));
        bool ok = file != nullptr && data != nullptr && OzScRom_BuildData(romset, l, data, length) == length;
        char path[OZ_SCROM_PATH];
        std::snprintf(path, sizeof(path), "%s/%s-%d.rom", directory, romset, l);
        int cause = 0;
        if (ok) {
            OzScRom_WrapFile(romset, l, data, length, file);
            FILE* f = std::fopen(path, "wb");
            ok = f != nullptr && std::fwrite(file, 1, OZ_SCROM_HEADER + (size_t)length, f) == OZ_SCROM_HEADER + length;
            cause = ok ? 0 : errno;
            // Buffered bytes may reach the disk only at the close, so a full disk can show up here
            // after a successful fwrite.
            if (f != nullptr && std::fclose(f) != 0) {
                ok = false;
                cause = errno;
            }
        }
        std::free(file);
        std::free(data);
        if (!ok) {
            // cause is still 0 when the buffers could not be had or filled, and the message then
            // says "out of memory".
            std::snprintf(error, error_size, "cannot write %s: %s", path, cause ? std::strerror(cause) : "out of memory");
            return false;
        }
    }
    return true;
}
