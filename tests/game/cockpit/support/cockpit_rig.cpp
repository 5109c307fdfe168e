/*
 * Puts the flight's globals into one fixed state for a cockpit case and steers the game through
 * its own entry points. A case places craft, feeds the fake host or the key queue, then calls
 * frame(), which runs the player interface once. Glyphs drawn on the way land in drawn through a
 * replaced outchar. The world, input, projection and timing are process-wide globals, so the
 * destructor resets or restores them and two rigs should not overlap.
 */
#include "game/cockpit/support/cockpit_rig.h"

#include "app/vek_input.h"
#include "game/cockpit/feinput.h"
#include "game/cockpit/festring.h"
#include "game/cockpit/msg.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/replay.h"
#include "game/cockpit/user.h"
#include "game/flight/support/flight_craft.h"
#include "game/flight/support/flight_time.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_request.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_flight_timing_state.h"
#include "game/flight/vek_user_timing.h"
#include "game/render/rtsvga2.h"
#include "game/render/transfm2.h"
#include "game/render/vek_camera.h"
#include "ravik/xio.h"
#include "ravik/xjoy.h"

#include <cstring>

namespace {

// outchar is a bare function pointer with no context argument, so the recorder finds its rig here.
// Null means no rig is alive and glyphs are dropped.
CockpitRig* s_rig = nullptr;

// Keeps the state as it was before the glyph, then moves the cursor a fixed 8 columns whatever the
// character: two glyphs starting at x 0 are recorded at 0 and 8.
void record_char(uint8_t c)
{
    if (!s_rig) return;
    VekFlightTextState& t = festring_state;
    s_rig->drawn.push_back({c, t.text_color, t.cursor_x, t.cursor_y, t.drop});
    t.cursor_x = (int16_t)(t.cursor_x + 8);
}

// Takes each pending request and drops the result, so that one raised in an earlier case is not
// acted on in the next.
void clear_requests(void)
{
    int16_t key;
    (void)VekFlightRequest_ConsumeInfoRoom();
    (void)VekFlightRequest_ConsumeRoomKey(&key);
    (void)VekFlightRequest_ConsumeReplayViewer();
}

} // namespace

CockpitRig::CockpitRig(uint8_t message_kind) : messages(message_kind)
{
    FlightWorld_Reset();
    VekFlightFrame_Reset();
    VekFlightTimingState_Reset();
    // A cockpit view drawn by an earlier rig's case leaves its picture's vertical offset
    // in the projection: every point projected here would land that far off.
    transfm2_reset();
    clear_requests();
    // Copied by value before profile_ takes its place, since the destructor hands this copy back.
    saved_profile_ = *VekProfile_Flight();
    profile_ = FlightTime_Profile(0, 1);  // VEK95 at its own rate
    VekProfile_SetFlight(&profile_);
    VekFlightTiming_BeginSession(&profile_);
    host.install();
    VekInputMapping identity{};
    // Axes 0, 1 and 2 map to themselves, the order stick() fills them in; every further axis gets
    // -1.
    for (int32_t a = 0; a < VEK_INPUT_AXIS_COUNT; ++a) identity.axes[a] = VekInputAxisEntry{(int8_t)(a < 3 ? a : -1), 0, 0.0f};
    VekInput_SetMapping(&identity);
    VekGameShell_ClearKeys();
    inputthrottle = -1;
    // The mouse is absent until a case calls mouse(), so a case that uses only the stick or keys
    // gets no mouse input.
    saved_mouse_ = mouse_exists_gbl;
    mouse_exists_gbl = 0;
    ngstickflag = 0;
    saved_outchar_ = outchar;
    outchar = record_char;
    s_rig = this;
    frameticks = 4;
    framerate = 59;
    replayviewmode = 0;
    recordingreplay = 0;
    maingameflag = 1;
    hyperspaceflag = 0;
    detaillevel = 3;
    brightness_setting = 256;
    camera.follow = 0;
    pstate.target_display = 1;
    // Text colour, cursor and shadow start at zero, so the first recorded glyph does not depend on
    // what an earlier case drew.
    memset(&festring_state, 0, sizeof festring_state);
}

CockpitRig::~CockpitRig()
{
    // Cleared before outchar is put back: a glyph drawn in between finds no rig and returns
    // instead of writing to one that is going.
    s_rig = nullptr;
    outchar = saved_outchar_;
    mouse_exists_gbl = saved_mouse_;
    VekInput_SetMapping(nullptr);
    VekGameShell_ClearKeys();
    inputthrottle = -1;
    clear_requests();
    // The session ends while profile_, whose address it was begun with, still exists; only then
    // are the timing state and the profile put back.
    VekFlightTiming_EndSession();
    VekFlightTimingState_Reset();
    VekFlightFrame_Reset();
    FlightWorld_Reset();
    transfm2_reset();
    VekProfile_SetFlight(&saved_profile_);
    maingameflag = 0;
    replayviewmode = 0;
    recordingreplay = 0;
    brightness_setting = 256;
    memset(&festring_state, 0, sizeof festring_state);
    host.uninstall();
}

