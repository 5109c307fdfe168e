/*
 * Sends the platform's log lines to SDL's logger, keeps the quit and fatal flags, and turns a
 * fatal error into a box. The functions taking a category format into a stack buffer in
 * Nimbra_LogMessageV and hand SDL finished text. A fatal error request closes its latch, sets both
 * flags, logs, then asks for the box, which goes to the hook first, to standard error for a
 * headless program, and otherwise to SDL. The hook and the headless name are file-wide state, so
 * they must be set before the first box they are to catch.
 */
#include "platform/nimbra_log.h"

#include "platform/nimbra_dialog.h"

#include <SDL.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Quit and fatal are adjacent 32-bit words set together by one 64-bit store.
union QuitFlags {
    struct {
        uint32_t quit;
        uint32_t fatal;
    } f;
    uint64_t both;
};

QuitFlags s_flags;
int s_fatal_shown;
NimbraMessageBoxHook s_box_hook;
void* s_box_hook_user;
SDL_Window* s_box_parent;
// The headless program's name ("" when not headless).
char s_headless[64];
char* s_base_path;
// The error box's text wrapped to the screen (main thread only); a longer text is
// shown as it is.
char s_box_text[4096];

SDL_LogPriority priority_for(int32_t level)
{
    // SDL2 has no trace priority: trace and verbose share SDL's lowest.
    switch (level) {
    case NIMBRA_LOG_TRACE: return SDL_LOG_PRIORITY_VERBOSE;
    case NIMBRA_LOG_VERBOSE: return SDL_LOG_PRIORITY_VERBOSE;
    case NIMBRA_LOG_DEBUG: return SDL_LOG_PRIORITY_DEBUG;
    case NIMBRA_LOG_INFO: return SDL_LOG_PRIORITY_INFO;
    case NIMBRA_LOG_WARN: return SDL_LOG_PRIORITY_WARN;
    case NIMBRA_LOG_ERROR: return SDL_LOG_PRIORITY_ERROR;
    case NIMBRA_LOG_CRITICAL: return SDL_LOG_PRIORITY_CRITICAL;
    // A level outside the enum is still logged, at info.
    default: return SDL_LOG_PRIORITY_INFO;
    }
}

// Only a text of at most 2047 bytes is wrapped: 2047 * 2 = 4094 fits below the 4096 of s_box_text,
// 2048 * 2 does not.
void show_error_box(const char* title, const char* text)
{
    if (!title) title = "Nimbra";
    if (!text) text = "Fatal error";
    int pressed = -1;
    if (Nimbra_RunMessageBoxHook(2, title, text, &pressed)) return;
    // The box breaks lines only where the text does: a long path would make it wider
    // than the screen and hide the end of the message.
    if (strlen(text) * 2 < sizeof(s_box_text) && Nimbra_WrapMessageForDisplay(text, s_box_text, sizeof(s_box_text)))
        text = s_box_text;
    // The text is on standard error already (the fatal line); a box that cannot be
    // shown says why there too.
    SDL_Window* owner = Nimbra_AcquireMessageBoxOwner();
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, owner) != 0)
        SDL_LogMessage(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_ERROR, "nimbra.dialog: could not show the error box: %s",
                       SDL_GetError());
    // Released only after the modal call has returned and any failure has been logged.
    Nimbra_ReleaseMessageBoxOwner(owner);
}

} // namespace

void Nimbra_RequestQuit(void) { s_flags.f.quit = 1; }
int Nimbra_QuitRequested(void) { return (int)s_flags.f.quit; }
int Nimbra_FatalErrorRequested(void) { return (int)s_flags.f.fatal; }

void Nimbra_ResetQuitFlags(void)
{
    s_flags.both = 0;
    // Reopens the latch, so the next fatal request shows its box again.
    s_fatal_shown = 0;
}

void Nimbra_RequestFatalError(const char* title, const char* text)
{
    if (s_fatal_shown) return;
    // Closed before the box opens: a second request made from the hook or while the box is up
    // returns at once instead of nesting another.
    s_fatal_shown = 1;
    QuitFlags set;
    set.f.quit = 1;
    set.f.fatal = 1;
    // Set ahead of the log line and the box, so code running while the box is open already sees
    // the quit.
    s_flags.both = set.both;
    Nimbra_LogMessage(NIMBRA_LOG_CRITICAL, "nimbra", "fatal: %s", text ? text : "Fatal error");
    show_error_box(title, text);
    if (s_headless[0]) {
        // Nobody will close the program: it ends here, whichever thread asked.
        fflush(nullptr);
        // _exit runs no atexit handlers or static destructors and flushes no streams, hence the
        // flush before it.
        _exit(1);
    }
}

void Nimbra_FatalError(const char* title, const char* text) { show_error_box(title, text); }

