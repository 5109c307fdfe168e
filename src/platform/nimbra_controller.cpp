/*
 * Keeps a fixed table of open SDL2 devices and mirrors each one into the controller record with
 * the same index in the input snapshot. Start-up and device-added events fill a slot, removal
 * events and shutdown empty it, and a per-frame update polls the open devices into their records.
 * The query functions work only on a record, while the rumble functions go from an SDL instance id
 * through the table to the device. The previous button state lives in the snapshot itself, so the
 * update must be given the same records that opening a device filled in.
 */
#include "platform/nimbra_controller.h"

#include "platform/nimbra_input.h"
#include "platform/nimbra_log.h"

#include <SDL.h>

#include <cstring>

namespace {

const char* const kCategory = "nimbra.input";

// SDL2's game controller layout has 21 buttons; the gamepad numbers above it
// (misc2..misc6) never exist here.
constexpr int kSdlGamepadButtons = SDL_CONTROLLER_BUTTON_MAX;
// Gamepad numbers are cast straight to SDL enums in the loops below, with no translation table.
// These checks stop the build if the two numberings ever drift apart, which would otherwise
// silently mix up bits and names.
static_assert(SDL_CONTROLLER_BUTTON_MAX == 21, "gamepad button numbers follow SDL's");
static_assert((int)SDL_CONTROLLER_AXIS_MAX == (int)NIMBRA_GAMEPAD_AXIS_COUNT, "gamepad axis numbers follow SDL's");
static_assert(SDL_CONTROLLER_BUTTON_PADDLE1 == 16 && SDL_CONTROLLER_BUTTON_PADDLE4 == 19 &&
                  SDL_CONTROLLER_BUTTON_TOUCHPAD == 20,
              "paddles and touchpad keep their gamepad numbers");
static_assert((int)NIMBRA_GAMEPAD_SOUTH == (int)SDL_CONTROLLER_BUTTON_A && (int)NIMBRA_GAMEPAD_EAST == (int)SDL_CONTROLLER_BUTTON_B &&
                  (int)NIMBRA_GAMEPAD_WEST == (int)SDL_CONTROLLER_BUTTON_X && (int)NIMBRA_GAMEPAD_NORTH == (int)SDL_CONTROLLER_BUTTON_Y &&
                  (int)NIMBRA_GAMEPAD_BACK == (int)SDL_CONTROLLER_BUTTON_BACK &&
                  (int)NIMBRA_GAMEPAD_GUIDE == (int)SDL_CONTROLLER_BUTTON_GUIDE &&
                  (int)NIMBRA_GAMEPAD_START == (int)SDL_CONTROLLER_BUTTON_START &&
                  (int)NIMBRA_GAMEPAD_LEFT_STICK == (int)SDL_CONTROLLER_BUTTON_LEFTSTICK &&
                  (int)NIMBRA_GAMEPAD_RIGHT_STICK == (int)SDL_CONTROLLER_BUTTON_RIGHTSTICK &&
                  (int)NIMBRA_GAMEPAD_LEFT_SHOULDER == (int)SDL_CONTROLLER_BUTTON_LEFTSHOULDER &&
                  (int)NIMBRA_GAMEPAD_RIGHT_SHOULDER == (int)SDL_CONTROLLER_BUTTON_RIGHTSHOULDER &&
                  (int)NIMBRA_GAMEPAD_DPAD_UP == (int)SDL_CONTROLLER_BUTTON_DPAD_UP &&
                  (int)NIMBRA_GAMEPAD_DPAD_DOWN == (int)SDL_CONTROLLER_BUTTON_DPAD_DOWN &&
                  (int)NIMBRA_GAMEPAD_DPAD_LEFT == (int)SDL_CONTROLLER_BUTTON_DPAD_LEFT &&
                  (int)NIMBRA_GAMEPAD_DPAD_RIGHT == (int)SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
              "the named gamepad buttons are SDL's");

// One open device. The matching snapshot record holds what the rest of the program reads; this
// holds the SDL handles, which must not outlive close_slot.
struct Device {
    SDL_GameController* gamepad; // null for a raw joystick
    SDL_Joystick* joystick;      // null while the slot is free
    // Meaningful only while joystick is set: a cleared slot also holds 0 here, and 0 is a valid
    // SDL instance id.
    uint32_t id;
    int32_t raw;
    // The counts as SDL reports them, before they are cut to the sizes of the snapshot arrays.
    int32_t axes;
    int32_t buttons;
    int32_t hats;
    int32_t rumble;
};

// Index i here and controllers[i] in the snapshot describe the same device. Both are filled in
// open_device and cleared in close_slot, and must stay in step.
Device s_devices[NIMBRA_CONTROLLER_SLOTS];

// Indexed by gamepad axis number, so the order must match SDL's axis enum.
const char* const kAxisNames[NIMBRA_GAMEPAD_AXIS_COUNT] = {
    "leftx", "lefty", "rightx", "righty", "lefttrigger", "righttrigger",
};

// Indexed by gamepad button number, which is also the bit number in the gamepad button fields. The
// last five names can be looked up, but open_device sets no availability bit for them, so a source
// bound to one reads as up on a gamepad.
const char* const kButtonNames[NIMBRA_GAMEPAD_BUTTON_COUNT] = {
    "south",       "east",         "west",         "north",       "back",        "guide",    "start",
    "leftstick",   "rightstick",   "leftshoulder", "rightshoulder", "dpadup",    "dpaddown", "dpadleft",
    "dpadright",   "misc1",        "rightpaddle1", "leftpaddle1", "rightpaddle2", "leftpaddle2", "touchpad",
    "misc2",       "misc3",        "misc4",        "misc5",       "misc6",
};

NimbraControllerSlot* snapshot_slot(int index) { return &Nimbra_InputSnapshot()->controllers[index]; }

int slot_of(uint32_t id)
{
    // The joystick test comes first so that a free slot, whose id is 0, does not match device 0.
    for (int i = 0; i < NIMBRA_CONTROLLER_SLOTS; ++i) {
        if (s_devices[i].joystick && s_devices[i].id == id) return i;
    }
    return -1;
}

// SDL2 opens devices by their current index in SDL's list.
int device_index_of(uint32_t id)
{
    // Indices shift as devices come and go while instance ids stay fixed, so the index is looked
    // up afresh for each open and not stored.
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        if ((uint32_t)SDL_JoystickGetDeviceInstanceID(i) == id) return i;
    }
    return -1;
}

