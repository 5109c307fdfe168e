/*
 * Plays a text file of button and axis commands on a virtual SDL controller. Init stores the path,
 * and each Frame call either looks for a script to load or applies the steps that are due. Loading
 * checks the file's identity, parses the whole text into the static state and attaches the pad the
 * first time. Once the last step has been applied, Frame goes back to looking for another file. A
 * refusal stops everything until Shutdown clears the state, which Init also does before it starts.
 */
#include "platform/nimbra_gamepad_script.h"

#include "platform/nimbra_controller.h"
#include "platform/nimbra_input_file.h"
#include "platform/nimbra_log.h"

#include <SDL.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kCategory = "nimbra.input";
const char* const kVariable = "NIMBRA_TEST_GAMEPAD_SCRIPT";
// The pad has the standard layout's face, menu, stick, shoulder and d-pad buttons.
const int32_t kPadButtons = NIMBRA_GAMEPAD_DPAD_RIGHT + 1;

struct ScriptState {
    int32_t active;  // the variable names a file
    int32_t playing; // a script was read and has steps still to come
    int32_t refused; // a script was refused: nothing more happens
    // The file last read: a script renamed into its place is another file.
    dev_t device;
    // Zero, as left by Shutdown, means that no script has been loaded yet.
    ino_t inode;
    char path[1024];
    SDL_Joystick* joystick;
    // Frames since the current script was loaded, and below it the index of the first step not yet
    // applied.
    uint32_t frame;
    uint32_t next;
    NimbraGamepadScript script;
};

ScriptState s_state;

// Returns false so that a parser can report and leave in one statement. A null or zero-sized
// buffer drops the text but not the failure.
bool fail(char* error, size_t size, uint32_t line, const char* reason)
{
    if (error && size) snprintf(error, size, "line %u: %s", line, reason);
    return false;
}

// Splits a line into at most `max` words separated by spaces or tabs; the count, or
// max + 1 when there are more.
int32_t split(char* line, char** words, int32_t max)
{
    int32_t count = 0;
    char* p = line;
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) return count;
        if (count == max) return max + 1;
        words[count++] = p;
        while (*p && *p != ' ' && *p != '\t') ++p;
        if (*p) *p++ = '\0';
    }
}

// A decimal number of at most `digits` digits with an optional leading '-' when
// `sign` is set.
bool parse_int(const char* word, bool sign, int64_t* out)
{
    bool negative = false;
    if (sign && *word == '-') {
        negative = true;
        ++word;
    }
    if (!*word) return false;
    int64_t value = 0;
    for (const char* c = word; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        // Nine digits at most, not counting the sign, which was skipped above. Leading zeros do
        // count, so "0000000001" is refused. The value stays below 1000000000 and cannot overflow.
        if (c - word >= 9) return false;
        value = value * 10 + (*c - '0');
    }
    *out = negative ? -value : value;
    return true;
}

bool parse_line(char* line, uint32_t number, uint32_t last_frame, NimbraGamepadScriptStep* step, char* error,
                size_t size)
{
    char* words[5];
    // A fifth word makes the count 5, which the range check below turns into an error.
    const int32_t count = split(line, words, 4);
    if (count < 3 || count > 4) return fail(error, size, number, "expected <frame> <press|release|axis> <name> [value]");
    int64_t frame = 0;
    if (!parse_int(words[0], false, &frame) || frame > NIMBRA_GAMEPAD_SCRIPT_MAX_FRAME)
        return fail(error, size, number, "the frame is not a number from 0 to 1000000");
    // Equal frames are allowed, so several controls can change in the same frame. Playback relies
    // on this order, as it stops at the first step that is not due.
    if ((uint32_t)frame < last_frame) return fail(error, size, number, "the frame goes back");
    step->frame = (uint32_t)frame;
    step->value = 0;
    if (strcmp(words[1], "press") == 0 || strcmp(words[1], "release") == 0) {
        if (count != 3) return fail(error, size, number, "a button takes no value");
        // Only "press" and "release" get here, so the first letter is enough to tell them apart.
        step->action = words[1][0] == 'p' ? NIMBRA_GAMEPAD_SCRIPT_PRESS : NIMBRA_GAMEPAD_SCRIPT_RELEASE;
        step->control = Nimbra_GamepadButtonFromName(words[2]);
        if (step->control >= kPadButtons) return fail(error, size, number, "no such button on the pad");
        return true;
    }
    if (strcmp(words[1], "axis") == 0) {
        if (count != 4) return fail(error, size, number, "an axis needs a value");
        step->action = NIMBRA_GAMEPAD_SCRIPT_AXIS;
        step->control = Nimbra_GamepadAxisFromName(words[2]);
        if (step->control >= NIMBRA_GAMEPAD_AXIS_COUNT) return fail(error, size, number, "no such axis on the pad");
        int64_t value = 0;
        if (!parse_int(words[3], true, &value) || value < -32768 || value > 32767)
            return fail(error, size, number, "the axis value is not a number from -32768 to 32767");
        step->value = (int32_t)value;
        return true;
    }
    return fail(error, size, number, "the action is not press, release or axis");
}

