// The flight recorder's buffer and clock.
#pragma once

#include <cstddef>
#include <cstdint>

// Start of the replay record buffer; re-pointed whenever the flight relocks its memory.
extern uint8_t* replaybufferstart;
// 1 while a recorded flight is being viewed.
extern uint16_t replayviewmode;
// Set by the replay viewer when the player flies on from a film-room replay.
extern uint8_t reentersimflag;
// Name (no extension) of the recorded clip the replay viewer plays from user storage
// as "<name>.clp"; empty: nothing is played.
extern char replayclipname[16];

// Whole 4000 us flight ticks since the previous call.
uint16_t xtimer_Time_Elapsed(void);

// Replay viewing state the runtime's replay timing reads.
extern uint8_t updateactionflag;     // non-zero while recorded frames are being consumed
extern uint32_t replaytotalcnt;      // records in the recording
extern uint32_t replaytotalcntdown;  // frames consumed so far
extern uint8_t* replayptr;           // the current 18-byte recorded frame
extern uint16_t replaybuffercnt;     // position in the record buffer (at most 3070 is valid)
extern uint8_t fastforwardflag;      // non-zero while a replay is fast-forwarded

enum { VEK_REPLAY_INPUT_FRAME_SIZE = 18 };

// One recorded flight frame as the game holds it in memory.
struct VekReplayInputFrame {
    uint32_t length_us;         // frame length in microseconds
    uint16_t key;               // flight key code
    int16_t delta_x, delta_y;   // stick movement
    uint8_t buttons;
    uint8_t ticks;              // 4000 us flight ticks of the frame
    int32_t throttle;           // 0..0xFFFF, or -1 for none
    int16_t roll;               // roll delta
};

// Unpacks one recorded frame (little-endian: length, key, dx, dy, buttons, ticks,
// roll, throttle) and packs one the same way into 18 bytes.
void VekReplayFormat_DecodeInputFrame(VekReplayInputFrame* frame, const uint8_t* src);
void VekReplayFormat_EncodeInputFrame(uint8_t* dst, const VekReplayInputFrame* frame);

// The recorder's limits and flags the flight sets at start: the record limit, the
// spool switch and whether a recording of this flight can be viewed.
extern uint32_t replaymaxcnt;
extern uint8_t replayspoolflag;
extern uint16_t replayavailable;
// 1 while the player's controls are being recorded.
extern uint16_t recordingreplay;
// The flight's random seed when the recording started; playback restores it.
extern uint16_t replayrandomseed;
// Set while the flight's end is recorded: spooling shows no messages.
extern uint8_t endgamereplayflag;
// The music master volume kept while the replay code has the music paused, and whether
// the music plays (1) or the replay code paused it (0).
extern uint16_t replayvolume;
extern uint8_t replaymusic;
// Records consumed when the viewer's progress was last drawn (-1 forces a redraw).
extern int16_t replaypercent;

struct NimbraVfsFile;

enum : int32_t {
    VEK_REPLAY_HEADER_SIZE = 16,
    VEK_REPLAY_VERSION = 6,
    VEK_REPLAY_BUFFER_BYTES = 55278,         // 3071 records
    VEK_REPLAY_CLIP_RECORDS_MAX = 0xE0000,   // records a clip may hold
    VEK_REPLAY_CLIP_IMAGE_OFFSET = 22,       // the state image inside a clip
    VEK_REPLAY_CLIP_NAME_MAX = 13,           // characters of a clip name
    VEK_REPLAY_SAVE_NAME_MAX = 8,            // characters the save dialogue takes
    VEK_REPLAY_RBUF_HEADER = 8,
    VEK_REPLAY_RBUF_VERSION = 2,
};

// A recording's header as read: the version, the flight logic (0 VEK95, 1 VEK98), the
// update-rate mode (0 native, 1 vek95, 2 unlocked) and the ticks (step in the low byte,
// compatibility in the high byte).
struct VekReplayHeaderInfo {
    uint16_t version;
    int32_t logic;
    int32_t mode;
    uint16_t ticks;
};

