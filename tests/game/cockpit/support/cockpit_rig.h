// A rig for the cockpit tests: a fresh flight world and projection (no cockpit view's
// vertical offset) with the player's fighter in slot 0 (at the origin, level along
// +y), the fake host installed for the joystick and the mouse, the identity axis
// mapping, an empty key queue, a radio line whose message texts carry kind bytes, and
// a recorder in place of the glyph routine. Everything is given back when the rig
// goes. No GoogleTest in here.
#pragma once

#include "services/vek_profile.h"
#include "game/flight/support/message_line.h"
#include "game/flight/vek_world.h"
#include "ravik/support/fake_host.h"

#include <cstdint>
#include <string>
#include <vector>

struct DrawnChar {
    uint8_t ch;
    uint8_t colour;   // text colour when drawn
    int16_t x, y;     // cursor when drawn
    uint8_t drop;     // drop shadow on
};

class CockpitRig {
public:
    enum : uint8_t { kSpec = 5, kFighter = 3, kTransport = 17 };
    explicit CockpitRig(uint8_t message_kind = 1);
    ~CockpitRig();
    CockpitRig(const CockpitRig&) = delete;
    CockpitRig& operator=(const CockpitRig&) = delete;

    // The player's craft in slot 0 of flight group 0 (every system working, spec kSpec
    // with shields 100, two laser banks of two guns, rate words 0x3000).
    VekCraft& player(void);
    // A craft of side `side` in `slot` at a world position, its group `group`.
    VekCraft& craft(uint16_t slot, uint8_t species, uint8_t side, int32_t x, int32_t y, int32_t z, uint8_t group = 1);

    // Devices: a queued key, an extended key (0 and the scan code), the joystick's
    // axes (element 0 x, 1 y, 2 roll) and buttons, the mouse's movement and buttons.
    void key(int16_t code);
    void ext(int16_t scan);
    void stick(int16_t x, int16_t y, int16_t roll);
    void buttons(uint16_t mask);
    void mouse(int16_t dx, int16_t dy, int16_t buttons);
    // One flight frame of `ticks` through the player interface.
    void frame(uint16_t ticks);

    // The characters the glyph routine was asked for, as a string.
    std::string text(void) const;

    FakeHost host;
    MessageLineFixture messages;
    std::vector<DrawnChar> drawn;

    // Starts the flight timing again for an edition and update rate (0 native, 1 VEK95,
    // 2 unlocked).
    void timing(uint32_t edition, uint32_t rate);

private:
    VekFlightProfile saved_profile_{};
    VekFlightProfile profile_{};
    uint8_t saved_mouse_;
    void (*saved_outchar_)(uint8_t);
};
