/*
 * Turns accumulated relative mouse motion into either classic per-period movement or a held stick
 * position. VekMouseFlight_Collect adds each frame's motion and time to one shared record, and the
 * two read functions take them out again. stick_flight decides which reader is the consumer: in
 * virtual-stick flight VekMouseFlight_ReadStick uses up the motion and VekMouseFlight_ReadMovement
 * leaves it alone; otherwise it is the other way round. Storing options or changing the flight
 * state clears the record's motion and time, so motion gathered under one rule is not converted
 * under another.
 */
#include "app/vek_mouse_flight.h"

#include "platform/nimbra_input.h"

#include <cmath>

namespace {

constexpr VekMouseFlightOptions kBuiltInOptions = {1, VEK_MOUSE_FLIGHT_CLASSIC, 5, 1};
constexpr float kSensitivityScale[9] = {1.0f / 16, 1.0f / 8, 1.0f / 4, 1.0f / 2, 1.0f, 2.0f, 4.0f, 8.0f, 16.0f};
constexpr uint64_t kMaxFrameUs = 250000;
constexpr uint64_t kMaxStickGapUs = 100000;
// Classic movement is expressed per this many microseconds, so what the game reads
// does not depend on the display frame rate.
constexpr float kMovementPeriodUs = 64000.0f;
constexpr float kStickRange = 127.0f;

struct MouseFlight {
    VekMouseFlightOptions options;
    bool flight_active;
    bool stick_valid;
    float motion_x, motion_y; // the platform's relative-motion units
    // Fractions of a unit left over from classic reads, added to the next one.
    float carry_x, carry_y;
    // Kept unrounded so that small motions add up; only the outputs are rounded.
    float stick_x, stick_y;
    uint64_t time_us;
};

MouseFlight mouse = {kBuiltInOptions, false, false, 0, 0, 0, 0, 0, 0, 0};

void reset_stick(void)
{
    mouse.stick_valid = false;
    mouse.stick_x = mouse.stick_y = 0.0f;
    mouse.time_us = 0;
    mouse.motion_x = mouse.motion_y = 0.0f;
    mouse.carry_x = mouse.carry_y = 0.0f;
}

// The index is in range because VekMouseFlight_SetOptions stores no sensitivity outside 1..9; the
// built-in 5 picks element 4, a factor of 1.
float scale(void) { return kSensitivityScale[mouse.options.sensitivity - 1]; }

bool stick_flight(void)
{
    return mouse.flight_active && mouse.options.enabled && mouse.options.mode == VEK_MOUSE_FLIGHT_VIRTUAL_STICK;
}

float clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Truncates toward zero into the 16-bit range and leaves the fraction in the carry.
int16_t take_whole(float v, float* carry)
{
    // The carry is taken before the clamp, so it stays below one unit: -2.75 gives -2 and carries
    // -0.75, while 40000.5 gives 32767 and carries 0.5, dropping the excess.
    const float whole = std::trunc(v);
    *carry = v - whole;
    return (int16_t)clamp(whole, -32768.0f, 32767.0f);
}

// Rounds to nearest with halves going up: 2.5 becomes 3 and -2.5 becomes -2.
int16_t stick_output(float v) { return (int16_t)std::floor(v + 0.5f); }

} // namespace

bool VekMouseFlight_OptionsValid(const VekMouseFlightOptions* options)
{
    if (!options) return false;
    if (options->mode != VEK_MOUSE_FLIGHT_VIRTUAL_STICK && options->mode != VEK_MOUSE_FLIGHT_CLASSIC) return false;
    return options->sensitivity >= VEK_MOUSE_FLIGHT_SENSITIVITY_MIN &&
           options->sensitivity <= VEK_MOUSE_FLIGHT_SENSITIVITY_MAX;
}

void VekMouseFlight_SetOptions(const VekMouseFlightOptions* options)
{
    if (!VekMouseFlight_OptionsValid(options)) return;
    mouse.options = *options;
    reset_stick();
}

const VekMouseFlightOptions* VekMouseFlight_Options(void) { return &mouse.options; }

void VekMouseFlight_Reset(void) { reset_stick(); }

