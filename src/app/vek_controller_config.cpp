/*
 * Turns the controller part of the YAML configuration into fixed-size records and turns such
 * records back into YAML values. Reading checks the keys of a mapping first, then reads the axes,
 * then decodes each button entry into a binding and merges it into the profile, and ends with the
 * rules of the mapping module. Writing goes the other way: the bindings are sorted and grouped by
 * action, and a tree of values is built in one heap block whose nodes point at each other. That
 * tree reaches the document in a single call at the end, so a binding that cannot be written
 * leaves the document as it was.
 */
#include "app/vek_controller_config.h"

#include "app/vek_config_read.h"
#include "app/vek_controller_mapping.h"
#include "app/vek_input_actions.h"
#include "platform/nimbra_config.h"
#include "platform/nimbra_controller.h"
#include "platform/nimbra_number.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Indexed by axis number and used in both directions, so the order must match the axis constants.
// The reader also takes it as the complete list of keys allowed under `axes`.
const char* const kAxisNames[VEK_CONTROLLER_AXIS_COUNT] = {"yaw", "pitch", "roll", "throttle"};
// The reader uses this as a set, but build_model pairs entry f with field_values[f], so a change
// of order here needs the same change there.
const char* const kModelFields[] = {"guid", "name", "layout", "axes", "buttons"};
// `deadzone` stays last because build_model leaves it out for the throttle simply by linking two
// entries instead of three.
const char* const kAxisFields[] = {"source", "invert", "deadzone"};

struct HatDirection {
    const char* name;
    uint8_t bit;
};
// Serves decode_source (name to bit) and hat_direction_name (bit to name). Each bit must be
// nonzero, since decode_source takes a direction of 0 as "no name matched".
const HatDirection kHatDirections[] = {
    {"up", NIMBRA_HAT_UP}, {"right", NIMBRA_HAT_RIGHT}, {"down", NIMBRA_HAT_DOWN}, {"left", NIMBRA_HAT_LEFT}};

// The array length comes from the argument, so a name added to a table is accepted without a count
// to keep in step. The match is case-sensitive.
template <size_t N>
bool known_field(const char* key, const char* const (&fields)[N])
{
    for (const char* f : fields) {
        if (strcmp(key, f) == 0) return true;
    }
    return false;
}

// Every key of the map is one of `fields`, else "unknown controller field '%s'".
template <size_t N>
bool check_fields(const NimbraConfigNode* map, const char* const (&fields)[N], char* message, size_t size)
{
    const uint64_t n = NimbraConfigNode_MapCount(map);
    for (uint64_t i = 0; i < n; ++i) {
        const char* key = NimbraConfigNode_MapKeyAt(map, i);
        if (!known_field(key, fields)) return VekConfigRead_Fail(message, size, "unknown controller field '%s'", key);
    }
    return true;
}

bool is_type(const NimbraConfigNode* node, int32_t type) { return NimbraConfigNode_Type(node) == type; }

