#include "game/flight/support/flight_files.h"

#include "game/flight/support/flight_font.h"
#include "ravik/support/rxa_builder.h"
#include "support/strings_file.h"
#include "game/cockpit/support/cockpit_builder.h"

#include <cstdio>
#include <map>

namespace {

std::vector<uint8_t> bytes_of(size_t n, uint8_t seed)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = (uint8_t)(seed + i * 3);
    return b;
}

// A synthetic cockpit for every cockpit class of the catalogue, in both folders; the
// classes share their view art and parts file. The same bytes every time: painted once
// per process for each clear index (a flight session opens with them, and painting them
// is most of the opening's time in the sanitizer build).
std::map<std::string, std::vector<uint8_t>> paint_cockpits(uint8_t clear_index)
{
    std::map<std::string, std::vector<uint8_t>> cockpits;
    for (uint16_t width : {320, 640}) {
        const CockpitBuilder cockpit(width, clear_index);
        for (uint8_t cockpit_class = 1; cockpit_class <= 7; ++cockpit_class)
            for (auto& [path, bytes] : cockpit.Files(cockpit_class)) cockpits[path] = bytes;
    }
    return cockpits;
}

const std::map<std::string, std::vector<uint8_t>>& cockpit_files(uint8_t clear_index)
{
    if (clear_index == 0) {
        static const std::map<std::string, std::vector<uint8_t>> s_clear_0 = paint_cockpits(0);
        return s_clear_0;
    }
    static const std::map<std::string, std::vector<uint8_t>> s_clear_253 = paint_cockpits(253);
    return s_clear_253;
}

} // namespace

std::vector<std::string> FlightFiles_Texts(size_t count)
{
    std::vector<std::string> texts(count);
    for (size_t i = 0; i < texts.size(); ++i) {
        char text[24];
        snprintf(text, sizeof text, "t%zu", i);
        texts[i] = text;
    }
    return texts;
}

std::vector<FlightFile> FlightFiles_Build(const std::vector<uint8_t>& archive, int32_t archive_number,
                                         uint8_t cockpit_clear_index)
{
    std::vector<FlightFile> files = {
        {"strings.dat", VekStringsFile_Build(FlightFiles_Texts(690))},
        {"tiny.fnt", FlightFont_Build(FLIGHT_FONT_TINY)},
        {"micro.fnt", FlightFont_Build(FLIGHT_FONT_MICRO)},
        {"tiny64.fnt", FlightFont_Build(FLIGHT_FONT_TINY64)},
        {"micro64.fnt", FlightFont_Build(FLIGHT_FONT_MICRO64)},
        {"vga.pac", bytes_of(576, 9)},
    };
    static const char* const kSpeciesArchives[] = {"SPECIES", "SPECIES2", "SPECIES3"};
    for (const char* folder : {"RES320/", "RES640/"}) {
        for (int32_t n = 0; n < 3; ++n) {
            const bool ours = n == archive_number && !archive.empty();
            files.push_back({std::string(folder) + kSpeciesArchives[n] + ".rxa", ours ? archive : RxaBuilder().build()});
        }
    }
    for (const auto& [path, bytes] : cockpit_files(cockpit_clear_index == 0 ? 0 : 253)) files.push_back({path, bytes});
    return files;
}
