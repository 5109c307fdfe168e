// The generated installations the end-to-end runs play on: each passes the program's
// own installation check as its edition, and the files the frontend and the flight
// open are found where they look, with the sizes they read.
#include "app/support/generated_install.h"
#include "app/support/installation_tree.h"

#include "app/vek_installation.h"
#include "assets/nimbra_act.h"
#include "assets/nimbra_bitmap_font.h"
#include "assets/opt_model.h"
#include "assets/vek_flight_catalog.h"
#include "game/cockpit/support/cockpit_builder.h"
#include "game/flight/fediskio_species.h"
#include "game/flight/support/first_battle.h"
#include "game/flight/vek_world.h"
#include "game/frontend/support/briefing_data.h"
#include "game/render/rtsvga2.h"
#include "platform/nimbra_vfs.h"
#include "support/source_tree.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

std::vector<uint8_t> file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class GeneratedInstall : public ::testing::Test {
protected:
    void SetUp() override { VekTestInstall_InitProgramVfs(tmp); }
    void TearDown() override
    {
        VekInstallation_Close(&slot);
        VekTestInstall_DeinitProgramVfs();
    }
    VekTempDir tmp;
    VekInstallation slot{};
};

TEST_F(GeneratedInstall, PassesTheInstallationCheckAsVek95)
{
    std::string error;
    ASSERT_TRUE(VekGeneratedInstall_Write(tmp.at("vek95"), &error)) << error;
    int32_t edition = -1;
    char reason[1200] = "untouched";
    EXPECT_TRUE(VekInstallation_Classify(tmp.at("vek95").c_str(), &edition, reason, sizeof(reason))) << reason;
    EXPECT_EQ(edition, VEK_EDITION_VEK95);
    // Written twice over the same folder it is still whole.
    ASSERT_TRUE(VekGeneratedInstall_Write(tmp.at("vek95"), &error)) << error;
    EXPECT_TRUE(VekInstallation_Classify(tmp.at("vek95").c_str(), &edition, reason, sizeof(reason))) << reason;
}

TEST_F(GeneratedInstall, HoldsWhatTheFrontendAndTheFlightOpen)
{
    std::string error;
    ASSERT_TRUE(VekGeneratedInstall_Write(tmp.at("vek95"), &error)) << error;
    char reason[1200] = "untouched";
    ASSERT_TRUE(VekInstallation_Open(&slot, VEK_EDITION_VEK95, tmp.at("vek95").c_str(), nullptr, reason,
                                     sizeof(reason)))
        << reason;
    // Names as the game spells them; the installation resolves them ignoring case.
    // The fonts hold the 96 glyph records of characters 32-127 at their record sizes
    // (20, 12, 170 and 74 bytes), within what the flight reserves for them.
    const struct {
        const char* path;
        int64_t size;  // -1: any size above zero
    } files[] = {
        {"STRINGS.DAT", -1},           {"tiny.fnt", 96 * 20},        {"micro.fnt", 96 * 12},
        {"tiny64.fnt", 96 * 170},      {"micro64.fnt", 96 * 74},      {"vga.pac", 576},
        {"RES320/SPECIES.RXA", -1},    {"RES640/SPECIES3.RXA", -1}, {"RESOURCE/EMPIRE.RXA", -1},
        {"RESOURCE/TITLE.RXA", -1},    {"RESOURCE/MAINMENU.RXA", -1}, {"RESOURCE/REGISTER.RXA", -1},
        {"RESOURCE/VEKTEXT0.RXA", -1}, {"RESOURCE/BRIEF.RXA", -1},  {"RESOURCE/DEBRIEF.RXA", -1},
        {"RESOURCE/BATTLE1.RXA", -1},  {"MISSION/M1.VEK", -1},      {"MISSION/M01.MIS", -1},
        {"MISSION/M2.VEK", -1},        {"RESOURCE/TALK.RXA", -1},   {"RESOURCE/ADLIB.RXA", -1},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.path);
        NimbraVfsFile* file = nullptr;
        ASSERT_TRUE(NimbraVfs_Open(slot.vfs, 0, f.path, NIMBRA_VFS_READ, &file));
        const int64_t size = NimbraVfs_GetSize(file);
        NimbraVfs_Close(file);
        if (f.size < 0) {
            EXPECT_GT(size, 0);
        } else {
            EXPECT_EQ(size, f.size);
        }
    }
    // The flight's palette file holds 6-bit colour levels, as the flight loads them.
    NimbraVfsFile* palette = nullptr;
    ASSERT_TRUE(NimbraVfs_Open(slot.vfs, 0, "VGA.PAC", NIMBRA_VFS_READ, &palette));
    uint8_t levels[576] = {};
    size_t got = 0;
    EXPECT_TRUE(NimbraVfs_Read(palette, levels, sizeof(levels), &got));
    EXPECT_EQ(got, sizeof(levels));
    NimbraVfs_Close(palette);
    int32_t highest = 0, distinct = 0;
    for (uint8_t v : levels) highest = v > highest ? v : highest;
    for (int32_t i = 1; i < 192; ++i) distinct += memcmp(levels + 3 * i, levels + 3 * (i - 1), 3) != 0;
    EXPECT_EQ(highest, 63);
    EXPECT_EQ(distinct, 191) << "neighbouring colours differ";
    // The film names file belongs to the program's resources, not to the installation.
    EXPECT_FALSE(NimbraVfs_Exists(slot.vfs, 0, "frontend/film_names.txt"));
    EXPECT_FALSE(tmp.exists("vek95/opening-names"));
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at)
{
    return (uint32_t)b[at] | ((uint32_t)b[at + 1] << 8) | ((uint32_t)b[at + 2] << 16) | ((uint32_t)b[at + 3] << 24);
}

