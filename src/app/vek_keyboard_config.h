// The keyboard bindings section of the configuration, `input.keyboard`: a map from
// action names to the keys that trigger them, either one key name or a sequence of
// sources {key, modifiers: [shift, ctrl, alt, gui]}. This module reads the section
// into a binding list, writes a list back as a complete section (every action, an
// unbound one as an empty sequence), migrates the older form of configuration
// version 5 (one key name per action), and builds the effective bindings: the user's
// section replaces the shipped bindings action by action, and a key the user took
// for another action leaves its shipped action.
//
// Whether a key may be bound depends on the keyboard policy of the keyboard mapping,
// which must be set before any of this runs. Main thread only; warnings go to
// "vek.config".
#pragma once

#include <cstddef>

struct NimbraConfigFile;
struct NimbraConfigError;
struct VekKeyboardBindings;

// Reads `input.keyboard` of the document into `out` (sorted by action, key and
// modifiers). False with the reason in `message`.
bool VekKeyboardConfig_Read(const NimbraConfigFile* document, VekKeyboardBindings* out, char* message, size_t size);
// Replaces `input.keyboard` of the document with the list. False with the reason in
// the error record's message.
bool VekKeyboardConfig_Write(NimbraConfigFile* document, const VekKeyboardBindings* bindings,
                             NimbraConfigError* error);
// Turns a version-5 user document into version 6: the user's key per action is added
// to the shipped bindings (taking it from any other action) and written as the
// user's section; a binding to Escape is dropped with a warning. Sets `version` to 6.
bool VekKeyboardConfig_Migrate(NimbraConfigFile* user, const VekKeyboardBindings* shipped, char* message,
                               size_t size);
// Writes the effective bindings into `effective`: nothing when the user document has
// no `input.keyboard`; otherwise the user's section plus every shipped binding of an
// action the user's section does not name whose key is still free.
bool VekKeyboardConfig_Resolve(const VekKeyboardBindings* shipped, const NimbraConfigFile* user,
                               NimbraConfigFile* effective, char* message, size_t size);
