// Controllers as the game's emulated joystick and as action sources. The player's
// controller options describe up to eight controller models, each identified by the
// device GUID and owning its own profile: four flight axes (yaw, pitch, roll,
// throttle) and up to 112 digital bindings from buttons, axis directions and hat
// directions to input actions.
//
// Every frame the module matches the connected controllers of the input snapshot to
// the models, reads the analog axes of one device per model (the one it used last
// while that stays connected, else the lowest instance), evaluates every digital
// binding on every connected device of the model, and hands the game's axis mapping
// to the input bridge. A device's first frame only arms its bindings: a control held
// when the device is first seen acts after it has been released once. Held bindings
// are released on unplug, focus loss, suspension and when their model changes.
//
// It also validates and edits option sets for the configuration and the settings
// pages. Main thread only; warnings go to "vek.input".
#pragma once

#include <cstddef>
#include <cstdint>

struct NimbraControllerSlot;
struct NimbraInputSnapshot;

enum : int32_t {
    VEK_CONTROLLER_MODELS_MAX = 8,
    VEK_CONTROLLER_BINDINGS_MAX = 112,
    VEK_CONTROLLER_GUID_SIZE = 33,  // 32 lower-case hex digits and the NUL
    VEK_CONTROLLER_NAME_SIZE = 128,
    VEK_CONTROLLER_DEVICE_SLOTS = 4,
};

enum : int32_t {
    VEK_CONTROLLER_LAYOUT_JOYSTICK = 1,
    VEK_CONTROLLER_LAYOUT_GAMEPAD = 2,
};

// Axes of a profile, in this order.
enum : int32_t {
    VEK_CONTROLLER_AXIS_YAW = 0,
    VEK_CONTROLLER_AXIS_PITCH = 1,
    VEK_CONTROLLER_AXIS_ROLL = 2,
    VEK_CONTROLLER_AXIS_THROTTLE = 3,
    VEK_CONTROLLER_AXIS_COUNT = 4,
};

// An axis source of 255 is none (read as a signed byte: -1).
enum : uint8_t { VEK_CONTROLLER_SOURCE_NONE = 255 };

// Binding source kinds (the platform's digital source kinds).
enum : int32_t {
    VEK_CONTROLLER_BUTTON = 1,
    VEK_CONTROLLER_AXIS_POSITIVE = 2,
    VEK_CONTROLLER_AXIS_NEGATIVE = 3,
    VEK_CONTROLLER_HAT = 4,
};

struct VekControllerAxis {
    uint8_t source;  // gamepad axis 0..5 or raw axis 0..15; VEK_CONTROLLER_SOURCE_NONE
    uint8_t invert;
    float deadzone;  // 0..1; the throttle's 0..0.1
};

struct VekControllerBinding {
    int32_t kind;           // VEK_CONTROLLER_BUTTON ..
    uint8_t index;          // button, axis or hat
    uint8_t hat_direction;  // exactly one of 1 up, 2 right, 4 down, 8 left (hats only)
    float threshold;        // in (0, 1], 0.5 unless configured
    int32_t action;         // 1..81
};

struct VekControllerProfile {
    VekControllerAxis axes[VEK_CONTROLLER_AXIS_COUNT];
    VekControllerBinding bindings[VEK_CONTROLLER_BINDINGS_MAX];
    uint64_t binding_count;
};

struct VekControllerModel {
    char guid[VEK_CONTROLLER_GUID_SIZE];  // always lower case
    char name[VEK_CONTROLLER_NAME_SIZE];
    int32_t layout;  // VEK_CONTROLLER_LAYOUT_*
    VekControllerProfile profile;
};

struct VekControllerOptions {
    VekControllerModel models[VEK_CONTROLLER_MODELS_MAX];
    uint64_t count;
};

// --- Validation and editing -----------------------------------------------------------
// The checks write their reason into `message` (cut to `size`) and return false.

// Layout 1 or 2, at most 112 bindings, every axis and binding within the layout's
// limits (gamepad: axes 0..5, buttons 0..25, no hats; joystick: axes 0..15, buttons
// 0..63, hats 0..3 with exactly one direction bit), no source used twice.
bool VekControllerMapping_Profilevalidate(const VekControllerProfile* profile, int32_t layout, char* message,
                                          size_t size);
