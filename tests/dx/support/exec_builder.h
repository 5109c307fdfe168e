// Execute buffers built byte by byte for the replay's tests: vertices, then the
// instruction stream, then the buffer object on a device with its execute data.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "dx/d3d_compat.h"

struct VekExec {
    std::vector<uint8_t> vertices;     // D3DTLVERTEX records
    std::vector<uint8_t> instructions; // D3DINSTRUCTION headers and records
    uint32_t vertex_count = 0;
};

struct VekTri {
    uint16_t a, b, c;
};
struct VekState {
    uint32_t type, value;
};

// One pre-transformed vertex; colour 0xAARRGGBB.
void VekExec_Vertex(VekExec* exec, float sx, float sy, float sz, float rhw, uint32_t color, float tu = 0.0f,
                    float tv = 0.0f);
// `count` vertices on a small fan around (x, y).
void VekExec_Vertices(VekExec* exec, uint32_t count);
// One TRIANGLE instruction with the triangles (wFlags 0x700).
void VekExec_Triangles(VekExec* exec, std::initializer_list<VekTri> triangles);
// One STATERENDER instruction with the states.
void VekExec_States(VekExec* exec, std::initializer_list<VekState> states);
// A header with its records as given.
void VekExec_Raw(VekExec* exec, uint8_t opcode, uint8_t size, uint16_t count, const std::vector<uint8_t>& records);
void VekExec_Exit(VekExec* exec);

// The layout of a buffer made from an exec: where the vertices and instructions go and
// how large the memory is (0: just large enough).
struct VekExecLayout {
    uint32_t vertex_offset = 0;
    uint32_t buffer_size = 0;
    int64_t vertex_count = -1; // the count in the execute data; -1: the exec's
};
// The buffer, locked, filled and unlocked, with its execute data set; null on failure.
IDirect3DExecuteBuffer* VekExec_Make(IDirect3DDevice* device, const VekExec& exec, const VekExecLayout& layout = {});
