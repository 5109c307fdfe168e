// The process-wide state of the classic library and of the platform's quit flags as a
// freshly started process has them. Every test executable puts it back before each case
// (test_main.cpp), so a case runs as it does alone: one that asserts, ends a scene, raises
// a fatal error or changes a palette without a host clock cannot hold back the cases
// after it in the same process. No GoogleTest in here.
#pragma once

#include <cstddef>

// Error 1, exit -1, no escape value or function, no bail function, assertion level 0,
// no assertion fired and no bail pending (dropped, never run), no palette retrace slot
// booked, neither quit nor fatal error requested, neither the platform nor the VEK98
// display headless, the run profile of a fresh process (VEK95 frontend and flight,
// nothing pending), and the flight text state of a fresh process (no flight fonts, no
// current font, line height and glyph record size 0, font type 0, the text window,
// cursor, colours and switches cleared).
void VekTest_ResetProcessState(void);

// The module values a case may point at its own memory or code: the flight fonts, the
// picture, buffer and shape pointers of the flight's renderer and cockpit, the classic
// library's canvas, palettes and shapes (its actors, the style's icons, the cursor's
// image), the sound engines, the VEK98 renderer's device and tables, the glyph
// and palette routines, and the callbacks and hooks of the modules and layers. A case
// that changes one puts it back before it ends (its fixture, or the module's reset): a
// pointer into a case's stack or fixture dangles once the case is over.
//
// The check keeps two records: one taken when a case starts (after the reset above) and
// compared when it ends, and one taken when a test suite starts and compared after its
// tear-down (what a suite's own set-up changes, its tear-down puts back).
enum : int { VEK_TEST_RECORD_CASE = 0, VEK_TEST_RECORD_SUITE = 1, VEK_TEST_RECORD_COUNT = 2 };
// Records each value as it stands now into record `which`.
void VekTest_RecordModulePointers(int which);
// The values that differ now from record `which`: their names, ", " between them, into
// `names` (cut to `size`, always NUL-terminated when size > 0); each is put back as
// recorded. Returns how many differed (0 when nothing was recorded there).
int VekTest_ModulePointersLeft(int which, char* names, size_t size);
// How many values are recorded and checked.
int VekTest_ModulePointerCount(void);
//
// The values test helpers watch for the running case (support/case_watch.h: the flight's
// species table, which VekTestSpecies_* fill) are checked with record
// VEK_TEST_RECORD_CASE, from the helper's first change; recording the case (its start)
// lets go of them.
