// vek-catalogue [--data DIR] [--resources DIR]: checks the flight catalogue
// ("flight/catalogue.yaml" in the resources folder, by default the one beside the
// program) and prints it as two tables, the species and the craft data rows.
// With --data, the flight data folder of an installation: lists the entries of the
// three species archives (RES320 and RES640, whichever are there) with their type,
// name and length beside the species the catalogue maps to them, and reports every
// species whose entry is missing or of another form than the catalogue says (a
// shape is a "SHIP" entry; a sprite is no "SHIP" entry and starts with its two
// sizes), so that the mapping can be corrected in the catalogue.
// Exit code 0 when everything checks, 1 when the catalogue is refused or a species'
// entry is missing or of the wrong form, 2 for a wrong command line.
#include "assets/vek_species_archive.h"
#include "game/flight/vek_catalogue.h"
#include "game/flight/vek_world.h"
#include "platform/nimbra_log.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Loads the flight catalogue, prints its species and craft rows, and on request compares the
// species with the archives of an installation. main loads the catalogue first because
// print_tables and check_installation both read the global species_table and spec_data. For each
// resolution folder, check_installation locates archives with find_file, has read_archive fetch
// the directory and the first bytes of every entry, and passes these to form_fault. Problems are
// counted across both folders and decide the exit code.
const char* const kFolders[VEK_ARCHIVE_DIRECTORIES] = {"RES320", "RES640"};
const char* const kArchives[VEK_ARCHIVES_PER_DIRECTORY] = {"SPECIES", "SPECIES2", "SPECIES3"};
// The first letter sits in the highest byte, giving 0x53484950. type_text unpacks types in the
// same order.
constexpr uint32_t kShip = ('S' << 24) | ('H' << 16) | ('I' << 8) | 'P';

// Returns the exit code for a wrong command line, so main can return the call directly. The help
// option ignores the result and exits with 0.
int usage(FILE* out)
{
    fprintf(out, "usage: vek-catalogue [--data DIR] [--resources DIR]\n"
                 "Prints the flight catalogue; with --data, checks its species against the species\n"
                 "archives of an installation.\n"
                 "  --data DIR       the installation's flight data folder\n"
                 "  --resources DIR  the resource folder holding the catalogue (default: the one\n"
                 "                   beside this program)\n"
                 "  --help           prints this help\n");
    return 2;
}

std::string form_name(char form)
{
    switch (form) {
    case 's': return "shape";
    case 'p': return "sprite";
    case 'd': return "data";
    default: return "-";
    }
}

// Joins the names of the set bits with commas: 0x21 gives "radar,backdrop". Bits without a name
// here leave no trace, so a value made only of such bits prints as "-".
std::string flags_text(uint8_t f)
{
    std::string t;
    const struct {
        uint8_t bit;
        const char* name;
    } kFlags[] = {{0x01, "radar"}, {0x02, "target"}, {0x20, "backdrop"}, {0x40, "variant"}, {0x80, "static"}};
    for (const auto& k : kFlags) {
        if (!(f & k.bit)) continue;
        if (!t.empty()) t += ",";
        t += k.name;
    }
    return t.empty() ? "-" : t;
}