// Fills one axis from "<base>.axes.<name>". What `source` may hold depends on the layout: an axis
// name for a gamepad, an integer index for a joystick, and `none` for both. On failure `out` may
// already be partly written.
bool read_axis(const NimbraConfigFile* document, const char* base, int32_t layout, int32_t a,
               VekControllerAxis* out, char* message, size_t size)
{
    char path[512];
    // Larger than `path` by 64 bytes, so the longest suffix added below, ".deadzone", still fits
    // after a full path.
    char field[576];
    snprintf(path, sizeof(path), "%s.axes.%s", base, kAxisNames[a]);
    const NimbraConfigNode* map = NimbraConfigFile_GetNode(document, path);
    if (!map) return VekConfigRead_Fail(message, size, "missing required setting '%s'", path);
    if (!is_type(map, NIMBRA_CONFIG_MAP)) return VekConfigRead_FailInvalid(message, size, path, map, "a mapping");

    snprintf(field, sizeof(field), "%s.source", path);
    const NimbraConfigNode* source = NimbraConfigNode_MapGet(map, "source");
    // Names are a choice of texts: a bare word YAML reads as a bool is the text it spells.
    const char* source_text = NimbraConfigNode_ChoiceText(source);
    const bool none = source_text && strcmp(source_text, "none") == 0;
    if (layout == VEK_CONTROLLER_LAYOUT_GAMEPAD) {
        if (!source_text) return VekConfigRead_Fail(message, size, "'%s' must be a gamepad axis name", field);
        if (none) {
            out->source = VEK_CONTROLLER_SOURCE_NONE;
        } else {
            // The lookup result is checked as a signed number before the cast, because a negative
            // result cast to uint8_t would look like a high source number.
            const int32_t axis = Nimbra_GamepadAxisFromName(source_text);
            if (axis < 0 || axis >= NIMBRA_GAMEPAD_AXIS_COUNT)
                return VekConfigRead_Fail(message, size, "unknown gamepad axis '%s'", source_text);
            out->source = (uint8_t)axis;
        }
    } else if (none) {
        out->source = VEK_CONTROLLER_SOURCE_NONE;
    } else {
        // A joystick axis given by name ends here: only an integer passes once `none` has been
        // ruled out.
        if (!is_type(source, NIMBRA_CONFIG_INT))
            return VekConfigRead_Fail(message, size, "'%s' must be an axis index or none", field);
        const int64_t axis = source->value.integer;
        // The check is made on the 64-bit value, before narrowing; afterwards 256 would have
        // become axis 0.
        if (axis < 0 || axis >= NIMBRA_CONTROLLER_MAX_AXES)
            return VekConfigRead_Fail(message, size, "raw axis in '%s' is out of range", field);
        out->source = (uint8_t)axis;
    }

    snprintf(field, sizeof(field), "%s.invert", path);
    if (!VekConfigRead_Bool(document, field, &out->invert, message, size)) return false;
    snprintf(field, sizeof(field), "%s.deadzone", path);
    const bool throttle = a == VEK_CONTROLLER_AXIS_THROTTLE;
    // The throttle may omit its dead zone, but one that is present is still checked: 1.5 is
    // refused, while 0.2 is accepted and then replaced by 0. For the other three axes the key is
    // always read.
    if (!throttle || NimbraConfigNode_MapGet(map, "deadzone")) {
        if (!VekConfigRead_Number(document, field, 0.0, 1.0, &out->deadzone, message, size)) return false;
    }
    // The throttle is an absolute position: it has no dead zone whatever was read.
    if (throttle) out->deadzone = 0.0f;
    return true;
}