void VekMouseFlight_SetFlightActive(bool active)
{
    // An unchanged state returns early, so repeated calls with the same value do not recentre the
    // stick.
    if (mouse.flight_active == active) return;
    mouse.flight_active = active;
    reset_stick();
}

bool VekMouseFlight_FlightActive(void) { return mouse.flight_active; }

void VekMouseFlight_ClearFraction(void) { mouse.carry_x = mouse.carry_y = 0.0f; }

void VekMouseFlight_Collect(const NimbraInputSnapshot* snapshot, uint64_t elapsed_us)
{
    if (!snapshot) return;
    if (!snapshot->window_focus || elapsed_us < 1 || elapsed_us > kMaxFrameUs) {
        // The stick position itself stays; only its validity goes, so the next stick read returns
        // the old position without adding motion.
        mouse.carry_x = mouse.carry_y = 0.0f;
        mouse.motion_x = mouse.motion_y = 0.0f;
        mouse.time_us = 0;
        mouse.stick_valid = false;
    } else {
        mouse.time_us += elapsed_us;
    }
    // Added after the clearing, even for a rejected frame. With the time still at 0, a classic
    // read then returns 0, 0 and discards it.
    mouse.motion_x += snapshot->motion_x;
    mouse.motion_y += snapshot->motion_y;
}

void VekMouseFlight_ReadMovement(int16_t* dx, int16_t* dy)
{
    int16_t x = 0, y = 0;
    if (!stick_flight()) {
        if (mouse.time_us != 0) {
            float fx, fy;
            if (mouse.flight_active) {
                // 4 * 16000 is the same 64000 us period as below, times the sensitivity: 10 units
                // in 32000 us at sensitivity 5 give k = 2 and a movement of 20.
                const float k = scale() * 4.0f * 16000.0f / (float)mouse.time_us;
                float my = mouse.motion_y * k;
                if (!mouse.options.invert_y) my = -my;
                fx = mouse.motion_x * k + mouse.carry_x;
                fy = my + mouse.carry_y;
            } else {
                const float k = kMovementPeriodUs / (float)mouse.time_us;
                fx = mouse.motion_x * k + mouse.carry_x;
                fy = mouse.motion_y * k + mouse.carry_y;
            }
            x = take_whole(fx, &mouse.carry_x);
            y = take_whole(fy, &mouse.carry_y);
        }
        // Motion is used up even when no time was counted; the carry then waits for the next read.
        mouse.motion_x = mouse.motion_y = 0.0f;
        mouse.time_us = 0;
    }
    if (dx) *dx = x;
    if (dy) *dy = y;
}

bool VekMouseFlight_ReadStick(int16_t* x, int16_t* y)
{
    if (!stick_flight()) return false;
    if (mouse.stick_valid && mouse.time_us <= kMaxStickGapUs) {
        // At sensitivity 5, 256 motion units take the stick from the centre to 127; at 9 the scale
        // is 16 and 16 units are enough.
        const float k = scale() * 0.49609375f; // 127 / 256
        float my = k * mouse.motion_y;
        if (!mouse.options.invert_y) my = -my;
        mouse.stick_x = clamp(mouse.stick_x + mouse.motion_x * k, -kStickRange, kStickRange);
        mouse.stick_y = clamp(mouse.stick_y + my, -kStickRange, kStickRange);
    }
    // The first read after an invalidation only arms the stick; motion counts from the next read
    // on.
    mouse.stick_valid = true;
    mouse.motion_x = mouse.motion_y = 0.0f;
    mouse.time_us = 0;
    if (x) *x = stick_output(mouse.stick_x);
    if (y) *y = stick_output(mouse.stick_y);
    return true;
}

bool VekMouseFlight_GetHudMarker(int32_t* x, int32_t* y)
{
    // Shows the position VekMouseFlight_ReadStick last computed and consumes nothing, so extra
    // calls do not disturb the stick.
    if (!stick_flight() || !mouse.stick_valid) return false;
    if (x) *x = stick_output(mouse.stick_x);
    if (y) *y = stick_output(mouse.stick_y);
    return true;
}

void VekMouseFlight_ResetAll(void)
{
    mouse.options = kBuiltInOptions;
    mouse.flight_active = false;
    reset_stick();
}