void print_tables(void)
{
    printf("species  name                            fam genus flags                 spec  archive entry form    load     size\n");
    for (int32_t s = 0; s < VEK_SPECIES_COUNT; ++s) {
        const VekSpecies& r = species_table[s];
        // Each column starts as "-" and is overwritten only when the species has a value for it.
        // Without source flags, the archive and entry numbers mean nothing and are not shown.
        char spec[8] = "-", archive[8] = "-", entry[8] = "-";
        if (r.spec != VEK_SPEC_NONE) snprintf(spec, sizeof spec, "%u", r.spec);
        if (r.source_flags) {
            snprintf(archive, sizeof archive, "%u", r.archive);
            snprintf(entry, sizeof entry, "%u", r.entry);
        }
        std::string load;
        // The trailing space separates the two words when both bits are set, giving "always
        // training".
        if (r.load_flags & 0x08) load += "always ";
        if (r.load_flags & 0x40) load += "training";
        printf("%7d  %-31s %3u %5u %-21s %5s %7s %5s %-7s %-8s %5u\n", s, VekCatalogue_SpeciesName(s), r.family, r.genus,
               flags_text(r.flags).c_str(), spec, archive, entry, form_name(VekCatalogue_SpeciesForm(s)).c_str(),
               load.empty() ? "-" : load.c_str(), r.size);
    }
    printf("\nspec  name                            points cockpit hyper shields  hull disable speed accel "
           "pitch  roll  turn push tol lasers           warheads\n");
    for (int32_t k = 0; k < VEK_SPEC_COUNT; ++k) {
        const VekSpec& d = spec_data[k];
        std::string lasers, warheads;
        for (int32_t b = 0; b < 2; ++b) {
            char t[32];
            // A type of 0 marks an unused laser bank, which is left out. Type 3 with count 2
            // prints as "3 x2", and a second used bank follows after a space.
            if (d.laser_type[b]) {
                snprintf(t, sizeof t, "%s%u x%u", lasers.empty() ? "" : " ", d.laser_type[b], d.laser_count[b]);
                lasers += t;
            }
            if (d.warhead_species[b]) {
                snprintf(t, sizeof t, "%s%u x%u", warheads.empty() ? "" : " ", d.warhead_species[b], d.warhead_count[b]);
                warheads += t;
            }
        }
        printf("%4d  %-31s %6u %7u %5s %7d %5u %7u %5u %5u %5u %5u %5u %4u %3u %-16s %s\n", k, VekCatalogue_SpecName(k),
               d.points, d.cockpit_class, d.hyperdrive ? "yes" : "no", d.shield_strength, d.hull_strength, d.disable_level,
               d.top_speed, d.acceleration, d.rate0, d.rate1, d.rate2, d.push_limit, d.hit_tolerance,
               lasers.empty() ? "-" : lasers.c_str(), warheads.empty() ? "-" : warheads.c_str());
    }
}

// The file `folder/name` under `data` as it is, in upper case or in lower case.
std::string find_file(const std::string& data, const std::string& folder, const std::string& name)
{
    auto upper = [](std::string s) {
        // toupper is only defined for unsigned char values and EOF, so a negative char has to be
        // converted first.
        for (char& c : s) c = (char)toupper((unsigned char)c);
        return s;
    };
    auto lower = [](std::string s) {
        for (char& c : s) c = (char)tolower((unsigned char)c);
        return s;
    };
    // Only the folder and file name change case, never the data path given by the user. For RES320
    // the tries are "RES320/SPECIES.rxa", "RES320/SPECIES.RXA" and "res320/species.rxa"; on a
    // case-sensitive file system other mixtures are not found.
    const std::string tries[] = {folder + "/" + name, upper(folder + "/" + name), lower(folder + "/" + name)};
    for (const std::string& t : tries) {
        const std::string path = data + "/" + t;
        FILE* f = fopen(path.c_str(), "rb");
        if (f) {
            fclose(f);
            return path;
        }
    }
    // An empty string means that none of the spellings could be opened.
    return "";
}

// One archive as found on disk. An empty path means the file is absent, while a path with ok still
// false means it was found but could not be read. When ok is true, heads has one element for each
// index entry, in the same order. The index is released by check_installation, not by a
// destructor.
struct Archive {
    std::string path;
    VekRxaIndex index{};
    std::vector<std::vector<uint8_t>> heads;  // the first 8 payload bytes of each entry
    bool ok = false;
};

