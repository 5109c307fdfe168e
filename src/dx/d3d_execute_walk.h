// The reading of one execute buffer's instruction stream, apart from the GPU: the
// render states it sets, the triangles it draws (grouped into runs of equal state)
// and the warnings it gives. The replay (d3d_replay) turns the result into draws.
//
// The stream is a sequence of D3DINSTRUCTION headers (opcode, record size, record
// count), each followed by its records; an instruction whose header or records do not
// fit in the rest of the stream ends the walk quietly. TRIANGLE and STATERENDER
// records are read at 8-byte steps, so a record size below 8 ends the walk with a
// warning. Main thread only.
#pragma once

#include <cstdint>

#include "dx/d3d_compat.h"

// The comparison code of a D3DCMPFUNC value: NOTEQUAL, NEVER, ALWAYS and any other
// value compare always (0).
int32_t D3DExecute_ZFuncCode(uint32_t cmp_func);

// One run of triangles of equal state: the texture handle and the eight other values
// in force when its first triangle was read, and its indices in the walk's array.
struct D3DExecuteRun {
    D3DRenderState state;
    uint32_t first_index;
    uint32_t index_count;
};

struct D3DExecuteWalk {
    // In: the instruction stream and the vertex count triangles are checked against.
    const uint8_t* stream;
    uint32_t length;
    uint32_t vertex_count;
    // In: the render state before the walk. Out: the state after it.
    D3DRenderState state;
    // In: where accepted triangles and runs go; without `indices` triangles are
    // skipped (the state walk). Room for `length` entries of each always suffices.
    uint16_t* indices;
    uint32_t index_capacity;
    D3DExecuteRun* runs;
    uint32_t run_capacity;
    // Out.
    uint32_t index_count;
    uint32_t run_count;
    uint32_t dropped_triangles; // an index at or beyond the vertex count
};

// Walks the stream, applying every STATERENDER record to `walk->state` and, with
// `walk->indices`, collecting the triangles. Ends at EXIT, at the end of the stream,
// at an instruction that does not fit or at a record size below 8.
void D3DExecute_Walk(D3DExecuteWalk* walk);

// --- Warnings ----------------------------------------------------------------------

// What a walk warns about: each distinct warning (kind and value) is logged once in
// "nimbra.dx5"; D3DExecuteWarnings_Flush logs how often each one occurred and forgets
// them.
enum D3DExecuteWarningKind : int32_t {
    D3D_WARN_OPCODE = 0,       // value: the opcode
    D3D_WARN_RENDER_STATE = 1, // value: the state type
    D3D_WARN_FOG = 2,          // value: 0
    D3D_WARN_SHORT_RECORD = 3, // value: opcode << 8 | record size
};
void D3DExecuteWarnings_Report(int32_t kind, uint32_t value);
// Times the warning occurred since the last flush (0 when never).
uint32_t D3DExecuteWarnings_Count(int32_t kind, uint32_t value);
void D3DExecuteWarnings_Flush(void);
