/*
 * Turns raw controller snapshots into flight axes, a throttle position and press or release calls
 * for input actions. VekControllerMapping_Update drives it once per frame: it frees slots of
 * vanished devices, picks one analog device per model, then runs the digital bindings of the
 * model's connected devices. Everything works on one shared state holding the installed options,
 * the device slots and the last axis values, which the read functions return until the next
 * update. Slots refer to models and bindings by position, so SetOptions has to release or renumber
 * them before it replaces the option set. The validation and editing functions work on the
 * caller's option sets and leave that state alone.
 */
#include "app/vek_controller_mapping.h"

#include "app/vek_input.h"
#include "app/vek_input_actions.h"
#include "app/vek_keyboard_mapping.h"
#include "platform/nimbra_controller.h"
#include "platform/nimbra_input.h"
#include "platform/nimbra_log.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

const char* const kLog = "vek.input";

// Per-device state: which model the device belongs to and, per binding of that
// model, whether its source was down last frame, whether it may press (it has been
// seen up since the device appeared) and whether it holds its action.
// SDL2 numbers joystick instances from 0, so a free slot is marked by `used`, not by
// an instance of 0.
struct DeviceSlot {
    uint8_t used;
    uint32_t instance;
    int32_t model;
    uint8_t down[VEK_CONTROLLER_BINDINGS_MAX];
    uint8_t armed[VEK_CONTROLLER_BINDINGS_MAX];
    uint8_t held[VEK_CONTROLLER_BINDINGS_MAX];
    // Stays 0 until run_bindings has made its first pass; that pass records which controls are
    // already down and dispatches nothing.
    uint8_t initialised;
};

// The throttle fields separate "read this frame" (throttle_present) from "device remembered"
// (throttle_known). The generation rises when the remembered device changes, so a consumer can
// notice that the position now comes from other hardware.
struct State {
    VekControllerOptions options;
    DeviceSlot slots[VEK_CONTROLLER_DEVICE_SLOTS];
    uint32_t resolved[VEK_CONTROLLER_MODELS_MAX];  // device whose axes each model reads
    uint8_t suspended;
    uint8_t analog_present;
    uint8_t throttle_present;
    int16_t axes[3];  // yaw, pitch, roll
    uint16_t throttle_position;
    uint8_t throttle_known;  // throttle_instance names a device
    uint32_t throttle_instance;
    uint32_t throttle_generation;
};

// Static storage starts zeroed, which is a valid state: no models, no slot in use, not suspended.
State s_state;

// Returns false in every case, so a check can report and leave in one statement. A null buffer or
// a size of 0 drops the text.
bool fail(char* message, size_t size, const char* text)
{
    if (message && size) snprintf(message, size, "%s", text);
    return false;
}

int32_t axis_limit(int32_t layout)
{
    return layout == VEK_CONTROLLER_LAYOUT_GAMEPAD ? NIMBRA_GAMEPAD_AXIS_COUNT : NIMBRA_CONTROLLER_MAX_AXES;
}

int32_t button_limit(int32_t layout)
{
    return layout == VEK_CONTROLLER_LAYOUT_GAMEPAD ? NIMBRA_GAMEPAD_BUTTON_COUNT : NIMBRA_CONTROLLER_MAX_BUTTONS;
}

// Diagonals such as 3 (up and right) and the centred 0 are refused.
bool single_hat_bit(uint8_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8; }

