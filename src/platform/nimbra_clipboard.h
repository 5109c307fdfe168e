// The system clipboard's text. Main thread only (SDL's video thread rules).
#pragma once

// The clipboard's text as a zero-terminated UTF-8 copy the caller frees with
// Nimbra_FreeClipboardText; null when the clipboard holds no text or cannot be read.
char* Nimbra_GetClipboardText(void);
void Nimbra_FreeClipboardText(char* text);
// Puts the text on the clipboard; false (SDL's error set) when that failed.
bool Nimbra_SetClipboardText(const char* text);

// A seam for tests: a replacement of the system clipboard. `get` returns text allocated with
// malloc (or null); `set` stores a copy. Null hooks return to the system clipboard.
struct NimbraClipboardHooks {
    // The clipboard text, malloc'ed for the caller to free, or null.
    char* (*get)(void* user);
    // Stores a copy of the text; false when that failed.
    bool (*set)(const char* text, void* user);
    void* user;
};
void Nimbra_SetClipboardHooks(const NimbraClipboardHooks* hooks);
// The installed hooks, or null when none are.
const NimbraClipboardHooks* Nimbra_ClipboardHooksInstalled(void);
