// The game's diagnostics: its lines go to the platform log under "vek.classic", and its
// unrecoverable conditions become the platform's one-shot fatal-error request, so that
// the application winds down in order. Both fatal calls only request and return.
#pragma once

#include <cstdint>

// Level 0 is logged as an error, 1 as a warning, 3 as trace and every other level as
// information. The game's lines end in a line feed; the log line drops it.
void VekDiagnostics_Log(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The last error line the game or the classic library logged since the last clear
// ("" when none): what a fatal message quotes as the cause when the game's own code
// only stops. VekDiagnostics_NoteError records a line (the classic library's adapter
// records its error lines here too).
void VekDiagnostics_NoteError(const char* text);
const char* VekDiagnostics_LastError(void);
void VekDiagnostics_ClearLastError(void);
// Requests a fatal error titled "Corvane" with the given text. Main thread only.
void VekDiagnostics_Fatal(const char* text);
// Requests the renderer's fatal error naming the phase. Main thread only.
void VekDiagnostics_RendererFailure(const char* phase);