// SDL's count functions return a negative number on failure, which becomes 0 here, so the loops
// over the controls simply do nothing.
int clamp_count(int count, int max)
{
    if (count < 0) return 0;
    return count > max ? max : count;
}

// Opens the device in the lowest free slot, as a gamepad if SDL has a mapping for it and otherwise
// as a raw joystick, then writes a fresh snapshot record. On failure it logs and leaves the slot
// free.
void open_device(uint32_t id)
{
    // SDL also sends added events for devices present at start-up, which Nimbra_ControllersInit
    // may already have opened. Without this check such a device would take two slots.
    if (slot_of(id) >= 0) return;
    int index = 0;
    while (index < NIMBRA_CONTROLLER_SLOTS && s_devices[index].joystick) ++index;
    // A device turned away here is not queued. Freeing a slot later does not open it; that takes
    // another added event or another init.
    if (index == NIMBRA_CONTROLLER_SLOTS) {
        Nimbra_LogWarn(kCategory, "Ignoring controller %u: no free Nimbra controller slot", id);
        return;
    }
    // Face buttons by position (south, east, west, north), as the button names say,
    // not by the letters printed on them.
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");

    SDL_GameController* gamepad = nullptr;
    SDL_Joystick* joystick = nullptr;
    int device_index = device_index_of(id);
    if (device_index >= 0 && SDL_IsGameController(device_index)) {
        gamepad = SDL_GameControllerOpen(device_index);
        if (!gamepad) {
            Nimbra_LogWarn(kCategory, "SDL_OpenGamepad(%u) failed: %s; trying raw joystick", id, SDL_GetError());
        } else {
            joystick = SDL_GameControllerGetJoystick(gamepad);
            if (!joystick) {
                Nimbra_LogWarn(kCategory, "SDL_GetGamepadJoystick(%u) failed: %s; trying raw joystick", id,
                               SDL_GetError());
                // The gamepad handle is given up before the raw attempt, so the slot ends up with
                // exactly one handle to close.
                SDL_GameControllerClose(gamepad);
                gamepad = nullptr;
            }
        }
    }
    // Reached with no joystick when the device is not a gamepad, when opening it as one failed, or
    // when it has left SDL's list.
    if (!joystick) {
        if (device_index < 0) {
            // Sets an error for this case so that the warning below does not print a stale message
            // from some earlier SDL call.
            SDL_SetError("no joystick with instance id %u", id);
        } else {
            joystick = SDL_JoystickOpen(device_index);
        }
        if (!joystick) {
            Nimbra_LogWarn(kCategory, "SDL_OpenJoystick(%u) failed: %s", id, SDL_GetError());
            return;
        }
    }

    // The table is touched only once a handle is open, because a non-null joystick is what marks
    // the slot as taken.
    Device* d = &s_devices[index];
    d->gamepad = gamepad;
    d->joystick = joystick;
    d->id = id;
    d->raw = gamepad ? 0 : 1;
    d->axes = SDL_JoystickNumAxes(joystick);
    d->buttons = SDL_JoystickNumButtons(joystick);
    d->hats = SDL_JoystickNumHats(joystick);
    d->rumble = SDL_JoystickHasRumble(joystick) ? 1 : 0;

    NimbraControllerSlot* s = snapshot_slot(index);
    // Also clears the held buttons, so a button already down when the device connects shows as
    // pressed in the first update.
    memset(s, 0, sizeof(*s));
    s->connected = 1;
    s->kind = gamepad ? NIMBRA_CONTROLLER_GAMEPAD : NIMBRA_CONTROLLER_JOYSTICK;
    s->rumble = d->rumble;
    s->device_id = id;
    // The cut must come before the narrowing cast: 300 buttons would wrap to 44 in a uint8_t, but
    // are first cut to 64. read_slot relies on these counts to stay inside the arrays.
    s->axis_count = (uint8_t)clamp_count(d->axes, NIMBRA_CONTROLLER_MAX_AXES);
    s->button_count = (uint8_t)clamp_count(d->buttons, NIMBRA_CONTROLLER_MAX_BUTTONS);
    s->hat_count = (uint8_t)clamp_count(d->hats, NIMBRA_CONTROLLER_MAX_HATS);
    bool truncated = d->axes > NIMBRA_CONTROLLER_MAX_AXES || d->buttons > NIMBRA_CONTROLLER_MAX_BUTTONS ||
                     d->hats > NIMBRA_CONTROLLER_MAX_HATS;
    s->truncated = truncated ? 1 : 0;
    if (gamepad) {
        // A mapping need not cover the whole standard layout. These bits record what exists, and
        // the query functions refuse a control whose bit is clear.
        for (int a = 0; a < NIMBRA_GAMEPAD_AXIS_COUNT; ++a) {
            if (SDL_GameControllerHasAxis(gamepad, (SDL_GameControllerAxis)a)) s->gamepad_axes_available |= 1u << a;
        }
        for (int b = 0; b < kSdlGamepadButtons; ++b) {
            if (SDL_GameControllerHasButton(gamepad, (SDL_GameControllerButton)b)) {
                s->gamepad_buttons_available |= 1u << b;
            }
        }
    }
    Nimbra_CopyString(s->name, sizeof(s->name), SDL_JoystickName(joystick));
    Nimbra_CopyString(s->path, sizeof(s->path), SDL_JoystickPath(joystick));
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joystick), s->guid, (int)sizeof(s->guid));

    Nimbra_LogInfo(kCategory, "Opened controller slot %d id=%u kind=%s name='%s' axes=%d buttons=%d hats=%d rumble=%s",
                   index, id, gamepad ? "gamepad" : "joystick", s->name, d->axes, d->buttons, d->hats,
                   d->rumble ? "yes" : "no");
    if (truncated) {
        Nimbra_LogWarn(kCategory, "Controller id=%u controls truncated to %d axes, %d buttons, and %d hats", id,
                       (int)NIMBRA_CONTROLLER_MAX_AXES, (int)NIMBRA_CONTROLLER_MAX_BUTTONS,
                       (int)NIMBRA_CONTROLLER_MAX_HATS);
    }
}