// One binding source in its YAML form.
bool decode_source(const NimbraConfigNode* node, int32_t layout, VekControllerBinding* out, char* message,
                   size_t size)
{
    const bool gamepad = layout == VEK_CONTROLLER_LAYOUT_GAMEPAD;
    // The caller reuses one record for all the items of a list, so both fields are reset here.
    // Otherwise a hat item with a misspelled direction would keep the bit of the item before it
    // and pass the check below, and an axis item without `threshold` would inherit the previous
    // one instead of 0.5.
    out->hat_direction = 0;
    out->threshold = 0.5f;
    const char* name = NimbraConfigNode_ChoiceText(node);
    // A plain name is a complete source only for a gamepad. With the joystick layout the same text
    // goes on to the mapping check and is refused there.
    if (gamepad && name) {
        const int32_t button = Nimbra_GamepadButtonFromName(name);
        if (button < 0 || button >= NIMBRA_GAMEPAD_BUTTON_COUNT)
            return VekConfigRead_Fail(message, size, "unknown gamepad button '%s'", name);
        out->kind = VEK_CONTROLLER_BUTTON;
        out->index = (uint8_t)button;
        return true;
    }
    if (!is_type(node, NIMBRA_CONFIG_MAP))
        return VekConfigRead_Fail(message, size, "controller binding must be a source mapping");
    // The number of keys is compared in each form below, which catches stray keys without naming
    // them: {button: 3, hat: 0} has two fields and is malformed as a button.
    const uint64_t fields = NimbraConfigNode_MapCount(node);
    const NimbraConfigNode* button = NimbraConfigNode_MapGet(node, "button");
    const NimbraConfigNode* axis = NimbraConfigNode_MapGet(node, "axis");
    const NimbraConfigNode* hat = NimbraConfigNode_MapGet(node, "hat");
    const NimbraConfigNode* direction = NimbraConfigNode_MapGet(node, "direction");
    if (button) {
        if (gamepad || fields != 1 || !is_type(button, NIMBRA_CONFIG_INT))
            return VekConfigRead_Fail(message, size, "malformed raw button source");
        // Tested before the cast to uint8_t, so that a large index cannot wrap round to a valid
        // one.
        if (button->value.integer < 0 || button->value.integer >= NIMBRA_CONTROLLER_MAX_BUTTONS)
            return VekConfigRead_Fail(message, size, "raw button index is out of range");
        out->kind = VEK_CONTROLLER_BUTTON;
        out->index = (uint8_t)button->value.integer;
        return true;
    }
    if (axis) {
        const NimbraConfigNode* threshold = NimbraConfigNode_MapGet(node, "threshold");
        // `axis` and `direction` are required and the only third key allowed is `threshold`. So
        // {axis: 2, direction: positive} passes with the threshold 0.5 set above, while a third
        // key of another name fails.
        if (!direction || fields < 2 || fields > 3 || (fields == 3 && !threshold))
            return VekConfigRead_Fail(message, size, "malformed digital axis source");
        if (gamepad) {
            const char* axis_name = NimbraConfigNode_ChoiceText(axis);
            if (!axis_name) return VekConfigRead_Fail(message, size, "gamepad axis source must be named");
            const int32_t index = Nimbra_GamepadAxisFromName(axis_name);
            if (index < 0 || index >= NIMBRA_GAMEPAD_AXIS_COUNT)
                return VekConfigRead_Fail(message, size, "unknown gamepad axis '%s'", axis_name);
            out->index = (uint8_t)index;
        } else {
            if (!is_type(axis, NIMBRA_CONFIG_INT) || axis->value.integer < 0 ||
                axis->value.integer >= NIMBRA_CONTROLLER_MAX_AXES)
                return VekConfigRead_Fail(message, size, "raw axis index is out of range");
            out->index = (uint8_t)axis->value.integer;
        }
        // A direction that is not text becomes an empty string, which gives strcmp a valid pointer
        // and matches neither word.
        const char* dir = NimbraConfigNode_ChoiceText(direction) ? NimbraConfigNode_ChoiceText(direction) : "";
        if (strcmp(dir, "positive") == 0) out->kind = VEK_CONTROLLER_AXIS_POSITIVE;
        else if (strcmp(dir, "negative") == 0) out->kind = VEK_CONTROLLER_AXIS_NEGATIVE;
        else return VekConfigRead_Fail(message, size, "axis direction must be positive or negative");
        if (threshold) {
            double v;
            if (is_type(threshold, NIMBRA_CONFIG_INT)) v = (double)threshold->value.integer;
            else if (is_type(threshold, NIMBRA_CONFIG_FLOAT)) v = threshold->value.real;
            else v = NAN;
            const float f = (float)v;
            // The range is tested on the float that will be stored, not on the double: 1e-60 is
            // positive as a double but rounds to 0.0f, so it is refused.
            if (!std::isfinite(v) || !(f > 0.0f && f <= 1.0f))
                return VekConfigRead_Fail(message, size, "axis threshold must be in (0, 1]");
            out->threshold = f;
        }
        return true;
    }
    if (hat) {
        // Hats exist only in the joystick layout and need exactly `hat` and `direction`; there is
        // no optional key.
        if (gamepad || !direction || fields != 2 || !is_type(hat, NIMBRA_CONFIG_INT))
            return VekConfigRead_Fail(message, size, "malformed raw hat source");
        if (hat->value.integer < 0 || hat->value.integer >= NIMBRA_CONTROLLER_MAX_HATS)
            return VekConfigRead_Fail(message, size, "raw hat index is out of range");
        const char* dir = NimbraConfigNode_ChoiceText(direction) ? NimbraConfigNode_ChoiceText(direction) : "";
        // Without a match hat_direction keeps the 0 set at the top, which the next check reports.
        for (const HatDirection& d : kHatDirections) {
            if (strcmp(dir, d.name) == 0) out->hat_direction = d.bit;
        }
        if (!out->hat_direction) return VekConfigRead_Fail(message, size, "hat direction must be up/right/down/left");
        out->kind = VEK_CONTROLLER_HAT;
        out->index = (uint8_t)hat->value.integer;
        return true;
    }
    return VekConfigRead_Fail(message, size, "unknown controller source form");
}

