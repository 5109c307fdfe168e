/*
 * Turns the engine's printf-style messages into finished lines for the host. The functions made by
 * the macro differ only in their level, and all paths meet in OzDebug_VLog, the one place that
 * formats and calls out.
 */
#include "ozmel/oz_debug.h"

#include "ozmel/oz_engine.h"

#include <cstdio>

void OzDebug_VLog(OzmelEngine* engine, int level, const char* format, va_list args)
{
    if (engine == nullptr || engine->log == nullptr || format == nullptr) {
        return;
    }
    char line[512];
    vsnprintf(line, sizeof(line), format, args);
    // The text lives on this stack frame, so a host that keeps the line must copy it.
    engine->log(engine->log_user, level, line);
}

void OzDebug_VLogMsg(OzmelEngine* engine, const char* format, va_list args)
{
    OzDebug_VLog(engine, OZMEL_LOG_INFO, format, args);
}

// Each function needs its own va_start and va_end pair around the forwarding call.
#define OZ_DEBUG_FORWARD(name, level)                                 \
    void name(OzmelEngine* engine, const char* format, ...)           \
    {                                                                 \
        va_list args;                                                 \
        va_start(args, format);                                       \
        OzDebug_VLog(engine, level, format, args);                    \
        va_end(args);                                                 \
    }

OZ_DEBUG_FORWARD(OzDebug_LogTrace, OZMEL_LOG_TRACE)
OZ_DEBUG_FORWARD(OzDebug_LogMsg, OZMEL_LOG_INFO)
OZ_DEBUG_FORWARD(OzDebug_LogInfo, OZMEL_LOG_INFO)
OZ_DEBUG_FORWARD(OzDebug_LogWarn, OZMEL_LOG_WARN)
OZ_DEBUG_FORWARD(OzDebug_LogError, OZMEL_LOG_ERROR)