// Reads the directory and a few bytes of each entry rather than whole payloads, which is all the
// checks need. On failure it returns false and leaves the reason in why.
bool read_archive(const std::string& path, Archive* a, std::string* why)
{
    // Set before anything can fail, so the caller can tell an unreadable archive from a missing
    // one.
    a->path = path;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return *why = "cannot be opened", false;
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    // Reads no more than the largest possible directory, or the whole file if that is smaller. A
    // failed ftell gives -1, which becomes a length of 0 here and is reported below.
    std::vector<uint8_t> head((size_t)std::max(0L, std::min<long>(size, 16 + VEK_RXA_DIRECTORY_MAX)));
    const size_t got = fread(head.data(), 1, head.size(), f);
    VekFormatError error{};
    // The parser runs only after a complete read, so error.message is used only when the parser
    // itself refused the data.
    if (size < 0 || got != head.size() || !VekRxaIndex_Parse(head.data(), head.size(), (uint64_t)size, &a->index, &error)) {
        fclose(f);
        *why = size < 0 || got != head.size() ? "cannot be read" : error.message;
        return false;
    }
    for (uint32_t i = 0; i < a->index.count; ++i) {
        // An entry shorter than 8 bytes gets a shorter head, which form_fault uses to recognise
        // that it cannot be a sprite.
        std::vector<uint8_t> first(std::min<uint32_t>(8, a->index.entries[i].size));
        if (fseek(f, (long)a->index.entries[i].data_offset, SEEK_SET) != 0 || fread(first.data(), 1, first.size(), f) != first.size())
            first.clear();
        // Pushed even when the read failed and the head was emptied, because heads must keep the
        // same numbering as the index entries.
        a->heads.push_back(first);
    }
    fclose(f);
    a->ok = true;
    return true;
}

std::string type_text(uint32_t type)
{
    std::string t;
    for (int32_t i = 3; i >= 0; --i) {
        const char c = (char)((type >> (8 * i)) & 0xFF);
        // Bytes that cannot be printed appear as "?", so a damaged type still takes four
        // characters in the table.
        t += isprint((unsigned char)c) ? c : '?';
    }
    return t;
}

// Why the entry does not hold what the species' form needs ("" when it does).
std::string form_fault(char form, const VekRxaIndexEntry& e, const std::vector<uint8_t>& head)
{
    // Only shapes and sprites are tested; any other form falls through to the empty string. The
    // type is tested before the size, so an entry of the wrong kind is reported as such even if it
    // is also short.
    if (form == 's' && e.type != kShip) return "a shape, but the entry is " + type_text(e.type);
    if (form == 's' && e.size < 2 + 34) return "a shape, but the entry is too short for one";
    if (form == 'p') {
        if (e.type == kShip) return "a sprite, but the entry is a SHIP shape";
        if (head.size() < 8) return "a sprite, but the entry is too short for one";
        // The two sizes are signed little-endian numbers. Bytes 08 00 00 00 00 00 00 00 give 8 and
        // 0, the smallest pair accepted, while FF FF FF FF gives -1 and is refused. The highest
        // byte is widened to unsigned first so that its shift cannot overflow an int.
        const int32_t a = (int32_t)(head[0] | head[1] << 8 | head[2] << 16 | (uint32_t)head[3] << 24);
        const int32_t b = (int32_t)(head[4] | head[5] << 8 | head[6] << 16 | (uint32_t)head[7] << 24);
        if (a < 8 || b < 0) return "a sprite, but the entry does not start with a sprite's two sizes";
    }
    return "";
}