// Fills the species and spec records, makes the craft in slot 0 and ties pstate to it. The
// reference returned is the same craft pstate.craft points to, so a case can change it directly
// and the game code sees the change.
VekCraft& CockpitRig::player(void)
{
    species_table[kFighter].spec = kSpec;
    species_table[kFighter].size = 40;
    species_table[kFighter].flags = 0x03;
    VekSpec& k = spec_data[kSpec];
    k.shield_strength = 100;
    k.laser_count[0] = 2;
    k.laser_count[1] = 2;
    // First and last are both inclusive: bank 0 has guns 0 to 1 and bank 1 has guns 2 to 3, which
    // matches the counts of two and the four hardpoints filled below.
    k.laser_first[0] = 0;
    k.laser_last[0] = 1;
    k.laser_first[1] = 2;
    k.laser_last[1] = 3;
    k.rate1 = 0x3000;
    VekCraft& c = FlightCraft_Make(0, kFighter, kSpec);
    c.laser_banks = 2;
    c.laser_hardpoints = 4;
    c.laser_type[0] = c.laser_type[1] = 137;
    for (int32_t h = 0; h < 4; ++h) {
        c.hardpoints[h].weapon = 137;
        c.hardpoints[h].charge = 127;
    }
    c.fire_mode[0] = c.fire_mode[1] = 1;
    c.pitch_channel.rate = c.roll_channel.rate = c.heading_channel.rate = 0x3000;
    c.leader = 255;
    objects[0].flight_group = 0;
    pstate.slot = 0;
    pstate.flight_group = 0;
    pstate.object = &objects[0];
    pstate.craft = &c;
    // Slot 0 is a real object, the player itself, so an empty target or preset must be 0xFFFF and
    // not zero.
    pstate.target = 0xFFFF;
    pstate.last_target = 0xFFFF;
    for (uint16_t& p : pstate.presets) p = 0xFFFF;
    pstate.leave_alone = 0xFFFF;
    camera.follow = 0;
    return c;
}

// Every craft uses spec kSpec whatever its species, so a change to that spec record reaches all of
// them, the player included.
VekCraft& CockpitRig::craft(uint16_t slot, uint8_t species, uint8_t side, int32_t x, int32_t y, int32_t z, uint8_t group)
{
    // Flags and size are filled in only when zero, so values a case has set for the species
    // beforehand survive.
    if (species_table[species].flags == 0) species_table[species].flags = 0x03;
    if (species_table[species].size == 0) species_table[species].size = 40;
    VekCraft& c = FlightCraft_Make(slot, species, kSpec);
    VekObject& o = objects[slot];
    o.side = side;
    o.flight_group = group;
    // The previous position equals the present one, so the craft shows no movement on its first
    // frame.
    o.pos[0] = o.prev_pos[0] = x;
    o.pos[1] = o.prev_pos[1] = y;
    o.pos[2] = o.prev_pos[2] = z;
    c.leader = 255;
    return c;
}

void CockpitRig::key(int16_t code) { VekInput_EnqueueKey(code); }

// The order matters: the zero announces that the next code is a scan code. Swapped, the two would
// read as an ordinary key followed by a lone prefix.
void CockpitRig::ext(int16_t scan)
{
    VekInput_EnqueueKey(0);
    VekInput_EnqueueKey(scan);
}

// Also makes one joystick present on the host. The axes are set, not queued, so a case that wants
// the stick centred again has to call this with zeros.
void CockpitRig::stick(int16_t x, int16_t y, int16_t roll)
{
    host.joystick_count = 1;
    host.joystick_axes[0][0] = x;
    host.joystick_axes[0][1] = y;
    host.joystick_axes[0][2] = roll;
}

void CockpitRig::buttons(uint16_t mask)
{
    host.joystick_count = 1;
    host.joystick_buttons[0] = (int16_t)mask;
}

// Turns the mouse on, undoing the constructor's zero in mouse_exists_gbl; the destructor puts back
// the value from before the rig.
void CockpitRig::mouse(int16_t dx, int16_t dy, int16_t b)
{
    mouse_exists_gbl = 1;
    mouseflag = 1;
    host.pending_dx = dx;
    host.pending_dy = dy;
    host.mouse_buttons = b;
}

// frameticks is set before the call because the interface takes no argument; the value stays for
// code that reads it afterwards.
void CockpitRig::frame(uint16_t ticks)
{
    frameticks = ticks;
    user_userinterface();
}

std::string CockpitRig::text(void) const
{
    // Control characters that went through the recorder are included, and text from several frames
    // runs together unless the case clears drawn.
    std::string s;
    for (const DrawnChar& d : drawn) s += (char)d.ch;
    return s;
}

void CockpitRig::timing(uint32_t edition, uint32_t rate)
{
    // The running session was begun with the address of profile_, so it ends before that profile
    // is overwritten. The new session is the one the destructor ends.
    VekFlightTiming_EndSession();
    profile_ = FlightTime_Profile(edition, rate);
    VekProfile_SetFlight(&profile_);
    VekFlightTiming_BeginSession(&profile_);
}
