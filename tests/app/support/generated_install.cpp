#include "app/support/generated_install.h"

#include "assets/support/classic_art_builder.h"
#include "game/cockpit/support/cockpit_builder.h"
#include "game/cockpit/support/map_icons_builder.h"
#include "game/flight/support/first_battle.h"
#include "game/flight/support/flight_files.h"
#include "game/flight/support/flight_font.h"
#include "game/frontend/support/briefing_data.h"
#include "game/frontend/support/opening_data.h"
#include "game/frontend/support/room_data.h"
#include "game/render/vek_model_samples.h"
#include "game/sound/support/music_pieces.h"
#include "ravik/support/rxa_builder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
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

// A sprite sheet as the species archives hold one: an ACT image of `frames` 4 x 4
// frames in `colour` (each a little darker than the last), whose first two words tell
// the classic loader the size of its fixed part and the room the frames' colour maps
// take after it.
std::vector<uint8_t> sprite_sheet(uint32_t colour, int32_t frames = 1)
{
    std::vector<VekActFrame> list;
    uint32_t colours = 0;
    for (int32_t i = 0; i < frames; ++i) {
        VekActFrame frame;
        frame.width = 4;
        frame.height = 4;
        frame.palette = {0x000000, colour - (uint32_t)i * 0x020202u};
        frame.origin_x = -2;
        frame.origin_y_stored = 2;
        frame.rle = {253, 3, 1, 254, 253, 3, 1, 254, 253, 3, 1, 254, 253, 3, 1, 254};  // four rows of colour 1
        colours += (uint32_t)frame.palette.size();
        list.push_back(frame);
    }
    std::vector<uint8_t> sheet = VekAct_Build(list);
    VekBytes_SetLe32(sheet, 0, (uint32_t)sheet.size());
    VekBytes_SetLe32(sheet, 4, colours);
    return sheet;
}

// The second and third species archives where the catalogue places its species: the
// statics' shapes and the planet and sky sprites (entries 0-50 of the second), the
// debris and explosion sprites (entries 0-13 of the third). A mission's default sky
// shows the sky sprites, so every flight loads them.
std::vector<uint8_t> scenery_archive(void)
{
    // The archive's shapes begin with two bytes before the shape itself.
    const std::vector<uint8_t> sample = vekmodel_ship_sample("ship");
    std::vector<uint8_t> shape(sample.size() + 2, 0);
    std::copy(sample.begin(), sample.end(), shape.begin() + 2);
    RxaBuilder archive;
    for (int32_t entry = 0; entry <= 50; ++entry) {
        const bool sprite = entry == 16 || entry >= 38;
        archive.add(sprite ? "XACT" : "SHIP", sprite ? "sky" : "static",
                    sprite ? sprite_sheet(0x3050A0u + (uint32_t)entry * 0x010203u) : shape);
    }
    return archive.build();
}

// The debris, explosion and lightning sheets are animated: the flight's lists step
// through frames 0 to 9 of them.
const int32_t kEffectFrames = 10;

std::vector<uint8_t> effects_archive(void)
{
    RxaBuilder archive;
    for (int32_t entry = 0; entry <= 13; ++entry)
        archive.add("XACT", "effect", sprite_sheet(0xF0A040u - (uint32_t)entry * 0x000804u, kEffectFrames));
    return archive.build();
}

// A cockpit font as the installation holds it: each glyph record's height byte counts
// every row its record has room for (2 + 2 x R x H bytes with R bytes a row: 1 in the
// small fonts, 4 in the 640 x 480 ones), the rows below the glyph left empty.
std::vector<uint8_t> cockpit_font(const std::vector<uint8_t>& records, size_t record, size_t row_bytes)
{
    std::vector<uint8_t> font = records;
    for (size_t at = 0; at + record <= font.size(); at += record) font[at + 1] = (uint8_t)((record - 2) / (2 * row_bytes));
    return font;
}

// The flight's colours 64-255 in levels 0-63: a few distinct ramps, so that the
// flight's text and boxes come out in colours a test can tell apart. The VEK98 flight's
// empty space is the palette's entry nearest to the dark blue (0, 0, 2), which its
// Direct3D view is cleared to, and entry 251, which its software view is cleared to and
// its stars are drawn over: the VEK98 palette gives entry 251 that blue.
std::vector<uint8_t> flight_palette(bool vek98)
{
    std::vector<uint8_t> p(192 * 3);
    for (int32_t i = 0; i < 192; ++i) {
        p[(size_t)(3 * i)] = (uint8_t)((i * 7) % 64);
        p[(size_t)(3 * i + 1)] = (uint8_t)((i * 13 + 20) % 64);
        p[(size_t)(3 * i + 2)] = (uint8_t)((i * 29 + 40) % 64);
    }
    if (vek98) {
        const size_t space = 3 * (251 - 64);
        p[space] = 0, p[space + 1] = 0, p[space + 2] = 2;
    }
    return p;
}

