// The film player: plays the game's cut-scenes by scene number from the film table,
// with the per-scene extras (a second container, a frame period, wave music, palette
// cycles, literal and delta-add actors, and a full-screen stream actor that replays a
// file of block-coded 320x200 frames, one per view frame). The film task is one room
// task on the stack: its first step starts the film and pushes the view; when the view
// has ended, its end releases what the film held. Main thread only; films never run
// concurrently.
#pragma once

#include <cstddef>
#include <cstdint>

struct RavikActor;
struct RavikFilm;
struct RavikFilmObject;
struct RavikRect;
struct RavikResFile;
struct VekShellHead;

enum {
    PLAY1_ROWS = 86,               // rows in use; one more, all zero, ends the table
    PLAY1_FILM_CHARS = 10,         // with the terminating zero
    PLAY1_RESOURCE_CHARS = 14,
    PLAY1_STREAM_CHARS = 24,
    PLAY1_READ_BUFFER = 128000,    // largest stream frame
    PLAY1_STREAM_HEADER = 16,
    PLAY1_STREAM_Z = 12700,
    PLAY1_NEXT_QUEUED = 910,       // stands for the next queued battle cutscene
};

// The film task's state after the shell head, in its stored order.
struct VekFilmState {
    VekShellHead* head;
    RavikResFile* primary;
    RavikResFile* second;
    int16_t scene;
    uint8_t restore_period;  // the film set the frame period: 20 again at the end
    uint8_t streaming;       // a stream actor was set up
    int32_t surface;         // 1: the 640x480 set was selected for the film
    uint8_t started;
    uint8_t view_pushed;     // film_end does nothing while clear
};

// The film table (six parallel columns, row PLAY1_ROWS all zero).
extern int16_t play1_cur_scene[PLAY1_ROWS + 1];
extern int16_t play1_next_scene[PLAY1_ROWS + 1];
extern int16_t play1_skip_scene[PLAY1_ROWS + 1];
extern char play1_film_str[PLAY1_ROWS + 1][PLAY1_FILM_CHARS];
extern char play1_resource_str[PLAY1_ROWS + 1][PLAY1_RESOURCE_CHARS];
extern char play1_stream_str[PLAY1_ROWS + 1][PLAY1_STREAM_CHARS];

// The row answering a scene, or -1.
int16_t VekPlay1_FindRow(int16_t scene);

// The names the game data leaves to each installation (the second logo film and the
// opening film with their containers, the landing film) are read once from the shipped
// file "frontend/film_names.txt": lines "key = value" with the keys below; '#' starts
// a comment. A name that is missing, empty or too long stays empty, and its film then
// cannot load (the player leaves for the film's next scene).
#define PLAY1_NAMES_FILE "frontend/film_names.txt"

// Chooses the data set once per run: the retail set when the frontend data has a
// folder "astream" or "ASTREAM", else the demo set; logs "[PLAY1] data set = %s\n".
// The shipped names are filled in at the same time.
void VekPlay1_SelectDataSet(void);
bool VekPlay1_UsesDemoData(void);
// Start-up and tests: the retail table again and no choice made.
void VekPlay1_Reset(void);

// Stores the arguments in the top task's state, sets the view-pushed flag and pushes
// the view task.
void VekFilm_RunView(RavikResFile* primary, RavikResFile* second, int scene, bool restore_period, bool streaming,
                     int surface);

// Starts the film of the current scene: 0 when the view was pushed, else the library
// exit code as it then stands.
int16_t play1_Play1(VekShellHead* head);
void play1_end_View(uint32_t frame_count);
// Load callback of the film's objects; non-zero drops the object.
int16_t play1_film_Callback(RavikFilm* film, RavikFilmObject* object);
void play1_Update_Stream_Actor(RavikActor* actor);
int16_t play1_Draw_Stream_Actor(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x,
                                int16_t y, int16_t flag);
void play1_user_Play_Arm(RavikActor* actor, int32_t frame_count);

// The stream actor's reading, one view frame at a time: the 16-byte header first (the
// frame count is the int16 at byte 2), then per frame a u32 length (1 to 128000) and
// its block data, decoded into `current` against `last` (320x200 each). `read` fills
// dst with up to n next bytes and returns how many. False when the stream has ended:
// a short read, no frames left, or a length of 0 or above 128000.
struct VekStreamPlayback {
    int16_t read_state;    // 0 before the header, 1 while frames are read
    int16_t frames_to_go;
};
typedef int32_t (*VekStreamReader)(void* ctx, uint8_t* dst, int32_t n);
bool VekPlay1_StreamFrame(VekStreamPlayback* p, VekStreamReader read, void* ctx, uint8_t* buffer, uint8_t* last,
                         uint8_t* current);

// The film's frame period in 4000 us ticks for a scene: 24, 20, or 0 (unchanged).
int16_t VekPlay1_FramePeriod(int16_t scene);
// The VEK98 wave music a film scene starts, or null.
const char* VekPlay1_WaveMusic(int16_t scene);
// Whether film_end stops the wave music after this scene.
bool VekPlay1_StopsWaveMusic(int16_t scene);

// State of the current film, for tests.
struct VekPlay1Debug {
    int16_t row;
    RavikFilm* film;
    bool use_chain_successful;
    bool streaming;
    int16_t read_state;
    int16_t frames_to_go;
    const uint8_t* current_frame;  // 320x200, or null
};
VekPlay1Debug VekPlay1_Debug(void);
