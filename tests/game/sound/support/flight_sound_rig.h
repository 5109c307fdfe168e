// A flight for the sound tests: a fresh flight world (camera at the origin looking
// along +z with the identity eye matrix, player in slot 0), the sound code reset, the
// flight edition chosen, effects and voice on at full level, and optionally a music
// engine without audio output. Sound banks are RXA containers of Creative Voice
// entries. Everything is put back when the rig goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FlightSoundRig {
    explicit FlightSoundRig(int32_t edition = 0);
    ~FlightSoundRig();
    FlightSoundRig(const FlightSoundRig&) = delete;
    FlightSoundRig& operator=(const FlightSoundRig&) = delete;

    // Opens the music engine (false when it could not be opened).
    bool open_engine(void);
    // Puts a craft or other object in a slot with its current and previous position.
    void place(int32_t slot, uint8_t species, int32_t x, int32_t y, int32_t z);
    // Loads long Creative Voice sounds into the ids (the rig keeps the bytes).
    void load(const std::vector<int32_t>& ids);
    void load_range(int32_t first, int32_t last);
    // Nulls the slots that hold the rig's own bytes (so freeing the slots leaves them).
    void forget(void);
    // How many engine instances play the id.
    int32_t plays(int32_t id) const;
    int32_t param(int32_t id, int32_t parameter) const;

    std::vector<std::vector<uint8_t>> sounds;
};

// Creative Voice data that plays for about `frames` samples at 11 kHz.
std::vector<uint8_t> FlightSound_Voc(size_t frames = 8000);
struct FlightSoundEntry {
    std::string name;
    std::vector<uint8_t> data;
};
// An RXA bank of the entries (type "VOC ").
std::vector<uint8_t> FlightSound_Bank(const std::vector<FlightSoundEntry>& entries);
// n entries "E000".."E<n-1>" of small Creative Voice sounds.
std::vector<uint8_t> FlightSound_NumberedBank(int32_t n);
