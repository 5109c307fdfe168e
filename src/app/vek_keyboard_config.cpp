/*
 * Converts keyboard bindings between the "input.keyboard" section of a configuration file and a
 * list of source and action pairs, where a source is a key together with its modifiers. Reading
 * accepts a bare key name or a sequence of key maps per action, while writing produces the
 * sequence form for all actions. Migration and resolving both build a list from shipped and user
 * bindings and then write it back. Each source added goes through one helper that refuses
 * reserved, doubled and surplus ones. Failures return false with a message, and working memory is
 * freed before the return.
 */
#include "app/vek_keyboard_config.h"

#include "app/vek_config_read.h"
#include "app/vek_input_actions.h"
#include "app/vek_keyboard_mapping.h"
#include "platform/nimbra_config.h"
#include "platform/nimbra_input.h"
#include "platform/nimbra_log.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

const char* const kSection = "input.keyboard";
// Migration drops a binding to this key with a warning instead of failing on it.
const int32_t kEscapeScancode = 41;

struct Modifier {
    const char* name;
    uint32_t bit;
};
// Reader and writer share this table, so written names can be read back, and its order is the
// order in which modifiers are written. A fifth row would also need a wider modifier_items in
// WriteScratch.
const Modifier kModifiers[] = {
    {"shift", NIMBRA_MOD_SHIFT},
    {"ctrl", NIMBRA_MOD_CTRL},
    {"alt", NIMBRA_MOD_ALT},
    {"gui", NIMBRA_MOD_GUI},
};

// The rules every reader follows to add a source to a list.
bool add_source(VekKeyboardBindings* list, uint32_t source, int32_t action, char* message, size_t size)
{
    // Messages name only the key, not its modifiers.
    const char* name = NimbraKey_Name(VekKeySource_Key(source));
    if (!VekKeyboardMapping_SourceValid(source))
        return VekConfigRead_Fail(message, size, "keyboard source '%s' is reserved or unsupported", name);
    // The search ignores the action, so one source cannot serve two actions, nor the same action
    // twice. The same key with other modifiers is a different source and is accepted.
    if (VekKeyboardMapping_Find(list, source) >= 0)
        return VekConfigRead_Fail(message, size, "keyboard source '%s' is bound twice", name);
    // Tested last, so a doubled source in a full list is reported as doubled. The append below
    // relies on this test for its bounds.
    if (list->count >= VEK_KEYBOARD_BINDINGS_MAX)
        return VekConfigRead_Fail(message, size, "keyboard binding capacity exceeded");
    list->bindings[list->count++] = VekKeyboardBinding{source, action};
    return true;
}

