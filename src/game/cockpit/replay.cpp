/*
 * Stores, loads and rewinds flight recordings, each made of a state image of the starting moment
 * and a run of fixed-size input records. The records sit in replaybufferstart and, when
 * replayspoolflag is set, also in a spool file that grows by appending the buffer and is read back
 * a bufferful at a time. A clip joins header, record count, random seed, image and records;
 * loading one unpacks it into the recorder's own files or buffer, and a rewind then decodes the
 * image and restores the seed. Most readers gather a failure as text in `why`, log it and return
 * 0.
 */
#include "game/cockpit/replay.h"

#include "game/cockpit/msg.h"
#include "game/cockpit/replay_viewer.h"
#include "game/cockpit/vek_hud_snapshot.h"
#include "game/cockpit/vek_replay_state_image.h"
#include "game/flight/fediskio.h"
#include "game/flight/math2.h"
#include "game/flight/vek_flight_checkpoint.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_replay_recording.h"
#include "game/flight/vek_user_timing.h"
#include "game/vek_game_shell.h"
#include "services/vek_diagnostics.h"
#include "services/vek_profile.h"
#include "services/vek_storage.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

uint8_t* replaybufferstart;
uint16_t replayviewmode;
char replayclipname[16];
uint32_t replaymaxcnt;
uint8_t replayspoolflag;
uint16_t replayavailable;
uint16_t recordingreplay;
uint16_t replayrandomseed;
uint8_t reentersimflag;
uint8_t endgamereplayflag;
uint16_t replayvolume;
uint8_t replaymusic;
int16_t replaypercent = -1;
int32_t replayio_spoolcalls;

uint16_t xtimer_Time_Elapsed(void) { return VekFlightClock_TimeElapsed(); }

uint8_t updateactionflag;
uint32_t replaytotalcnt;
// The number of records before the next one to load, not the number remaining: the loader seeks to
// this record and takes replaytotalcnt minus this value as what is left.
uint32_t replaytotalcntdown;
// Points into replaybufferstart: at its start after a rewind, just past the last record after the
// buffer file is restored.
uint8_t* replayptr;
// How many records at replaybufferstart the buffer file and the spool write out.
uint16_t replaybuffercnt;
uint8_t fastforwardflag;

