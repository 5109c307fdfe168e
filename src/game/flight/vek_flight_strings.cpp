/*
 * Resolves the text table into one array of cell pointers and aims the named globals into it. The
 * globals are generated from the two lists in the header, so definition, pointing and clearing
 * stay in step when a name is added there. Forget must run before the table's buffer is
 * overwritten or released, since the cells point straight into it.
 */
#include "game/flight/vek_flight_strings.h"

#include "game/flight/fediskio.h"
#include "game/flight/vek_world.h"
#include "game/frontend/shell.h"
#include "platform/nimbra_log.h"
#include "services/vek_storage.h"
#include "services/vek_string_table.h"

#include <cstdio>
#include <cstring>

#define VEK_DEFINE_SINGLE(name, cell) const char* name;
#define VEK_DEFINE_RUN(name, cell) const char* const* name;
VEK_FLIGHT_STRING_SINGLES(VEK_DEFINE_SINGLE)
VEK_FLIGHT_STRING_RUNS(VEK_DEFINE_RUN)
#undef VEK_DEFINE_SINGLE
#undef VEK_DEFINE_RUN

namespace {

enum { FATAL_FIRST_CELL = 10, LOAD_FIRST_CELL = 12, LOAD_MESSAGES = 10 };

// Every cell of the table, and an empty text for each cell the file does not have.
const char* s_cells[VEK_FLIGHT_STRING_CELLS];
bool s_bound;

void point_globals(void)
{
#define VEK_POINT_SINGLE(name, cell) name = s_cells[cell];
// A run is the address of its first cell inside s_cells, so it sees later changes to the array,
// while a single text is a copied pointer that must be set again after each load.
#define VEK_POINT_RUN(name, cell) name = s_cells + (cell);
    VEK_FLIGHT_STRING_SINGLES(VEK_POINT_SINGLE)
    VEK_FLIGHT_STRING_RUNS(VEK_POINT_RUN)
#undef VEK_POINT_SINGLE
#undef VEK_POINT_RUN
}

void clear_globals(void)
{
#define VEK_CLEAR(name, cell) name = nullptr;
    VEK_FLIGHT_STRING_SINGLES(VEK_CLEAR)
    VEK_FLIGHT_STRING_RUNS(VEK_CLEAR)
#undef VEK_CLEAR
}

} // namespace

void VekFlightStrings_Forget(void)
{
    clear_globals();
    for (const char*& cell : s_cells) cell = "";
    for (const char*& name : spec_name_ptrs) name = "";
    fatalerrstrings = fatalerrstr;
    s_bound = false;
}

void fediskio_loadstringdata(int16_t reload)
{
    if (reload) {
        // The cells point into the buffer about to be overwritten.
        VekFlightStrings_Forget();
        char* data = VekStringTable_Data();
        if (!data) data = VekStringTable_Allocate();
        if (!data) fediskio_fatalerror(0);
        uint32_t length = fediskio_readfiletofarmemory(1, "strings.dat", data, VEK_STRING_TABLE_BYTES);
        // A file shorter than the buffer leaves zeros behind it, so nothing of an earlier, longer
        // table remains.
        memset(data + length, 0, VEK_STRING_TABLE_BYTES - length);
        char reason[256];
        VekStringTable_ResolveBytes(length, reason, sizeof(reason));
        if (reason[0]) {
            // The file is there but is no string table: say so, with where it is.
            Nimbra_LogError("vek.files", "strings.dat: %s", reason);
            const char* folder = VekStorage_ClassPath(VEK_STORAGE_FLIGHT);
            char text[512];
            snprintf(text, sizeof(text), "Error! The following file is not a valid string table: %s%sstrings.dat (%s)\n",
                     folder, folder[0] ? "/" : "", reason);
            shell_programexit(text);
        }
    }
    int32_t count = VekStringTable_Count();
    // All 4000 cells are filled: with a table of 700 cells, cells 700 to 3999 become empty texts
    // and indexing a run past the table's end still gives a string.
    for (int32_t i = 0; i < VEK_FLIGHT_STRING_CELLS; ++i) {
        const char* cell = i < count ? VekStringTable_Cell(i) : nullptr;
        s_cells[i] = cell ? cell : "";
    }
    point_globals();
    for (int32_t i = 0; i < VEK_SPEC_COUNT; ++i) spec_name_ptrs[i] = s_cells[VEK_SPEC_NAME_FIRST_CELL + i];
    // A table too short for the fatal texts keeps the built-in ones.
    fatalerrstrings = count > FATAL_FIRST_CELL + 1 ? s_cells + FATAL_FIRST_CELL : fatalerrstr;
    s_bound = true;
}

const char* VekFlightStrings_LoadMessage(int32_t i)
{
    // Between Forget and the next load there are no messages, whatever the index.
    if (!s_bound || i < 0 || i >= LOAD_MESSAGES) return "";
    return s_cells[LOAD_FIRST_CELL + i];
}