// At most 8 models, each with a valid identity (GUID of 32 characters 0-9 a-f, not all
// zero; a terminated name) and a valid profile, no GUID twice, and each logical axis
// owned by one model at most.
bool VekControllerMapping_OptionsValid(const VekControllerOptions* options, char* message, size_t size);
// Both null is equal, one null is not; else the same models field by field.
bool VekControllerMapping_Optionsequal(const VekControllerOptions* a, const VekControllerOptions* b);
// The same GUID, name, layout and profile.
bool VekControllerMapping_ModelEqual(const VekControllerModel* a, const VekControllerModel* b);
// No axis sources, no inversion except the throttle of a joystick, dead zones 0, no
// bindings.
void VekControllerMapping_ClearProfile(VekControllerProfile* profile, int32_t layout);
// The index of the model with that GUID (ASCII case ignored), -1 for none.
int32_t VekControllerMapping_FindModel(const VekControllerOptions* options, const char* guid);
// Appends a model for the device (its GUID, name cut to 127 characters, its layout and
// a cleared profile); a model already present is success without a change.
bool VekControllerMapping_AddModel(VekControllerOptions* options, const NimbraControllerSlot* device, char* message,
                                   size_t size);
// Adds a model with a copy of `defaults` (null: a cleared profile) for every connected
// gamepad whose GUID has none, in the order of the GUID texts; axes an earlier model
// already owns are left without a source.
bool VekControllerMapping_InitializeGamepads(VekControllerOptions* options, const VekControllerProfile* defaults,
                                             const NimbraInputSnapshot* snapshot, char* message, size_t size);
// The inversion the game applies: flipped for a gamepad's pitch axis.
bool VekControllerMapping_EffectiveAxisInvert(int32_t layout, int32_t axis, bool invert);
// The connected slot of the model's GUID and layout whose instance is `preferred`,
// else the one with the lowest instance; null for none.
const NimbraControllerSlot* VekControllerMapping_Resolve(const VekControllerModel* model,
                                                         const NimbraInputSnapshot* snapshot, uint32_t preferred);
// The throttle position 0..65535 of a raw axis value: a gamepad trigger (source above
// 3) counts from rest, any other axis from full negative; dead bands of 328 at both
// ends.
uint16_t VekControllerMapping_ThrottlePosition(int16_t raw, int32_t layout, uint8_t source, bool invert);
// The device instance the installed model with that GUID read its axes from this
// frame; 0 for none (SDL numbers its first device 0 as well: this is for display).
uint32_t VekControllerMapping_AnalogInstance(const char* guid);

// --- Running ---------------------------------------------------------------------------

// Installs an option set (null: no models). Refused sets are logged and change
// nothing. Devices of models whose identity and profile stay the same keep their
// state (held bindings stay held); the others release what they hold.
bool VekControllerMapping_SetOptions(const VekControllerOptions* options);
// The installed set.
const VekControllerOptions* VekControllerMapping_Options(void);
// Once per frame from the input bridge's frame start: the axis mapping is handed to
// VekInput_SetMapping, and a frame without a throttle forgets the throttle baseline.
// Without a snapshot or keyboard focus every binding is released and nothing is read.
void VekControllerMapping_Update(const NimbraInputSnapshot* snapshot);
// Around the settings window: Suspend releases everything and reads nothing until
// Resume.
void VekControllerMapping_Suspend(void);
void VekControllerMapping_Resume(void);
// Some model resolved an analog device this frame.
bool VekControllerMapping_Present(void);
// Yaw, pitch and roll (-127..127) into the first three of `count` axes, the rest 0;
// the button word of VekKeyboardMapping_ReadButtons. Any output may be null.
void VekControllerMapping_Read(int16_t* axes, int32_t count, uint16_t* buttons);
// The throttle position (0..65535) and the generation of its device; false when no
// throttle was read this frame.
bool VekControllerMapping_ThrottleSample(uint16_t* position, uint32_t* generation);

// Back to the start: no models, nothing held or suspended, no dispatch (start-up and
// tests).
void VekControllerMapping_Reset(void);