// The 16 header bytes of the running program: magic "VEKR", version 6, flags (logic in
// bits 0-1, mode in bits 2-3), record size 18, header size 16, step and compatibility
// ticks, 0.
void VekReplayFormat_BuildHeader(uint8_t out[16]);
// Checks 16 header bytes against the running program (see VekReplayFormat_ReadHeader);
// false with the reason in `why` ("version 5, expected 6").
bool VekReplayFormat_CheckHeader(const uint8_t in[16], VekReplayHeaderInfo* info, char* why, size_t why_size);
// Writes the header at the file's position; 1 when all 16 bytes were written.
int32_t VekReplayFormat_WriteHeader(NimbraVfsFile* file);
// Reads 16 bytes and takes them only when they are a header this program can play:
// magic, record size 18, version 6, header size 16, no flag bits above bit 3, the
// running logic, a mode other than 3, a tick pair the mode allows and a reserved word
// of 0 (what the writer puts there: a header differing anywhere is no recording of
// this format). 1 when valid (`info` filled when given), else 0.
int32_t VekReplayFormat_ReadHeader(NimbraVfsFile* file, VekReplayHeaderInfo* info);

// Writes the record buffer (`replaybuffercnt` records from `replaybufferstart`) to
// "rpybuff.tmp" ("RBUF", version 2, the count, the records); 0 for a count of 3072 or
// more or a failed write.
int32_t replayio_savereplaybuffer(void);
// Reads "rpybuff.tmp" back into the cleared buffer; `replaybuffercnt` the count and
// `replayptr` behind the last record. 0 (the buffer untouched) unless the magic, the
// version and a count below 3072 came with all their records.
int32_t replayio_restorereplaybuffer(void);

// Writes the flight's state image to the user file `name` (class 4) through a temporary
// file that replaces the old one whole; 1 on success (the radio queue then cleared).
int32_t replayio_copytosave(const char* name);
// Reads the state image `name` back into the flight, all or nothing: 1 when the whole
// image was taken (throttle baseline reset, inputthrottle -1, checkpoint pointers
// rebound, radio queue cleared, the target display's camera kept for the snapshot
// forgotten); 0 with the flight untouched and one warning logged ("replay: <file>:
// <reason>").
int32_t replayio_copyfromsave(const char* name);
// Creates "input.spl" anew with the running program's header; 1 on success.
int32_t replayio_openreplayinputfile(void);
// Appends the buffered records to "input.spl"; 1 on success or with nothing to do.
// Messages 57 before and 58 after, unless endgamereplayflag. Callers reset the buffer
// and, on failure, take the buffered records off replaytotalcnt. Calls are counted.
int32_t replayio_spoolreplayinput(void);
extern int32_t replayio_spoolcalls;
// Loads the next block of the played recording from "input.spl" (at 16 + 18 x
// replaytotalcntdown, at most 3071 records) into the cleared buffer; 1 when all came.
// The spool must be exactly its header and replaytotalcnt records long.
int32_t replay_loadreplayinput(void);
// Unpacks the clip replayclipname + ".clp" (class 3): the header must suit the running
// program, the count 1..0xE0000, and the file end with the last counted record;
// "start.rpy" and "input.spl" are replaced only once the whole clip was read. 1 on
// success; else 0 with nothing replaced and one warning.
int32_t replay_loadreplay(void);
// Writes the recording (start image, spool or buffer) as the clip `path` in class 3,
// whole or not at all (a failed write keeps an old clip); 1 on success. `path` must be
// a clip name (VekReplayClip_NameValid) followed by ".clp"; any other is refused.
int32_t replay_writeclip(const char* path);
// Whether the file exists in the storage class; the flight's open file (`fileptr`)
// stays as it was.
bool VekReplay_FileExists(int32_t storage_class, const char* name);
// Whether a clip name is one the film room may open: a user-file name of 1..13
// characters (VekStorage_NameValid: no path separator or drive colon, no control
// character, not "." or "..").
bool VekReplayClip_NameValid(const char* name);
// Back to the start of the recording: "start.rpy" read back, the random seed restored,
// the first block loaded, stopped.
void replay_rewindreplay(void);
// Rebuilds the cockpit's pilot view after replay viewing (18 for an outside camera or a
// camera on another object), as the flight showed it before; on the VEK98 display under
// the drawing lock, so the frames that follow start from it.
void replayio_setreturnview(void);
// Rebuilds the cockpit of a flight restored from a state image in the view the pilot
// was in (`camera.view`, whatever the camera follows), as the flight showed it: its
// instruments and colours, the message on the line (its time left and showings as they
// were) and, while the training counts a lap's bonus, the count's read-out; the next
// frame keeps its length. A view the image leaves open (255) is rebuilt as after replay
// viewing. On the VEK98 display, under the drawing lock.
void VekReplaySession_ShowRestoredFlight(void);
// Pushes the replay session above the flight; false when the task stack refused it.
bool VekReplaySession_Begin(void);
// Stops playback (message 62, the play button released, the music paused).
void replay_stopreplay(void);
// Places the flight camera for a replayed frame (the viewer camera).
void replay_calcreplayview(void);