// 32 characters 0-9 or a-f, then the NUL, and not all "0".
bool guid_usable(const char* guid)
{
    // The loop returns at the first character outside the set, a NUL included, so a short text is
    // not read past its end.
    bool nonzero = false;
    for (int i = 0; i < 32; ++i) {
        const char c = guid[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
        if (c != '0') nonzero = true;
    }
    return guid[32] == '\0' && nonzero;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// Compares at most VEK_CONTROLLER_GUID_SIZE characters and stops at a common NUL, so a GUID that
// lacks its terminator cannot run the loop on. A null on either side is unequal, even null against
// null.
bool guid_equal(const char* a, const char* b)
{
    if (!a || !b) return false;
    for (size_t i = 0; i < VEK_CONTROLLER_GUID_SIZE; ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
        if (!a[i]) return true;
    }
    return true;
}

// Kind and layout are compared as numbers, so the platform's controller kinds must keep the same
// values as VEK_CONTROLLER_LAYOUT_*. A device with the right GUID but the other layout does not
// match.
bool slot_of_model(const NimbraControllerSlot& slot, const VekControllerModel& model)
{
    return slot.connected && slot.kind == model.layout && guid_equal(slot.guid, model.guid);
}

// The threshold is left out on purpose of the comparison: axis 2 positive at 0.3 and at 0.8 is one
// source, while axis 2 positive and axis 2 negative are two. The hat direction counts for hats
// alone.
bool same_source(const VekControllerBinding& a, const VekControllerBinding& b)
{
    if (a.kind != b.kind || a.index != b.index) return false;
    return a.kind != VEK_CONTROLLER_HAT || a.hat_direction == b.hat_direction;
}

bool bindings_equal(const VekControllerBinding& a, const VekControllerBinding& b)
{
    if (a.action != b.action || a.kind != b.kind || a.index != b.index || a.threshold != b.threshold) return false;
    return a.kind != VEK_CONTROLLER_HAT || a.hat_direction == b.hat_direction;
}

// Bindings are compared position by position, so the same bindings in another order make a
// different profile. SetOptions depends on this, because the down, armed and held arrays of a slot
// are indexed by binding position.
bool profiles_equal(const VekControllerProfile& a, const VekControllerProfile& b)
{
    if (a.binding_count != b.binding_count) return false;
    for (int32_t i = 0; i < VEK_CONTROLLER_AXIS_COUNT; ++i) {
        if (a.axes[i].source != b.axes[i].source || a.axes[i].invert != b.axes[i].invert ||
            a.axes[i].deadzone != b.axes[i].deadzone)
            return false;
    }
    // The count is clamped to the array, so a profile that has not been validated can be compared
    // without reading beyond it.
    const uint64_t n = a.binding_count < VEK_CONTROLLER_BINDINGS_MAX ? a.binding_count : (uint64_t)VEK_CONTROLLER_BINDINGS_MAX;
    for (uint64_t i = 0; i < n; ++i) {
        if (!bindings_equal(a.bindings[i], b.bindings[i])) return false;
    }
    return true;
}

// The texts are compared up to their NUL; bytes behind it do not make two models differ.
bool models_equal(const VekControllerModel& a, const VekControllerModel& b)
{
    return strncmp(a.guid, b.guid, sizeof(a.guid)) == 0 && strncmp(a.name, b.name, sizeof(a.name)) == 0 &&
           a.layout == b.layout && profiles_equal(a.profile, b.profile);
}

uint64_t binding_count(const VekControllerModel& model)
{
    const uint64_t n = model.profile.binding_count;
    return n < VEK_CONTROLLER_BINDINGS_MAX ? n : (uint64_t)VEK_CONTROLLER_BINDINGS_MAX;
}

// Releases every action the device slot holds (under the installed model) and frees
// the slot.
void release_slot(DeviceSlot& slot)
{
    if (slot.used && slot.model >= 0 && (uint64_t)slot.model < s_state.options.count) {
        const VekControllerModel& model = s_state.options.models[slot.model];
        const uint64_t n = binding_count(model);
        for (uint64_t i = 0; i < n; ++i) {
            if (slot.held[i]) VekInputActions_DispatchController(model.profile.bindings[i].action, false);
        }
    }
    slot = DeviceSlot{};
}

// The resolved devices and the remembered throttle device survive, so after a focus loss or a
// suspension the same hardware is preferred again. The slots do not survive: each device goes
// through its arming pass anew.
void release_all(void)
{
    for (DeviceSlot& slot : s_state.slots) release_slot(slot);
    s_state.throttle_present = 0;
    s_state.axes[0] = s_state.axes[1] = s_state.axes[2] = 0;
    s_state.analog_present = 0;
    VekInput_ResetThrottle();
}

// Configured controls the device lacks.
int32_t unavailable_controls(const NimbraControllerSlot& device, const VekControllerModel& model)
{
    int32_t missing = 0;
    for (const VekControllerAxis& axis : model.profile.axes) {
        if (axis.source != VEK_CONTROLLER_SOURCE_NONE && !Nimbra_ControllerAxisAvailable(&device, axis.source))
            ++missing;
    }
    const bool gamepad = model.layout == VEK_CONTROLLER_LAYOUT_GAMEPAD;
    const uint64_t n = binding_count(model);
    for (uint64_t i = 0; i < n; ++i) {
        const VekControllerBinding& b = model.profile.bindings[i];
        switch (b.kind) {
        case VEK_CONTROLLER_BUTTON:
            // The index is tested before the shift, which keeps the shift within the bits of the
            // availability mask. Joysticks have no mask here and go by their button count.
            if (gamepad ? (b.index >= NIMBRA_GAMEPAD_BUTTON_COUNT || !(device.gamepad_buttons_available & (1u << b.index)))
                        : b.index >= device.button_count)
                ++missing;
            break;
        case VEK_CONTROLLER_AXIS_POSITIVE:
        case VEK_CONTROLLER_AXIS_NEGATIVE:
            if (!Nimbra_ControllerAxisAvailable(&device, b.index)) ++missing;
            break;
        case VEK_CONTROLLER_HAT:
            if (b.index >= device.hat_count) ++missing;
            break;
        default:
            break;
        }
    }
    return missing;
}

// One frame of one device's digital bindings.
void run_bindings(DeviceSlot& slot, const NimbraControllerSlot& device, const VekControllerModel& model)
{
    const bool first = !slot.initialised;
    // Unavailable controls are counted on the first pass only, so the warning appears once per
    // slot and not in each frame.
    if (first) {
        const int32_t missing = unavailable_controls(device, model);
        if (missing != 0 || device.truncated) {
            Nimbra_LogWarn(kLog, "controller '%s': %d unavailable configured controls%s", device.name, missing,
                           device.truncated ? ", hardware controls truncated" : "");
        }
    }
    const uint64_t n = binding_count(model);
    for (uint64_t i = 0; i < n; ++i) {
        const VekControllerBinding& b = model.profile.bindings[i];
        NimbraDigitalSource source{b.kind, b.index, b.hat_direction, b.threshold};
        // Last frame's result goes in along with the source, so slot.down has to be updated after
        // this call and not before it.
        const bool down = Nimbra_ControllerDigitalSourceDown(&device, &source, slot.down[i] != 0);
        if (first) {
            // A control that is already down starts unarmed. With the trigger held at plug-in,
            // frame 1 stores down 1 and armed 0, later frames see no change, the release sets
            // armed to 1, and the next pull dispatches the press.
            slot.armed[i] = down ? 0 : 1;
        } else if (!down) {
            // The release is sent only if this binding sent the press; a control that was down
            // from the first frame ends without a dispatch.
            if (slot.held[i]) VekInputActions_DispatchController(b.action, false);
            slot.held[i] = 0;
            slot.armed[i] = 1;
        } else if (slot.armed[i] && !slot.down[i]) {
            VekInputActions_DispatchController(b.action, true);
            slot.held[i] = 1;
        }
        slot.down[i] = down ? 1 : 0;
    }
    slot.initialised = 1;
}

// The device slot of an instance, else the first free one (taken for the model);
// null when every slot is in use.
DeviceSlot* device_slot(uint32_t instance, int32_t model)
{
    for (DeviceSlot& slot : s_state.slots) {
        if (slot.used && slot.instance == instance) return &slot;
    }
    for (DeviceSlot& slot : s_state.slots) {
        if (!slot.used) {
            slot = DeviceSlot{};
            slot.used = 1;
            slot.instance = instance;
            slot.model = model;
            return &slot;
        }
    }
    return nullptr;
}

// Instance, GUID and layout must all match, so an instance number that now belongs to another
// model of device does not inherit the old held flags.
bool still_connected(const DeviceSlot& slot, const NimbraInputSnapshot& snapshot)
{
    if (slot.model < 0 || (uint64_t)slot.model >= s_state.options.count) return false;
    const VekControllerModel& model = s_state.options.models[slot.model];
    for (const NimbraControllerSlot& device : snapshot.controllers) {
        if (device.device_id == slot.instance && slot_of_model(device, model)) return true;
    }
    return false;
}

} // namespace

// --- Validation and editing -----------------------------------------------------------------

bool VekControllerMapping_Profilevalidate(const VekControllerProfile* profile, int32_t layout, char* message,
                                          size_t size)
{
    if (!profile || (layout != VEK_CONTROLLER_LAYOUT_JOYSTICK && layout != VEK_CONTROLLER_LAYOUT_GAMEPAD))
        return fail(message, size, "invalid controller profile");
    if (profile->binding_count > VEK_CONTROLLER_BINDINGS_MAX)
        return fail(message, size, "controller binding capacity exceeded");
    const int32_t axes = axis_limit(layout);
    for (int32_t a = 0; a < VEK_CONTROLLER_AXIS_COUNT; ++a) {
        const VekControllerAxis& axis = profile->axes[a];
        // The throttle has a tighter dead zone limit than the other three axes: 0.2 passes for yaw
        // and is refused for the throttle.
        const float max_deadzone = a == VEK_CONTROLLER_AXIS_THROTTLE ? 0.1f : 1.0f;
        // VEK_CONTROLLER_SOURCE_NONE is 255 and would fail the range test, so it is accepted
        // separately.
        const bool source_ok = axis.source == VEK_CONTROLLER_SOURCE_NONE || axis.source < axes;
        if (!source_ok || !std::isfinite(axis.deadzone) || !(axis.deadzone >= 0.0f && axis.deadzone <= max_deadzone))
            return fail(message, size, "controller axis binding is invalid");
        // Two flight axes may not share a source, but any number of them may have none. Flight
        // axes are not compared with digital bindings, so one physical axis can steer and also
        // trigger an action.
        for (int32_t e = 0; e < a; ++e) {
            if (axis.source != VEK_CONTROLLER_SOURCE_NONE && profile->axes[e].source == axis.source)
                return fail(message, size, "controller axis source is assigned more than once");
        }
    }
    const int32_t buttons = button_limit(layout);
    for (uint64_t i = 0; i < profile->binding_count; ++i) {
        const VekControllerBinding& b = profile->bindings[i];
        if (b.action < 1 || b.action > VEK_INPUT_ACTION_LAST)
            return fail(message, size, "controller action binding is invalid");
        if (!std::isfinite(b.threshold) || !(b.threshold > 0.0f && b.threshold <= 1.0f))
            return fail(message, size, "controller digital threshold is invalid");
        switch (b.kind) {
        case VEK_CONTROLLER_BUTTON:
            if (b.index >= buttons) return fail(message, size, "controller button index is out of range");
            break;
        case VEK_CONTROLLER_AXIS_POSITIVE:
        case VEK_CONTROLLER_AXIS_NEGATIVE:
            if (b.index >= axes) return fail(message, size, "controller digital axis is invalid");
            break;
        case VEK_CONTROLLER_HAT:
            if (layout != VEK_CONTROLLER_LAYOUT_JOYSTICK || b.index >= NIMBRA_CONTROLLER_MAX_HATS ||
                !single_hat_bit(b.hat_direction))
                return fail(message, size, "controller hat binding is invalid");
            break;
        default:
            return fail(message, size, "controller source kind is invalid");
        }
        // Only sources must be unique. Several sources may carry the same action, for example a
        // button and a hat direction.
        for (uint64_t e = 0; e < i; ++e) {
            if (same_source(profile->bindings[e], b))
                return fail(message, size, "controller source is bound more than once");
        }
    }
    return true;
}

bool VekControllerMapping_OptionsValid(const VekControllerOptions* options, char* message, size_t size)
{
    // A null set counts as valid, in line with SetOptions, where null stands for no models.
    if (!options) return true;
    if (options->count > VEK_CONTROLLER_MODELS_MAX) return fail(message, size, "controller model capacity exceeded");
    for (uint64_t m = 0; m < options->count; ++m) {
        const VekControllerModel& model = options->models[m];
        if (!guid_usable(model.guid) || !memchr(model.name, 0, sizeof(model.name)))
            return fail(message, size, "invalid controller model identity");
        if (!VekControllerMapping_Profilevalidate(&model.profile, model.layout, message, size)) return false;
        for (uint64_t e = 0; e < m; ++e) {
            // An exact comparison is enough here: guid_usable has already accepted both texts, so
            // they are terminated and lower case.
            if (strcmp(options->models[e].guid, model.guid) == 0)
                return fail(message, size, "duplicate controller model GUID");
        }
        // Ownership is checked over the whole set, whether or not the devices are ever connected
        // together. If model 0 has a yaw source, model 1 with a yaw source is refused; model 1
        // with only a throttle passes.
        for (int32_t a = 0; a < VEK_CONTROLLER_AXIS_COUNT; ++a) {
            if (model.profile.axes[a].source == VEK_CONTROLLER_SOURCE_NONE) continue;
            for (uint64_t e = 0; e < m; ++e) {
                if (options->models[e].profile.axes[a].source != VEK_CONTROLLER_SOURCE_NONE)
                    return fail(message, size, "logical axis has multiple model owners");
            }
        }
    }
    return true;
}

bool VekControllerMapping_Optionsequal(const VekControllerOptions* a, const VekControllerOptions* b)
{
    if (!a || !b) return !a && !b;
    if (a->count != b->count) return false;
    const uint64_t n = a->count < VEK_CONTROLLER_MODELS_MAX ? a->count : (uint64_t)VEK_CONTROLLER_MODELS_MAX;
    for (uint64_t m = 0; m < n; ++m) {
        if (!models_equal(a->models[m], b->models[m])) return false;
    }
    return true;
}

bool VekControllerMapping_ModelEqual(const VekControllerModel* a, const VekControllerModel* b)
{
    return a && b && models_equal(*a, *b);
}

void VekControllerMapping_ClearProfile(VekControllerProfile* profile, int32_t layout)
{
    if (!profile) return;
    memset(profile, 0, sizeof(*profile));
    // Zeroed memory would mean source 0, which is a real axis, so each source has to be set to
    // none explicitly.
    for (VekControllerAxis& axis : profile->axes) axis = VekControllerAxis{VEK_CONTROLLER_SOURCE_NONE, 0, 0.0f};
    // With the inversion a joystick axis at full negative (-32768) gives throttle position 65535,
    // and full positive gives 0.
    profile->axes[VEK_CONTROLLER_AXIS_THROTTLE].invert = layout == VEK_CONTROLLER_LAYOUT_JOYSTICK ? 1 : 0;
}

int32_t VekControllerMapping_FindModel(const VekControllerOptions* options, const char* guid)
{
    if (!options || !guid) return -1;
    // The clamp lets this search a set that has not been validated yet. Callers use the result as
    // an index, so they must test for -1 first.
    const uint64_t n = options->count < VEK_CONTROLLER_MODELS_MAX ? options->count : (uint64_t)VEK_CONTROLLER_MODELS_MAX;
    for (uint64_t m = 0; m < n; ++m) {
        if (guid_equal(options->models[m].guid, guid)) return (int32_t)m;
    }
    return -1;
}

bool VekControllerMapping_AddModel(VekControllerOptions* options, const NimbraControllerSlot* device, char* message,
                                   size_t size)
{
    if (!options || !device || !guid_usable(device->guid))
        return fail(message, size, "controller has no usable model GUID");
    // Looked up before the capacity test, so a known device succeeds even when the set is full.
    if (VekControllerMapping_FindModel(options, device->guid) >= 0) return true;
    if (options->count >= VEK_CONTROLLER_MODELS_MAX) return fail(message, size, "controller model capacity exceeded");
    VekControllerModel& model = options->models[options->count];
    // Clears whatever an earlier entry left in this position and supplies the NUL behind the 32
    // GUID characters copied next.
    memset(&model, 0, sizeof(model));
    memcpy(model.guid, device->guid, 32);
    // The precision limits how many bytes of the device name are read, not just how many are
    // written.
    snprintf(model.name, sizeof(model.name), "%.*s", (int)sizeof(model.name) - 1, device->name);
    model.layout = device->kind == NIMBRA_CONTROLLER_GAMEPAD ? VEK_CONTROLLER_LAYOUT_GAMEPAD
                                                              : VEK_CONTROLLER_LAYOUT_JOYSTICK;
    VekControllerMapping_ClearProfile(&model.profile, model.layout);
    // Raised last, so the entry becomes part of the set only once it is complete.
    ++options->count;
    return true;
}

// If the capacity runs out midway the function returns false, and the models added up to then stay
// in the set.
bool VekControllerMapping_InitializeGamepads(VekControllerOptions* options, const VekControllerProfile* defaults,
                                             const NimbraInputSnapshot* snapshot, char* message, size_t size)
{
    if (!options || !snapshot) return true;
    // Connected gamepads in GUID order, ties in slot order (an insertion sort keeps
    // equal GUIDs in place).
    const NimbraControllerSlot* pads[NIMBRA_CONTROLLER_SLOTS];
    int32_t count = 0;
    for (const NimbraControllerSlot& slot : snapshot->controllers) {
        if (!slot.connected || slot.kind != NIMBRA_CONTROLLER_GAMEPAD) continue;
        int32_t at = count++;
        // Sorting by GUID makes the choice of axis owner independent of the slots the gamepads
        // happen to occupy.
        while (at > 0 && strncmp(pads[at - 1]->guid, slot.guid, sizeof(slot.guid)) > 0) {
            pads[at] = pads[at - 1];
            --at;
        }
        pads[at] = &slot;
    }
    for (int32_t i = 0; i < count; ++i) {
        // Two gamepads with the same GUID share one model: the first adds it and the second finds
        // it here.
        if (VekControllerMapping_FindModel(options, pads[i]->guid) >= 0) continue;
        if (!VekControllerMapping_AddModel(options, pads[i], message, size)) return false;
        const uint64_t added = options->count - 1;
        VekControllerModel& model = options->models[added];
        if (defaults) model.profile = *defaults;
        // The defaults give each new model the same axes, which OptionsValid would refuse for more
        // than one owner. With two new gamepads the first keeps the default axes, while the second
        // loses those sources but keeps its digital bindings.
        for (int32_t a = 0; a < VEK_CONTROLLER_AXIS_COUNT; ++a) {
            for (uint64_t e = 0; e < added; ++e) {
                if (options->models[e].profile.axes[a].source != VEK_CONTROLLER_SOURCE_NONE)
                    model.profile.axes[a].source = VEK_CONTROLLER_SOURCE_NONE;
            }
        }
    }
    return true;
}

bool VekControllerMapping_EffectiveAxisInvert(int32_t layout, int32_t axis, bool invert)
{
    // Affects the flag handed to the game's axis mapping, not the axis value itself. A gamepad
    // pitch axis configured as not inverted yields true.
    return layout == VEK_CONTROLLER_LAYOUT_GAMEPAD && axis == VEK_CONTROLLER_AXIS_PITCH ? !invert : invert;
}

const NimbraControllerSlot* VekControllerMapping_Resolve(const VekControllerModel* model,
                                                         const NimbraInputSnapshot* snapshot, uint32_t preferred)
{
    if (!model || !snapshot) return nullptr;
    const NimbraControllerSlot* best = nullptr;
    for (const NimbraControllerSlot& slot : snapshot->controllers) {
        if (!slot_of_model(slot, *model)) continue;
        // Staying with the preferred instance avoids a jump between devices: while 5 is in use, a
        // newly connected 2 does not take over. A preference of 0 means none, yet instance 0 still
        // wins, since it is the lowest number possible.
        if (preferred && slot.device_id == preferred) return &slot;
        if (!best || slot.device_id < best->device_id) best = &slot;
    }
    return best;
}

uint16_t VekControllerMapping_ThrottlePosition(int16_t raw, int32_t layout, uint8_t source, bool invert)
{
    // u * 65535 overflows 32 bits: the conversion runs in 64-bit arithmetic.
    int64_t u;
    // A trigger rests at 0 and uses only the positive half, so that half is stretched to the full
    // range with rounding: 16384 becomes 32769. Negative values count as rest.
    if (layout == VEK_CONTROLLER_LAYOUT_GAMEPAD && source > 3 && source != VEK_CONTROLLER_SOURCE_NONE) {
        const int64_t v = raw > 0 ? raw : 0;
        u = (v * 65535 + 16383) / 32767;
    } else {
        u = (int64_t)raw + 32768;
    }
    // Inverting before the dead bands are cut keeps both ends reachable: a released trigger with
    // inversion gives exactly 65535.
    if (invert) u = 65535 - u;
    if (u <= 328) return 0;
    if (u > 65206) return 65535;
    // Rescales the span between the bands, 64879 steps wide, to the full range. The constant
    // 21463041 is 328 * 65535 less half of 64879, which rounds to nearest. So 329 gives 1, 32768
    // stays 32768 and 65206 gives 65534, and there is no jump at either band.
    return (uint16_t)((u * 65535 - 21463041) / 64879);
}

uint32_t VekControllerMapping_AnalogInstance(const char* guid)
{
    const int32_t m = VekControllerMapping_FindModel(&s_state.options, guid);
    return m < 0 ? 0 : s_state.resolved[m];
}

// --- Running -----------------------------------------------------------------------------------

bool VekControllerMapping_SetOptions(const VekControllerOptions* options)
{
    // Zeroed static storage has a count of 0, so it passes validation as a set without models.
    static VekControllerOptions s_empty;
    const VekControllerOptions* next = options ? options : &s_empty;
    char message[256];
    if (!VekControllerMapping_OptionsValid(next, message, sizeof(message))) {
        Nimbra_LogWarn(kLog, "%s", message);
        return false;
    }
    State& s = s_state;
    // An unchanged set leaves held bindings and the throttle baseline alone. This also covers a
    // caller that passes back the pointer from VekControllerMapping_Options, so the code below
    // does not see the old and the new set in the same memory.
    if (VekControllerMapping_Optionsequal(next, &s.options)) return true;

    // Devices of models that keep their identity and profile keep their state.
    for (DeviceSlot& slot : s.slots) {
        if (!slot.used) continue;
        const bool known = slot.model >= 0 && (uint64_t)slot.model < s.options.count;
        // Models are matched by GUID because a model may sit at another index in the new set.
        const int32_t m = known ? VekControllerMapping_FindModel(next, s.options.models[slot.model].guid) : -1;
        if (m >= 0 && next->models[m].layout == s.options.models[slot.model].layout &&
            profiles_equal(next->models[m].profile, s.options.models[slot.model].profile)) {
            continue;
        }
        release_slot(slot);
    }
    // Built apart from s.resolved, because a reordered set would overwrite entries still to be
    // read. A changed profile keeps the preferred device; a new GUID or a changed layout starts
    // with none.
    uint32_t resolved[VEK_CONTROLLER_MODELS_MAX] = {};
    for (uint64_t m = 0; m < next->count; ++m) {
        const int32_t old = VekControllerMapping_FindModel(&s.options, next->models[m].guid);
        if (old >= 0 && s.options.models[old].layout == next->models[m].layout) resolved[m] = s.resolved[old];
    }
    for (DeviceSlot& slot : s.slots) {
        // Needs the old set to translate the old index, so it must run before the options are
        // replaced. Slots still in use here passed the GUID match above, so the lookup finds them.
        if (slot.used) slot.model = VekControllerMapping_FindModel(next, s.options.models[slot.model].guid);
    }
    // A throttle that changes meaning must not carry its baseline over.
    for (uint64_t m = 0; m < s.options.count; ++m) {
        const VekControllerModel& old = s.options.models[m];
        const VekControllerAxis& t = old.profile.axes[VEK_CONTROLLER_AXIS_THROTTLE];
        if (t.source == VEK_CONTROLLER_SOURCE_NONE) continue;
        const int32_t n = VekControllerMapping_FindModel(next, old.guid);
        const VekControllerAxis* nt = n >= 0 ? &next->models[n].profile.axes[VEK_CONTROLLER_AXIS_THROTTLE] : nullptr;
        if (!nt || next->models[n].layout != old.layout || nt->source != t.source || nt->invert != t.invert ||
            nt->deadzone != t.deadzone)
            VekInput_ResetThrottle();
    }
    s.options = *next;
    memcpy(s.resolved, resolved, sizeof(resolved));
    return true;
}

// Points at the live set, so its contents change with the next successful SetOptions or a Reset.
const VekControllerOptions* VekControllerMapping_Options(void) { return &s_state.options; }

void VekControllerMapping_Update(const NimbraInputSnapshot* snapshot)
{
    State& s = s_state;
    // Suspend has already released everything and zeroed the values, so there is nothing left to
    // do until Resume.
    if (s.suspended) return;
    if (!snapshot || !snapshot->window_focus) {
        release_all();
        return;
    }
    s.analog_present = 0;
    s.throttle_present = 0;
    s.axes[0] = s.axes[1] = s.axes[2] = 0;

    // Done before any binding runs, so a slot freed by an unplugged device can be taken by a new
    // one in the same frame.
    for (DeviceSlot& slot : s.slots) {
        if (slot.used && !still_connected(slot, *snapshot)) release_slot(slot);
    }

    VekInputMapping mapping;
    // Axes that no model supplies this frame keep the source none in the mapping handed over
    // below.
    for (VekInputAxisEntry& e : mapping.axes) e = VekInputAxisEntry{VEK_INPUT_AXIS_NONE, 0, 0.0f};

    for (uint64_t m = 0; m < s.options.count; ++m) {
        const VekControllerModel& model = s.options.models[m];
        const NimbraControllerSlot* device = VekControllerMapping_Resolve(&model, snapshot, s.resolved[m]);
        // Remembered as the preference for the next frame; 0 drops it once the model has no
        // device.
        s.resolved[m] = device ? device->device_id : 0;
        if (device) {
            s.analog_present = 1;
            for (int32_t a = 0; a < VEK_CONTROLLER_AXIS_COUNT; ++a) {
                const VekControllerAxis& axis = model.profile.axes[a];
                if (axis.source == VEK_CONTROLLER_SOURCE_NONE || !Nimbra_ControllerAxisAvailable(device, axis.source))
                    continue;
                const int16_t v = Nimbra_ControllerAxisValue(device, axis.source);
                if (a != VEK_CONTROLLER_AXIS_THROTTLE) {
                    // Scales to -127..127 in 32 bits: 32767 gives 127, 16384 gives 63, and -32768
                    // gives -127 because the division cuts toward zero.
                    s.axes[a] = (int16_t)((int32_t)v * 127 / 32767);
                    // The source is the logical axis number, not the device's: s.axes is already
                    // in yaw, pitch, roll order. Inversion and dead zone travel in the mapping and
                    // are not applied to the value here.
                    mapping.axes[a].source = (int8_t)a;
                    mapping.axes[a].invert =
                        VekControllerMapping_EffectiveAxisInvert(model.layout, a, axis.invert != 0) ? 1 : 0;
                    mapping.axes[a].dead_zone = axis.deadzone;
                } else {
                    s.throttle_position =
                        VekControllerMapping_ThrottlePosition(v, model.layout, axis.source, axis.invert != 0);
                    s.throttle_present = 1;
                    // The known flag is needed because instance 0 is a real device. A throttle
                    // that was missing for a frame also gets a new generation on return, even from
                    // the same device, since the flag is cleared below.
                    if (!s.throttle_known || device->device_id != s.throttle_instance) {
                        s.throttle_known = 1;
                        s.throttle_instance = device->device_id;
                        ++s.throttle_generation;
                    }
                }
            }
        }

        // Digital bindings from every device of the model, in instance order.
        const NimbraControllerSlot* devices[NIMBRA_CONTROLLER_SLOTS];
        int32_t count = 0;
        for (const NimbraControllerSlot& slot : snapshot->controllers) {
            if (!slot_of_model(slot, model)) continue;
            int32_t at = count++;
            // Insertion sort by instance, so the order of dispatches does not depend on the
            // snapshot's slot order.
            while (at > 0 && devices[at - 1]->device_id > slot.device_id) {
                devices[at] = devices[at - 1];
                --at;
            }
            devices[at] = &slot;
        }
        for (int32_t i = 0; i < count; ++i) {
            DeviceSlot* slot = device_slot(devices[i]->device_id, (int32_t)m);
            if (slot) run_bindings(*slot, *devices[i], model);
        }
    }

    if (!s.throttle_present) {
        s.throttle_known = 0;
        s.throttle_instance = 0;
        VekInput_ResetThrottle();
    }
    VekInput_SetMapping(&mapping);
}

void VekControllerMapping_Suspend(void)
{
    // Must come before anything changes the installed set, since the releases are looked up in it.
    release_all();
    s_state.suspended = 1;
}

void VekControllerMapping_Resume(void)
{
    // The slots were emptied by Suspend, so the next update arms them afresh: a button still held
    // when the window closes triggers nothing until it has been let go.
    s_state.suspended = 0;
    VekInput_ResetThrottle();
}

// True as soon as a model has a device, even if its profile assigns no axis source.
bool VekControllerMapping_Present(void) { return s_state.analog_present != 0; }

void VekControllerMapping_Read(int16_t* axes, int32_t count, uint16_t* buttons)
{
    // These are values before inversion and dead zone; the mapping passed to VekInput_SetMapping
    // carries both.
    for (int32_t i = 0; axes && i < count; ++i) axes[i] = i < 3 ? s_state.axes[i] : 0;
    const uint16_t word = VekKeyboardMapping_ReadButtons();
    if (buttons) *buttons = word;
}

bool VekControllerMapping_ThrottleSample(uint16_t* position, uint32_t* generation)
{
    if (position) *position = s_state.throttle_present ? s_state.throttle_position : 0;
    // The counter is raised before its first use, so a first throttle reports 1 and 0 is left to
    // mean no throttle.
    if (generation) *generation = s_state.throttle_present ? s_state.throttle_generation : 0;
    return s_state.throttle_present != 0;
}

// Held actions are forgotten without a release call, so use Suspend where the game must see the
// releases.
void VekControllerMapping_Reset(void) { memset(&s_state, 0, sizeof(s_state)); }