// The resources of a species archive in index order.
std::vector<std::vector<uint8_t>> archive_entries(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<std::vector<uint8_t>> out;
    if (b.size() < 16) return out;
    const uint32_t index = le32(b, 12);
    size_t at = 16 + (size_t)index;
    for (uint32_t k = 0; k < index / 16; ++k) {
        const uint32_t length = le32(b, 16 + 16 * (size_t)k + 12);
        if (at + 16 + length > b.size()) return {};
        out.emplace_back(b.begin() + (ptrdiff_t)(at + 16), b.begin() + (ptrdiff_t)(at + 16 + length));
        at += 16 + length;
    }
    return out;
}

// Every mission's default sky shows sprites of the second species archive, and
// explosions and debris come from the third: where the catalogue places a sprite, both
// archives of both folders hold a sheet the remastered flight decodes and the classic
// loader takes (its colour map fits exactly the room the sheet announces).
TEST_F(GeneratedInstall, HoldsTheSkyAndEffectSpritesTheFlightLoadsForEveryMission)
{
    std::string error;
    ASSERT_TRUE(VekGeneratedInstall_Write(tmp.at("vek95"), &error)) << error;
    for (const char* folder : {"RES320", "RES640"}) {
        const struct {
            const char* name;
            size_t entries;
            bool (*sprite)(size_t);
            uint32_t frames;  // of each sprite: the effects' lists show frames 0 to 9
        } archives[] = {
            {"SPECIES2.rxa", 51, [](size_t e) { return e == 16 || e >= 38; }, 1},
            {"SPECIES3.rxa", 14, [](size_t) { return true; }, 10},
        };
        for (const auto& a : archives) {
            const std::vector<std::vector<uint8_t>> entries =
                archive_entries(tmp.at(std::string("vek95/") + folder + "/" + a.name));
            ASSERT_EQ(entries.size(), a.entries) << folder << "/" << a.name;
            for (size_t e = 0; e < entries.size(); ++e) {
                SCOPED_TRACE(testing::Message() << folder << "/" << a.name << " entry " << e);
                const std::vector<uint8_t>& payload = entries[e];
                VekRgbaFrames frames{};
                VekFormatError why{};
                const bool decoded = VekXact_DecodeRgba8(payload.data(), payload.size(), &frames, &why);
                EXPECT_EQ(decoded, a.sprite(e)) << why.message;
                if (decoded) {
                    ASSERT_EQ(frames.count, a.frames);
                    for (uint32_t f = 0; f < a.frames; ++f) {
                        EXPECT_EQ(frames.frames[f].width, 4);
                        EXPECT_EQ(frames.frames[f].height, 4);
                        for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(frames.frames[f].pixels[4 * i + 3], 255) << f << " " << i;
                    }
                }
                VekRgbaFrames_Free(&frames);
                if (!a.sprite(e)) continue;
                // The classic loader keeps the fixed part and then the colour map's room.
                const uint32_t fixed = le32(payload, 0), room = le32(payload, 4);
                EXPECT_EQ(fixed, payload.size());
                EXPECT_EQ(room, 2u * a.frames);
                for (uint32_t given : {room, room - 1}) {
                    std::vector<uint8_t> block(payload);
                    block.resize(fixed + given, 0);
                    EXPECT_EQ(rtsvga2_remapRGBImage(block.data(), (uint32_t)block.size()), given == room) << given;
                }
            }
        }
    }
}