// One item of a source sequence: {key, modifiers}.
bool read_source_map(const NimbraConfigNode* item, int32_t action, VekKeyboardBindings* list, char* message,
                     size_t size)
{
    if (NimbraConfigNode_Type(item) != NIMBRA_CONFIG_MAP)
        return VekConfigRead_Fail(message, size, "keyboard source must be a key mapping");
    const uint64_t fields = NimbraConfigNode_MapCount(item);
    // Field names are checked before any value is read, so that a misspelt "modifiers" is reported
    // instead of being ignored and leaving a plain key.
    for (uint64_t f = 0; f < fields; ++f) {
        const char* field = NimbraConfigNode_MapKeyAt(item, f);
        if (strcmp(field, "key") != 0 && strcmp(field, "modifiers") != 0)
            return VekConfigRead_Fail(message, size, "unknown keyboard source field '%s'", field);
    }
    const NimbraConfigNode* key = NimbraConfigNode_MapGet(item, "key");
    // Key and modifier names are a choice of texts: a bare word YAML reads as a bool
    // is the text it spells.
    const char* key_name = NimbraConfigNode_ChoiceText(key) ? NimbraConfigNode_ChoiceText(key) : "";
    int32_t scancode = 0;
    if (!NimbraKey_FromName(key_name, &scancode))
        return VekConfigRead_Fail(message, size, "unknown keyboard key '%s'", key_name);
    uint32_t modifiers = 0;
    const NimbraConfigNode* mods = NimbraConfigNode_MapGet(item, "modifiers");
    // The field is optional; without it the source is the key with no modifiers.
    if (mods) {
        if (NimbraConfigNode_Type(mods) != NIMBRA_CONFIG_SEQUENCE)
            return VekConfigRead_Fail(message, size, "keyboard modifiers must be a sequence");
        const uint64_t n = NimbraConfigNode_SequenceCount(mods);
        for (uint64_t i = 0; i < n; ++i) {
            const NimbraConfigNode* m = NimbraConfigNode_SequenceGet(mods, i);
            const char* text = NimbraConfigNode_ChoiceText(m) ? NimbraConfigNode_ChoiceText(m) : "";
            uint32_t bit = 0;
            // The comparison is exact, so "Ctrl" finds nothing and leaves the bit at 0.
            for (const Modifier& known : kModifiers) {
                if (strcmp(text, known.name) == 0) bit = known.bit;
            }
            // One test covers both cases: an unknown name has bit 0, and a repeated one is already
            // in the mask. For the list ctrl, ctrl the first sets the bit and the second is
            // refused.
            if (!bit || (modifiers & bit))
                return VekConfigRead_Fail(message, size, "invalid or repeated keyboard modifier '%s'", text);
            modifiers |= bit;
        }
    }
    return add_source(list, VekKeySource(scancode, modifiers), action, message, size);
}

void set_error(NimbraConfigError* error, const NimbraConfigFile* document, int32_t code, const char* text)
{
    if (!error) return;
    // Clears what an earlier failure left. The path and message are then copied into the record,
    // cut to fit, so it keeps no pointer into the document.
    memset(error, 0, sizeof(*error));
    error->code = code;
    error->root = document ? document->vfs_root : NIMBRA_CONFIG_NO_ROOT;
    snprintf(error->path, sizeof(error->path), "%s", document && document->path ? document->path : "");
    snprintf(error->message, sizeof(error->message), "%s", text);
}

// Working memory of one written section: per action a sequence of source maps, each
// {key, modifiers}, all laid out so every sequence's items lie side by side.
struct WriteScratch {
    // Indexed by action number minus 1, as the empty action is never written. The members point at
    // one another, so the record must stay in place until the section has been stored.
    NimbraConfigValueEntry actions[VEK_INPUT_ACTION_LAST];
    NimbraConfigValue action_values[VEK_INPUT_ACTION_LAST];
    // One element per binding, grouped by action; the arrays below use the same index.
    NimbraConfigValue sources[VEK_KEYBOARD_BINDINGS_MAX];
    NimbraConfigValueEntry fields[VEK_KEYBOARD_BINDINGS_MAX][2];
    NimbraConfigValue keys[VEK_KEYBOARD_BINDINGS_MAX];
    NimbraConfigValue modifier_lists[VEK_KEYBOARD_BINDINGS_MAX];
    NimbraConfigValue modifier_items[VEK_KEYBOARD_BINDINGS_MAX][4];
};

NimbraConfigValue text_value(const char* text)
{
    // Only the pointer is kept, so the text must outlive the value.
    NimbraConfigValue v{};
    v.type = NIMBRA_CONFIG_STRING;
    v.value.text = text;
    return v;
}

} // namespace

