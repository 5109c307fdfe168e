// The flight text tables: "strings.dat" of flight storage resolved into numbered
// cells, and the globals the flight code reads them through, each one cell (a text) or
// the start of a run of cells (an array of texts). A cell the file does not have reads
// as an empty text, so every run may be indexed up to VEK_FLIGHT_STRING_CELLS - its
// first cell; while no table is loaded the globals are null.
#pragma once

#include <cstdint>

enum : int32_t {
    VEK_FLIGHT_STRING_CELLS = 4000,  // the most a 16000-byte table can hold
    VEK_SPEC_NAME_FIRST_CELL = 615,
};

// Single texts, by cell.
#define VEK_FLIGHT_STRING_SINGLES(X)                                                                         \
    X(gatelevelstr, 22) X(gateremainstr, 23) X(gatepassedstr, 24) X(targetshitstr, 25) X(scorestr, 26)     \
    X(goalescapestr, 27) X(goal_of_string, 96) X(goal_ofall_string, 97) X(goal_group_string, 98)           \
    X(goal_allbut_string, 99) X(goal_and_string, 100) X(goal_comma_string, 101) X(goalallfgstring, 102)    \
    X(hostilestr, 264) X(imperialstr, 265) X(neutralstr, 266) X(diststring, 514) X(shieldstring, 515)      \
    X(hullstring, 516) X(sysstring, 517) X(targetstring, 518) X(nonestring, 519) X(ourstring, 520)         \
    X(currentorderstring, 521) X(notargetstring, 522) X(curtargetstring, 523) X(curdeststring, 524)        \
    X(distfromtargetstring, 525) X(disttodeststring, 526) X(timeremstring, 527)                            \
    X(timetotargetstring, 528) X(timetodeststring, 529) X(unknownstring, 598) X(viewfilmstr, 684)

// Runs of texts, by first cell.
#define VEK_FLIGHT_STRING_RUNS(X)                                                                            \
    X(systemstrings, 0) X(flightloadstrings, 12) X(condstrings, 28) X(condverbstrings, 49)                 \
    X(percentstrings, 69) X(goaloperatorstrings, 85) X(goaltitlestrings, 87) X(goalskillstrings, 103)      \
    X(goalaistrings, 109) X(goalsidestrings, 139) X(goalfamilystrings, 142) X(goalgenusstrings, 149)       \
    X(helpkeystrings, 165) X(helpscreenstrings, 213) X(NHIstatusstrings, 261) X(maproomhelpstrings, 267)   \
    X(messagetable, 270) X(optionstrings, 485) X(settingstrings, 499) X(waypointstrings, 530)               \
    X(componentnames, 544) X(statusstrings, 577) X(warheadstrings, 586) X(buoystr, 599)                    \
    X(wingmanstrings, 685)

#define VEK_DECLARE_SINGLE(name, cell) extern const char* name;
#define VEK_DECLARE_RUN(name, cell) extern const char* const* name;
VEK_FLIGHT_STRING_SINGLES(VEK_DECLARE_SINGLE)
VEK_FLIGHT_STRING_RUNS(VEK_DECLARE_RUN)
#undef VEK_DECLARE_SINGLE
#undef VEK_DECLARE_RUN

// With `reload` non-zero reads "strings.dat" of flight storage whole into the string
// table buffer and resolves it: a file that is missing, larger than the buffer or not a
// valid table (an offset outside the file, a text not ended inside it) is fatal error
// 1. With `reload` 0 takes the table resolved last. Then points every global at its
// cells, the fatal-error texts at cells 10 and 11 (when the table has them), and copies
// cells 615-683 into the craft-data row names.
void fediskio_loadstringdata(int16_t reload);
// Points every global back to null, every craft-data row name at an empty text and the
// fatal-error texts back to the built-in pair (the table's buffer is about to go).
void VekFlightStrings_Forget(void);
// Loading message i (cells 12-21), or an empty text when there is none.
const char* VekFlightStrings_LoadMessage(int32_t i);
