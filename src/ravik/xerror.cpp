/*
 * Keeps the error, exit and escape codes that decide whether the running scene goes on, and turns
 * failed assertions into log lines and a deferred bail. Both assertion entry points and the
 * unconditional display end in one reporting helper, which logs, sets the error and exit codes
 * and, on the first report, arms the bail. The bail function itself runs later, when a caller asks
 * for pending bails to be run.
 */
#include "ravik/xerror.h"

#include "ravik/ravik_host.h"

int16_t ravik_err_gbl = RAVIK_ERR_NONE;
int16_t ravik_exit_gbl = -1;
int16_t ravik_escape_gbl = 0;
RavikEscapeFunction ravik_escfunc_gbl = nullptr;
RavikBailFunction ravik_bailfunc_gbl = nullptr;
int16_t assertion_level_gbl = 0;
int16_t assertion_fired_gbl = 0;

namespace {

// Set only where assertion_fired_gbl goes from 0 to 1. No function here puts that flag back to 0,
// so later reports still log and overwrite the codes but do not arm a second bail.
bool s_bail_pending = false;

const char* error_message(int16_t type)
{
    switch (type) {
    case RAVIK_ERR_POINTER_MEMORY: return "Out of pointer memory\n";
    case RAVIK_ERR_HANDLE_MEMORY: return "Out of handle memory\n";
    case RAVIK_ERR_FILE: return "File error\n";
    case RAVIK_ERR_RXA: return "RXA error\n";
    case RAVIK_ERR_RESOURCE: return "Resource error\n";
    case RAVIK_ERR_BOUNDS: return "Value out of bounds\n";
    case RAVIK_ERR_STRING: return "String invalid\n";
    case RAVIK_ERR_POINTER: return "Pointer invalid\n";
    case RAVIK_ERR_HANDLE: return "Handle invalid\n";
    case RAVIK_ERR_NOT_IN_LIST: return "Item not in list\n";
    case RAVIK_ERR_CREATE: return "Unable to create\n";
    case RAVIK_ERR_DESTROY: return "Unable to destroy\n";
    case RAVIK_ERR_NOT_CREATED: return "Module not created\n";
    default: return "Assertion failed\n";
    }
}

void report(const char* file, int32_t line, int16_t type, const char* text)
{
    if (assertion_fired_gbl == 0) {
        assertion_fired_gbl = 1;
        s_bail_pending = true;
    }
    const char* name = file ? file : "";
    ravik_host_log(3, "%s(%d): ", name, (int)line);
    ravik_host_log(3, "%s", error_message(type));
    if (text != nullptr && text[0] != '\0') {
        ravik_host_log(3, "%s(%d): %s\n", name, (int)line, text);
    }
    // Type 1 is RAVIK_ERR_NONE, so storing it would read as no error; 0 differs from it and counts
    // as one.
    ravik_err_gbl = type <= 1 ? 0 : type;
    // Anything but -1 ends the scene, so 0 stops xerror_Is_Ravik_Running as well.
    ravik_exit_gbl = 0;
}

} // namespace

int16_t xerror_Clear_Ravik_Error(void)
{
    ravik_err_gbl = RAVIK_ERR_NONE;
    return RAVIK_ERR_NONE;
}

void xerror_Set_Ravik_Error(int16_t code) { ravik_err_gbl = code; }
int16_t xerror_Get_Ravik_Error(void) { return ravik_err_gbl; }
bool xerror_Is_Ravik_Error(void) { return ravik_err_gbl != RAVIK_ERR_NONE; }

int16_t xerror_Clear_Ravik_Exit(void)
{
    ravik_exit_gbl = -1;
    return -1;
}

void xerror_Set_Ravik_Exit(int16_t code) { ravik_exit_gbl = code; }
int16_t xerror_Get_Ravik_Exit(void) { return ravik_exit_gbl; }
bool xerror_Is_Ravik_Exit(void) { return ravik_exit_gbl != -1; }
bool xerror_Is_Ravik_Running(void) { return ravik_exit_gbl == -1 && ravik_err_gbl == RAVIK_ERR_NONE; }

void xerror_Clear_Ravik_Escape(void)
{
    // With both cleared, xerror_Do_Ravik_Escape sets the exit code to 0, which still ends the
    // scene.
    ravik_escfunc_gbl = nullptr;
    ravik_escape_gbl = 0;
}

void xerror_Set_Ravik_Escape(int16_t value) { ravik_escape_gbl = value; }
int16_t xerror_Get_Ravik_Escape(void) { return ravik_escape_gbl; }
void xerror_Set_Ravik_Escape_Function(RavikEscapeFunction fn) { ravik_escfunc_gbl = fn; }

RavikEscapeFunction xerror_Get_Ravik_Escape_Function(RavikEscapeFunction* out)
{
    if (out != nullptr) {
        *out = ravik_escfunc_gbl;
    }
    return ravik_escfunc_gbl;
}

void xerror_Do_Ravik_Escape(void)
{
    // A function that returns -1 leaves the exit code at "keep running".
    ravik_exit_gbl = ravik_escfunc_gbl ? ravik_escfunc_gbl() : ravik_escape_gbl;
}

void xerror_Set_Ravik_Bail_Function(RavikBailFunction fn) { ravik_bailfunc_gbl = fn; }

void xerror_Do_Ravik_Bail(void)
{
    if (assertion_fired_gbl == 0) {
        assertion_fired_gbl = 1;
        s_bail_pending = true;
    }
    xerror_Run_Pending_Bail();
}

bool xerror_Is_Bail_Pending(void) { return s_bail_pending; }

void xerror_Run_Pending_Bail(void)
{
    if (!s_bail_pending) {
        return;
    }
    // Cleared before the call, so a bail function that gets back here returns at the check above
    // instead of recursing.
    s_bail_pending = false;
    if (ravik_bailfunc_gbl != nullptr) {
        ravik_bailfunc_gbl();
    }
}

void xerror_Set_Assertion_Level(int16_t level) { assertion_level_gbl = level; }
int16_t xerror_Get_Assertion_Level(void) { return assertion_level_gbl; }

void xerror_Assert_Error(const char* file, int32_t line, int16_t type, int16_t condition, int16_t level)
{
    xerror_Assert_Error_Message(file, line, type, condition, nullptr, level);
}

void xerror_Assert_Error_Message(const char* file, int32_t line, int16_t type, int16_t condition,
                                 const char* text, int16_t level)
{
    // At assertion level 0, a failed condition of level 0 is reported and one of level 1 is
    // dropped.
    if (condition != 0 || assertion_level_gbl < level) {
        return;
    }
    report(file, line, type, text);
}

void xerror_Display_Assert(const char* file, int32_t line, int16_t type, const char* text)
{
    report(file, line, type, text);
}
