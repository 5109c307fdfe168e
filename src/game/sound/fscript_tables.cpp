// The flight music graph: per mood, the pieces that may follow each piece and the
// entry pieces by the mood the music comes from.
#include "game/sound/fscript.h"

#include <cstddef>

// Stores the flight music as one table of records per mood, each record giving a piece and the
// pieces that may follow it, and publishes the tables through sdpArrays and sdpArrayCounts. A walk
// begins at a record keyed by the mood being left, takes the piece named there and goes on from
// piece to piece inside the same table. The tables are writable because each record carries a
// mask, which fscript_ClearMasks sets back to 0. Both arrays hold zeros until fscript_FillTables
// has run.
#define K(n, c, ...) {n, n, c, 0, {__VA_ARGS__}}
// K puts the piece's name in both of the first two fields; U instead stores m as the first byte of
// the second, so U(12, ...) holds the byte 12 and not the text "12". The count c is typed by hand
// and nothing checks it against the names after it, so change both together. A name listed twice
// counts twice: "reb-03" has count 4 with three different followers.
#define U(m, c, ...) {"", {m}, c, 0, {__VA_ARGS__}}

namespace {

// A closed ring of eight pieces: each has one follower, and "tro-08" leads back to "tro-01". Keys
// 0, 12 and 13 name a lead-in piece first, and all three lead-ins join the ring at "tro-01".
VekFlightSdp introData[] = {
    K("tro-01", 1, "tro-02"), K("tro-02", 1, "tro-03"), K("tro-03", 1, "tro-04"), K("tro-04", 1, "tro-05"),
    K("tro-05", 1, "tro-06"), K("tro-06", 1, "tro-07"), K("tro-07", 1, "tro-08"), K("tro-08", 1, "tro-01"),
    K("tro-in", 1, "tro-01"), K("wait-in", 1, "tro-01"), K("wait-seq", 1, "tro-01"),
    U(0, 1, "tro-in"), U(12, 1, "wait-in"), U(13, 1, "wait-seq"),
};

// "wait-in" and "wait-seq" have records in introData too, with other followers: "wait-in" goes to
// "tro-01" there and to "wait-01" here. A piece must therefore be looked up in its own mood's
// table, not by name alone.
VekFlightSdp waitingData[] = {
    K("wait-01", 3, "wait-02", "wait-05", "wait-06"),
    K("wait-02", 4, "wait-03", "wait-04", "wait-05", "wait-06"),
    K("wait-03", 4, "wait-01", "wait-02", "wait-04", "wait-05"),
    K("wait-04", 4, "wait-01", "wait-02", "wait-05", "wait-06"),
    K("wait-05", 4, "wait-01", "wait-02", "wait-04", "wait-06"),
    K("wait-06", 4, "wait-01", "wait-02", "wait-04", "wait-05"),
    K("wait-in", 1, "wait-01"), K("wait-seq", 1, "wait-04"),
    U(0, 1, "wait-01"), U(1, 1, "wait-01"), U(12, 1, "wait-in"), U(13, 1, "wait-seq"),
};

// Moods 3 to 9 enter through the same five entry pieces, each leading to the mood's
// first piece.
#define ENTRIES(first, a, b, c, count)                                                                   \
    K("chal-in", 1, first), K("tro-out", 1, first), K("wait-out", 1, first), K("succ-out", 1, first), \
        K("fail-out", 1, first), U(0, 1, "chal-in"), U(1, 1, "tro-out"), U(2, 1, "wait-out"),          \
        U(11, 1, "succ-out"), U(10, 1, "fail-out"), U(12, count, a, b, c)

// Keys 1, 2, 10 and 11 in ENTRIES are sdpArrays indexes: introData, waitingData, failureData and
// successData. Moving a table there means changing the keys. Coming from waitingData, key 2 gives
// "wait-out", whose record here leads to "reb-01".
VekFlightSdp rebellionData[] = {
    K("reb-01", 4, "reb-02", "reb-03", "reb-04", "reb-13"), K("reb-02", 4, "reb-03", "reb-04", "reb-06", "reb-07"),
    K("reb-03", 4, "reb-04", "reb-04", "reb-06", "reb-08"), K("reb-04", 4, "reb-03", "reb-03", "reb-06", "reb-11"),
    K("reb-05", 4, "reb-01", "reb-04", "reb-06", "reb-08"), K("reb-06", 4, "reb-07", "reb-08", "reb-09", "reb-12"),
    K("reb-07", 4, "reb-08", "reb-09", "reb-10", "reb-12"), K("reb-08", 4, "reb-01", "reb-04", "reb-09", "reb-12"),
    K("reb-09", 4, "reb-08", "reb-10", "reb-12", "reb-13"), K("reb-10", 4, "reb-01", "reb-04", "reb-11", "reb-13"),
    K("reb-11", 3, "reb-04", "reb-06", "reb-13"),           K("reb-12", 2, "reb-07", "reb-10"),
    K("reb-13", 4, "reb-01", "reb-03", "reb-14", "reb-14"), K("reb-14", 1, "reb-10"),
    ENTRIES("reb-01", "reb-01", "reb-06", "reb-13", 3),
};

VekFlightSdp policeData[] = {
    K("pol-01", 4, "pol-02", "pol-02", "pol-04", "pol-09"), K("pol-02", 1, "pol-03"),
    K("pol-03", 4, "pol-02", "pol-04", "pol-05", "pol-06"), K("pol-04", 4, "pol-02", "pol-03", "pol-03", "pol-05"),
    K("pol-05", 4, "pol-02", "pol-02", "pol-03", "pol-04"), K("pol-06", 1, "pol-07"),
    K("pol-07", 4, "pol-01", "pol-08", "pol-09", "pol-09"), K("pol-08", 3, "pol-02", "pol-04", "pol-06"),
    K("pol-09", 2, "pol-01", "pol-08"),
    ENTRIES("pol-01", "pol-01", "pol-03", "pol-08", 3),
};

// Each follower named here has a K record in this same table, as in the other moods, so a walk
// never reaches a dead end. A new name needs its own record.
VekFlightSdp intrigueData[] = {
    K("intr-01", 4, "intr-02", "intr-03", "intr-07", "intr-10"), K("intr-02", 3, "intr-03", "intr-04", "intr-09"),
    K("intr-03", 3, "intr-04", "intr-08", "intr-10"),
    K("intr-04", 4, "intr-05", "intr-06", "intr-07", "intr-08"),
    K("intr-05", 4, "intr-01", "intr-03", "intr-06", "intr-09"),
    K("intr-06", 4, "intr-01", "intr-03", "intr-07", "intr-08"), K("intr-07", 3, "intr-02", "intr-05", "intr-09"),
    K("intr-08", 3, "intr-02", "intr-05", "intr-07"),            K("intr-09", 3, "intr-01", "intr-04", "intr-10"),
    K("intr-10", 4, "intr-02", "intr-04", "intr-06", "intr-07"),
    ENTRIES("intr-01", "intr-01", "intr-04", "intr-07", 3),
};

VekFlightSdp challengeData[] = {
    K("chal-01", 4, "chal-07", "chal-08", "chal-10", "chal-12"), K("chal-02", 3, "chal-03", "chal-10", "chal-13"),
    K("chal-03", 4, "chal-04", "chal-05", "chal-11", "chal-14"),
    K("chal-04", 4, "chal-12", "chal-13", "chal-14", "chal-15"),
    K("chal-05", 4, "chal-01", "chal-02", "chal-09", "chal-15"),
    K("chal-06", 4, "chal-01", "chal-07", "chal-09", "chal-11"),
    K("chal-07", 4, "chal-03", "chal-05", "chal-10", "chal-12"),
    K("chal-08", 4, "chal-06", "chal-07", "chal-09", "chal-16"),
    K("chal-09", 4, "chal-01", "chal-02", "chal-04", "chal-07"),
    K("chal-10", 4, "chal-04", "chal-08", "chal-12", "chal-13"),
    K("chal-11", 4, "chal-04", "chal-10", "chal-12", "chal-14"),
    K("chal-12", 4, "chal-05", "chal-06", "chal-13", "chal-16"),
    K("chal-13", 4, "chal-03", "chal-05", "chal-11", "chal-15"),
    K("chal-14", 4, "chal-05", "chal-06", "chal-08", "chal-12"), K("chal-15", 3, "chal-01", "chal-08", "chal-16"),
    K("chal-16", 3, "chal-02", "chal-06", "chal-11"),
    ENTRIES("chal-01", "chal-01", "chal-08", "chal-12", 3),
};

// Written out instead of using ENTRIES, which lists three pieces under key 12; here that key
// offers one. Each route in leads to "conf-06", not to the first piece.
VekFlightSdp confidentData[] = {
    K("conf-01", 2, "conf-02", "conf-13"),
    K("conf-02", 4, "conf-03", "conf-06", "conf-09", "conf-13"),
    K("conf-03", 4, "conf-06", "conf-08", "conf-10", "conf-13"),
    K("conf-04", 4, "conf-02", "conf-05", "conf-09", "conf-13"),
    K("conf-05", 4, "conf-02", "conf-03", "conf-06", "conf-14"),
    K("conf-06", 4, "conf-01", "conf-04", "conf-07", "conf-08"),
    K("conf-07", 4, "conf-02", "conf-04", "conf-08", "conf-09"), K("conf-08", 1, "conf-09"),
    K("conf-09", 3, "conf-01", "conf-10", "conf-13"),            K("conf-10", 2, "conf-11", "conf-12"),
    K("conf-11", 3, "conf-01", "conf-04", "conf-12"),
    K("conf-12", 4, "conf-01", "conf-06", "conf-08", "conf-13"), K("conf-13", 3, "conf-06", "conf-06", "conf-07"),
    K("conf-14", 2, "conf-02", "conf-09"),
    K("chal-in", 1, "conf-06"), K("tro-out", 1, "conf-06"), K("wait-out", 1, "conf-06"), K("succ-out", 1, "conf-06"),
    K("fail-out", 1, "conf-06"), U(0, 1, "chal-in"), U(1, 1, "tro-out"), U(2, 1, "wait-out"), U(11, 1, "succ-out"),
    U(10, 1, "fail-out"), U(12, 1, "conf-06"),
};

VekFlightSdp panicData[] = {
    K("panic-01", 2, "panic-05", "panic-09"), K("panic-02", 2, "panic-01", "panic-03"),
    K("panic-03", 2, "panic-05", "panic-09"), K("panic-04", 2, "panic-08", "panic-10"),
    K("panic-05", 2, "panic-06", "panic-10"), K("panic-06", 3, "panic-10", "panic-11", "panic-12"),
    K("panic-07", 3, "panic-09", "panic-10", "panic-12"), K("panic-08", 2, "panic-05", "panic-12"),
    K("panic-09", 2, "panic-04", "panic-07"), K("panic-10", 2, "panic-06", "panic-11"),
    K("panic-11", 2, "panic-02", "panic-08"), K("panic-12", 2, "panic-05", "panic-10"),
    K("chal-in", 1, "panic-06"), K("tro-out", 1, "panic-06"), K("wait-out", 1, "panic-06"),
    K("succ-out", 1, "panic-06"), K("fail-out", 1, "panic-06"), U(0, 1, "chal-in"), U(1, 1, "tro-out"),
    U(2, 1, "wait-out"), U(11, 1, "succ-out"), U(10, 1, "fail-out"), U(12, 1, "panic-11"),
};

// Another ring, of seven pieces. Each key leads to "clim-01", directly or through a lead-in, so
// the pieces run in numbered order from there.
VekFlightSdp climaxData[] = {
    K("clim-01", 1, "clim-02"), K("clim-02", 1, "clim-03"), K("clim-03", 1, "clim-04"), K("clim-04", 1, "clim-05"),
    K("clim-05", 1, "clim-06"), K("clim-06", 1, "clim-07"), K("clim-07", 1, "clim-01"),
    K("chal-in", 1, "clim-01"), K("tro-out", 1, "clim-01"), K("wait-out", 1, "clim-01"), K("succ-out", 1, "clim-01"),
    K("fail-out", 1, "clim-01"), U(0, 1, "chal-in"), U(1, 1, "tro-out"), U(2, 1, "wait-out"), U(11, 1, "succ-out"),
    U(10, 1, "fail-out"), U(12, 1, "clim-01"),
};

// Only keys 0 and 12 exist here and in successData, so a lookup by a mood index such as 3 finds no
// record in either table.
VekFlightSdp failureData[] = {
    K("fail-01", 4, "fail-02", "fail-02", "fail-03", "fail-05"),
    K("fail-02", 4, "fail-03", "fail-03", "fail-04", "fail-05"), K("fail-03", 1, "fail-04"),
    K("fail-04", 2, "fail-01", "fail-05"), K("fail-05", 2, "fail-06", "fail-07"), K("fail-06", 1, "fail-07"),
    K("fail-07", 1, "fail-01"), K("fail-in", 1, "fail-01"),
    U(0, 1, "fail-01"), U(12, 1, "fail-in"),
};

VekFlightSdp successData[] = {
    K("succ-01", 1, "succ-02"), K("succ-02", 2, "succ-03", "succ-04"), K("succ-03", 2, "succ-01", "succ-04"),
    K("succ-04", 1, "succ-05"), K("succ-05", 3, "succ-01", "succ-06", "succ-08"),
    K("succ-06", 2, "succ-04", "succ-07"), K("succ-07", 4, "succ-01", "succ-02", "succ-04", "succ-08"),
    K("succ-08", 2, "succ-02", "succ-06"), K("succ-in", 1, "succ-01"),
    U(0, 1, "succ-01"), U(12, 1, "succ-in"),
};

// Takes the array by reference, so the length comes from the initializer list and rows added to a
// table are counted with no other edit. Passing a pointer does not compile.
template <std::size_t N>
constexpr int32_t count_of(const VekFlightSdp (&)[N])
{
    return (int32_t)N;
}

}  // namespace

