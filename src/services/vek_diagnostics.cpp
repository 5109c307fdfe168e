/*
 * Formats the game's log lines, strips their line ends and hands them to the platform log, keeping
 * a copy of the latest level 0 line for a fatal message to quote.
 */
#include "services/vek_diagnostics.h"

#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

int32_t log_level_for(int32_t level)
{
    switch (level) {
    case 0: return NIMBRA_LOG_ERROR;
    case 1: return NIMBRA_LOG_WARN;
    case 3: return NIMBRA_LOG_TRACE;
    default: return NIMBRA_LOG_INFO;
    }
}

char s_last_error[NIMBRA_LOG_TEXT_MAX + 1];

} // namespace

void VekDiagnostics_NoteError(const char* text)
{
    if (!text) return;
    // Longer text is cut to fit and still terminated; going through "%s" keeps percent signs in
    // the text from being read as a format.
    snprintf(s_last_error, sizeof(s_last_error), "%s", text);
    size_t n = strlen(s_last_error);
    while (n > 0 && (s_last_error[n - 1] == '\n' || s_last_error[n - 1] == '\r')) s_last_error[--n] = '\0';
}

const char* VekDiagnostics_LastError(void) { return s_last_error; }

void VekDiagnostics_ClearLastError(void) { s_last_error[0] = '\0'; }

void VekDiagnostics_Log(int32_t level, const char* format, ...)
{
    char text[NIMBRA_LOG_TEXT_MAX + 1];
    text[0] = '\0';
    if (format) {
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof(text), format, args);
        va_end(args);
    }
    size_t n = strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = '\0';
    // Each level 0 line replaces the noted one, even an empty line from a null format, after which
    // the last error reads as none.
    if (level == 0) VekDiagnostics_NoteError(text);
    Nimbra_LogMessage(log_level_for(level), "vek.classic", "%s", text);
}

void VekDiagnostics_Fatal(const char* text) { Nimbra_RequestFatalError("Corvane", text); }

void VekDiagnostics_RendererFailure(const char* phase) { Nimbra_RequestFatalRendererError(phase); }