// Battle 1's first mission with its briefing page, and the flight groups of the first
// battle: craft that fight within seconds of the launch.
std::vector<uint8_t> flyable_mission(void)
{
    BriefingMissionSpec spec = BriefingData_BattleOneMission();
    spec.groups = FirstBattle_Groups();
    return BriefingData_Mission(spec);
}

// The models the VEK98 training room, combat chamber and blueprint room show of the
// first craft, named by its list ("t0", "c0", "b0"), and the training room's course
// ("obstrt", which the room loads by that name beside the craft), each under a species
// of its own that no craft of the battle is.
const struct {
    int32_t species;
    const char* path;
} kVek98RoomModels[] = {{1, "IVFILES/T0.OPT"}, {3, "IVFILES/C0.OPT"}, {4, "IVFILES/B0.OPT"}, {7, "IVFILES/OBSTRT.OPT"}};

bool make_folder(const fs::path& path, std::string* error)
{
    std::error_code ec;
    fs::create_directories(path, ec);
    if (!ec) return true;
    if (error) *error = "cannot make " + path.string() + ": " + ec.message();
    return false;
}

bool write_install(const std::string& folder, bool vek98, std::string* error)
{
    const fs::path root(folder);
    const fs::path res = root / "resource";
    if (!make_folder(root, error)) return false;
    // The flight's files stand at the installation's top (the text table is the
    // installation's STRINGS.DAT); the flight's picture folders are required even empty.
    for (const FlightFile& f : FlightFiles_Build(FirstBattle_SpeciesArchive(), 0, vek98 ? 0 : 253)) {
        const bool second = f.path.ends_with("/SPECIES2.rxa"), third = f.path.ends_with("/SPECIES3.rxa");
        const std::vector<uint8_t> bytes = f.path == "vga.pac"     ? flight_palette(vek98)
                                           : second                ? scenery_archive()
                                           : third                 ? effects_archive()
                                           : f.path == "tiny.fnt"    ? cockpit_font(f.bytes, 20, 1)
                                           : f.path == "micro.fnt"   ? cockpit_font(FlightFont_Build(FLIGHT_FONT_MICRO, true), 12, 1)
                                           : f.path == "tiny64.fnt"  ? cockpit_font(f.bytes, 170, 4)
                                           : f.path == "micro64.fnt" ? cockpit_font(FlightFont_Build(FLIGHT_FONT_MICRO64, true), 74, 4)
                                                                     : f.bytes;
        if (!write_file(root / f.path, bytes, error)) return false;
    }
    if (!make_folder(root / "CP320", error)) return false;
    // The replay viewer's panels and buttons beside the cockpits of both folders.
    for (const uint16_t width : {(uint16_t)320, (uint16_t)640}) {
        for (const auto& [path, bytes] : CockpitBuilder(width, vek98 ? 0 : 253).ViewerFiles())
            if (!write_file(root / path, bytes, error)) return false;
    }
    struct Container {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Container> containers = {
        {"empire.rxa", RoomData_Empire(vek98, true)},
        {"veksfx.rxa", RoomData_Sounds(true)},      {"vekspch.rxa", RoomData_Speech(true)},
        {"filmview.rxa", RoomData_FilmView(10)},    {"computer.rxa", RoomData_Computer(vek98)},
        {"tourdesk.rxa", RoomData_TourDesk(vek98)}, {"mainmenu.rxa", RoomData_MainMenu(false)},
        // The flight's music bank: one short piece.
        {"adlib.rxa", MusicBank({{"tro-01", MusicPiece({}, 100, 1)}})},
        // The map room's icons of both display sizes.
        {"mapicons.ico", MapIcons_File(false)},     {"icons640.ico", MapIcons_File(true)},
    };
    // The rooms behind the concourse's other doors: the training room (its course flight
    // and the course's shape), the combat chamber (which shows the VEK95 training
    // room's pictures too) and the blueprint room, with the first craft's shapes for
    // them (written with the map room's container below).
    containers.push_back({"train.rxa", RoomData_Train(false)});
    containers.push_back({"matrix.rxa", RoomData_Matrices()});
    containers.push_back({"species.rxa", RoomData_Species()});
    containers.push_back({"combat.rxa", RoomData_Combat(vek98)});
    containers.push_back({"blueprnt.rxa", RoomData_Blueprint(vek98)});
    if (vek98) {
        // The VEK98 rooms beside the VEK95 concourse every installation holds; the
        // training room is one of the VEK98 marks.
        containers.push_back({"mm640.rxa", RoomData_MainMenu(true)});
        containers.push_back({"reg640.rxa", RoomData_Register(true)});
        containers.push_back({"awardshr.rxa", RoomData_Awards(true)});
        containers.push_back({"train640.rxa", RoomData_Train(true)});
    } else {
        containers.push_back({"register.rxa", RoomData_Register(false)});
        containers.push_back({"awards.rxa", RoomData_Awards(false)});
    }
    for (const Container& c : containers) {
        if (!write_file(res / c.name, c.bytes, error)) return false;
    }
    // The VEK98 craft model, in the models folder that is the other VEK98 mark, and the
    // inverse palettes of the VEK98 rooms that draw a craft (colour to index, every
    // entry index 1).
    if (vek98 && !write_file(root / kFirstBattleVek98Model, FirstBattle_Vek98CraftModel(), error)) return false;
    for (const auto& m : kVek98RoomModels) {
        if (vek98 && !write_file(root / m.path, FirstBattle_Vek98CraftModel(80.0f, false), error)) return false;
    }
    for (const char* inverse : {"TrainingRoom.inv", "TechRoom.inv", "CombatChamber.inv"}) {
        if (vek98 && !write_file(root / "mission" / inverse, std::vector<uint8_t>(65536, 1), error)) return false;
    }
    // The opening's film names file belongs to the program's own resources, not to
    // the installation: it goes to a scratch folder beside the films and is dropped.
    const fs::path scratch = root / "opening-names";
    const bool opening = OpeningData_Write(root.string(), scratch.string());
    std::error_code ec;
    fs::remove_all(scratch, ec);
    if (!opening || !BriefingData_WriteBriefLaunch(root.string(), vek98) || !BriefingData_WriteTalk(root.string()) ||
        !BriefingData_WriteMap(root.string())) {
        if (error) *error = "cannot write the frontend data under " + folder;
        return false;
    }
    // The text container holds the rooms' texts beside the credits' (the opening's data
    // writes one with the credits alone): without them every label of the rooms is "*".
    if (!write_file(res / "vektext0.rxa", RoomData_Texts({}, OpeningData_CreditsText()), error)) return false;
    // The first craft's container as every room reads it: its lists, its weapon-choice
    // film and its shapes for the training room, the combat chamber and the blueprints.
    if (!write_file(res / "ship1.rxa", BriefingData_CraftRooms(0), error)) return false;
    // Battle 1's first mission made flyable (the first battle); written also under the
    // name the installation check looks for.
    const std::vector<uint8_t> mission = flyable_mission();
    // The battle's second mission is the same flight: the debriefing of a won first
    // mission leads to its briefing.
    return write_file(root / "mission" / "m1.vek", mission, error) &&
           write_file(root / "mission" / "m2.vek", mission, error) &&
           write_file(root / "mission" / "M01.MIS", mission, error);
}

// A folder written whole or not at all: its files go to a fresh hidden folder beside it
// (made with any missing parent), which is renamed into place once everything is
// written, or removed with the parents made for it when anything failed. An existing
// folder keeps what the generator does not write; each entry written replaces its
// namesake.
struct Staged {
    fs::path target;   // where the folder goes
    fs::path stage;    // where it is written first
    fs::path made;     // the topmost parent made for it (empty: none)
    bool existed = false;
};

bool stage_begin(const std::string& folder, Staged* s, std::string* error)
{
    std::error_code ec;
    s->target = fs::absolute(fs::path(folder), ec).lexically_normal();
    if (!s->target.has_filename()) s->target = s->target.parent_path();
    s->existed = fs::exists(s->target, ec);
    if (s->existed && !fs::is_directory(s->target, ec)) {
        if (error) *error = "cannot make " + s->target.string() + ": it is not a folder";
        return false;
    }
    const fs::path parent = s->target.parent_path();
    for (fs::path p = parent; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        s->made = p;
        if (p == p.parent_path()) break;
    }
    fs::create_directories(parent, ec);
    std::string name = ".";
    name.append(s->target.filename().string()).append(".partial-XXXXXX");
    std::string pattern = (parent / name).string();
    if (ec || !mkdtemp(pattern.data())) {
        if (error) *error = "cannot make " + s->target.string() + ": " + (ec ? ec.message() : std::string(strerror(errno)));
        if (!s->made.empty()) fs::remove_all(s->made, ec);
        return false;
    }
    s->stage = pattern;
    return true;
}

// What went wrong under the stage, told of the folder it stands for.
void stage_reason(const Staged& s, std::string* error)
{
    if (!error) return;
    const std::string stage = s.stage.string();
    for (size_t at = error->find(stage); at != std::string::npos; at = error->find(stage, at))
        error->replace(at, stage.size(), s.target.string());
}

void stage_abandon(const Staged& s)
{
    std::error_code ec;
    if (!s.stage.empty()) fs::remove_all(s.stage, ec);
    if (!s.made.empty()) fs::remove_all(s.made, ec);
}

bool stage_commit(const Staged& s, std::string* error)
{
    std::error_code ec;
    if (!s.existed) {
        fs::rename(s.stage, s.target, ec);
    } else {
        for (const fs::directory_entry& e : fs::directory_iterator(s.stage, ec)) {
            const fs::path into = s.target / e.path().filename();
            fs::remove_all(into, ec);
            if (!ec) fs::rename(e.path(), into, ec);
            if (ec) break;
        }
        if (!ec) fs::remove(s.stage, ec);
    }
    if (!ec) return true;
    if (error) *error = "cannot put " + s.target.string() + " in place: " + ec.message();
    stage_abandon(s);
    return false;
}

bool write_resources(const fs::path& root, const std::string& shipped, std::string* error)
{
    const fs::path from(shipped);
    if (!make_folder(root / "flight", error)) return false;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(from, ec)) {
        const fs::path name = e.path().filename();
        if (name == "flight") continue;
        fs::create_symlink(fs::absolute(e.path()), root / name, ec);
        if (ec) break;
    }
    if (!ec) {
        for (const fs::directory_entry& e : fs::directory_iterator(from / "flight", ec)) {
            fs::create_symlink(fs::absolute(e.path()), root / "flight" / e.path().filename(), ec);
            if (ec) break;
        }
    }
    if (ec) {
        if (error) *error = "cannot link the resources of " + shipped + " into " + root.string() + ": " + ec.message();
        return false;
    }
    // The battle's craft (each group's craft type is its species) and the projectiles
    // (137 to 154) are drawn from the one model.
    std::string list = "version: 1\nmodels:\n" + FirstBattle_Vek98ModelRows();
    for (const auto& m : kVek98RoomModels) {
        list += "  - {species: " + std::to_string(m.species) + ", path: \"" + m.path + "\"}\n";
    }
    return write_file(root / "flight" / "vek98-models.yaml", std::vector<uint8_t>(list.begin(), list.end()), error);
}