bool VekKeyboardConfig_Read(const NimbraConfigFile* document, VekKeyboardBindings* out, char* message, size_t size)
{
    // Whatever the list held is dropped. After a failure it may contain the entries read so far,
    // so callers must not use it then.
    out->count = 0;
    const NimbraConfigNode* section = NimbraConfigFile_GetNode(document, kSection);
    if (NimbraConfigNode_Type(section) != NIMBRA_CONFIG_MAP) {
        VekConfigRead_Fail(message, size, "input.keyboard must be a mapping");
        // A section of the wrong type has a position to report; an absent one has none, so the
        // document is named instead.
        if (section) return VekConfigRead_FailAt(message, size, section);
        char in[VEK_CONFIG_WHERE_MAX];
        const size_t used = message && size ? strlen(message) : 0;
        // Appends only if at least one character and the terminator fit. The 32 characters of the
        // message in a buffer of 33 leave no room, and the text stays as it is.
        if (used + 1 < size) snprintf(message + used, size - used, "%s", VekConfigRead_In(document, in, sizeof(in)));
        return false;
    }
    // Every failure names the entry's position in its file.
    const uint64_t n = NimbraConfigNode_MapCount(section);
    for (uint64_t i = 0; i < n; ++i) {
        const char* name = NimbraConfigNode_MapKeyAt(section, i);
        const int32_t action = VekInputActions_FromName(name);
        const NimbraConfigNode* value = NimbraConfigNode_MapValueAt(section, i);
        // The lookup also gives 0 for "none", so the empty action cannot be bound from a file.
        if (action == 0) {
            VekConfigRead_Fail(message, size, "unknown keyboard action '%s'", name);
            return VekConfigRead_FailAt(message, size, value);
        }
        const char* key_name = NimbraConfigNode_ChoiceText(value);
        // Any value that can be read as text takes the string case, whatever its node type, so a
        // key name that YAML takes for a bool still works.
        switch (key_name ? NIMBRA_CONFIG_STRING : NimbraConfigNode_Type(value)) {
        case NIMBRA_CONFIG_STRING: {
            int32_t scancode = 0;
            if (!NimbraKey_FromName(key_name, &scancode)) {
                VekConfigRead_Fail(message, size, "unknown keyboard key '%s'", key_name);
                return VekConfigRead_FailAt(message, size, value);
            }
            // The short form has no place for modifiers, so the source is the bare key.
            if (!add_source(out, VekKeySource(scancode, 0), action, message, size))
                return VekConfigRead_FailAt(message, size, value);
            break;
        }
        case NIMBRA_CONFIG_SEQUENCE: {
            // An empty sequence is valid and adds nothing. It leaves the action without a key,
            // which resolving treats as the user's choice.
            const uint64_t items = NimbraConfigNode_SequenceCount(value);
            for (uint64_t k = 0; k < items; ++k) {
                const NimbraConfigNode* item = NimbraConfigNode_SequenceGet(value, k);
                // The position reported is that of the faulty item, not of the whole sequence.
                if (!read_source_map(item, action, out, message, size))
                    return VekConfigRead_FailAt(message, size, item);
            }
            break;
        }
        default:
            VekConfigRead_Fail(message, size, "keyboard action '%s' requires a key name or sequence", name);
            return VekConfigRead_FailAt(message, size, value);
        }
    }
    // Sources are appended in the order read and sorted once at the end, only when all were
    // accepted.
    VekKeyboardMapping_Sort(out);
    return true;
}