// Slot 0 stays null with a count of 0, so a loop bounded by sdpArrayCounts never touches it. The
// pointers lead to the tables themselves, not to copies.
VekFlightSdp* sdpArrays[FSCRIPT_MOODS];
int32_t sdpArrayCounts[FSCRIPT_MOODS];

// Stands outside sdpArrays, so no loop over the moods reaches it and its mask has to be reset
// separately.
VekFlightSdp smallWin = {"", "", 4, 0, {"s-win-1", "s-win-2", "s-win-3", "s-win-4"}};

// The row order is shared with sequencePriorities, so a row moved or added here needs the same
// change there.
const char sequenceData[FSCRIPT_SEQUENCES][10] = {
    "",         "s-win-lg", "        ", "s-los-lg", "s-los-sm", "s-ob1-pa", "s-ob1-fa", "s-ob2-pa", "s-ob2-fa",
    "s-ob3-pa", "s-emp-lg", "s-emp-sm", "s-reb-lg", "s-reb-sm", "s-neu-lg", "s-neu-sm", "s-eject",  "s-hyper",
};

// Read by sequenceData index: "s-win-lg" is row 1 and has 10, "s-los-sm" is row 4 and has 1. No
// two values are equal except the last two, "s-eject" and "s-hyper", which tie at 20, the highest.
const int32_t sequencePriorities[FSCRIPT_SEQUENCES] = {0, 10, 2, 9, 1, 15, 14, 13, 12, 11, 8, 5, 7, 4, 6, 3, 20, 20};

