// Frontend library glue: brings the classic library's frontend modules and the shared
// resources up for the run, opens and closes each scene, and gives the rooms their
// common exit tests and the transition conversion.
#pragma once

#include <cstdint>
#include <cstdio>

struct RavikResFile;
struct NimbraVfsFile;

int16_t shellext_Open_Ravik(void* ignored, int16_t no_music, int16_t music_argument);
void shellext_Close_Ravik(int16_t keep_music);
void shellext_Open_Ravik_Scene(int16_t scene);
void shellext_Close_Ravik_Scene(int16_t scene);
int16_t shellext_escape_VEK(void);
// The exit code a scene's sound is closed with: 270 (the launch) in place of a flight
// (2, 3, 4 or 290) after any scene but 270 itself.
int16_t shellext_Scene_Sound_Exit(int16_t scene, int16_t exit_code);

bool shellext_Check_Cur_Scene(int16_t scene);
int16_t shellext_Get_Cur_Scene(void);
bool shellext_Check_Last_Scene(int16_t scene);
int16_t shellext_Get_Last_Scene(void);
int16_t shellext_Sudden_Scene_End(void);
int16_t shellext_Is_Sudden_Scene_End(void);

// 1 when the peeked key is Enter or Space or a mouse button was released, else result.
int16_t shellext_Is_Scene_Exit(int16_t result);
// The films' exit test (reads the key).
bool shellext_Check_Scene_Exit(int16_t* out, int16_t next, int16_t skip, int16_t at_end);
// With transitions off, an exit code naming a transition film becomes the scene after it.
int16_t shellext_Convert_Transition(int16_t code, int16_t set_sudden);

// "resource/<name>" as an RXA container, or null (absent, or a path over 63 characters).
RavikResFile* shellext_Open_Empire_Resource(const char* name);
// "resource/<name>" in storage class 0, or null (absent, or a path over 71 characters).
NimbraVfsFile* shellext_Open_Empire_File(const char* name, const char* mode);

// A seam for tests: the library calls the shell makes for its first step, its end and
// every scene, so tests of the shell's states can record them. They default to the
// functions above.
struct VekShellLibraryOps {
    // Opens the classic library's frontend modules and the shell's resources; 0, or the library error.
    int16_t (*open_ravik)(void* ignored, int16_t no_music, int16_t music_argument);
    // Frees what open_ravik made; the music stays when `keep_music`. Nothing when not open.
    void (*close_ravik)(int16_t keep_music);
    // Starts scene `scene`: escape and exit codes cleared, its music and text set up.
    void (*open_scene)(int16_t scene);
    // Ends the scene: its text and music closed with the scene's exit; a sudden end queues its fade.
    void (*close_scene)(int16_t scene);
};
void VekShell_SetLibraryOps(const VekShellLibraryOps* ops);  // null restores the defaults
const VekShellLibraryOps* VekShell_LibraryOps(void);
// True between a successful shellext_Open_Ravik and shellext_Close_Ravik.
bool shellext_Is_Open(void);
