#include "app/support/generated_install.h"

#include "game/flight/support/flight_files.h"
#include "game/frontend/support/briefing_data.h"
#include "game/frontend/support/opening_data.h"
#include "game/frontend/support/room_data.h"
#include "game/sound/support/music_pieces.h"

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
    for (const FlightFile& f : FlightFiles_Build()) {
        if (!write_file(root / f.path, f.bytes, error)) return false;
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
        {"veksfx.rxa", RoomData_Sounds()},          {"vekspch.rxa", RoomData_Speech()},
        {"register.rxa", RoomData_Register(false)}, {"mainmenu.rxa", RoomData_MainMenu(false)},
        {"filmview.rxa", RoomData_FilmView(10)},    {"computer.rxa", RoomData_Computer(false)},
        {"awards.rxa", RoomData_Awards(false)},     {"tourdesk.rxa", RoomData_TourDesk(false)},
        // The flight's music bank: one short piece.
        {"adlib.rxa", MusicBank({{"tro-01", MusicPiece({}, 100, 1)}})},
    };
    for (const auto& c : containers) {
        if (!write_file(res / c.name, c.bytes, error)) return false;
    }
    // The opening's film names file belongs to the program's own resources, not to
    // the installation: it goes to a scratch folder beside the films and is dropped.
    const fs::path scratch = root / "opening-names";
    const bool opening = OpeningData_Write(root.string(), scratch.string());
    fs::remove_all(scratch, ec);
    if (!opening || !BriefingData_WriteBriefLaunch(root.string(), false)) {
        if (error) *error = "cannot write the frontend data under " + folder;
        return false;
    }
    // The first mission under the name the installation check looks for.
    std::ifstream in(root / "mission" / "m1.vek", std::ios::binary);
    std::vector<uint8_t> mission((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return write_file(root / "mission" / "M01.MIS", mission, error);
}