// Does nothing for a free slot, so shutdown can call it for every index.
void close_slot(int index)
{
    Device* d = &s_devices[index];
    if (!d->joystick) return;
    SDL_JoystickRumble(d->joystick, 0, 0, 0);
    Nimbra_LogInfo(kCategory, "Closed controller slot %d id=%u", index, d->id);
    // A gamepad handle owns its joystick, so closing the gamepad releases both. Closing the
    // joystick as well would drop a reference this slot does not hold.
    if (d->gamepad) {
        SDL_GameControllerClose(d->gamepad);
    } else {
        SDL_JoystickClose(d->joystick);
    }
    memset(d, 0, sizeof(*d));
    memset(snapshot_slot(index), 0, sizeof(NimbraControllerSlot));
}

// Polls the device and derives the pressed and released bits by comparing with the held bits left
// in the record by the previous call. It runs once per frame: a second call with nothing changed
// would find no differences and wipe that frame's edges.
void read_slot(const Device* d, NimbraControllerSlot* s)
{
    for (int a = 0; a < s->axis_count; ++a) s->axes[a] = SDL_JoystickGetAxis(d->joystick, a);
    uint64_t held = 0;
    for (int b = 0; b < s->button_count; ++b) {
        // The shift is done in 64 bits because button numbers go up to 63; a plain int shift would
        // be undefined from 32 on.
        if (SDL_JoystickGetButton(d->joystick, b)) held |= (uint64_t)1 << b;
    }
    // Both edges must be worked out before buttons_held is replaced. With 0110 held before and
    // 0011 now, pressed is 0001 and released is 0100.
    s->buttons_pressed = held & ~s->buttons_held;
    s->buttons_released = s->buttons_held & ~held;
    s->buttons_held = held;
    for (int h = 0; h < s->hat_count; ++h) s->hats[h] = SDL_JoystickGetHat(d->joystick, h);

    if (d->gamepad) {
        for (int a = 0; a < NIMBRA_GAMEPAD_AXIS_COUNT; ++a) {
            s->gamepad_axes[a] = SDL_GameControllerGetAxis(d->gamepad, (SDL_GameControllerAxis)a);
        }
        uint32_t pad_held = 0;
        // Stops at SDL's 21 buttons, so bits 21 to 25 stay clear.
        for (int b = 0; b < kSdlGamepadButtons; ++b) {
            if (SDL_GameControllerGetButton(d->gamepad, (SDL_GameControllerButton)b)) pad_held |= 1u << b;
        }
        s->gamepad_buttons_pressed = pad_held & ~s->gamepad_buttons_held;
        s->gamepad_buttons_released = s->gamepad_buttons_held & ~pad_held;
        s->gamepad_buttons_held = pad_held;
    } else {
        memset(s->gamepad_axes, 0, sizeof(s->gamepad_axes));
        s->gamepad_buttons_held = 0;
        s->gamepad_buttons_pressed = 0;
        s->gamepad_buttons_released = 0;
    }
}

