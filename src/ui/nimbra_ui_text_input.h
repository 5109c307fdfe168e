// A single-line UTF-8 text field in a form row, editing a caller-owned
// zero-terminated buffer in place, optionally with an action button at its right
// end. One field edits at a time (the context holds its cursor, selection anchor
// and horizontal scroll); it has clipboard commands (Ctrl+A, C, X, V), Home/End,
// character-wise Left/Right with Shift selection, Backspace and Delete. Inserts that
// are not valid UTF-8, hold control characters or do not fit are dropped whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/nimbra_ui_internal.h"

enum { NIMBRA_UI_TEXT_READ_ONLY = 1 };
// Result bits of NimbraUi_InputTextWithAction (the action label may be null). SUBMITTED:
// editing ended this frame through Return or keypad Enter.
enum { NIMBRA_UI_TEXT_CHANGED = 1, NIMBRA_UI_TEXT_ACTION = 2, NIMBRA_UI_TEXT_SUBMITTED = 4 };

// 1 in every frame the text changed. A buffer not terminated within its capacity
// or not valid UTF-8 is not drawn and reports nothing.
int NimbraUi_InputText(NimbraUi* ui, const char* label, char* buffer, size_t capacity, uint32_t flags);
int NimbraUi_InputTextWithAction(NimbraUi* ui, const char* label, char* buffer, size_t capacity, uint32_t flags,
                                 const char* action_label);

// Toolkit-internal.
int32_t input_text(NimbraUi* ui, const char* label, char* buffer, size_t capacity, uint32_t flags,
                   const char* action_label);
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool text_utf8_valid(const char* text, size_t length);
// Replaces bytes from..to of the buffer with the text and puts the cursor after it;
// refuses (0, buffer unchanged) invalid UTF-8, bytes below 32 or 127, a bad range
// and a result that would not fit with its terminator.
int32_t text_insert(char* buffer, size_t capacity, size_t* length, size_t from, size_t to, const char* text,
                    size_t text_length, size_t* cursor);