namespace {
// Stores the low byte first whatever the host's byte order, so 0x1234 becomes the bytes 34 12.
void write_u16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
void write_u32(uint8_t* p, uint32_t v)
{
    write_u16(p, (uint16_t)v);
    write_u16(p + 2, (uint16_t)(v >> 16));
}
uint16_t read_u16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
uint32_t read_u32(const uint8_t* p)
{
    // Each byte is widened before its shift; a top byte of 0x80 or more would otherwise be shifted
    // into the sign bit of an int.
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
} // namespace

// Unpacks one record laid out without padding in bytes 0 to 17, so src must have 18 readable
// bytes. Signed fields pass through unsigned reads and a cast, which turns 0xFFFF into -1. A null
// argument leaves the frame untouched.
void VekReplayFormat_DecodeInputFrame(VekReplayInputFrame* frame, const uint8_t* src)
{
    if (!frame || !src) return;
    frame->length_us = read_u32(src + 0);
    frame->key = read_u16(src + 4);
    frame->delta_x = (int16_t)read_u16(src + 6);
    frame->delta_y = (int16_t)read_u16(src + 8);
    frame->buttons = src[10];
    frame->ticks = src[11];
    frame->roll = (int16_t)read_u16(src + 12);
    frame->throttle = (int32_t)read_u32(src + 14);
}

// Mirrors the decoder offset by offset. A change of layout has to be made in both, along with the
// record size that the headers carry.
void VekReplayFormat_EncodeInputFrame(uint8_t* dst, const VekReplayInputFrame* frame)
{
    if (!dst || !frame) return;
    write_u32(dst + 0, frame->length_us);
    write_u16(dst + 4, frame->key);
    write_u16(dst + 6, (uint16_t)frame->delta_x);
    write_u16(dst + 8, (uint16_t)frame->delta_y);
    dst[10] = frame->buttons;
    dst[11] = frame->ticks;
    write_u16(dst + 12, (uint16_t)frame->roll);
    write_u32(dst + 14, (uint32_t)frame->throttle);
}

// ---- The recording header ----

namespace {

const uint8_t kMagic[4] = {'V', 'E', 'K', 'R'};
const uint8_t kBufferMagic[4] = {'R', 'B', 'U', 'F'};
// These three working files are kept in storage class 4, while clips are read and written in class
// 3.
const char kStartFile[] = "start.rpy";
const char kSpoolFile[] = "input.spl";
const char kBufferFile[] = "rpybuff.tmp";

enum : int32_t {
    kRecordSize = VEK_REPLAY_INPUT_FRAME_SIZE,
    kBufferRecordsMax = 3072,  // a buffer file's count is below this
    // The seed comes after the 16-byte header and the four-byte record count, hence 16 + 4.
    kClipSeedOffset = 20,
    // The two mode bits can hold 3, but ticks_allowed knows only modes 0 to 2.
    kModeInvalid = 3,
    kFlagsKnown = 0x000F,  // bits 0-1 the flight logic, 2-3 the update-rate mode
    kWhyBytes = 160,
    kMsgSpoolStart = 57,
    kMsgSpoolDone = 58,
    kMsgLoading = 60,
};

void warn(const char* file, const char* why) { VekDiagnostics_Log(1, "replay: %s: %s\n", file, why); }

int32_t running_logic(void) { return VekProfile_UsesVek98Logic() ? 1 : 0; }

// Whether the (step, compatibility) pair is one the logic and mode allow.
bool ticks_allowed(int32_t logic, int32_t mode, uint8_t step, uint8_t compat)
{
    // Mode 2 lowers the step to 1 but keeps the compatibility value the same logic has in mode 0:
    // 4 for logic 0, 7 otherwise. Mode 1 takes 4 and 4 under either logic.
    switch (mode) {
    case 0: return logic == 0 ? step == 4 && compat == 4 : step == 7 && compat == 7;
    case 1: return step == 4 && compat == 4;
    case 2: return logic == 0 ? step == 1 && compat == 4 : step == 1 && compat == 7;
    default: return false;
    }
}

const FediskioStorageOps* ops(void) { return fediskio_StorageOps(); }

// Opens through the flight's file access (its attempts) without disturbing the flight's
// current file; null when every attempt failed.
NimbraVfsFile* open_file(int32_t storage_class, const char* name, const char* mode)
{
    // fediskio_tryopenfile hands over its result through the global fileptr, so the old value is
    // saved, the new file picked up and the old value put back on success and failure alike.
    NimbraVfsFile* previous = fileptr;
    NimbraVfsFile* file = fediskio_tryopenfile(storage_class, name, mode, 0) ? fileptr : nullptr;
    fileptr = previous;
    return file;
}

void close_file(NimbraVfsFile* file)
{
    if (file) (void)ops()->close(file);
}

// Reads up to `length` bytes, continuing short reads until the file gives nothing.
size_t read_bytes(NimbraVfsFile* file, void* data, size_t length)
{
    // A result below `length` is how callers recognise a truncated file. The element size of 1
    // makes each count a number of bytes, so the next read can resume at `got`.
    size_t got = 0;
    while (got < length) {
        const size_t n = ops()->read(static_cast<uint8_t*>(data) + got, 1, length - got, file);
        if (n == 0) break;
        got += n;
    }
    return got;
}

bool write_bytes(NimbraVfsFile* file, const void* data, size_t length)
{
    // An empty write succeeds without a call; any shorter count than asked for is a failure.
    return length == 0 || ops()->write(data, 1, length, file) == length;
}

bool replace_whole(int32_t storage_class, const char* name, const void* data, size_t length)
{
    // There is no fallback: storage without this operation makes every save through here fail.
    return ops()->replace_whole && ops()->replace_whole(storage_class, name, data, length) == 0;
}

void put_u16(uint8_t* p, uint16_t v) { write_u16(p, v); }
void put_u32(uint8_t* p, uint32_t v) { write_u32(p, v); }

// The part of a state image a byte offset falls in, for messages.
void image_part(uint64_t at, char* out, size_t size)
{
    // The offset of block b + 1 is the end of block b, so the first end above `at` identifies the
    // block.
    for (int32_t b = 0; b < VEK_REPLAY_STATE_BLOCKS; ++b) {
        if (at < VekReplayStateImage_BlockOffset(b + 1)) {
            snprintf(out, size, "block %d (%s)", (int)b, VekReplayStateImage_BlockName(b));
            return;
        }
    }
    struct Part {
        uint32_t end;
        const char* name;
    };
    // The ends are exclusive and must stay ascending, since the first one above the offset wins:
    // 47411 is still radiomsg and 47412 is cut. They have to follow the image's layout when it
    // changes.
    static const Part kParts[] = {
        {45972, "the flight groups"}, {47412, "radiomsg"}, {47524, "cut"}, {49828, "fgstatus"},
        {49989, "the species flags"}, {50397, "camera"},
    };
    for (const Part& p : kParts) {
        if (at < p.end) {
            snprintf(out, size, "%s", p.name);
            return;
        }
    }
    snprintf(out, size, "the flight checkpoint");
}

// The number of bytes obtained is also the offset of the first missing byte, so it serves directly
// to name the part where the file ended.
void short_image(uint64_t got, char* why, size_t size)
{
    char part[64];
    image_part(got, part, sizeof part);
    VekReplayStateImage_Fail(why, size, "short read in %s", part);
}

}  // namespace

// Describes the flight running now, not a recording loaded earlier, so the timing must already be
// set up when a recording is begun or a clip written.
void VekReplayFormat_BuildHeader(uint8_t out[16])
{
    VekFlightTimingRecord t{};
    VekFlightTiming_Save(&t);
    memcpy(out, kMagic, 4);
    put_u16(out + 4, VEK_REPLAY_VERSION);
    // Logic 1 in update-rate mode 2 gives 1 | (2 << 2) = 9, which the check splits back into 1 and
    // 2.
    put_u16(out + 6, (uint16_t)(running_logic() | ((t.mode & 3) << 2)));
    put_u16(out + 8, kRecordSize);
    put_u16(out + 10, VEK_REPLAY_HEADER_SIZE);
    out[12] = t.step_ticks;
    out[13] = t.compatibility_ticks;
    put_u16(out + 14, 0);
}

// Stops at the first rule broken and puts its reason in `why`. `info` may be null and is filled
// only when the whole header passes, so a refused header leaves it unchanged.
bool VekReplayFormat_CheckHeader(const uint8_t in[16], VekReplayHeaderInfo* info, char* why, size_t why_size)
{
    if (memcmp(in, kMagic, 4) != 0) {
        VekReplayStateImage_Fail(why, why_size, "not a recording");
        return false;
    }
    const uint16_t records = read_u16(in + 8);
    if (records != kRecordSize) {
        VekReplayStateImage_Fail(why, why_size, "record size %u, expected %d", (unsigned)records, (int)kRecordSize);
        return false;
    }
    const uint16_t version = read_u16(in + 4);
    if (version != VEK_REPLAY_VERSION) {
        VekReplayStateImage_Fail(why, why_size, "version %u, expected %d", (unsigned)version, (int)VEK_REPLAY_VERSION);
        return false;
    }
    const uint16_t header_size = read_u16(in + 10);
    if (header_size != VEK_REPLAY_HEADER_SIZE) {
        VekReplayStateImage_Fail(why, why_size, "header size %u, expected %d", (unsigned)header_size, (int)VEK_REPLAY_HEADER_SIZE);
        return false;
    }
    const uint16_t flags = read_u16(in + 6);
    // Unknown bits are refused instead of ignored: 0x0010 fails here even if the logic and mode
    // below it are valid.
    if ((flags & ~kFlagsKnown) != 0) {
        VekReplayStateImage_Fail(why, why_size, "flags 0x%04X set bits above bit 3", (unsigned)flags);
        return false;
    }
    const uint16_t reserved = read_u16(in + 14);
    if (reserved != 0) {
        VekReplayStateImage_Fail(why, why_size, "reserved word %u, expected 0", (unsigned)reserved);
        return false;
    }
    const int32_t logic = flags & 3;
    const int32_t mode = (flags >> 2) & 3;
    // A recording plays only under the flight logic it was made with. This also turns away the
    // field values 2 and 3, since running_logic gives only 0 or 1.
    if (logic != running_logic()) {
        VekReplayStateImage_Fail(why, why_size, "recorded with flight logic %d, this flight runs %d", (int)logic, (int)running_logic());
        return false;
    }
    if (mode == kModeInvalid) {
        VekReplayStateImage_Fail(why, why_size, "update-rate mode 3");
        return false;
    }
    // Logic and mode are known to be in range by now, so this tests only whether the two tick
    // bytes belong to them.
    if (!ticks_allowed(logic, mode, in[12], in[13])) {
        VekReplayStateImage_Fail(why, why_size, "ticks %u, %u do not suit update-rate mode %d", (unsigned)in[12], (unsigned)in[13],
             (int)mode);
        return false;
    }
    if (info) {
        info->version = version;
        info->logic = logic;
        info->mode = mode;
        // The step goes in the low byte and the compatibility ticks in the high byte: 1 and 7
        // become 0x0701.
        info->ticks = (uint16_t)(in[12] | (in[13] << 8));
    }
    return true;
}

int32_t VekReplayFormat_WriteHeader(NimbraVfsFile* file)
{
    if (!file) return 0;
    uint8_t h[VEK_REPLAY_HEADER_SIZE];
    VekReplayFormat_BuildHeader(h);
    return write_bytes(file, h, sizeof h) ? 1 : 0;
}

// On success the file stands just past the header, ready for what follows it. The reason for a
// refusal is not kept, so a caller learns only that the header was unusable.
int32_t VekReplayFormat_ReadHeader(NimbraVfsFile* file, VekReplayHeaderInfo* info)
{
    if (!file) return 0;
    uint8_t h[VEK_REPLAY_HEADER_SIZE];
    if (read_bytes(file, h, sizeof h) != sizeof h) return 0;
    return VekReplayFormat_CheckHeader(h, info, nullptr, 0) ? 1 : 0;
}

// ---- The replay buffer file ----

int32_t replayio_savereplaybuffer(void)
{
    // At most 3071 records are saved, matching the limit the restore applies. A null buffer is
    // acceptable only when there are no records to copy from it.
    if (replaybuffercnt >= kBufferRecordsMax || (!replaybufferstart && replaybuffercnt != 0)) return 0;
    const size_t records = (size_t)replaybuffercnt * kRecordSize;
    // Header and records are joined in one block because replace_whole takes the complete contents
    // of the file in a single call.
    uint8_t* bytes = static_cast<uint8_t*>(malloc(VEK_REPLAY_RBUF_HEADER + records));
    if (!bytes) return 0;
    memcpy(bytes, kBufferMagic, 4);
    put_u16(bytes + 4, VEK_REPLAY_RBUF_VERSION);
    put_u16(bytes + 6, replaybuffercnt);
    if (records) memcpy(bytes + VEK_REPLAY_RBUF_HEADER, replaybufferstart, records);
    const bool ok = replace_whole(4, kBufferFile, bytes, VEK_REPLAY_RBUF_HEADER + records);
    free(bytes);
    return ok ? 1 : 0;
}

// Reads everything into separate memory and touches the live buffer only after all checks pass, so
// a missing or damaged file leaves the buffer, its count and replayptr as they were.
int32_t replayio_restorereplaybuffer(void)
{
    if (!replaybufferstart) return 0;
    NimbraVfsFile* file = open_file(4, kBufferFile, "rb");
    if (!file) return 0;
    uint8_t h[VEK_REPLAY_RBUF_HEADER];
    char why[kWhyBytes] = "";
    uint8_t* records = nullptr;
    uint16_t count = 0;
    if (read_bytes(file, h, sizeof h) != sizeof h) {
        VekReplayStateImage_Fail(why, sizeof why, "short header");
    } else if (memcmp(h, kBufferMagic, 4) != 0) {
        VekReplayStateImage_Fail(why, sizeof why, "not a replay buffer");
    } else if (read_u16(h + 4) != VEK_REPLAY_RBUF_VERSION) {
        VekReplayStateImage_Fail(why, sizeof why, "version %u, expected %d", (unsigned)read_u16(h + 4), (int)VEK_REPLAY_RBUF_VERSION);
    } else if ((count = read_u16(h + 6)) >= kBufferRecordsMax) {
        VekReplayStateImage_Fail(why, sizeof why, "%u records, at most %d", (unsigned)count, (int)kBufferRecordsMax - 1);
    } else {
        // The extra byte keeps the request above zero for an empty buffer file, so a null result
        // can only mean that memory ran out.
        records = static_cast<uint8_t*>(malloc((size_t)count * kRecordSize + 1));
        if (!records) {
            VekReplayStateImage_Fail(why, sizeof why, "out of memory");
        } else if (read_bytes(file, records, (size_t)count * kRecordSize) != (size_t)count * kRecordSize) {
            VekReplayStateImage_Fail(why, sizeof why, "short read in record %u", (unsigned)(count ? count - 1 : 0));
        }
    }
    close_file(file);
    if (why[0] != '\0') {
        warn(kBufferFile, why);
        free(records);
        return 0;
    }
    // Clearing the whole buffer first keeps older records from remaining behind the restored ones.
    memset(replaybufferstart, 0, VEK_REPLAY_BUFFER_BYTES);
    memcpy(replaybufferstart, records, (size_t)count * kRecordSize);
    free(records);
    replaybuffercnt = count;
    replayptr = replaybufferstart + (size_t)count * kRecordSize;
    return 1;
}

// ---- State images ----

int32_t replayio_copytosave(const char* name)
{
    if (!name) return 0;
    const size_t size = (size_t)VekReplayStateImage_Size();
    uint8_t* bytes = static_cast<uint8_t*>(malloc(size));
    if (!bytes) return 0;
    // The file is replaced only if the encoding succeeded, so a failed encoding does not disturb
    // an image stored earlier under this name.
    const bool ok = VekReplayStateImage_Encode(bytes, size) && replace_whole(4, name, bytes, size);
    free(bytes);
    if (!ok) {
        warn(name, "the state image could not be written");
        return 0;
    }
    // Reached only once the image is stored; after a failure the queued messages stay.
    msg_clearmessagequeue();
    return 1;
}

namespace {

// Reads a whole state image from the file's position into `out`; false with the part
// where it stopped.
bool read_image(NimbraVfsFile* file, uint8_t* out, size_t size, char* why, size_t why_size)
{
    const size_t got = read_bytes(file, out, size);
    if (got == size) return true;
    short_image(got, why, why_size);
    return false;
}

}  // namespace

// Restores the flight from a stored image. The file is read in full and closed before decoding
// starts, so a truncated file never reaches the decoder and the running state survives it.
int32_t replayio_copyfromsave(const char* name)
{
    if (!name) return 0;
    NimbraVfsFile* file = open_file(4, name, "rb");
    if (!file) {
        warn(name, "cannot be opened");
        return 0;
    }
    const size_t size = (size_t)VekReplayStateImage_Size();
    uint8_t* bytes = static_cast<uint8_t*>(malloc(size));
    char why[kWhyBytes] = "";
    bool ok = bytes != nullptr;
    if (!ok) VekReplayStateImage_Fail(why, sizeof why, "out of memory");
    ok = ok && read_image(file, bytes, size, why, sizeof why);
    close_file(file);
    ok = ok && VekReplayStateImage_Decode(bytes, size, why, sizeof why);
    free(bytes);
    if (!ok) {
        warn(name, why);
        return 0;
    }
    // These resets follow the decode, so a load that fails leaves the throttle input and the
    // message queue alone.
    VekGameShell_ResetThrottle();
    inputthrottle = -1;
    msg_clearmessagequeue();
    // The target display's camera the cockpit kept was taken in the world the image
    // replaced: the viewer would show it for a target of the recording's world.
    VekHudSnapshot_ForgetPip();
    return 1;
}

// ---- The input spool ----

int32_t replayio_openreplayinputfile(void)
{
    if (ops()->remove) (void)ops()->remove(4, kSpoolFile);
    uint8_t h[VEK_REPLAY_HEADER_SIZE];
    VekReplayFormat_BuildHeader(h);
    if (!replace_whole(4, kSpoolFile, h, sizeof h)) {
        warn(kSpoolFile, "cannot be created");
        return 0;
    }
    return 1;
}

// Appends the buffered records to the spool, or returns 1 at once when spooling is off or the
// buffer is empty. It does not reset replaybuffercnt: the caller must do that before recording on,
// or the same records would be appended a second time.
int32_t replayio_spoolreplayinput(void)
{
    // Counts calls, including those that write nothing.
    ++replayio_spoolcalls;
    if (replayspoolflag == 0 || replaybuffercnt == 0) return 1;
    if (!replaybufferstart) return 0;
    if (!endgamereplayflag) msg_messageprintf(kMsgSpoolStart);
    NimbraVfsFile* file = open_file(4, kSpoolFile, "ab");
    bool ok = file != nullptr;
    // An append stream writes at the end whatever its position says.
    if (ok && ops()->seek) ok = ops()->seek(file, 0, 2) == 0;
    ok = ok && write_bytes(file, replaybufferstart, (size_t)replaybuffercnt * kRecordSize);
    // The close counts towards success, because buffered data may reach the storage only then and
    // fail there.
    if (file && ops()->close(file) != 0) ok = false;
    if (!ok) {
        warn(kSpoolFile, "the recorded frames could not be written");
        return 0;
    }
    if (!endgamereplayflag) msg_messageprintf(kMsgSpoolDone);
    return 1;
}

namespace {

// The spool holds the recording's records and nothing else: a file longer or shorter
// than its header and `replaytotalcnt` records is not this recording's.
bool spool_adds_up(NimbraVfsFile* file, char* why, size_t why_size)
{
    // Storage that cannot tell a length passes this test; a missing record then shows up as a
    // failed seek or a short read.
    if (!ops()->file_length) return true;
    // The record size is widened first, since its product with a 32-bit count may not fit in 32
    // bits.
    const int64_t expected = VEK_REPLAY_HEADER_SIZE + (int64_t)kRecordSize * replaytotalcnt;
    const int64_t length = ops()->file_length(file);
    if (length == expected) return true;
    // The caller has already read a header from this file, so a length of zero or less cannot
    // stand for an empty one.
    if (length <= 0) {
        VekReplayStateImage_Fail(why, why_size, "larger than the %lld bytes of %u records", (long long)expected, (unsigned)replaytotalcnt);
    } else {
        VekReplayStateImage_Fail(why, why_size, "%lld bytes, the %u records recorded take %lld", (long long)length,
             (unsigned)replaytotalcnt, (long long)expected);
    }
    return false;
}

}  // namespace

// Fills the buffer with the records from replaytotalcntdown onwards. It changes neither replayptr
// nor replaybuffercnt, so the caller has to set the playback position itself.
int32_t replay_loadreplayinput(void)
{
    replay_replaymessage(kMsgLoading);
    // A position equal to the total is refused as well, because no record is left to load.
    if (replaytotalcnt == 0 || replaytotalcntdown >= replaytotalcnt || !replaybufferstart) return 0;
    // Cleared before the file is opened, so a failed open leaves zeros instead of the previous
    // records. The same clearing blanks the tail when the last stretch does not fill the buffer.
    memset(replaybufferstart, 0, VEK_REPLAY_BUFFER_BYTES);
    NimbraVfsFile* file = open_file(4, kSpoolFile, "rb");
    if (!file) {
        warn(kSpoolFile, "cannot be opened");
        return 0;
    }
    const uint32_t left = replaytotalcnt - replaytotalcntdown;
    // The last load is usually a partial one: with 5000 records in all and 4900 passed, 100 are
    // asked for, provided the buffer has room for them.
    const size_t records = left < (uint32_t)VEK_REPLAY_BUFFER_RECORDS ? left : (size_t)VEK_REPLAY_BUFFER_RECORDS;
    uint8_t h[VEK_REPLAY_HEADER_SIZE];
    char why[kWhyBytes] = "";
    // The steps form one chain in which the first failure skips the rest. The two empty branches
    // are complete as they stand, since the checks they call have already written the reason to
    // `why`.
    if (read_bytes(file, h, sizeof h) != sizeof h) {
        VekReplayStateImage_Fail(why, sizeof why, "short header");
    } else if (!VekReplayFormat_CheckHeader(h, nullptr, why, sizeof why)) {
    } else if (!spool_adds_up(file, why, sizeof why)) {
    } else if (ops()->seek(file, VEK_REPLAY_HEADER_SIZE + (int64_t)kRecordSize * replaytotalcntdown, 0) != 0) {
        VekReplayStateImage_Fail(why, sizeof why, "no record %u", (unsigned)replaytotalcntdown);
    } else {
        const size_t got = read_bytes(file, replaybufferstart, records * kRecordSize);
        if (got != records * kRecordSize) {
            // Whole records read are added to the starting index: with 18-byte records, 45 bytes
            // obtained from record 100 onwards place the break in record 102.
            VekReplayStateImage_Fail(why, sizeof why, "short read in record %u", (unsigned)(replaytotalcntdown + got / kRecordSize));
        }
    }
    close_file(file);
    if (why[0] != '\0') {
        warn(kSpoolFile, why);
        return 0;
    }
    return 1;
}

// ---- Clips ----

bool VekReplayClip_NameValid(const char* name) { return VekStorage_NameValid(name, VEK_REPLAY_CLIP_NAME_MAX); }

namespace {

// A clip's file name: a clip name followed by ".clp".
bool clip_file_name_valid(const char* path) { return VekStorage_FileNameValid(path, ".clp", VEK_REPLAY_CLIP_NAME_MAX); }

} // namespace

// Reads and checks the entire clip in memory, in the order header, count and seed, image, records,
// before it writes anything for the recorder. replayclipname must hold the name without its
// extension. The total and the seed are set last, only on success.
int32_t replay_loadreplay(void)
{
    // The 8 spare characters take the extension and the terminating NUL.
    char path[VEK_REPLAY_CLIP_NAME_MAX + 8];
    char why[kWhyBytes] = "";
    if (!VekReplayClip_NameValid(replayclipname)) {
        warn(replayclipname, "not a clip name");
        return 0;
    }
    snprintf(path, sizeof path, "%s.clp", replayclipname);
    NimbraVfsFile* file = open_file(3, path, "rb");
    if (!file) {
        warn(path, "cannot be opened");
        return 0;
    }
    const size_t image_size = (size_t)VekReplayStateImage_Size();
    uint8_t head[VEK_REPLAY_CLIP_IMAGE_OFFSET];
    uint8_t* image = nullptr;
    uint8_t* spool = nullptr;
    uint32_t count = 0;
    // The header is checked by itself first, so a foreign file is turned away before its count is
    // interpreted.
    if (read_bytes(file, head, VEK_REPLAY_HEADER_SIZE) != VEK_REPLAY_HEADER_SIZE) {
        VekReplayStateImage_Fail(why, sizeof why, "short header");
    } else if (!VekReplayFormat_CheckHeader(head, nullptr, why, sizeof why)) {
    } else if (read_bytes(file, head + VEK_REPLAY_HEADER_SIZE, sizeof head - VEK_REPLAY_HEADER_SIZE) !=
               sizeof head - VEK_REPLAY_HEADER_SIZE) {
        VekReplayStateImage_Fail(why, sizeof why, "short read in the record count");
    } else if ((count = read_u32(head + VEK_REPLAY_HEADER_SIZE)) == 0 || count > VEK_REPLAY_CLIP_RECORDS_MAX) {
        // A clip without records is refused, and the upper limit bounds the allocation made from
        // the count further down.
        VekReplayStateImage_Fail(why, sizeof why, "%u records, expected 1 to %d", (unsigned)count, (int)VEK_REPLAY_CLIP_RECORDS_MAX);
    } else if (!(image = static_cast<uint8_t*>(malloc(image_size)))) {
        VekReplayStateImage_Fail(why, sizeof why, "out of memory");
    } else if (read_image(file, image, image_size, why, sizeof why)) {
        const size_t records = (size_t)count * kRecordSize;
        // Room for a header is left in front of the records, so this one block can later be
        // written out as a complete spool file.
        spool = static_cast<uint8_t*>(malloc(VEK_REPLAY_HEADER_SIZE + records));
        if (!spool) {
            VekReplayStateImage_Fail(why, sizeof why, "out of memory");
        } else {
            const size_t got = read_bytes(file, spool + VEK_REPLAY_HEADER_SIZE, records);
            // One byte more is requested after the last record; getting it proves that the file
            // goes on.
            uint8_t more = 0;
            if (got != records) {
                VekReplayStateImage_Fail(why, sizeof why, "short read in record %u", (unsigned)(got / kRecordSize));
            } else if (read_bytes(file, &more, 1) != 0) {
                // Nothing follows the records the header counts: a count below the
                // records present, or bytes appended, is no clip this program wrote.
                const int64_t length = ops()->file_length ? ops()->file_length(file) : 0;
                const uint64_t expected = VEK_REPLAY_CLIP_IMAGE_OFFSET + image_size + records;
                if (length > 0) {
                    VekReplayStateImage_Fail(why, sizeof why, "%lld bytes, the %u records the header counts end at %llu",
                         (long long)length, (unsigned)count, (unsigned long long)expected);
                } else {
                    VekReplayStateImage_Fail(why, sizeof why, "bytes follow the %u records the header counts", (unsigned)count);
                }
            }
        }
    }
    close_file(file);
    // An empty `why` is the sign that every step so far succeeded.
    bool ok = why[0] == '\0';
    // Only a whole clip replaces the recorder's files.
    if (ok && !replace_whole(4, kStartFile, image, image_size)) VekReplayStateImage_Fail(why, sizeof why, "start.rpy cannot be written");
    ok = why[0] == '\0';
    if (ok && replayspoolflag) {
        // The spool receives a header built from the running flight, not a copy of the clip's,
        // whose only role was to be checked.
        VekReplayFormat_BuildHeader(spool);
        if (!replace_whole(4, kSpoolFile, spool, VEK_REPLAY_HEADER_SIZE + (size_t)count * kRecordSize)) {
            VekReplayStateImage_Fail(why, sizeof why, "input.spl cannot be written");
            ok = false;
        }
    } else if (ok) {
        if (!replaybufferstart) {
            VekReplayStateImage_Fail(why, sizeof why, "no record buffer");
            ok = false;
        } else {
            // Without a spool, playback has nothing but the buffer, so the count is cut to what
            // fits and the total set below is cut with it.
            if (count > (uint32_t)VEK_REPLAY_BUFFER_RECORDS) count = (uint32_t)VEK_REPLAY_BUFFER_RECORDS;
            memcpy(replaybufferstart, spool + VEK_REPLAY_HEADER_SIZE, (size_t)count * kRecordSize);
        }
    }
    free(image);
    free(spool);
    if (!ok) {
        warn(path, why);
        return 0;
    }
    replaytotalcnt = count;
    // Only stored here; replay_rewindreplay passes it to the random generator.
    replayrandomseed = read_u16(head + kClipSeedOffset);
    return 1;
}

// Finds out by opening the file for reading and closing it again. It calls the storage directly,
// without the repeated attempts open_file makes, and keeps fileptr as it was.
bool VekReplay_FileExists(int32_t storage_class, const char* name)
{
    NimbraVfsFile* previous = fileptr;
    NimbraVfsFile* f = ops()->open(storage_class, name, "rb");
    fileptr = previous;
    if (!f) return false;
    (void)ops()->close(f);
    return true;
}

// Builds the clip in memory in the order replay_loadreplay reads it and stores it with one call,
// so a source that fails on the way leaves any existing clip of that name in place. `path` is the
// file name with its extension.
int32_t replay_writeclip(const char* path)
{
    if (!path) return 0;
    // The film room opens only what the check lets through: the writer writes no other.
    if (!clip_file_name_valid(path)) {
        warn(path, "not a clip name");
        return 0;
    }
    const size_t image_size = (size_t)VekReplayStateImage_Size();
    const size_t records = (size_t)replaytotalcnt * kRecordSize;
    const size_t total = VEK_REPLAY_CLIP_IMAGE_OFFSET + image_size + records;
    char why[kWhyBytes] = "";
    // This limit is tested before `total` is used for the allocation.
    if (replaytotalcnt > VEK_REPLAY_CLIP_RECORDS_MAX) {
        warn(path, "too many records");
        return 0;
    }
    uint8_t* clip = static_cast<uint8_t*>(malloc(total));
    if (!clip) return 0;
    VekReplayFormat_BuildHeader(clip);
    put_u32(clip + VEK_REPLAY_HEADER_SIZE, replaytotalcnt);
    put_u16(clip + kClipSeedOffset, replayrandomseed);
    NimbraVfsFile* start = open_file(4, kStartFile, "rb");
    if (!start) {
        VekReplayStateImage_Fail(why, sizeof why, "start.rpy cannot be opened");
    } else {
        (void)read_image(start, clip + VEK_REPLAY_CLIP_IMAGE_OFFSET, image_size, why, sizeof why);
        close_file(start);
    }
    // The records begin right after the image, and both branches below write to this address.
    uint8_t* out = clip + VEK_REPLAY_CLIP_IMAGE_OFFSET + image_size;
    // A start image that failed to load ends the work here, with its reason already in `why`.
    if (why[0] != '\0') {
    } else if (replayspoolflag) {
        NimbraVfsFile* spool = open_file(4, kSpoolFile, "rb");
        uint8_t h[VEK_REPLAY_HEADER_SIZE];
        if (!spool) {
            VekReplayStateImage_Fail(why, sizeof why, "input.spl cannot be opened");
        } else if (read_bytes(spool, h, sizeof h) != sizeof h || !VekReplayFormat_CheckHeader(h, nullptr, why, sizeof why)) {
            // A refused header has written its own reason; a short read has not, and an empty
            // `why` tells the two apart.
            if (why[0] == '\0') VekReplayStateImage_Fail(why, sizeof why, "input.spl: short header");
        } else if (read_bytes(spool, out, records) != records) {
            VekReplayStateImage_Fail(why, sizeof why, "input.spl: fewer records than recorded");
        }
        close_file(spool);
    } else if (replaytotalcnt > VEK_REPLAY_BUFFER_RECORDS || (!replaybufferstart && records)) {
        // With spooling off the buffer is the only source, so a recording longer than the buffer
        // cannot be written.
        VekReplayStateImage_Fail(why, sizeof why, "the record buffer does not hold the recording");
    } else if (records) {
        memcpy(out, replaybufferstart, records);
    }
    const bool ok = why[0] == '\0' && replace_whole(3, path, clip, total);
    free(clip);
    if (!ok) {
        // An empty `why` at this point means that the clip was complete and only storing it
        // failed.
        warn(path, why[0] ? why : "cannot be written");
        return 0;
    }
    return 1;
}

// ---- Playback control ----

void replay_rewindreplay(void)
{
    VekGameShell_ReplayTimingReset();
    const bool image = replayio_copyfromsave(kStartFile) != 0;
    replaypercent = -1;
    // Has to be zero before replay_loadreplayinput runs below, which begins loading at this
    // record.
    replaytotalcntdown = 0;
    // Set after the image is decoded, so the recording's seed is the one in force whatever the
    // decoding did.
    math2_randomseed = replayrandomseed;
    updateactionflag = 0;
    // Without spooling the records are already in the buffer and no load is needed. A failed image
    // also skips the load.
    if (image && (!replayspoolflag || replay_loadreplayinput())) {
        replaybuffercnt = 0;
        replayptr = replaybufferstart;
    } else {
        // Without its start or its records the recording cannot be shown.
        replaytotalcnt = 0;
        replaybuffercnt = 0;
        replayptr = replaybufferstart;
        replay_replaymessage(62);
    }
    replay_drawreplaybutton(2);
}

// Halts playback without moving it: the counts, replayptr and the random seed stay as they are,
// and going back to the beginning takes replay_rewindreplay.
void replay_stopreplay(void)
{
    VekGameShell_ReplayTimingReset();
    updateactionflag = 0;
    replay_replaymessage(62);
    replay_drawreplaybutton(2);
    replay_pausemusic();
}