// Writes the folders through their stages; all are put in place only when every one
// was written.
bool write_staged(const std::vector<std::pair<std::string, std::function<bool(const fs::path&, std::string*)>>>& folders,
                  std::string* error)
{
    std::vector<Staged> staged(folders.size());
    bool ok = true;
    for (size_t i = 0; ok && i < folders.size(); ++i) {
        ok = stage_begin(folders[i].first, &staged[i], error);
        if (ok && !folders[i].second(staged[i].stage, error)) {
            stage_reason(staged[i], error);
            ok = false;
        }
    }
    for (size_t i = 0; ok && i < staged.size(); ++i) ok = stage_commit(staged[i], error);
    if (!ok) {
        for (const Staged& s : staged) stage_abandon(s);
    }
    return ok;
}

} // namespace

bool VekGeneratedInstall_Write(const std::string& folder, std::string* error)
{
    return write_staged({{folder, [](const fs::path& p, std::string* e) { return write_install(p.string(), false, e); }}},
                        error);
}

bool VekGeneratedInstall_WriteVek98(const std::string& folder, std::string* error)
{
    return write_staged({{folder, [](const fs::path& p, std::string* e) { return write_install(p.string(), true, e); }}},
                        error);
}

bool VekGeneratedInstall_WriteResources(const std::string& folder, const std::string& shipped, std::string* error)
{
    return write_staged({{folder, [&](const fs::path& p, std::string* e) { return write_resources(p, shipped, e); }}},
                        error);
}

bool VekGeneratedInstall_WriteVek98WithResources(const std::string& folder, const std::string& resources,
                                                 const std::string& shipped, std::string* error)
{
    return write_staged({{folder, [](const fs::path& p, std::string* e) { return write_install(p.string(), true, e); }},
                         {resources, [&](const fs::path& p, std::string* e) { return write_resources(p, shipped, e); }}},
                        error);
}
