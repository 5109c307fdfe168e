// A rig for the cockpit panel tests: the cockpit rig's world with the player's craft,
// a classic flight picture of a display mode (19 or 257) with the raster routines of
// that mode and legible flight fonts, the flight data block, the parts memory and the
// scratch buffer the panel reads into, and a storage holding a synthetic cockpit
// (CockpitBuilder) for the player's cockpit class. Load() reads the cockpit files and
// shows view 0. Everything is given back when the rig goes. No GoogleTest in here.
#pragma once

#include "game/cockpit/support/cockpit_builder.h"
#include "game/cockpit/support/cockpit_rig.h"
#include "game/flight/support/storage_fake.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class RasterPicture;

class PanelRig {
public:
    enum : uint8_t { kCockpitClass = 3 };
    // mode 19 or 257.
    explicit PanelRig(uint16_t mode);
    ~PanelRig();
    PanelRig(const PanelRig&) = delete;
    PanelRig& operator=(const PanelRig&) = delete;

    // Writes the builder's files to the storage (again) and loads the cockpit, then
    // forces view 0.
    void Load(void);
    // Writes the builder's files and then the replaced ones to the storage.
    void PutFiles(void);
    // Loads with the fatal exits of the game caught: the message, or "" when none.
    std::string LoadCatchingFatal(void);

    uint8_t at(int x, int y) const;
    const uint8_t* pixels(void) const;
    int width(void) const;
    int height(void) const;
    uint64_t hash(void) const;
    // The picture through the cockpit's palette as "test-output/cockpit/<name>.png".
    void WritePng(const std::string& name) const;

    // The flight data block (the scan converter's masks live in it).
    uint8_t* block(void) const;
    CockpitBuilder builder;
    FlightStorageFake storage;
    std::unique_ptr<CockpitRig> cockpit;
    std::unique_ptr<RasterPicture> picture;
    std::vector<uint8_t> font_tiny, font_micro;
    // Files put over the builder's at the next load (storage name, bytes).
    std::map<std::string, std::vector<uint8_t>> replaced;

private:
    uint16_t mode_;
    void (*saved_outchar_)(uint8_t) = nullptr;
    uint8_t* saved_newbuf_ = nullptr;
};