// Appends a binding unless its physical source is already in the profile. The same source for the
// same action is dropped without an error; for a different action the profile is refused, so one
// control never drives two actions.
bool add_binding(VekControllerProfile* profile, const VekControllerBinding& b, char* message, size_t size)
{
    for (uint64_t i = 0; i < profile->binding_count; ++i) {
        const VekControllerBinding& e = profile->bindings[i];
        // The threshold is not part of the identity, so axis 2 positive at 0.3 and at 0.7 are one
        // source. The two directions of an axis differ in kind, and the directions of a hat differ
        // in hat_direction, so those can serve separate actions.
        const bool same = e.kind == b.kind && e.index == b.index &&
                          (b.kind != VEK_CONTROLLER_HAT || e.hat_direction == b.hat_direction);
        if (!same) continue;
        // The first entry wins with its threshold: 0.3 followed by 0.7 for the same action leaves
        // 0.3.
        if (e.action == b.action) return true;
        return VekConfigRead_Fail(message, size, "physical source is bound to multiple actions");
    }
    // Comes after the search for duplicates, so a repeated source is still accepted when the
    // profile is full.
    if (profile->binding_count >= VEK_CONTROLLER_BINDINGS_MAX)
        return VekConfigRead_Fail(message, size, "controller binding capacity exceeded");
    profile->bindings[profile->binding_count++] = b;
    return true;
}

// --- Writing ----------------------------------------------------------------------------------

NimbraConfigValue text_value(const char* text)
{
    NimbraConfigValue v{};
    v.type = NIMBRA_CONFIG_STRING;
    v.value.text = text;
    return v;
}

NimbraConfigValue int_value(int64_t n)
{
    NimbraConfigValue v{};
    v.type = NIMBRA_CONFIG_INT;
    v.value.integer = n;
    return v;
}

NimbraConfigValue bool_value(bool b)
{
    NimbraConfigValue v{};
    v.type = NIMBRA_CONFIG_BOOL;
    v.value.boolean = b ? 1 : 0;
    return v;
}

// An f32 setting is written as its shortest decimal (0.1, not 0.100000001490116).
NimbraConfigValue float_value(float f)
{
    NimbraConfigValue v{};
    v.type = NIMBRA_CONFIG_FLOAT;
    v.value.real = Nimbra_ShortestDoubleOfFloat(f);
    return v;
}

// Borrows the entry array, which must neither move nor be reused before the tree is written.
NimbraConfigValue map_value(const NimbraConfigValueEntry* entries, uint64_t count)
{
    NimbraConfigValue v{};
    v.type = NIMBRA_CONFIG_MAP;
    v.value.entries = entries;
    v.count = count;
    return v;
}

// Borrows `count` adjacent items. This lets build_model give each action a slice of one shared
// array.
NimbraConfigValue sequence_value(const NimbraConfigValue* items, uint64_t count)
{
    NimbraConfigValue v{};
    v.type = NIMBRA_CONFIG_SEQUENCE;
    v.value.items = items;
    v.count = count;
    return v;
}

// Storage for the value tree of one model. Its nodes hold pointers to other members of the same
// object, so it must not be copied or moved between build_model and the write.
struct ModelScratch {
    NimbraConfigValueEntry fields[5];
    NimbraConfigValue field_values[5];
    NimbraConfigValueEntry axis_entries[VEK_CONTROLLER_AXIS_COUNT];
    NimbraConfigValue axis_maps[VEK_CONTROLLER_AXIS_COUNT];
    NimbraConfigValueEntry axis_fields[VEK_CONTROLLER_AXIS_COUNT][3];
    NimbraConfigValue axis_values[VEK_CONTROLLER_AXIS_COUNT][3];
    // One slot for each distinct action, not for each binding; it is large enough while action
    // numbers run from 1 to VEK_INPUT_ACTION_LAST.
    NimbraConfigValueEntry action_entries[VEK_INPUT_ACTION_LAST];
    NimbraConfigValue action_sequences[VEK_INPUT_ACTION_LAST];
    VekControllerBinding sorted[VEK_CONTROLLER_BINDINGS_MAX];
    NimbraConfigValue sources[VEK_CONTROLLER_BINDINGS_MAX];
    // Three slots per binding, the size of the largest written form: axis, direction and
    // threshold.
    NimbraConfigValueEntry source_fields[VEK_CONTROLLER_BINDINGS_MAX][3];
    NimbraConfigValue source_values[VEK_CONTROLLER_BINDINGS_MAX][3];
};