bool occupied(const NimbraControllerSlot* slot)
{
    return slot && slot->connected && slot->kind != NIMBRA_CONTROLLER_EMPTY;
}

// Next character of a name with case folded and separators skipped; 0 at the end.
char next_folded(const char** p)
{
    while (**p == ' ' || **p == '-' || **p == '_') ++*p;
    char c = **p;
    // The pointer stays on the terminator, so further calls keep returning 0 and never run past
    // the string.
    if (c == '\0') return '\0';
    ++*p;
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return c;
}

} // namespace

void Nimbra_ControllersInit(void)
{
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        // SDL returns -1 when the index is no longer valid, which can happen if the device list
        // shrinks during the loop.
        if (id >= 0) open_device((uint32_t)id);
    }
}

void Nimbra_ControllersShutdown(void)
{
    for (int i = 0; i < NIMBRA_CONTROLLER_SLOTS; ++i) close_slot(i);
}

bool Nimbra_HandleControllerEvent(const SDL_Event* event)
{
    if (!event) return false;
    switch (event->type) {
    case SDL_JOYDEVICEADDED: {
        // SDL2 names the added device by its index in SDL's list.
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(event->jdevice.which);
        if (id >= 0) open_device((uint32_t)id);
        return true;
    }
    case SDL_JOYDEVICEREMOVED: {
        // Unlike the added event, this one carries the instance id. A device that was never given
        // a slot is not found, and its event still counts as handled.
        int index = slot_of((uint32_t)event->jdevice.which);
        if (index >= 0) close_slot(index);
        return true;
    }
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
        // The joystick events of the same device do the work.
        return true;
    default:
        return false;
    }
}

void Nimbra_UpdateControllers(NimbraInputSnapshot* snapshot)
{
    if (!snapshot) return;
    for (int i = 0; i < NIMBRA_CONTROLLER_SLOTS; ++i) {
        NimbraControllerSlot* s = &snapshot->controllers[i];
        if (s_devices[i].joystick) {
            read_slot(&s_devices[i], s);
        } else {
            memset(s, 0, sizeof(*s));
        }
    }
}

