#include "app/support/generated_install.h"

#include "game/cockpit/support/map_icons_builder.h"
#include "game/flight/support/flight_files.h"
#include "game/frontend/support/briefing_data.h"
#include "game/frontend/support/opening_data.h"
#include "game/frontend/support/room_data.h"
#include "game/render/vek_model_samples.h"
#include "game/sound/support/music_pieces.h"
#include "ravik/support/rxa_builder.h"

#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool write_file(const fs::path& path, const std::vector<uint8_t>& bytes, std::string* error)
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write((const char*)bytes.data(), (std::streamsize)bytes.size());
    f.close();
    if (f) return true;
    if (error) *error = "cannot write " + path.string();
    return false;
}

// The first species archive: a small shape at each entry up to the weapons platform
// (entry 59), a large one there. The catalogue draws every species of archive 0 up
// to that entry from it, among them the mission's craft (entries 4, 5, 6 and 59).
std::vector<uint8_t> species_archive(void)
{
    std::vector<uint8_t> ship = vekmodel_ship_sample("ship");
    std::vector<uint8_t> starship = vekmodel_ship_sample("starship");
    // Each entry is the shape after two bytes the flight skips.
    ship.insert(ship.begin(), 2, 0);
    starship.insert(starship.begin(), 2, 0);
    RxaBuilder archive;
    for (int32_t entry = 0; entry <= 59; ++entry) archive.add("SHIP", entry < 59 ? "craft" : "platform", entry < 59 ? ship : starship);
    return archive.build();
}

// The flight's colours 64-255 in levels 0-63: a few distinct ramps, so that the
// flight's text and boxes come out in colours a test can tell apart.
std::vector<uint8_t> flight_palette(void)
{
    std::vector<uint8_t> p(192 * 3);
    for (int32_t i = 0; i < 192; ++i) {
        p[(size_t)(3 * i)] = (uint8_t)((i * 7) % 64);
        p[(size_t)(3 * i + 1)] = (uint8_t)((i * 13 + 20) % 64);
        p[(size_t)(3 * i + 2)] = (uint8_t)((i * 29 + 40) % 64);
    }
    return p;
}

// The briefing only places the groups on its map; a flight needs their craft and
// start points.
std::vector<uint8_t> flyable_mission(void)
{
    BriefingMissionSpec spec = BriefingData_BattleOneMission();
    for (EFGStruct& g : spec.groups) {
        g.craft_per_wave = 1;
        g.waypoint_x[0] = g.waypoint_x[VEK_WAYPOINT_BRIEFING];
        g.waypoint_y[0] = g.waypoint_y[VEK_WAYPOINT_BRIEFING];
        g.waypoint_enabled[0] = 1;
    }
    return BriefingData_Mission(spec);
}

} // namespace

bool VekGeneratedInstall_Write(const std::string& folder, std::string* error)
{
    const fs::path root(folder);
    const fs::path res = root / "resource";
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) {
        if (error) *error = "cannot make " + folder + ": " + ec.message();
        return false;
    }
    // The flight's files stand at the installation's top (the text table is the
    // installation's STRINGS.DAT); the flight's picture folders are required even empty.
    for (const FlightFile& f : FlightFiles_Build(species_archive(), 0)) {
        if (!write_file(root / f.path, f.path == "vga.pac" ? flight_palette() : f.bytes, error)) return false;
    }
    for (const char* dir : {"CP320"}) {
        fs::create_directories(root / dir, ec);
        if (ec) {
            if (error) *error = "cannot make " + (root / dir).string() + ": " + ec.message();
            return false;
        }
    }
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } containers[] = {
        {"empire.rxa", RoomData_Empire(false)},     {"vektext0.rxa", RoomData_Texts()},
        {"veksfx.rxa", RoomData_Sounds(true)},      {"vekspch.rxa", RoomData_Speech(true)},
        {"register.rxa", RoomData_Register(false)}, {"mainmenu.rxa", RoomData_MainMenu(false)},
        {"filmview.rxa", RoomData_FilmView(10)},    {"computer.rxa", RoomData_Computer(false)},
        {"awards.rxa", RoomData_Awards(false)},     {"tourdesk.rxa", RoomData_TourDesk(false)},
        // The flight's music bank: one short piece.
        {"adlib.rxa", MusicBank({{"tro-01", MusicPiece({}, 100, 1)}})},
        // The map room's icons of both display sizes.
        {"mapicons.ico", MapIcons_File(false)},     {"icons640.ico", MapIcons_File(true)},
    };
    for (const auto& c : containers) {
        if (!write_file(res / c.name, c.bytes, error)) return false;
    }
    // The opening's film names file belongs to the program's own resources, not to
    // the installation: it goes to a scratch folder beside the films and is dropped.
    const fs::path scratch = root / "opening-names";
    const bool opening = OpeningData_Write(root.string(), scratch.string());
    fs::remove_all(scratch, ec);
    if (!opening || !BriefingData_WriteBriefLaunch(root.string(), false) || !BriefingData_WriteTalk(root.string())) {
        if (error) *error = "cannot write the frontend data under " + folder;
        return false;
    }
    // Battle 1's first mission made flyable: one craft in each group, starting where the
    // briefing map shows it; written also under the name the installation check looks for.
    const std::vector<uint8_t> mission = flyable_mission();
    // The battle's second mission is the same flight: the debriefing of a won first
    // mission leads to its briefing.
    return write_file(root / "mission" / "m1.vek", mission, error) &&
           write_file(root / "mission" / "m2.vek", mission, error) &&
           write_file(root / "mission" / "M01.MIS", mission, error);
}