// Each model has its own scratch because all the trees must exist together when the list is
// written. The model maps lie side by side since a sequence takes one array of items.
struct WriteScratch {
    ModelScratch models[VEK_CONTROLLER_MODELS_MAX];
    NimbraConfigValue model_maps[VEK_CONTROLLER_MODELS_MAX];
};

// The action comes first so that the bindings of one action end up adjacent, which the grouping in
// build_model relies on. The other keys make the written order independent of the order in which
// distinct sources were added.
bool binding_before(const VekControllerBinding& a, const VekControllerBinding& b)
{
    if (a.action != b.action) return a.action < b.action;
    if (a.kind != b.kind) return a.kind < b.kind;
    if (a.index != b.index) return a.index < b.index;
    return a.hat_direction < b.hat_direction;
}

NimbraConfigValue axis_source_value(int32_t layout, uint8_t source)
{
    // Every source from 128 up is written as `none`; 127 is the highest number that is treated as
    // an axis.
    if (source >= 128) return text_value("none");
    if (layout == VEK_CONTROLLER_LAYOUT_GAMEPAD) return text_value(Nimbra_GamepadAxisName(source));
    return int_value(source);
}

const char* hat_direction_name(uint8_t bits)
{
    for (const HatDirection& d : kHatDirections) {
        // Compares the whole value, not single bits, so up and right set together match no entry
        // and give null. build_model turns that into an error.
        if (bits == d.bit) return d.name;
    }
    return nullptr;
}

// Does nothing without an error record. Otherwise it clears the record before filling it, so
// nothing from an earlier error remains, and a missing document gives an empty path and no root.
// Texts that are too long are cut.
void set_error(NimbraConfigError* error, const NimbraConfigFile* document, int32_t code, const char* text)
{
    if (!error) return;
    memset(error, 0, sizeof(*error));
    error->code = code;
    error->root = document ? document->vfs_root : NIMBRA_CONFIG_NO_ROOT;
    snprintf(error->path, sizeof(error->path), "%s", document && document->path ? document->path : "");
    snprintf(error->message, sizeof(error->message), "%s", text);
}