// The species shapes carry their size: the flight's loader takes from every craft shape
// of both display folders the measures a craft's hits, collisions, explosion and the
// target display's camera distance follow (a shape of no size is never hit, and the
// camera sits inside it).
TEST_F(GeneratedInstall, HoldsSpeciesShapesThatCarryTheirSize)
{
    std::string error;
    ASSERT_TRUE(VekGeneratedInstall_Write(tmp.at("vek95"), &error)) << error;
    const uint8_t kSpecies = 40, kRow = 2;
    for (const char* folder : {"RES320", "RES640"}) {
        const std::vector<std::vector<uint8_t>> entries =
            archive_entries(tmp.at(std::string("vek95/") + folder + "/SPECIES.rxa"));
        ASSERT_EQ(entries.size(), 60u) << folder;
        for (size_t e = 0; e < entries.size(); ++e) {
            SCOPED_TRACE(testing::Message() << folder << " entry " << e);
            const std::vector<uint8_t>& entry = entries[e];
            ASSERT_GT(entry.size(), 2u);
            memset(&species_table[kSpecies], 0, sizeof species_table[kSpecies]);
            memset(&spec_data[kRow], 0, sizeof spec_data[kRow]);
            // The flight skips each entry's first two bytes.
            ASSERT_TRUE(fediskio_fillinspec(entry.data() + 2, (uint32_t)entry.size() - 2, kRow, kSpecies));
            const VekSpecies& sp = species_table[kSpecies];
            const VekSpec& row = spec_data[kRow];
            if (e < 59) {
                // The craft: 110 across (to its wing tips), 220 along, 110 up, a radius of
                // 220.
                EXPECT_EQ(sp.size, 220);
                EXPECT_EQ(sp.half_size, 110);
                EXPECT_EQ(row.extents[0], 110);
                EXPECT_EQ(row.extents[1], 110);
                EXPECT_EQ(row.extents[2], 220);
                EXPECT_EQ(row.scale_shift, 0);
            } else {
                // The weapons platform's shape is drawn 4 times its units: its radius of
                // 600 is 2400 in the world, its extents keep the scale apart.
                EXPECT_EQ(sp.size, 2400);
                EXPECT_EQ(sp.half_size, 300);
                EXPECT_EQ(row.extents[0], 250);
                EXPECT_EQ(row.extents[1], 160);
                EXPECT_EQ(row.extents[2], 600);
                EXPECT_EQ(row.scale_shift, 2);
            }
        }
    }
    memset(&species_table[kSpecies], 0, sizeof species_table[kSpecies]);
    memset(&spec_data[kRow], 0, sizeof spec_data[kRow]);
}