bool Nimbra_ControllerAxisAvailable(const NimbraControllerSlot* slot, int32_t axis)
{
    if (!occupied(slot) || axis < 0) return false;
    if (slot->kind == NIMBRA_CONTROLLER_GAMEPAD) {
        // The range is checked before the shift, since shifting a 32-bit value by 32 or more is
        // undefined.
        return axis < NIMBRA_GAMEPAD_AXIS_COUNT && (slot->gamepad_axes_available & (1u << axis)) != 0;
    }
    return axis < NIMBRA_CONTROLLER_MAX_AXES && axis < slot->axis_count;
}

int16_t Nimbra_ControllerAxisValue(const NimbraControllerSlot* slot, int32_t axis)
{
    if (!Nimbra_ControllerAxisAvailable(slot, axis)) return 0;
    // The same axis number means different things in the two arrays: standard layout order for a
    // gamepad, the device's own order for a raw joystick.
    return slot->kind == NIMBRA_CONTROLLER_GAMEPAD ? slot->gamepad_axes[axis] : slot->axes[axis];
}

// A gamepad is read only through its standard layout fields and a raw joystick only through its
// raw fields, so one source index can mean different controls on each. A control the device lacks
// reads as up.
bool Nimbra_ControllerDigitalSourceDown(const NimbraControllerSlot* slot, const NimbraDigitalSource* source,
                                        bool was_down)
{
    if (!occupied(slot) || !source) return false;
    bool gamepad = slot->kind == NIMBRA_CONTROLLER_GAMEPAD;
    // Comes from a uint8_t, so it cannot be negative and only upper bounds are checked below.
    int index = source->index;
    switch (source->kind) {
    case NIMBRA_SOURCE_BUTTON:
        if (gamepad) {
            if (index >= NIMBRA_GAMEPAD_BUTTON_COUNT || !(slot->gamepad_buttons_available & (1u << index))) return false;
            return (slot->gamepad_buttons_held & (1u << index)) != 0;
        }
        if (index >= slot->button_count || index >= NIMBRA_CONTROLLER_MAX_BUTTONS) return false;
        return (slot->buttons_held & ((uint64_t)1 << index)) != 0;
    case NIMBRA_SOURCE_AXIS_POSITIVE:
    case NIMBRA_SOURCE_AXIS_NEGATIVE: {
        int32_t value;
        if (gamepad) {
            if (index >= NIMBRA_GAMEPAD_AXIS_COUNT || !(slot->gamepad_axes_available & (1u << index))) return false;
            value = slot->gamepad_axes[index];
        } else {
            if (index >= slot->axis_count || index >= NIMBRA_CONTROLLER_MAX_AXES) return false;
            value = slot->axes[index];
        }
        float threshold = source->threshold;
        // Written as a negated range so that NaN, which fails every comparison, is rejected too.
        if (!(threshold > 0.0f && threshold <= 1.0f)) return false;
        if (was_down) {
            // Hysteresis against flicker around the threshold. With 0.5, a raw value of 16384
            // (just over 0.5) puts the source down; it stays down at 13200 (about 0.403) and comes
            // up at 13000 (about 0.397).
            threshold -= 0.1f;
            if (threshold < 0.0f) threshold = 0.0f;
        }
        float amount = 0.0f;
        if (source->kind == NIMBRA_SOURCE_AXIS_POSITIVE) {
            // The int16 range is lopsided, so each direction has its own divisor and full travel
            // gives exactly 1.0 both ways.
            if (value > 0) amount = (float)value / 32767.0f;
        } else {
            if (value < 0) amount = (float)-value / 32768.0f;
        }
        // An axis at rest in this direction is never down, even when the lowered
        // threshold reaches 0; otherwise a source with a threshold of 0.1 or less
        // could never come up again.
        return amount > 0.0f && amount >= threshold;
    }
    case NIMBRA_SOURCE_HAT: {
        // On a gamepad the directional pad is reached through the dpad buttons, not through hats.
        if (gamepad) return false;
        if (index >= slot->hat_count || index >= NIMBRA_CONTROLLER_MAX_HATS) return false;
        uint8_t dir = source->hat_direction;
        // Exactly one direction must be named; a combined mask such as up plus right (3) is
        // refused. A hat pushed diagonally still satisfies both of its single directions.
        if (dir != NIMBRA_HAT_UP && dir != NIMBRA_HAT_RIGHT && dir != NIMBRA_HAT_DOWN && dir != NIMBRA_HAT_LEFT) {
            return false;
        }
        return (slot->hats[index] & dir) != 0;
    }
    default:
        return false;
    }
}