void Nimbra_LogMessageV(int32_t level, const char* category, const char* format, va_list args)
{
    char text[NIMBRA_LOG_TEXT_MAX + 1];
    if (format) {
        SDL_vsnprintf(text, sizeof(text), format, args);
    } else {
        text[0] = '\0';
    }
    // The finished text goes in as an argument, so a percent sign in it is not read as a format
    // again.
    SDL_LogMessage(SDL_LOG_CATEGORY_APPLICATION, priority_for(level), "%s: %s",
                   category ? category : "nimbra", text);
}

void Nimbra_LogMessage(int32_t level, const char* category, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Nimbra_LogMessageV(level, category, format, args);
    va_end(args);
}

void Nimbra_LogPlain(const char* format, ...)
{
    char text[NIMBRA_LOG_TEXT_MAX + 1] = "";
    if (format) {
        va_list args;
        va_start(args, format);
        SDL_vsnprintf(text, sizeof(text), format, args);
        va_end(args);
    }
    SDL_Log("%s", text);
}

// A variadic function cannot pass its "..." on, so each wrapper opens its own va_list for
// Nimbra_LogMessageV.
#define NIMBRA_LOG_FIXED(name, level)                                   \
    void name(const char* category, const char* format, ...)            \
    {                                                                   \
        va_list args;                                                   \
        va_start(args, format);                                         \
        Nimbra_LogMessageV(level, category, format, args);              \
        va_end(args);                                                   \
    }
NIMBRA_LOG_FIXED(Nimbra_LogVerbose, NIMBRA_LOG_VERBOSE)
NIMBRA_LOG_FIXED(Nimbra_LogInfo, NIMBRA_LOG_INFO)
NIMBRA_LOG_FIXED(Nimbra_LogWarn, NIMBRA_LOG_WARN)
NIMBRA_LOG_FIXED(Nimbra_LogError, NIMBRA_LOG_ERROR)
NIMBRA_LOG_FIXED(Nimbra_LogCritical, NIMBRA_LOG_CRITICAL)
#undef NIMBRA_LOG_FIXED

bool Nimbra_ApplicationPath(const char* relative, char* out, size_t out_size)
{
    if (!relative || !relative[0] || !out || out_size == 0) {
        SDL_SetError("invalid application-relative path");
        return false;
    }
    if (!s_base_path) {
        // SDL's path ends with a separator, so `relative` is appended directly. A failure leaves
        // the pointer null and the next call asks again.
        s_base_path = SDL_GetBasePath();
        if (!s_base_path) return false; // SDL's own reason stays in the error text
    }
    int n = SDL_snprintf(out, out_size, "%s%s", s_base_path, relative);
    // n excludes the terminator, so n == out_size is already too long: 16 bytes hold 15
    // characters. The cut path is cleared so that it cannot be used by mistake.
    if (n < 0 || (size_t)n >= out_size) {
        out[0] = '\0';
        SDL_SetError("application-relative path is too long");
        return false;
    }
    return true;
}

void Nimbra_CopyString(char* dst, size_t size, const char* src)
{
    if (!dst || size == 0) return;
    if (!src) {
        dst[0] = '\0';
        return;
    }
    // Reads at most size - 1 bytes of src: with size 64 and 100 characters, n is 63 and dst[63]
    // takes the terminator.
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

const char* Nimbra_GetError(void)
{
    const char* text = SDL_GetError();
    return text ? text : "";
}

void Nimbra_SetError(const char* format, ...)
{
    // Formatted here before SDL's error is replaced, so an argument may point to the old error
    // text.
    char text[NIMBRA_LOG_TEXT_MAX + 1];
    text[0] = '\0';
    if (format) {
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof(text), format, args);
        va_end(args);
    }
    SDL_SetError("%s", text);
}

void Nimbra_SetMessageBoxHook(NimbraMessageBoxHook hook, void* user)
{
    s_box_hook = hook;
    s_box_hook_user = user;
}

bool Nimbra_RunMessageBoxHook(int32_t kind, const char* title, const char* text, int* pressed)
{
    if (s_box_hook) {
        int id = s_box_hook(s_box_hook_user, kind, title, text);
        if (pressed) *pressed = id;
        return true;
    }
    // False tells the caller to show a real box; *pressed is then untouched.
    if (!s_headless[0]) return false;
    fprintf(stderr, "%s: %s: %s\n", s_headless, title ? title : "", text ? text : "");
    fflush(stderr);
    if (pressed) *pressed = -1;
    return true;
}

void Nimbra_SetHeadless(const char* program) { Nimbra_CopyString(s_headless, sizeof(s_headless), program); }

bool Nimbra_Headless(void) { return s_headless[0] != '\0'; }

void Nimbra_SetMessageBoxParent(SDL_Window* window) { s_box_parent = window; }
SDL_Window* Nimbra_MessageBoxParent(void) { return s_box_parent; }