// Reads a new script when one is in place; false when there is none (yet) or it was
// refused.
bool load(void)
{
    struct stat info;
    if (stat(s_state.path, &info) != 0) {
        // A file that is not there yet is no error: nothing is logged, and the next frame looks
        // again.
        if (errno == ENOENT) return false; // not written yet
    } else if (s_state.inode != 0 && info.st_dev == s_state.device && info.st_ino == s_state.inode) {
        return false; // the script already played
    }
    void* data = nullptr;
    size_t size = 0;
    if (!NimbraInputFile_ReadAll(s_state.path, NIMBRA_GAMEPAD_SCRIPT_MAX_BYTES, &data, &size)) {
        Nimbra_LogError(kCategory, "gamepad script %s: %s", s_state.path, Nimbra_GetError());
        s_state.refused = 1;
        return false;
    }
    char error[160] = "";
    const bool parsed = NimbraGamepadScript_Parse((const char*)data, size, &s_state.script, error, sizeof(error));
    // The steps hold only numbers, nothing that points into the text, so the buffer can go before
    // the result is examined.
    free(data);
    if (!parsed) {
        Nimbra_LogError(kCategory, "gamepad script %s, %s", s_state.path, error);
        s_state.refused = 1;
        return false;
    }
    s_state.device = info.st_dev;
    s_state.inode = info.st_ino;
    // Counting restarts with each script. Steps for frame 0 are applied in the same Frame call
    // that loaded the file.
    s_state.frame = 0;
    s_state.next = 0;
    Nimbra_LogInfo(kCategory, "gamepad script %s: %u steps", s_state.path, s_state.script.count);
    // A later script reuses the open pad. Nothing here resets its controls, so a button the
    // previous script left pressed is not released.
    if (s_state.joystick) return true;
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = NIMBRA_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = (Uint16)kPadButtons;
    // One bit per button from bit 0 up: fifteen buttons give 0x7FFF.
    desc.button_mask = (1u << kPadButtons) - 1u;
    desc.axis_mask = (1u << NIMBRA_GAMEPAD_AXIS_COUNT) - 1u;
    desc.name = "Nimbra Script Pad";
    // Attaching yields a device index, whereas setting buttons and axes needs the opened joystick.
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    s_state.joystick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (!s_state.joystick) {
        Nimbra_LogError(kCategory, "gamepad script %s: the scripted pad could not be attached: %s", s_state.path,
                        SDL_GetError());
        // If attaching worked but opening did not, the device is removed again so that no unused
        // pad stays behind.
        if (index >= 0) SDL_JoystickDetachVirtual(index);
        s_state.refused = 1;
        return false;
    }
    return true;
}

} // namespace