bool VekKeyboardConfig_Write(NimbraConfigFile* document, const VekKeyboardBindings* bindings,
                             NimbraConfigError* error)
{
    // The scratch arrays have exactly this many elements, so a larger count would write past them.
    if (bindings->count > VEK_KEYBOARD_BINDINGS_MAX) {
        set_error(error, document, NIMBRA_CONFIG_ERROR_INVALID_ARGUMENTS, "keyboard binding capacity exceeded");
        return false;
    }
    // The loop below visits only actions 1 to 81, so a binding with another number would silently
    // vanish from the file.
    for (uint64_t i = 0; i < bindings->count; ++i) {
        const int32_t action = bindings->bindings[i].action;
        if (action < 1 || action > VEK_INPUT_ACTION_LAST) {
            set_error(error, document, NIMBRA_CONFIG_ERROR_INVALID_ARGUMENTS, "invalid keyboard action");
            return false;
        }
    }
    WriteScratch* w = new (std::nothrow) WriteScratch{};
    if (!w) {
        set_error(error, document, NIMBRA_CONFIG_ERROR_INTERNAL, "keyboard serialization allocation failed");
        return false;
    }
    uint64_t used = 0;
    for (int32_t action = 1; action <= VEK_INPUT_ACTION_LAST; ++action) {
        // Each pass gathers one action's bindings into neighbouring elements, because a sequence
        // is a pointer and a count. With bindings for actions 1, 3, 1, pass 1 fills elements 0 and
        // 1, pass 2 starts at 2 and takes none, and pass 3 fills element 2.
        const uint64_t first = used;
        for (uint64_t i = 0; i < bindings->count; ++i) {
            const VekKeyboardBinding& b = bindings->bindings[i];
            if (b.action != action) continue;
            const uint64_t k = used++;
            w->keys[k] = text_value(NimbraKey_Name(VekKeySource_Key(b.source)));
            w->fields[k][0] = NimbraConfigValueEntry{"key", &w->keys[k]};
            // The modifiers field is written only when there are any, so a plain key becomes a map
            // with "key" alone.
            uint64_t field_count = 1;
            const uint32_t mods = VekKeySource_Modifiers(b.source);
            if (mods) {
                uint64_t m = 0;
                for (const Modifier& known : kModifiers) {
                    if (mods & known.bit) w->modifier_items[k][m++] = text_value(known.name);
                }
                w->modifier_lists[k].type = NIMBRA_CONFIG_SEQUENCE;
                w->modifier_lists[k].value.items = w->modifier_items[k];
                w->modifier_lists[k].count = m;
                w->fields[k][1] = NimbraConfigValueEntry{"modifiers", &w->modifier_lists[k]};
                field_count = 2;
            }
            w->sources[k].type = NIMBRA_CONFIG_MAP;
            w->sources[k].value.entries = w->fields[k];
            w->sources[k].count = field_count;
        }
        // Written even with no items: the empty sequence records that the action is unbound, and
        // resolving then does not bring the shipped keys back.
        NimbraConfigValue& seq = w->action_values[action - 1];
        seq.type = NIMBRA_CONFIG_SEQUENCE;
        seq.value.items = &w->sources[first];
        seq.count = used - first;
        w->actions[action - 1] = NimbraConfigValueEntry{VekInputActions_ToName(action), &seq};
    }
    NimbraConfigValue section{};
    section.type = NIMBRA_CONFIG_MAP;
    section.value.entries = w->actions;
    section.count = VEK_INPUT_ACTION_LAST;
    // The section points into the scratch memory, so that is freed only after this call.
    const bool ok = NimbraConfigFile_SetValue(document, kSection, &section, error);
    delete w;
    return ok;
}