// The cockpit fonts decode as the remastered cockpit reads them: every record's height
// fills the record, so the size is a whole number of records.
TEST_F(GeneratedInstall, HoldsCockpitFontsWhoseRecordsFitTheirHeight)
{
    std::string error;
    ASSERT_TRUE(VekGeneratedInstall_Write(tmp.at("vek95"), &error)) << error;
    const struct {
        const char* name;
        int32_t row_bytes;
        uint16_t height;
    } fonts[] = {{"tiny.fnt", 1, 9}, {"micro.fnt", 1, 5}, {"tiny64.fnt", 4, 21}, {"micro64.fnt", 4, 9}};
    for (const auto& f : fonts) {
        SCOPED_TRACE(f.name);
        std::ifstream in(tmp.at(std::string("vek95/") + f.name), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        NimbraDecodedFont font{};
        VekFormatError why{};
        ASSERT_TRUE(NimbraBitmapFont_Decode(bytes.data(), bytes.size(), f.row_bytes, 32, &font, &why)) << why.message;
        EXPECT_EQ(font.glyph_count, 96);
        EXPECT_EQ(font.glyph_height, f.height);
        NimbraDecodedFont_Free(&font);
    }
}

TEST_F(GeneratedInstall, TheVek98OnePassesTheCheckAsVek98WithTheResourcesMadeForIt)
{
    std::string error;
    ASSERT_TRUE(VekGeneratedInstall_WriteVek98(tmp.at("vek98"), &error)) << error;
    int32_t edition = -1;
    char reason[1200] = "untouched";
    EXPECT_TRUE(VekInstallation_Classify(tmp.at("vek98").c_str(), &edition, reason, sizeof(reason))) << reason;
    EXPECT_EQ(edition, VEK_EDITION_VEK98);
    // Without a models list the check refuses it; the resources made for it hold one.
    tmp.mkdirs("no-resources");
    EXPECT_FALSE(VekInstallation_Open(&slot, VEK_EDITION_VEK98, tmp.at("vek98").c_str(), tmp.at("no-resources").c_str(),
                                      reason, sizeof(reason)));
    EXPECT_NE(std::string(reason).find("vek98-models.yaml"), std::string::npos) << reason;
    ASSERT_TRUE(VekGeneratedInstall_WriteResources(tmp.at("resources"), VekTest_SourcePath("resources"), &error))
        << error;
    // Written twice over the same folders they are still whole.
    ASSERT_TRUE(VekGeneratedInstall_WriteResources(tmp.at("resources"), VekTest_SourcePath("resources"), &error))
        << error;
    ASSERT_TRUE(VekGeneratedInstall_WriteVek98(tmp.at("vek98"), &error)) << error;
    ASSERT_TRUE(VekInstallation_Open(&slot, VEK_EDITION_VEK98, tmp.at("vek98").c_str(), tmp.at("resources").c_str(),
                                     reason, sizeof(reason)))
        << reason;
    // The shipped files are reached through the made resources.
    for (const char* shipped : {"config.yaml", "flight/catalogue.yaml", "frontend/film_names.txt", "fonts/ui.fnt"}) {
        EXPECT_TRUE(NimbraVfs_Exists(slot.vfs, 3, shipped)) << shipped;
    }
    // The VEK98 rooms and marks beside what every installation holds.
    for (const char* path : {"RESOURCE/MM640.RXA", "RESOURCE/REG640.RXA", "RESOURCE/BRIEF640.RXA", "RESOURCE/TRAIN640.RXA",
                             "RESOURCE/AWARDSHR.RXA", "RESOURCE/MAINMENU.RXA", "RESOURCE/TITLE.RXA", "CP640/PARTSP.PNL",
                             "RES640/SPECIES.RXA", "MISSION/M1.VEK", "TINY64.FNT"}) {
        EXPECT_TRUE(NimbraVfs_Exists(slot.vfs, 0, path)) << path;
    }
    // The models list names the one craft model for exactly the mission's craft and the
    // projectiles 137 to 154, the first craft's room models, which the training room,
    // the combat chamber and the blueprint room ask for by the names of its list ("t0",
    // "c0", "b0"), and the training course the training room asks for as "obstrt", each
    // under its own species; every model is in the installation.
    VekFlightAssetCatalog* list = VekFlightAssets_Open(slot.vfs, VEK_FLIGHT_CATALOG_VEK98_MODELS, reason, sizeof(reason));
    ASSERT_NE(list, nullptr) << reason;
    std::set<int32_t> want;
    for (const EFGStruct& g : FirstBattle_Groups()) want.insert(g.craft_type);
    EXPECT_EQ(want, (std::set<int32_t>{2, 5, 6, 60}));
    for (int32_t p = 137; p <= 154; ++p) want.insert(p);
    const std::map<int32_t, std::string> rooms = {
        {1, "IVFILES/T0.OPT"}, {3, "IVFILES/C0.OPT"}, {4, "IVFILES/B0.OPT"}, {7, "IVFILES/OBSTRT.OPT"}};
    std::set<int32_t> listed;
    for (int32_t species = 0; species < VEK_FLIGHT_CATALOG_SPECIES; ++species) {
        const VekFlightAssetModelRow* row = VekFlightAssets_Find(list, (int16_t)species);
        if (!row) continue;
        listed.insert(species);
        const auto room = rooms.find(species);
        EXPECT_EQ(row->path, room == rooms.end() ? std::string("IVFILES/CRAFT.OPT") : room->second) << species;
        EXPECT_TRUE(NimbraVfs_Exists(slot.vfs, 0, row->path)) << row->path;
    }
    VekFlightAssets_Close(list);
    for (const auto& [species, path] : rooms) want.insert(species);
    EXPECT_EQ(listed, want);
}

// The classic VEK98 flight draws a model's level of detail while its value is not above
// the inverse eye depth, and draws the cockpit art over a window cleared to deep space,
// leaving the art's index 0 alone (the VEK95 flight leaves index 253). The battle's craft
// (a hull and two wings) are drawn at every depth in their painted texture; the rooms'
// models keep the plain box; each edition's cockpit art keeps its windows clear in its own index.
TEST_F(GeneratedInstall, TheVek98CraftAreDrawnAtEveryDepthAndTheCockpitWindowsAreClearForEachEdition)
{
    std::string error;
    ASSERT_TRUE(VekGeneratedInstall_WriteVek98(tmp.at("vek98"), &error)) << error;
    ASSERT_TRUE(VekGeneratedInstall_Write(tmp.at("vek95"), &error)) << error;
    const struct {
        const char* file;
        int32_t meshes;  // the craft's hull and wings; the rooms' box
        float distance;
        const char* texture;
    } models[] = {{"IVFILES/CRAFT.OPT", 3, 0.0f, "paint"}, {"IVFILES/T0.OPT", 1, 1000.0f, "hull"}};
    for (const auto& m : models) {
        SCOPED_TRACE(m.file);
        char why[OPT_ERROR_SIZE] = "";
        OptModel* model = opt_load_file(tmp.at(std::string("vek98/") + m.file).c_str(), why);
        ASSERT_NE(model, nullptr) << why;
        ASSERT_EQ(model->mesh_count, m.meshes);
        for (int32_t k = 0; k < m.meshes; ++k) {
            SCOPED_TRACE("mesh " + std::to_string(k));
            ASSERT_EQ(model->meshes[k].lod_count, 1);
            EXPECT_EQ(model->meshes[k].lods[0].distance, m.distance);
            ASSERT_GE(model->meshes[k].lods[0].group_count, 1);
            const int32_t texture = model->meshes[k].lods[0].groups[0].texture;
            ASSERT_TRUE(texture >= 0 && texture < model->texture_count);
            EXPECT_STREQ(model->textures[texture].name, m.texture);
        }
        opt_free(model);
    }
    for (const auto& [edition, clear] : {std::pair{"vek98", 0}, std::pair{"vek95", 253}}) {
        const CockpitBuilder cockpit(640, (uint8_t)clear);
        const CockpitViewArt& art = cockpit.art.at("FWD");
        const VekPanelViewDef& window = cockpit.views[0];
        EXPECT_EQ(art.picture[(size_t)(window.top + window.height / 2) * art.width + window.left + window.width / 2], clear);
        EXPECT_EQ(file_bytes(tmp.at(std::string(edition) + "/CP640/FWD.RXA")), cockpit.ViewArtFile(art)) << edition;
    }
}

// What the flight's screens need of the installation beside the cockpits: the cockpits
// of both folders keep every instrument above the message line (rows 190 and 456 on),
// each in the same place of the 320 x 200 and the 640 x 480 picture (the VEK95 film room
// and a flight flown on from its clips run at 320 x 200, a flight at 640 x 480); both
// folders hold the replay viewer's panels and buttons, the viewports clear for the
// edition; the small fonts' capitals are a digit cell wide (the viewer's 37-pixel clip
// field at 320 x 200 takes 8 of them); and the VEK98 flight palette gives entry 251 the
// dark blue (0, 0, 2) its flight takes for empty space (the VEK95 one keeps its ramp).
TEST_F(GeneratedInstall, HoldsTheViewerPanelsSmallFontsAndEmptySpaceTheFlightScreensDrawWith)
{
    const CockpitBuilder small(320), large(640);
    for (int32_t i = 0; i < VEK_PANEL_INSTRUMENTS; ++i) {
        SCOPED_TRACE("instrument " + std::to_string(i));
        const VekPanelInstrument& a = small.instruments[i];
        const VekPanelInstrument& b = large.instruments[i];
        if (b.x == 0 && b.y == 0) continue;
        EXPECT_LT(a.y + 3, 190);
        EXPECT_LT(b.y + 6, 456);
        EXPECT_NEAR((double)a.y / 200.0, (double)b.y / 480.0, 0.5 / 200.0 + 1e-9);
        EXPECT_NEAR((double)a.x / 320.0, (double)b.x / 640.0, 1e-9);
    }
    const VekPanelViewDef &w = small.views[0], &v = large.views[0];
    EXPECT_NEAR((double)(w.top + w.height) / 200.0, (double)(v.top + v.height) / 480.0, 0.5 / 200.0 + 1e-9);
    std::string error;
    ASSERT_TRUE(VekGeneratedInstall_WriteVek98(tmp.at("vek98"), &error)) << error;
    ASSERT_TRUE(VekGeneratedInstall_Write(tmp.at("vek95"), &error)) << error;
    for (const auto& [edition, clear] : {std::pair{"vek98", 0}, std::pair{"vek95", 253}}) {
        SCOPED_TRACE(edition);
        for (const uint16_t width : {(uint16_t)320, (uint16_t)640}) {
            const std::map<std::string, std::vector<uint8_t>> files = CockpitBuilder(width, (uint8_t)clear).ViewerFiles();
            ASSERT_EQ(files.size(), 3u);
            for (const auto& [path, bytes] : files)
                EXPECT_EQ(file_bytes(tmp.at(std::string(edition) + "/" + path)), bytes) << path;
        }
        // 'U' of the small fonts: 3 columns and a spare one, doubled across at 640 x 480.
        for (const auto& [font, record, advance] : {std::tuple{"micro.fnt", 12, 4}, std::tuple{"micro64.fnt", 74, 8}}) {
            const std::vector<uint8_t> bytes = file_bytes(tmp.at(std::string(edition) + "/" + font));
            ASSERT_GE(bytes.size(), (size_t)record * ('U' - 32 + 1)) << font;
            EXPECT_EQ(bytes[(size_t)record * ('U' - 32)], advance) << font;
        }
        const std::vector<uint8_t> palette = file_bytes(tmp.at(std::string(edition) + "/vga.pac"));
        ASSERT_EQ(palette.size(), 192u * 3);
        const size_t space = 3 * (251 - 64);
        const std::vector<uint8_t> entry(palette.begin() + space, palette.begin() + space + 3);
        EXPECT_EQ(entry, std::string(edition) == "vek98" ? (std::vector<uint8_t>{0, 0, 2}) : (std::vector<uint8_t>{29, 19, 23}));
    }
}

TEST_F(GeneratedInstall, TheResourcesLinkTheShippedOnesAndLeaveThemAsTheyWere)
{
    // Shipped resources of two files, one in a folder, readable by their owner only.
    tmp.write("shipped/config.yaml", "version: 6\n");
    tmp.write("shipped/flight/catalogue.yaml", "rows: []\n");
    for (const char* f : {"shipped/config.yaml", "shipped/flight/catalogue.yaml"})
        std::filesystem::permissions(tmp.at(f), std::filesystem::perms::owner_read);
    std::string error;
    {
        VekTempDir made;
        ASSERT_TRUE(VekGeneratedInstall_WriteResources(made.at("res"), tmp.at("shipped"), &error)) << error;
        EXPECT_TRUE(std::filesystem::is_symlink(made.at("res/config.yaml")));
        EXPECT_TRUE(std::filesystem::is_symlink(made.at("res/flight/catalogue.yaml")));
        EXPECT_FALSE(std::filesystem::is_symlink(made.at("res/flight")));
        EXPECT_TRUE(made.exists("res/flight/vek98-models.yaml"));
    }
    // The made folder is gone; what its links pointed to is untouched.
    for (const char* f : {"shipped/config.yaml", "shipped/flight/catalogue.yaml"}) {
        EXPECT_EQ(std::filesystem::status(tmp.at(f)).permissions(), std::filesystem::perms::owner_read) << f;
        std::filesystem::permissions(tmp.at(f), std::filesystem::perms::owner_all);
    }
    // Shipped resources that cannot be listed are named.
    EXPECT_FALSE(VekGeneratedInstall_WriteResources(tmp.at("res"), tmp.at("no-such-folder"), &error));
    EXPECT_NE(error.find(tmp.at("no-such-folder")), std::string::npos) << error;
}

TEST_F(GeneratedInstall, AFolderThatCannotBeMadeIsReportedWithItsPath)
{
    tmp.write("file", "not a folder");
    std::string error;
    EXPECT_FALSE(VekGeneratedInstall_Write(tmp.at("file/vek95"), &error));
    EXPECT_NE(error.find(tmp.at("file/vek95")), std::string::npos) << error;
}

// The names in a folder, hidden ones too.
std::set<std::string> names_in(const std::string& folder)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(folder, ec))
        names.insert(e.path().filename().string());
    return names;
}