// Builds one model's map in `s`. False (with the message) for a binding that has no
// written form.
bool build_model(const VekControllerModel& model, ModelScratch& s, const char** reason)
{
    const bool gamepad = model.layout == VEK_CONTROLLER_LAYOUT_GAMEPAD;
    for (int32_t a = 0; a < VEK_CONTROLLER_AXIS_COUNT; ++a) {
        const VekControllerAxis& axis = model.profile.axes[a];
        s.axis_values[a][0] = axis_source_value(model.layout, axis.source);
        s.axis_values[a][1] = bool_value(axis.invert != 0);
        s.axis_values[a][2] = float_value(axis.deadzone);
        // The throttle's dead zone is built above but not linked, so the key is left out of its
        // map; read_axis accepts that for this axis alone.
        uint64_t n = a == VEK_CONTROLLER_AXIS_THROTTLE ? 2 : 3;
        for (uint64_t f = 0; f < n; ++f) s.axis_fields[a][f] = NimbraConfigValueEntry{kAxisFields[f], &s.axis_values[a][f]};
        s.axis_maps[a] = map_value(s.axis_fields[a], n);
        s.axis_entries[a] = NimbraConfigValueEntry{kAxisNames[a], &s.axis_maps[a]};
    }

    const uint64_t count = model.profile.binding_count;
    // Insertion sort into the scratch, which leaves the caller's profile unchanged. With actions 2
    // and 5 already placed, a binding for action 3 moves 5 to slot 2 and takes slot 1. `sorted`
    // holds VEK_CONTROLLER_BINDINGS_MAX entries, so the caller must have checked the count.
    for (uint64_t i = 0; i < count; ++i) {
        VekControllerBinding b = model.profile.bindings[i];
        uint64_t at = i;
        while (at > 0 && binding_before(b, s.sorted[at - 1])) {
            s.sorted[at] = s.sorted[at - 1];
            --at;
        }
        s.sorted[at] = b;
    }
    uint64_t actions = 0;
    // Each pass handles one run of equal actions, and the inner loop moves `i` on. Sorted actions
    // 3, 3, 7 give two runs: first 0 with length 2, then first 2 with length 1.
    for (uint64_t i = 0; i < count;) {
        const int32_t action = s.sorted[i].action;
        const uint64_t first = i;
        for (; i < count && s.sorted[i].action == action; ++i) {
            const VekControllerBinding& b = s.sorted[i];
            // The value and entry slots are chosen by binding index, so a later binding does not
            // overwrite nodes that an earlier map still points to.
            NimbraConfigValue* v = s.source_values[i];
            NimbraConfigValueEntry* f = s.source_fields[i];
            switch (b.kind) {
            case VEK_CONTROLLER_BUTTON:
                // Mirrors decode_source: a gamepad button is a bare name, a joystick button a map
                // with an integer.
                if (gamepad) {
                    s.sources[i] = text_value(Nimbra_GamepadButtonName(b.index));
                } else {
                    v[0] = int_value(b.index);
                    f[0] = NimbraConfigValueEntry{"button", &v[0]};
                    s.sources[i] = map_value(f, 1);
                }
                break;
            case VEK_CONTROLLER_AXIS_POSITIVE:
            case VEK_CONTROLLER_AXIS_NEGATIVE:
                v[0] = gamepad ? text_value(Nimbra_GamepadAxisName(b.index)) : int_value(b.index);
                v[1] = text_value(b.kind == VEK_CONTROLLER_AXIS_POSITIVE ? "positive" : "negative");
                // The threshold is always written, so a source read without one is saved with an
                // explicit 0.5, which reads back as the same binding.
                v[2] = float_value(b.threshold);
                f[0] = NimbraConfigValueEntry{"axis", &v[0]};
                f[1] = NimbraConfigValueEntry{"direction", &v[1]};
                f[2] = NimbraConfigValueEntry{"threshold", &v[2]};
                s.sources[i] = map_value(f, 3);
                break;
            case VEK_CONTROLLER_HAT: {
                // A hat binding names one direction; anything else has no written form
                // and must not turn into a different direction.
                const char* name = hat_direction_name(b.hat_direction);
                if (!name) {
                    *reason = "controller hat binding is invalid";
                    return false;
                }
                v[0] = int_value(b.index);
                v[1] = text_value(name);
                f[0] = NimbraConfigValueEntry{"hat", &v[0]};
                f[1] = NimbraConfigValueEntry{"direction", &v[1]};
                s.sources[i] = map_value(f, 2);
                break;
            }
            default:
                *reason = "controller source kind is invalid";
                return false;
            }
        }
        // Always a sequence, even for a single binding; the reader accepts that as well as a lone
        // source.
        s.action_sequences[actions] = sequence_value(&s.sources[first], i - first);
        s.action_entries[actions] = NimbraConfigValueEntry{VekInputActions_ToName(action), &s.action_sequences[actions]};
        ++actions;
    }

    // These slots follow the order of kModelFields. The guid and name still point into the
    // caller's model, which must therefore outlive the write.
    s.field_values[0] = text_value(model.guid);
    s.field_values[1] = text_value(model.name);
    s.field_values[2] = text_value(gamepad ? "gamepad" : "joystick");
    s.field_values[3] = map_value(s.axis_entries, VEK_CONTROLLER_AXIS_COUNT);
    // A model without bindings still gets a `buttons` map, with no entries, because the reader
    // treats a missing one as an error.
    s.field_values[4] = map_value(s.action_entries, actions);
    for (int32_t f = 0; f < 5; ++f) s.fields[f] = NimbraConfigValueEntry{kModelFields[f], &s.field_values[f]};
    return true;
}

} // namespace

