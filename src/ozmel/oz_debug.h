// The engine's log: each call formats into 512 bytes (longer text is cut) and hands the
// line to the host's log callback with its user value. Lines carry no prefix; the host
// adds one. Nothing happens without an engine, a log callback or a format.
#pragma once

#include <cstdarg>

struct OzmelEngine;

void OzDebug_VLog(OzmelEngine* engine, int level, const char* format, va_list args);
void OzDebug_VLogMsg(OzmelEngine* engine, const char* format, va_list args);  // information
void OzDebug_LogTrace(OzmelEngine* engine, const char* format, ...) __attribute__((format(printf, 2, 3)));
void OzDebug_LogMsg(OzmelEngine* engine, const char* format, ...) __attribute__((format(printf, 2, 3)));
void OzDebug_LogInfo(OzmelEngine* engine, const char* format, ...) __attribute__((format(printf, 2, 3)));
void OzDebug_LogWarn(OzmelEngine* engine, const char* format, ...) __attribute__((format(printf, 2, 3)));
void OzDebug_LogError(OzmelEngine* engine, const char* format, ...) __attribute__((format(printf, 2, 3)));