TEST_F(GeneratedInstall, TheVek98FoldersArePutInPlaceTogetherOrNotAtAll)
{
    std::string error;
    // Shipped resources that are not there: neither folder, nor the parent made for
    // them, nor a half-written stage is left.
    EXPECT_FALSE(VekGeneratedInstall_WriteVek98WithResources(tmp.at("new/vek98"), tmp.at("new/res"), tmp.at("no-such-folder"),
                                                             &error));
    EXPECT_NE(error.find("cannot link the resources of " + tmp.at("no-such-folder") + " into " + tmp.at("new/res")),
              std::string::npos)
        << error;
    EXPECT_FALSE(tmp.exists("new"));
    EXPECT_EQ(names_in(tmp.path()), (std::set<std::string>{"user"}));
    // An existing folder keeps what it held, and gains nothing, when the other fails.
    tmp.write("old/vek98/keep.txt", "mine");
    EXPECT_FALSE(VekGeneratedInstall_WriteVek98WithResources(tmp.at("old/vek98"), tmp.at("old/res"), tmp.at("no-such-folder"),
                                                             &error));
    EXPECT_EQ(names_in(tmp.at("old")), (std::set<std::string>{"vek98"}));
    EXPECT_EQ(names_in(tmp.at("old/vek98")), (std::set<std::string>{"keep.txt"}));
    // Both written: both in place, the existing one keeping its own file, no stage left.
    ASSERT_TRUE(VekGeneratedInstall_WriteVek98WithResources(tmp.at("old/vek98"), tmp.at("old/res"),
                                                            VekTest_SourcePath("resources"), &error))
        << error;
    EXPECT_EQ(names_in(tmp.at("old")), (std::set<std::string>{"vek98", "res"}));
    EXPECT_TRUE(tmp.exists("old/vek98/keep.txt"));
    EXPECT_TRUE(tmp.exists("old/vek98/mission/m1.vek"));
    EXPECT_TRUE(tmp.exists("old/res/flight/vek98-models.yaml"));
    // In an existing folder an entry the generator writes is replaced whole (here a file
    // where its folder goes), the others are kept.
    tmp.write("one/vek95/keep.txt", "mine");
    tmp.write("one/vek95/mission", "a file");
    ASSERT_TRUE(VekGeneratedInstall_Write(tmp.at("one/vek95"), &error)) << error;
    EXPECT_TRUE(std::filesystem::is_directory(tmp.at("one/vek95/mission")));
    EXPECT_TRUE(tmp.exists("one/vek95/keep.txt"));
    EXPECT_EQ(names_in(tmp.at("one")), (std::set<std::string>{"vek95"}));
}

