// The replay state image: the whole flight state at one moment, as the flight recorder
// keeps it ("start.rpy", "savegame.rpy", the middle of a clip). Little-endian, in this
// order (byte offsets with the present checkpoint):
//
//   0      the 67 state blocks of savearrayptrs / savearraysizes, 31956 bytes: the
//          in-memory images of the flight's tables and globals, except that pointer
//          bytes are written as 0 (one world gives one image), the mission header is
//          its file encoding, and `mission` and `pstate` give their first 1030 and 302
//          bytes (the mission header at 29816, `pstate` at 31302, `lasthistorymsg` at
//          31872)
//   31956  the 48 flight groups in their file encoding, 292 bytes each
//   45972  `radiomsg` (16 x 90) and 47412 `cut` (4 x 28), in their file encoding
//   47524  `fgstatus` (2304)
//   49828  the load flags byte (byte 1) of each of the 161 species records
//   49989  `camera` (408)
//   50397  the flight checkpoint ("QFST", game/flight/vek_flight_checkpoint.h); 64893
//          bytes in all
//
// The music blocks hold the flight's music choice: `music_state` the mood chosen last,
// `music_intensity` the intensity the script was given with it and `musicflag` whether
// the flight has entered combat (which sets how near an enemy must come to count).
//
// Reading is all or nothing: the whole image is decoded into a scratch copy, every
// value the flight later uses as a count or an index is checked (the image is outside
// data), the checkpoint is checked, and only then is everything committed and the
// table pointers rebound. A refused image changes nothing.
//
// The flight extras ("QFSX") are the flight state that an image leaves to the running
// process and that a flight resumed in a fresh process needs as well: the frame's tick
// counters, the hyperspace jump, the pilot AI's context and the next-plan bytes that
// the arrival maneuvers rewrite in their scripts; from version 2 also the side the next
// radio message speaks for (`messageside`), the two lengths of the hyperspace streak's
// shape and the readings the cockpit's instruments show (`oldinstruments`, 95 i16),
// which an instrument of a failed cockpit system keeps on screen; from version 3 also
// the cockpit's colours (palette entries 0-63 as its last full drawing of a view with
// art set them, panel_cockpitcolours: a kept flag and 192 six-bit values), which a view
// without art shows, and, in the later version 3 record, the requests to the flight task
// pending between two frames (the room to open, the last room's result, a flight key a
// room left for the next frame, the replay viewer's mark:
// game/flight/vek_flight_request.h); from version 4 also the pause (whether the flight
// is paused and the music volume the pause gives back: game/flight/vek_flight_pause.h);
// from version 5 also the flight recorder (game/cockpit/replay.h): whether it records
// and whether a recording of the flight can be viewed (u8 each), the records of the
// recording and those a viewing consumed (u32 each), the random seed the recording
// started with (u16), the game time recorded (u64, microseconds), where in the buffer
// the next record goes (u32 byte offset, 0xFFFFFFFF none) and then the records the
// buffer holds and the spool does not yet (`replaybuffercnt` of 18 bytes). The
// recording's files ("start.rpy", "input.spl") are the user's files: they stay where
// the flight wrote them. The extras are their own record, written after an image; none
// of the recorder's files holds them. The header (8 bytes: "QFSX", the version, the
// body's size) names one of these layouts, each the one before with more behind it:
//
//   version 1   72 bytes of body     the counters, the jump, the pilot AI
//   version 2  268                   + the message side, the streak, the readings
//   version 3  461                   + the cockpit's colours
//   version 3  470                   + the requests (written under the same number
//                                      by later builds; its body's size tells it apart)
//   version 4  473                   + the pause
//   version 5  497 + 18 a record     + the recorder and its buffered records (0 to 3071)
//
// Version 5 is written; the others are still read, and what a layout lacks the flight
// takes as a flight start sets it: the side and streak its start set, no reading (-2),
// no colours, no pending request (the last room's result kept), no pause and the
// recorder as the start left it (off, no recording to view). A header that names no
// layout (a version newer than the build's is named so), or a record whose size is not
// its header and the body it names, is refused before a byte of the body is read.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct NimbraVfsFile;

enum : int32_t {
    VEK_REPLAY_STATE_BLOCKS = 67,
    VEK_REPLAY_STATE_BLOCK_BYTES = 31956,
    VEK_REPLAY_STATE_TABLE_BYTES = 50397,  // everything before the checkpoint
    VEK_REPLAY_STATE_WHY_BYTES = 128,
};

// Writes the reason of a refused replay file or state image into `why` (size bytes;
// nothing when null or empty), as every reader of the replay's files reports it.
void VekReplayStateImage_Fail(char* why, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// The state blocks' sizes in the image, in order.
extern const uint16_t savearraysizes[VEK_REPLAY_STATE_BLOCKS];
// The block's name for messages ("pstate").
const char* VekReplayStateImage_BlockName(int32_t block);
// Where a block starts in the image.
uint32_t VekReplayStateImage_BlockOffset(int32_t block);

// The image's size: 50397 plus the checkpoint's.
uint64_t VekReplayStateImage_Size(void);
// Writes the image of the running flight into `out` (VekReplayStateImage_Size() bytes);
// false when `size` is another size or the checkpoint cannot be built.
bool VekReplayStateImage_Encode(uint8_t* out, size_t size);
// Checks an image and, when every part is acceptable, makes it the flight's state and
// rebinds the table pointers. False with the reason in `why` (naming the block or
// table and the value), the flight untouched.
bool VekReplayStateImage_Decode(const uint8_t* in, size_t size, char* why, size_t why_size);
// The same through the flight's storage calls at the stream's position: the whole
// image is written with one call; reading takes the image's size in one read first.
bool VekReplayStateImage_Write(NimbraVfsFile* stream);
bool VekReplayStateImage_Read(NimbraVfsFile* stream, char* why, size_t why_size);

// The flight extras' size: 505 bytes and 18 for each record the recorder's buffer holds.
uint64_t VekReplayStateExtras_Size(void);
bool VekReplayStateExtras_Encode(uint8_t* out, size_t size);
// All or nothing, as an image.
bool VekReplayStateExtras_Decode(const uint8_t* in, size_t size, char* why, size_t why_size);