const uint16_t introBuildup[6] = {0x9DC3, 0xBDC3, 0xBD47, 0xFF46, 0xFF76, 0xFF7E};
const uint16_t waitingBuildup[6] = {0x7D83, 0xFDC3, 0xFDC5, 0xFFC5, 0xFBF5, 0xFBFD};

// Points sdpArrays at the tables.
void fscript_FillTables(void)
{
    // The position is the mood number, and counts below must keep the same order: a count beside
    // the wrong table would send loops past that table's end or stop them short.
    VekFlightSdp* const tables[FSCRIPT_MOODS] = {nullptr,       introData,     waitingData, rebellionData,
                                                 policeData,    intrigueData,  challengeData, confidentData,
                                                 panicData,     climaxData,    failureData,   successData};
    const int32_t counts[FSCRIPT_MOODS] = {0,
                                           count_of(introData),
                                           count_of(waitingData),
                                           count_of(rebellionData),
                                           count_of(policeData),
                                           count_of(intrigueData),
                                           count_of(challengeData),
                                           count_of(confidentData),
                                           count_of(panicData),
                                           count_of(climaxData),
                                           count_of(failureData),
                                           count_of(successData)};
    for (int i = 0; i < FSCRIPT_MOODS; ++i) {
        sdpArrays[i] = tables[i];
        sdpArrayCounts[i] = counts[i];
    }
}

// Every destination of every record undrawn again.
void fscript_ClearMasks(void)
{
    // Needed first: until the tables are filled the counts are 0 and the loop would clear nothing.
    // Filling again only writes the same values.
    fscript_FillTables();
    for (int i = 1; i < FSCRIPT_MOODS; ++i) {
        for (int r = 0; r < sdpArrayCounts[i]; ++r) {
            sdpArrays[i][r].mask = 0;
        }
    }
    smallWin.mask = 0;
}