bool VekKeyboardConfig_Migrate(NimbraConfigFile* user, const VekKeyboardBindings* shipped, char* message,
                               size_t size)
{
    const NimbraConfigNode* section = NimbraConfigFile_GetNode(user, kSection);
    // An absent section is accepted and counts as having no entries, while one of the wrong type
    // is refused.
    if (section && NimbraConfigNode_Type(section) != NIMBRA_CONFIG_MAP)
        return VekConfigRead_Fail(message, size, "input.keyboard must be a mapping");
    // Starts from a copy of the shipped bindings, and the user's old entries are laid over it. An
    // action the user rebinds keeps its shipped keys as well, unless another entry takes them.
    VekKeyboardBindings* list = new (std::nothrow) VekKeyboardBindings(*shipped);
    if (!list) return VekConfigRead_Fail(message, size, "keyboard migration allocation failed");
    const uint64_t n = NimbraConfigNode_MapCount(section);
    bool ok = true;
    for (uint64_t i = 0; i < n && ok; ++i) {
        const char* name = NimbraConfigNode_MapKeyAt(section, i);
        const NimbraConfigNode* value = NimbraConfigNode_MapValueAt(section, i);
        const int32_t action = VekInputActions_FromName(name);
        int32_t scancode = 0;
        const char* key_name = NimbraConfigNode_ChoiceText(value);
        // The old format has one key name per action, so a sequence is refused here.
        if (action == 0 || !key_name || !NimbraKey_FromName(key_name, &scancode)) {
            ok = VekConfigRead_Fail(message, size, "invalid version 5 keyboard binding '%s'", name);
            break;
        }
        if (scancode == kEscapeScancode) {
            Nimbra_LogWarn("vek.config", "Removed Escape binding for %s; Escape is reserved for settings", name);
            continue;
        }
        const uint32_t source = VekKeySource(scancode, 0);
        const int32_t taken = VekKeyboardMapping_Find(list, source);
        // The user's entry takes the key from whatever holds it: if the shipped list gives a key
        // to action 5 and the user gave it to action 12, only 12 has it afterwards. Of two old
        // entries with the same key, the one visited later wins.
        if (taken >= 0) VekKeyboardMapping_Remove(list, taken);
        ok = add_source(list, source, action, message, size);
    }
    NimbraConfigError error;
    if (ok) {
        // The count includes dropped Escape entries, so a section holding only those is still
        // rewritten in full. An empty section is removed instead, as one written in full would
        // name every action and shut out the shipped bindings when resolving.
        if (n > 0) {
            if (!VekKeyboardConfig_Write(user, list, &error)) ok = VekConfigRead_Fail(message, size, "%s", error.message);
        } else if (!NimbraConfigFile_Remove(user, kSection, &error)) {
            ok = VekConfigRead_Fail(message, size, "%s", error.message);
        }
    }
    // Set last and only after success, so a document whose bindings could not be converted is not
    // marked as version 6.
    if (ok && !NimbraConfigFile_SetInt(user, "version", 6, &error))
        ok = VekConfigRead_Fail(message, size, "%s", error.message);
    delete list;
    return ok;
}

bool VekKeyboardConfig_Resolve(const VekKeyboardBindings* shipped, const NimbraConfigFile* user,
                               NimbraConfigFile* effective, char* message, size_t size)
{
    const NimbraConfigNode* section = NimbraConfigFile_GetNode(user, kSection);
    // Without a user section the effective document is left as it is, so it must already hold the
    // bindings to use.
    if (!section) return true;
    VekKeyboardBindings* list = new (std::nothrow) VekKeyboardBindings{};
    if (!list) return VekConfigRead_Fail(message, size, "keyboard resolve allocation failed");
    bool ok = VekKeyboardConfig_Read(user, list, message, size);
    // Keeps the loop within the list's capacity even if the shipped count is larger.
    const uint64_t n = shipped->count < VEK_KEYBOARD_BINDINGS_MAX ? shipped->count : (uint64_t)VEK_KEYBOARD_BINDINGS_MAX;
    for (uint64_t i = 0; i < n && ok; ++i) {
        const VekKeyboardBinding& b = shipped->bindings[i];
        // The user's section owns every action it names, even with an empty sequence.
        if (NimbraConfigNode_MapGet(section, VekInputActions_ToName(b.action))) continue;
        // The user has given this source to another action, so the shipped binding yields instead
        // of failing as doubled. The action keeps its other shipped sources, if they are free.
        if (VekKeyboardMapping_Find(list, b.source) >= 0) continue;
        // Can still fail, for instance when the user's and the shipped bindings together exceed
        // the capacity.
        ok = add_source(list, b.source, b.action, message, size);
    }
    NimbraConfigError error;
    // Replaces the section with the merged list, in which every action is named, bound or not.
    if (ok && !VekKeyboardConfig_Write(effective, list, &error))
        ok = VekConfigRead_Fail(message, size, "%s", error.message);
    delete list;
    return ok;
}
