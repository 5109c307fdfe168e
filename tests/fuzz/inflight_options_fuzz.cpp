// Arbitrary bytes as "options.cfg" in user storage, and the same bytes handed back by
// the in-flight options room. Whatever the bytes, applying the record leaves every
// flight global within its range, and the record written back holds 14 bytes that
// load as themselves.
#include "app/vek_inflight_options.h"
#include "app/vek_runtime.h"
#include "game/cockpit/vek_inflight_volume.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_palette_cycle.h"
#include "game/render/vek_render_detail.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "services/vek_storage.h"
#include "support/temp_dir.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Created on first use and kept for the whole process. The storage roots and the direct reads and
// writes below share it, so both see the same options.cfg.
VekTempDir& tree(void)
{
    static VekTempDir dir;
    return dir;
}

// The abort is what makes the fuzzer keep the input as a crash; the message tells which rule
// failed.
void require(bool condition, const char* what)
{
    if (!condition) {
        fprintf(stderr, "out of range: %s\n", what);
        abort();
    }
}

bool in(int32_t value, int32_t lo, int32_t hi) { return value >= lo && value <= hi; }

void check_globals(void)
{
    require(gouraudflag == 0 || gouraudflag == 64, "gouraudflag");
    require(in(shipdetailvalue, -1, 1), "shipdetailvalue");
    require(shipdetailpolycnt == 8 || shipdetailpolycnt == 12 || shipdetailpolycnt == 16, "shipdetailpolycnt");
    require(starshipexplodetail == 4095 || starshipexplodetail == 8191 || starshipexplodetail == 16383,
            "starshipexplodetail");
    // Ties the polygon count to the detail value: -1 gives 16, 0 gives 12 and 1 gives 8. Two
    // values that are each in range but do not match still fail.
    require(shipdetailpolycnt == 8 + 4 * (1 - shipdetailvalue), "ship detail globals agree");
    require(in(starshipdetail, 1, 4), "starshipdetail");
    require(in(drawmarkingsflag, 0, 1) && in(drawbackdropflag, 0, 1) && in(drawdebrisflag, 0, 1), "draw flags");
    require(in(palette_cycle_user, 0, 1), "palette_cycle_user");
    // Level 1 must come with a hyperspacedetail of 50, and level 2 with 25.
    require(in(stardetaillevel, 1, 2) && hyperspacedetail == 25 + 25 * (2 - stardetaillevel), "star detail");
    require(in(inflight_collision, 0, 1) && in(inflight_invulnerable, 0, 1) && in(inflight_unlimited, 0, 1),
            "switches");
    require(in(inflight_sound_vol, 0, 16) && in(inflight_music_vol, 0, 16) && in(inflight_speech_vol, 0, 16),
            "volumes");
    // The sound flag is the sum of the sound and speech volumes, so it can reach 32, while the
    // music flag equals its volume alone.
    require(soundvolflag == inflight_sound_vol + inflight_speech_vol && musicvolflag == inflight_music_vol,
            "volume flags");
    require(in(cheatingflag, 0, 1), "cheatingflag");
}

// The record as written, which must load back as itself.
void check_written(void)
{
    // The flush has to succeed before the read, or the text could still be the input's own bytes
    // instead of the record.
    if (!VekInflightOptions_Flush(nullptr, 0)) abort();
    const std::string text = tree().read("user/options.cfg");
    // The exact size is settled first because the comparison below reads a full record from the
    // text.
    if (text.size() != VEK_INFLIGHT_OPTIONS_SIZE) abort();
    VekInflightOptions o;
    VekInflightOptions_Decode((const uint8_t*)text.data(), text.size(), &o);
    uint8_t again[VEK_INFLIGHT_OPTIONS_SIZE];
    VekInflightOptions_Encode(&o, again);
    // Decoding and encoding again must give the same bytes, so a value that decoding would clamp
    // or alter must not have been written.
    if (memcmp(again, text.data(), sizeof(again)) != 0) abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    // Storage is set up once, before the first input, over the roots in the shared directory. The
    // file system is not destroyed here, since later inputs go through it.
    NimbraVfs* vfs = VekVfs_CreateRoots(tree());
    if (!vfs) abort();
    VekRuntimeConfig runtime{};
    runtime.app_vfs = vfs;
    VekStorage_Init(&runtime);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes((const char*)data, size);
    tree().write("user/options.cfg", bytes);
    // Cleared before each of the two applications, so that a flag raised by an earlier input or by
    // the first pass does not carry over.
    cheatingflag = 0;
    VekInflightOptions_Reset();
    VekGameShell_ApplyInflightOptions();
    check_globals();

    // An input shorter than the record is padded with zeros: 5 bytes of input leave the last 9 at
    // zero.
    uint8_t legacy[VEK_INFLIGHT_OPTIONS_SIZE] = {};
    memcpy(legacy, data, size < sizeof(legacy) ? size : sizeof(legacy));
    cheatingflag = 0;
    VekInflightOptions_StoreLegacy(legacy);
    VekGameShell_ApplyInflightOptions();
    check_globals();

    // The settings window's view, from the bytes after the record.
    if (size >= 20) {
        VekInflightSettings s;
        s.collision = data[14];
        s.invulnerable = data[15];
        s.unlimited = data[16];
        s.sound_volume = data[17];
        s.music_volume = data[18];
        s.speech_volume = data[19];
        // Raised only around the Set call and lowered before the checks, so the next input starts
        // with it at 0.
        maingameflag = 1;
        VekInflightOptions_Set(&s);
        maingameflag = 0;
        check_globals();
    }
    // Written back (an atomic write, so once per input).
    check_written();
    return 0;
}