int check_installation(const std::string& data)
{
    int problems = 0;
    bool any_folder = false;
    for (int32_t d = 0; d < VEK_ARCHIVE_DIRECTORIES; ++d) {
        // Declared inside the loop, so each resolution folder starts with empty archives.
        Archive archives[VEK_ARCHIVES_PER_DIRECTORY];
        bool present = false;
        for (int32_t a = 0; a < VEK_ARCHIVES_PER_DIRECTORY; ++a) {
            const std::string path = find_file(data, kFolders[d], std::string(kArchives[a]) + ".rxa");
            if (path.empty()) continue;
            present = true;
            std::string why;
            // A file that exists but cannot be read counts as one problem. The remaining archives
            // are still tried.
            if (!read_archive(path, &archives[a], &why)) {
                printf("%s: %s\n", path.c_str(), why.c_str());
                ++problems;
            }
        }
        if (!present) continue;
        any_folder = true;
        printf("\n%s\n", kFolders[d]);
        for (int32_t a = 0; a < VEK_ARCHIVES_PER_DIRECTORY; ++a) {
            const Archive& ar = archives[a];
            // An absent archive is only noted in the listing and does not add to the problem
            // count.
            if (ar.path.empty()) {
                printf("archive %d (%s.rxa): missing\n", a, kArchives[a]);
                continue;
            }
            if (!ar.ok) continue;
            printf("archive %d (%s), %u entries\n", a, ar.path.c_str(), ar.index.count);
            printf("  entry type name      length  species\n");
            for (uint32_t e = 0; e < ar.index.count; ++e) {
                const VekRxaIndexEntry& x = ar.index.entries[e];
                std::string users;
                // Searches all species for each entry, since several may share one. They are
                // joined as "number name" pairs separated by commas, and "-" marks an entry that
                // no species uses.
                for (int32_t s = 0; s < VEK_SPECIES_COUNT; ++s) {
                    const VekSpecies& r = species_table[s];
                    if (!r.source_flags || r.archive != a || r.entry != e) continue;
                    users += (users.empty() ? "" : ", ") + std::to_string(s) + " " + VekCatalogue_SpeciesName(s);
                }
                printf("  %5u %-4s %-8s %8u  %s\n", e, type_text(x.type).c_str(), x.name, x.size, users.empty() ? "-" : users.c_str());
            }
        }
        // A second pass by species, because the listing above cannot show a species that points
        // past the end of its archive.
        for (int32_t s = 0; s < VEK_SPECIES_COUNT; ++s) {
            const VekSpecies& r = species_table[s];
            // The archive number comes from the catalogue, so it is checked before it indexes the
            // local array.
            if (!r.source_flags || r.archive >= VEK_ARCHIVES_PER_DIRECTORY) continue;
            const Archive& ar = archives[r.archive];
            if (!ar.ok) continue;
            std::string fault;
            // Entries are numbered from 0: in an archive of 40 the last is 39, and a species
            // mapped to 40 is reported as missing.
            if (r.entry >= ar.index.count) {
                fault = "entry " + std::to_string(r.entry) + " is missing (the archive has " + std::to_string(ar.index.count) + ")";
            } else {
                fault = form_fault(VekCatalogue_SpeciesForm(s), ar.index.entries[r.entry], ar.heads[r.entry]);
                if (!fault.empty()) fault = "entry " + std::to_string(r.entry) + " should be " + fault;
            }
            if (fault.empty()) continue;
            printf("%s: species %d (%s), archive %u: %s\n", kFolders[d], s, VekCatalogue_SpeciesName(s), r.archive, fault.c_str());
            ++problems;
        }
        // The entries are used up to this point, so the indexes are released only now, before the
        // next folder's archives replace them.
        for (Archive& ar : archives) VekRxaIndex_Free(&ar.index);
    }
    // Finding neither folder is a failure of its own, with exit code 1 even though no problem was
    // counted.
    if (!any_folder) {
        printf("%s: no species archives (RES320 or RES640 with SPECIES.rxa) found\n", data.c_str());
        return 1;
    }
    printf("\n%d problem%s\n", problems, problems == 1 ? "" : "s");
    return problems ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // No box ever waits for an answer: a fatal error ends the tool with exit code 1.
    Nimbra_SetHeadless("vek-catalogue");
    std::string data, resources;
    // Kept apart from the strings so that an empty argument still counts as given.
    bool have_data = false, have_resources = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        }
        // An option matches only if a value follows, so a trailing "--data" ends in the usage text
        // and exit code 2. If an option is repeated, the last value wins.
        if ((a == "--data" || a == "--resources") && i + 1 < argc) {
            (a == "--data" ? data : resources) = argv[++i];
            (a == "--data" ? have_data : have_resources) = true;
        } else {
            return usage(stderr);
        }
    }
    char why[VEK_CATALOGUE_MESSAGE_BYTES];
    // A null folder selects the default location. The catalogue must load before anything is
    // printed, since both tables come from it.
    if (!VekCatalogue_LoadShipped(have_resources ? resources.c_str() : nullptr, why, sizeof why)) {
        fprintf(stderr, "vek-catalogue: %s\n", why);
        return 1;
    }
    print_tables();
    return have_data ? check_installation(data) : 0;
}
