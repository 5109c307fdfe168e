// The frontend shell: the bottom task of the run, which starts the game's scenes by
// number (rooms, films, flights) and turns each scene's exit code into the next scene.
// Also the frontend's unrecoverable-error exit.
#pragma once

#include <cstdint>

struct RavikResFile;
struct RavikPalette;
struct RavikActor;

// Ends the program with the message: the frontend library and music are closed, the
// line is written to the game log, then the exit hook runs; without a hook a fatal
// application error is requested with the message and the process ends with exit
// code 1.
[[noreturn]] void shell_programexit(const char* message);

// The application's way out of shell_programexit, called with the message. It must
// not return (it ends the process or jumps back to the application's own frame); if it
// does, the process ends with exit code 1. Null restores the default.
typedef void (*ShellProgramExitHook)(const char* message);
void shell_SetProgramExitHook(ShellProgramExitHook hook);
ShellProgramExitHook shell_GetProgramExitHook(void);  // null: the default

typedef int16_t VekSceneNumber;

// The shell task's 256-byte state.
struct VekShellHead {
    RavikResFile* empire;     // "resource/empire.rxa"
    RavikPalette* palette;    // "standard"
    RavikActor* icons;        // animated actor "icons"
    RavikActor* cursors;      // animated actor "cursors"
    int16_t small_font;       // slot of "font6" (1)
    int16_t main_font;        // slot of "font8" (0)
    int16_t current_scene;
    int16_t last_scene;
    int16_t sudden_end;
    int16_t scene_to_run;
    int16_t exit_code;
    int16_t finished;
    int16_t start_argument;   // 1 = run the frontend music script
    uint8_t screen_diff_off;
    uint8_t wave_music;
    uint8_t opened;
    uint8_t step_result;      // 0 run again, 1 finished
    int32_t state;            // 0..4
    uint8_t reserved[256 - 60];
};
static_assert(sizeof(VekShellHead) == 256, "the shell head fills the task block");

enum VekShellState {
    VEK_SHELL_CHOOSE = 0,
    VEK_SHELL_START_FLIGHT = 1,
    VEK_SHELL_BACK_FROM_FLIGHT = 2,
    VEK_SHELL_CLOSING = 3,
    VEK_SHELL_CONVERT = 4,
};

// The shell's head from its first step on; null before.
extern VekShellHead* sHead_gbl;

// A room or film Begin: pushes its task with the head; the state, or null when the
// task stack is full.
typedef void* (*VekSceneBegin)(VekShellHead* head);

enum VekSceneKind : uint8_t {
    VEK_SHELL_ROOM = 0,
    VEK_SHELL_FILM = 1,
    VEK_SHELL_FILM_NO_DIFF = 2,  // film run with screen-difference updates disabled
    VEK_SHELL_FLIGHT = 3,
};

struct VekSceneEntry {
    VekSceneNumber scene;
    uint8_t kind;
    VekSceneBegin begin;  // null for flights
};

// The entry of a scene, or null for a number the shell cannot run.
const VekSceneEntry* VekShell_FindScene(int32_t scene);
// Replaces the Begin of every entry whose Begin is `from` (test rooms and the room
// harness put their own in); VekShell_ResetSceneTable restores the built-in table.
void VekShell_ReplaceSceneBegin(VekSceneBegin from, VekSceneBegin to);
void VekShell_SetSceneBegin(int32_t scene, VekSceneBegin begin);
void VekShell_ResetSceneTable(void);

// What the shell calls for flights and the campaign; each slot defaults to the game's
// own function. Tests and the room harness put a scripted flight in.
struct VekShellFlightOps {
    void* (*begin_flight)(int32_t replay);                 // VekFlightTask_Begin
    int16_t (*mission_exit)(int16_t scene, int16_t outcome);  // shipext_Mission_Exit
    int16_t (*next_cutscene)(void);                       // queue head after a tour mission
    int16_t (*mission_outcome)(void);                     // the mission record's outcome
};
void VekShell_SetFlightOps(const VekShellFlightOps* ops);  // null restores the defaults

// Pushes the shell task, stores the scene and argument and runs the first step (which
// only opens the frontend); 0 when the task stack is full, otherwise that step's
// result.
int32_t VekShell_Begin(int32_t scene, int32_t argument);
// One step of the shell on the top task's state.
int32_t shell_Shell(int32_t scene, int32_t argument);
bool VekShell_PrepareScene(int32_t scene);
// The VEK98 wave music file the shell starts for a scene, or null: 191 follows the
// mission's success, 192 the mission's global secondary goal status (1 met).
const char* VekShell_WaveMusicFor(int32_t scene);
void VekShell_PushSuddenSceneFadeTask(void);
// Clears sHead_gbl and the replaced table entries and flight ops (start-up and tests).
void VekShell_Reset(void);