// Reads the axes and buttons found under `base` into one profile. The output is changed step by
// step, so after a failure it may be half filled and must not be used.
bool VekControllerConfig_ReadProfile(const NimbraConfigFile* document, const char* base, int32_t layout,
                                     VekControllerProfile* out, char* message, size_t size)
{
    if (layout != VEK_CONTROLLER_LAYOUT_JOYSTICK && layout != VEK_CONTROLLER_LAYOUT_GAMEPAD)
        return VekConfigRead_Fail(message, size, "layout must be gamepad or joystick");
    // For a model of the controller list the caller has already checked the keys of the item. The
    // defaults are not an item of that list, so their keys are checked here, and only `axes` and
    // `buttons` are allowed.
    if (strcmp(base, "input.gamepad_defaults") == 0) {
        const NimbraConfigNode* node = NimbraConfigFile_GetNode(document, base);
        if (!is_type(node, NIMBRA_CONFIG_MAP)) return VekConfigRead_Fail(message, size, "expected controller mapping");
        static const char* const kDefaultsFields[] = {"axes", "buttons"};
        if (!check_fields(node, kDefaultsFields, message, size)) return false;
    }
    // add_binding appends after the bindings already counted and compares with them, so the
    // profile has to be cleared before any are read.
    VekControllerMapping_ClearProfile(out, layout);

    char path[512];
    snprintf(path, sizeof(path), "%s.axes", base);
    const NimbraConfigNode* axes = NimbraConfigFile_GetNode(document, path);
    if (!is_type(axes, NIMBRA_CONFIG_MAP)) return VekConfigRead_Fail(message, size, "expected controller mapping");
    if (!check_fields(axes, kAxisNames, message, size)) return false;
    const uint64_t axis_entries = NimbraConfigNode_MapCount(axes);
    // read_axis looks up only the names it knows, so a misspelled key has to be caught here. A
    // throttle with `deadzon`, for example, would otherwise read without any message, since its
    // dead zone is optional.
    for (uint64_t i = 0; i < axis_entries; ++i) {
        const NimbraConfigNode* entry = NimbraConfigNode_MapValueAt(axes, i);
        if (!is_type(entry, NIMBRA_CONFIG_MAP)) return VekConfigRead_Fail(message, size, "expected controller mapping");
        if (!check_fields(entry, kAxisFields, message, size)) return false;
    }
    // Walks the fixed axis list rather than the map, so an axis missing from the document is
    // reported.
    for (int32_t a = 0; a < VEK_CONTROLLER_AXIS_COUNT; ++a) {
        if (!read_axis(document, base, layout, a, &out->axes[a], message, size)) return false;
    }

    snprintf(path, sizeof(path), "%s.buttons", base);
    const NimbraConfigNode* buttons = NimbraConfigFile_GetNode(document, path);
    if (!buttons) return VekConfigRead_Fail(message, size, "missing required setting '%s'", path);
    if (!is_type(buttons, NIMBRA_CONFIG_MAP))
        return VekConfigRead_FailInvalid(message, size, path, buttons, "a mapping of actions to controls");
    const uint64_t entries = NimbraConfigNode_MapCount(buttons);
    for (uint64_t i = 0; i < entries; ++i) {
        const char* name = NimbraConfigNode_MapKeyAt(buttons, i);
        const int32_t action = VekInputActions_FromName(name);
        if (action == 0) return VekConfigRead_Fail(message, size, "unknown action '%s'", name);
        const NimbraConfigNode* value = NimbraConfigNode_MapValueAt(buttons, i);
        // Shared by all the sources of this action: the action is set once, and decode_source
        // fills in the other fields for each item.
        VekControllerBinding b{};
        b.action = action;
        // An action takes either one source or a list of them. An empty list adds no binding and
        // is not an error.
        if (is_type(value, NIMBRA_CONFIG_SEQUENCE)) {
            const uint64_t items = NimbraConfigNode_SequenceCount(value);
            // Limits a single list before any of it is decoded, duplicates included; add_binding
            // enforces the limit for the whole profile.
            if (items > VEK_CONTROLLER_BINDINGS_MAX)
                return VekConfigRead_Fail(message, size, "controller binding capacity exceeded");
            for (uint64_t k = 0; k < items; ++k) {
                if (!decode_source(NimbraConfigNode_SequenceGet(value, k), layout, &b, message, size) ||
                    !add_binding(out, b, message, size))
                    return false;
            }
        } else if (!decode_source(value, layout, &b, message, size) || !add_binding(out, b, message, size)) {
            return false;
        }
    }
    return VekControllerMapping_Profilevalidate(out, layout, message, size);
}