bool NimbraGamepadScript_Parse(const char* text, size_t size, NimbraGamepadScript* out, char* error,
                               size_t error_size)
{
    if (error && error_size) error[0] = '\0';
    if (!out) return false;
    // The count is zeroed at the start and again on each failure below, so a caller never sees
    // part of a script.
    out->count = 0;
    if (!text && size) return fail(error, error_size, 0, "no text");
    uint32_t number = 0;
    uint32_t last_frame = 0;
    size_t at = 0;
    while (at < size) {
        // Blank and comment lines are counted too, so the number in an error matches the line in
        // an editor.
        ++number;
        char line[NIMBRA_GAMEPAD_SCRIPT_MAX_LINE + 1];
        size_t length = 0;
        while (at < size && text[at] != '\n') {
            const unsigned char c = (unsigned char)text[at++];
            // `at` is already past this character. A carriage return is dropped only before a
            // newline or at the end of the text; elsewhere it fails the next check.
            if (c == '\r' && (at == size || text[at] == '\n')) continue;
            // Comments are checked as well: a non-ASCII letter after '#' refuses the whole script.
            if ((c < 0x20 && c != '\t') || c >= 0x7F) {
                out->count = 0;
                return fail(error, error_size, number, "a character that is not printable text");
            }
            // The buffer has one byte more than the limit, for the terminator: 128 characters
            // pass, the 129th is refused.
            if (length == NIMBRA_GAMEPAD_SCRIPT_MAX_LINE) {
                out->count = 0;
                return fail(error, error_size, number, "the line is longer than 128 characters");
            }
            line[length++] = (char)c;
        }
        if (at < size) ++at; // the newline
        line[length] = '\0';
        const char* first = line;
        while (*first == ' ' || *first == '\t') ++first;
        if (!*first || *first == '#') continue;
        if (out->count == NIMBRA_GAMEPAD_SCRIPT_MAX_STEPS) {
            out->count = 0;
            return fail(error, error_size, number, "more than 2048 steps");
        }
        // The step is filled in place and becomes part of the script only when the count is raised
        // after a successful parse.
        NimbraGamepadScriptStep* step = &out->steps[out->count];
        if (!parse_line(line, number, last_frame, step, error, error_size)) {
            out->count = 0;
            return false;
        }
        last_frame = step->frame;
        ++out->count;
    }
    return true;
}

void NimbraGamepadScript_Init(void)
{
    NimbraGamepadScript_Shutdown();
    const char* path = SDL_getenv(kVariable);
    if (!path || !path[0]) return;
    // A path that does not fit is rejected, not cut short, since a shortened path could name
    // another file.
    if (strlen(path) >= sizeof(s_state.path)) {
        Nimbra_LogError(kCategory, "%s is longer than %zu characters; no gamepad script", kVariable,
                        sizeof(s_state.path) - 1);
        return;
    }
    snprintf(s_state.path, sizeof(s_state.path), "%s", path);
    s_state.active = 1;
    Nimbra_LogInfo(kCategory, "waiting for gamepad script %s", s_state.path);
}

void NimbraGamepadScript_Frame(void)
{
    if (!s_state.active || s_state.refused) return;
    if (!s_state.playing) {
        if (!load()) return;
        s_state.playing = 1;
    }
    const NimbraGamepadScript& script = s_state.script;
    // Applies everything due so far. With steps at frames 0, 0 and 3, the first call applies two,
    // the next two calls none and the fourth the last one.
    while (s_state.next < script.count && script.steps[s_state.next].frame <= s_state.frame) {
        const NimbraGamepadScriptStep& step = script.steps[s_state.next++];
        if (step.action == NIMBRA_GAMEPAD_SCRIPT_AXIS) {
            SDL_JoystickSetVirtualAxis(s_state.joystick, step.control, (Sint16)step.value);
        } else {
            SDL_JoystickSetVirtualButton(s_state.joystick, step.control,
                                         step.action == NIMBRA_GAMEPAD_SCRIPT_PRESS ? SDL_PRESSED : SDL_RELEASED);
        }
    }
    // Also true at once for a script without steps, which finishes at frame 0. With `playing`
    // cleared, the next call looks for a new file.
    if (s_state.next == script.count) {
        s_state.playing = 0;
        Nimbra_LogInfo(kCategory, "gamepad script %s finished at frame %u", s_state.path, s_state.frame);
    }
    ++s_state.frame;
}

void NimbraGamepadScript_Shutdown(void)
{
    if (s_state.joystick) {
        // The instance id is read while the joystick is still open. Detaching needs a device
        // index, and that can shift as other devices come and go, so the index is searched for by
        // id.
        const SDL_JoystickID id = SDL_JoystickInstanceID(s_state.joystick);
        SDL_JoystickClose(s_state.joystick);
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == id) {
                SDL_JoystickDetachVirtual(i);
                break;
            }
        }
    }
    // This also forgets the refusal and the last file's identity, so after another Init the same
    // file can play again.
    memset(&s_state, 0, sizeof(s_state)); // a plain record; no 32 KiB temporary
}
