// Logging by category and level, the one-shot fatal-error request with its quit and
// fatal flags, application-relative paths and truncating string copies.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

enum NimbraLogLevel : int32_t {
    NIMBRA_LOG_TRACE = 0,
    NIMBRA_LOG_VERBOSE = 1,
    NIMBRA_LOG_DEBUG = 2,
    NIMBRA_LOG_INFO = 3,
    NIMBRA_LOG_WARN = 4,
    NIMBRA_LOG_ERROR = 5,
    NIMBRA_LOG_CRITICAL = 6,
};

// Longest text of one log line (the category and ": " come in front of it).
enum { NIMBRA_LOG_TEXT_MAX = 1023 };

// Flags. Set by the main thread, read by the main thread; cleared only by
// Nimbra_ResetQuitFlags (start-up and shut-down of the platform).
void Nimbra_RequestQuit(void);
int Nimbra_QuitRequested(void);
int Nimbra_FatalErrorRequested(void);
void Nimbra_ResetQuitFlags(void);

// First call of a run: sets quit and fatal, logs "fatal: <text>" at critical level
// and shows a modal error box (title null: "Nimbra", text null: "Fatal error").
// Later calls return at once. Main thread only.
void Nimbra_RequestFatalError(const char* title, const char* text);
// Shows the same error box and nothing else.
void Nimbra_FatalError(const char* title, const char* text);

// Logging, callable from any thread. A null category is "nimbra", a null format the
// empty text; the text is cut at NIMBRA_LOG_TEXT_MAX characters.
void Nimbra_LogMessageV(int32_t level, const char* category, const char* format, va_list args);
void Nimbra_LogMessage(int32_t level, const char* category, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void Nimbra_LogVerbose(const char* category, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Nimbra_LogInfo(const char* category, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Nimbra_LogWarn(const char* category, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Nimbra_LogError(const char* category, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Nimbra_LogCritical(const char* category, const char* format, ...) __attribute__((format(printf, 2, 3)));
// One line as it stands, without a category in front (SDL's plain log call: the
// application category at info level).
void Nimbra_LogPlain(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The executable's folder followed by `relative`. False with the reason in SDL's
// error text.
bool Nimbra_ApplicationPath(const char* relative, char* out, size_t out_size);
// Copies with truncation to size - 1 characters and always terminates.
void Nimbra_CopyString(char* dst, size_t size, const char* src);

// The calling thread's last platform error text (the reason a platform call that
// reports failure gave); never null. Set replaces it (formatted, cut at 1023).
const char* Nimbra_GetError(void);
void Nimbra_SetError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Modal boxes. Kinds: 0 information, 1 warning, 2 error.
// Test seam: while a hook is installed, every modal box of the platform (fatal
// error, message box) is handed to it instead of being shown; the hook returns the
// id of the button it "pressed" (-1: closed without a button). Tests install one so
// that nothing can ever block on a window nobody will close.
typedef int (*NimbraMessageBoxHook)(void* user, int32_t kind, const char* title, const char* text);
void Nimbra_SetMessageBoxHook(NimbraMessageBoxHook hook, void* user);
// True when a hook is installed or the program is headless (below); *pressed
// receives the hook's answer, or -1 for a headless program.
bool Nimbra_RunMessageBoxHook(int32_t kind, const char* title, const char* text, int* pressed);

// A program without a screen (a developer tool run from a terminal or a script) has
// nobody to answer a box. Headless, no box is shown: each is written to standard error
// as "PROGRAM: TITLE: TEXT" and counts as closed without a button (-1), and a fatal
// error request ends the process with exit code 1 once its "fatal" line and its box
// are written (standard output and error flushed), instead of leaving the program to
// wait on a box or to go on. A hook installed by a test is asked first. `program`
// names the program in those lines (cut at 63 characters); null turns headless off.
void Nimbra_SetHeadless(const char* program);
bool Nimbra_Headless(void);

// The window boxes are shown over; set by the window module (may be null).
struct SDL_Window;
void Nimbra_SetMessageBoxParent(SDL_Window* window);
SDL_Window* Nimbra_MessageBoxParent(void);