// Reads the whole list of models. The output is untouched until the list itself has been accepted;
// after that it is cleared and filled in place, so a later failure leaves it partly filled with
// the count already set.
bool VekControllerConfig_Read(const NimbraConfigFile* document, VekControllerOptions* out, char* message,
                              size_t size)
{
    const char* section = "input.controllers";
    const NimbraConfigNode* list = NimbraConfigFile_GetNode(document, section);
    if (!list) return VekConfigRead_Fail(message, size, "missing required setting '%s'", section);
    if (!is_type(list, NIMBRA_CONFIG_SEQUENCE))
        return VekConfigRead_FailInvalid(message, size, section, list, "a list of controller models");
    const uint64_t count = NimbraConfigNode_SequenceCount(list);
    if (count > VEK_CONTROLLER_MODELS_MAX) return VekConfigRead_Fail(message, size, "controller model capacity exceeded");
    memset(out, 0, sizeof(*out));
    out->count = count;
    for (uint64_t i = 0; i < count; ++i) {
        char base[64];
        char path[96];
        snprintf(base, sizeof(base), "input.controllers[%zu]", (size_t)i);
        const NimbraConfigNode* item = NimbraConfigNode_SequenceGet(list, i);
        if (!is_type(item, NIMBRA_CONFIG_MAP)) return VekConfigRead_Fail(message, size, "expected controller mapping");
        if (!check_fields(item, kModelFields, message, size)) return false;
        VekControllerModel& model = out->models[i];
        snprintf(path, sizeof(path), "%s.guid", base);
        if (!VekConfigRead_String(document, path, model.guid, sizeof(model.guid), message, size)) return false;
        // Brings the guid to lower case, ASCII letters only and independent of the locale, so that
        // "AB12" and "ab12" in a file give the same text.
        for (char* c = model.guid; *c; ++c) {
            if (*c >= 'A' && *c <= 'Z') *c = (char)(*c - 'A' + 'a');
        }
        snprintf(path, sizeof(path), "%s.name", base);
        if (!VekConfigRead_String(document, path, model.name, sizeof(model.name), message, size)) return false;
        const NimbraConfigNode* layout = NimbraConfigNode_MapGet(item, "layout");
        const char* text = NimbraConfigNode_ChoiceText(layout) ? NimbraConfigNode_ChoiceText(layout) : "";
        // An unknown layout becomes 0 here without a message; the first check of
        // VekControllerConfig_ReadProfile then refuses it. This needs 0 to stay different from
        // both layout constants.
        model.layout = strcmp(text, "joystick") == 0  ? VEK_CONTROLLER_LAYOUT_JOYSTICK
                       : strcmp(text, "gamepad") == 0 ? VEK_CONTROLLER_LAYOUT_GAMEPAD
                                                      : 0;
        if (!VekControllerConfig_ReadProfile(document, base, model.layout, &model.profile, message, size)) return false;
    }
    return VekControllerMapping_OptionsValid(out, message, size);
}

bool VekControllerConfig_Write(NimbraConfigFile* document, const VekControllerOptions* options,
                               NimbraConfigError* error)
{
    if (options->count > VEK_CONTROLLER_MODELS_MAX) {
        set_error(error, document, NIMBRA_CONFIG_ERROR_INVALID_ARGUMENTS, "controller model capacity exceeded");
        return false;
    }
    // Checked for every model before anything is built, because build_model sorts into arrays of
    // exactly this capacity and does not test the count itself.
    for (uint64_t m = 0; m < options->count; ++m) {
        if (options->models[m].profile.binding_count > VEK_CONTROLLER_BINDINGS_MAX) {
            set_error(error, document, NIMBRA_CONFIG_ERROR_INVALID_ARGUMENTS, "controller binding capacity exceeded");
            return false;
        }
    }
    // On the heap because it holds the full tables for the largest number of models. The nothrow
    // form turns a lack of memory into a reported error.
    WriteScratch* w = new (std::nothrow) WriteScratch{};
    if (!w) {
        set_error(error, document, NIMBRA_CONFIG_ERROR_INTERNAL, "controller serialization allocation failed");
        return false;
    }
    bool ok = true;
    for (uint64_t m = 0; m < options->count && ok; ++m) {
        const char* reason = nullptr;
        if (!build_model(options->models[m], w->models[m], &reason)) {
            set_error(error, document, NIMBRA_CONFIG_ERROR_INVALID_ARGUMENTS, reason);
            ok = false;
            break;
        }
        w->model_maps[m] = map_value(w->models[m].fields, 5);
    }
    if (ok) {
        // The list replaces `input.controllers` as one value. With no models it is an empty
        // sequence, which the reader accepts as zero models.
        const NimbraConfigValue list = sequence_value(w->model_maps, options->count);
        ok = NimbraConfigFile_SetValue(document, "input.controllers", &list, error);
    }
    // Released only after the write, since the list and everything below it point into this block.
    // All paths after the allocation, including a failed model, come through here.
    delete w;
    return ok;
}