// Walks the slots in order and counts only those that pass the filters. With devices A, B and A in
// slots 0, 1 and 3, a selector for A with ordinal 1 returns slot 3.
NimbraControllerSlot* Nimbra_SelectController(NimbraInputSnapshot* snapshot, const NimbraControllerSelector* selector)
{
    if (!snapshot || !selector || selector->ordinal < 0) return nullptr;
    int32_t matched = 0;
    for (int i = 0; i < NIMBRA_CONTROLLER_SLOTS; ++i) {
        NimbraControllerSlot* s = &snapshot->controllers[i];
        if (!s->connected) continue;
        if (selector->guid[0] && strncmp(selector->guid, s->guid, sizeof(s->guid)) != 0) continue;
        if (selector->path[0] && strncmp(selector->path, s->path, sizeof(s->path)) != 0) continue;
        if (matched == selector->ordinal) return s;
        ++matched;
    }
    return nullptr;
}

const char* Nimbra_GamepadAxisName(int32_t axis)
{
    if (axis < 0 || axis >= NIMBRA_GAMEPAD_AXIS_COUNT) return nullptr;
    return kAxisNames[axis];
}

const char* Nimbra_GamepadButtonName(int32_t button)
{
    if (button < 0 || button >= NIMBRA_GAMEPAD_BUTTON_COUNT) return nullptr;
    return kButtonNames[button];
}

int32_t Nimbra_GamepadAxisFromName(const char* name)
{
    // The six names differ even after folding, so at most one can match and the search order does
    // not affect the result.
    static const int32_t kOrder[NIMBRA_GAMEPAD_AXIS_COUNT] = {5, 4, 0, 1, 2, 3};
    for (int32_t axis : kOrder) {
        if (Nimbra_GamepadNamesEqual(name, kAxisNames[axis])) return axis;
    }
    // One past the last axis serves as the "not found" value; Nimbra_GamepadAxisName answers null
    // for it.
    return NIMBRA_GAMEPAD_AXIS_COUNT;
}

int32_t Nimbra_GamepadButtonFromName(const char* name)
{
    for (int32_t b = 0; b < NIMBRA_GAMEPAD_BUTTON_COUNT; ++b) {
        if (Nimbra_GamepadNamesEqual(name, kButtonNames[b])) return b;
    }
    return NIMBRA_GAMEPAD_BUTTON_COUNT;
}

bool Nimbra_GamepadNamesEqual(const char* a, const char* b)
{
    if (!a || !b) return false;
    // Both names advance one significant character at a time, so "Left-X" equals "leftx" and
    // trailing separators do not matter. Equal zeros mean both ended together; a zero against a
    // letter has already returned false.
    for (;;) {
        char ca = next_folded(&a);
        char cb = next_folded(&b);
        if (ca != cb) return false;
        if (ca == '\0') return true;
    }
}

bool Nimbra_ControllerHasRumble(uint32_t device_id)
{
    int index = slot_of(device_id);
    return index >= 0 && s_devices[index].rumble;
}

bool Nimbra_RumbleController(uint32_t device_id, uint16_t low_frequency, uint16_t high_frequency, uint32_t duration_ms)
{
    // A zero duration counts as a stop even when the intensities are not zero.
    bool stop = (low_frequency == 0 && high_frequency == 0) || duration_ms == 0;
    int index = slot_of(device_id);
    if (index < 0) {
        // Stopping a controller that has already gone is ordinary, so only a real rumble request
        // is worth a warning.
        if (!stop) Nimbra_LogWarn(kCategory, "Rumble requested for disconnected controller id=%u", device_id);
        return false;
    }
    Device* d = &s_devices[index];
    if (stop) {
        // A stop always sends zeros, whatever intensities came with it.
        if (!d->rumble) return false;
        return SDL_JoystickRumble(d->joystick, 0, 0, 0) == 0;
    }
    if (!d->rumble) {
        Nimbra_LogWarn(kCategory, "Rumble requested for unsupported controller id=%u", device_id);
        return false;
    }
    // SDL2 returns 0 on success. A new request replaces the effect still running on the device, so
    // durations do not add up.
    if (SDL_JoystickRumble(d->joystick, low_frequency, high_frequency, duration_ms) != 0) {
        Nimbra_LogWarn(kCategory, "Rumble failed for controller id=%u: %s", device_id, SDL_GetError());
        return false;
    }
    return true;
}
