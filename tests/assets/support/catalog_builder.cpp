#include "assets/support/catalog_builder.h"

#include "game/flight/vek_catalogue.h"
#include "game/flight/vek_world.h"
#include "support/case_watch.h"
#include "support/temp_dir.h"

#include <cstring>

VekTestCatalog::VekTestCatalog()
{
    // The skybox and cockpit paths here return in default_art() behind "remaster/", so the two
    // lists must be changed together.
    keys_ = {
        {"version", "1"},
        {"models", "[{species: 1, path: models/one.glb}]"},
        {"skybox", "sky/stars.ktx2"},
        {"billboards", "[{species: 2, atlas: sprites/two.png, layout: sprites/two.yaml}]"},
        {"backdrops", "[{species: 3, atlas: sprites/three.png, layout: sprites/three.yaml}]"},
        {"cockpit_views",
         "[{view: Front, bitmap_hd: cockpit/front_hd.png, bitmap_4_3: cockpit/front.png, damage: "
         "cockpit/front_dmg.png}, {view: Left, bitmap_hd: cockpit/left_hd.png, bitmap_4_3: cockpit/left.png}]"},
        {"cockpit_parts", "[{parts: Main, atlas: cockpit/parts.png, layout: cockpit/parts.yaml}]"},
        {"cockpit_masks", "[{variant: 3, classic_w: 320, path: cockpit/mask3_320.png}, "
                          "{variant: 3, classic_w: 640, path: cockpit/mask3_640.png}]"},
        {"cockpit_fonts", "{micro: fonts/micro, tiny: fonts/tiny}"},
    };
}

// A replaced value stays in its place, so the lines of the other keys do not move. An appended key
// goes last.
VekTestCatalog& VekTestCatalog::set(const std::string& key, const std::string& value)
{
    for (auto& entry : keys_) {
        if (entry.first == key) {
            entry.second = value;
            return *this;
        }
    }
    keys_.emplace_back(key, value);
    return *this;
}

VekTestCatalog& VekTestCatalog::insert_before(const std::string& before, const std::string& key,
                                              const std::string& value)
{
    for (size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i].first == before) {
            keys_.insert(keys_.begin() + (long)i, {key, value});
            return *this;
        }
    }
    keys_.emplace_back(key, value);
    return *this;
}

// Later keys move up one line. An unknown key changes nothing.
VekTestCatalog& VekTestCatalog::remove(const std::string& key)
{
    for (size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i].first == key) {
            keys_.erase(keys_.begin() + (long)i);
            break;
        }
    }
    return *this;
}

VekTestCatalog& VekTestCatalog::append_line(const std::string& line)
{
    extra_.push_back(line);
    return *this;
}

std::string VekTestCatalog::text() const
{
    std::string out;
    for (const auto& entry : keys_) out += entry.first + ": " + entry.second + "\n";
    for (const auto& line : extra_) out += line + "\n";
    return out;
}

std::vector<std::string> VekTestCatalog::default_art()
{
    // A font is named without an extension in the document and stands for two files, .png and
    // .fnt. The model, billboard and backdrop files are not listed.
    return {
        "remaster/sky/stars.ktx2",       "remaster/cockpit/front_hd.png",  "remaster/cockpit/front.png",
        "remaster/cockpit/front_dmg.png", "remaster/cockpit/left_hd.png",   "remaster/cockpit/left.png",
        "remaster/cockpit/parts.png",    "remaster/cockpit/parts.yaml",    "remaster/cockpit/mask3_320.png",
        "remaster/cockpit/mask3_640.png", "remaster/fonts/micro.png",       "remaster/fonts/micro.fnt",
        "remaster/fonts/tiny.png",       "remaster/fonts/tiny.fnt",
    };
}

void VekTestCatalog_WriteArt(const VekTempDir& tmp, const std::vector<std::string>& files)
{
    // The content is just the letters "art", which serves checks that a file exists but not
    // decoding.
    for (const std::string& file : files) tmp.write("data/" + file, "art");
}

namespace {

void watch_species(void)
{
    VekTest_WatchForCase("the species table (VekTestSpecies_*)", species_table, sizeof species_table);
}

}  // namespace

void VekTestSpecies_Reset(void)
{
    // Comes before the change, so the watch sees the table as the case found it.
    watch_species();
    VekCatalogue_Unload();
}

void VekTestSpecies_SetType(int species, int type)
{
    watch_species();
    // The caller must pass an index inside the table. The type is stored as one byte, so it has to
    // lie within 0 to 255.
    species_table[species].spec = (uint8_t)type;
}