// The tool as a user runs it: before the shipped resources are beside it (a copy of the
// tool alone in a folder) it says why and leaves nothing; beside them it writes both.
TEST_F(GeneratedInstall, TheToolLeavesNothingWhenItCannotFinish)
{
    const std::string tool = VekTest_BuildPath("bin/vek-test-install");
    ASSERT_TRUE(std::filesystem::exists(tool)) << tool;
    tmp.mkdirs("alone");
    std::filesystem::copy_file(tool, tmp.at("alone/vek-test-install"));
    auto run = [](const std::string& command, int* code) {
        std::string out;
        FILE* p = popen((command + " 2>&1").c_str(), "r");
        if (!p) return out;
        char buf[512];
        while (fgets(buf, sizeof buf, p)) out += buf;
        const int status = pclose(p);
        *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return out;
    };
    int code = -1;
    std::string out = run("'" + tmp.at("alone/vek-test-install") + "' --vek98 '" + tmp.at("out/vek98") + "' '" +
                              tmp.at("out/res") + "'",
                          &code);
    EXPECT_EQ(code, 1) << out;
    EXPECT_NE(out.find("vek-test-install: cannot link the resources of " + tmp.at("alone/resources")), std::string::npos)
        << out;
    EXPECT_FALSE(tmp.exists("out"));
    EXPECT_EQ(names_in(tmp.path()), (std::set<std::string>{"alone", "user"}));
    out = run("'" + tool + "' --vek98 '" + tmp.at("out/vek98") + "' '" + tmp.at("out/res") + "'", &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_TRUE(tmp.exists("out/vek98/mission/m1.vek"));
    EXPECT_TRUE(std::filesystem::is_symlink(tmp.at("out/res/config.yaml")));
    EXPECT_EQ(names_in(tmp.at("out")), (std::set<std::string>{"vek98", "res"}));
}

} // namespace
