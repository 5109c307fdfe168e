/*
 * Reads and writes clipboard text through SDL, or through installed hooks. While hooks are set,
 * SDL is bypassed entirely: a missing callback gives null or false, with no fallback.
 */
#include "platform/nimbra_clipboard.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace {

NimbraClipboardHooks s_hooks;
bool s_hooked;

} // namespace

char* Nimbra_GetClipboardText(void)
{
    if (s_hooked) return s_hooks.get ? s_hooks.get(s_hooks.user) : nullptr;
    if (!SDL_HasClipboardText()) return nullptr;
    char* sdl_text = SDL_GetClipboardText();
    if (!sdl_text) return nullptr;
    const size_t n = std::strlen(sdl_text);
    // SDL's text must be released with SDL_free, whereas callers release theirs with std::free,
    // hence the copy. A failed allocation returns null.
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy) std::memcpy(copy, sdl_text, n + 1);
    SDL_free(sdl_text);
    return copy;
}

void Nimbra_FreeClipboardText(char* text) { std::free(text); }

bool Nimbra_SetClipboardText(const char* text)
{
    if (s_hooked) return s_hooks.set ? s_hooks.set(text ? text : "", s_hooks.user) : false;
    return SDL_SetClipboardText(text ? text : "") == 0;
}

void Nimbra_SetClipboardHooks(const NimbraClipboardHooks* hooks)
{
    s_hooked = hooks != nullptr;
    s_hooks = hooks ? *hooks : NimbraClipboardHooks{};
}

const NimbraClipboardHooks* Nimbra_ClipboardHooksInstalled(void) { return s_hooked ? &s_hooks : nullptr; }
