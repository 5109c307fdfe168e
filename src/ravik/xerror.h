// Library state: the error code, the exit code of the running scene and the escape
// request, which together say whether the running scene goes on; and assertion
// reporting through the host log.
#pragma once

#include <cstdint>

enum RavikErrorCode : int16_t {
    RAVIK_ERR_NONE = 1,
    RAVIK_ERR_POINTER_MEMORY = 2,
    RAVIK_ERR_HANDLE_MEMORY = 3,
    RAVIK_ERR_FILE = 4,
    RAVIK_ERR_RXA = 5,
    RAVIK_ERR_RESOURCE = 6,
    RAVIK_ERR_BOUNDS = 7,
    RAVIK_ERR_STRING = 8,
    RAVIK_ERR_POINTER = 9,
    RAVIK_ERR_HANDLE = 10,
    RAVIK_ERR_NOT_IN_LIST = 11,
    RAVIK_ERR_CREATE = 12,
    RAVIK_ERR_DESTROY = 13,
    RAVIK_ERR_NOT_CREATED = 14,
};

typedef int16_t (*RavikEscapeFunction)(void);
typedef void (*RavikBailFunction)(void);

// Process-wide state (main thread only).
extern int16_t ravik_err_gbl;                 // error code; 1 = no error
extern int16_t ravik_exit_gbl;                // exit code of the running scene; -1 = keep running
extern int16_t ravik_escape_gbl;              // exit code the Escape key gives without a function
extern RavikEscapeFunction ravik_escfunc_gbl; // escape function, or null
extern RavikBailFunction ravik_bailfunc_gbl;  // bail function, or null
extern int16_t assertion_level_gbl;           // assertions above this level are ignored
extern int16_t assertion_fired_gbl;           // 1 once an assertion has been reported

int16_t xerror_Clear_Ravik_Error(void);
void xerror_Set_Ravik_Error(int16_t code);
int16_t xerror_Get_Ravik_Error(void);
bool xerror_Is_Ravik_Error(void);
int16_t xerror_Clear_Ravik_Exit(void);
void xerror_Set_Ravik_Exit(int16_t code);
int16_t xerror_Get_Ravik_Exit(void);
bool xerror_Is_Ravik_Exit(void);
// Exit -1 and error 1.
bool xerror_Is_Ravik_Running(void);
void xerror_Clear_Ravik_Escape(void);
void xerror_Set_Ravik_Escape(int16_t value);
int16_t xerror_Get_Ravik_Escape(void);
void xerror_Set_Ravik_Escape_Function(RavikEscapeFunction fn);
RavikEscapeFunction xerror_Get_Ravik_Escape_Function(RavikEscapeFunction* out);
// Exit = the escape function's result, or the escape value without one.
void xerror_Do_Ravik_Escape(void);

void xerror_Set_Ravik_Bail_Function(RavikBailFunction fn);
// Runs the bail function once per run: on the first call when no assertion has fired
// yet, or later when an assertion left a bail pending.
void xerror_Do_Ravik_Bail(void);
// The bail function destroys every library module, so it must never run inside the
// module that asserted: an assertion only marks the bail as pending, and the caller
// that owns the call stack (the task runner after a step returns, the runtime tick)
// runs it here once nothing of the library is in use.
bool xerror_Is_Bail_Pending(void);
void xerror_Run_Pending_Bail(void);

void xerror_Set_Assertion_Level(int16_t level);
int16_t xerror_Get_Assertion_Level(void);
// Reports a failed condition (0) at or below the assertion level: logs the place and
// the type's message at level 3, sets the error code to the type (0 for types of 1 or
// below) and the exit code to 0, and marks the bail pending on the first report.
void xerror_Assert_Error(const char* file, int32_t line, int16_t type, int16_t condition, int16_t level);
// The same, with a further line of text when the text is not empty.
void xerror_Assert_Error_Message(const char* file, int32_t line, int16_t type, int16_t condition,
                                 const char* text, int16_t level);
// Reports unconditionally, as xerror_Assert_Error_Message with a failed condition.
void xerror_Display_Assert(const char* file, int32_t line, int16_t type, const char* text);
