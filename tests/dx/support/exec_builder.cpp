#include "dx/support/exec_builder.h"

#include <cstring>

namespace {

void put(std::vector<uint8_t>& out, const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}

void put_u16(std::vector<uint8_t>& out, uint16_t v) { put(out, &v, 2); }
void put_u32(std::vector<uint8_t>& out, uint32_t v) { put(out, &v, 4); }
void put_f32(std::vector<uint8_t>& out, float v) { put(out, &v, 4); }

void header(std::vector<uint8_t>& out, uint8_t opcode, uint8_t size, uint16_t count)
{
    out.push_back(opcode);
    out.push_back(size);
    put_u16(out, count);
}

} // namespace

void VekExec_Vertex(VekExec* exec, float sx, float sy, float sz, float rhw, uint32_t color, float tu, float tv)
{
    put_f32(exec->vertices, sx);
    put_f32(exec->vertices, sy);
    put_f32(exec->vertices, sz);
    put_f32(exec->vertices, rhw);
    put_u32(exec->vertices, color);
    put_u32(exec->vertices, 0);
    put_f32(exec->vertices, tu);
    put_f32(exec->vertices, tv);
    exec->vertex_count++;
}

void VekExec_Vertices(VekExec* exec, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        VekExec_Vertex(exec, 10.0f + (float)(i % 8) * 4.0f, 10.0f + (float)(i / 8 % 8) * 4.0f, 0.5f, 1.0f,
                       0xFFFFFFFFu);
}

void VekExec_Triangles(VekExec* exec, std::initializer_list<VekTri> triangles)
{
    header(exec->instructions, D3DOP_TRIANGLE, 8, (uint16_t)triangles.size());
    for (const VekTri& t : triangles) {
        put_u16(exec->instructions, t.a);
        put_u16(exec->instructions, t.b);
        put_u16(exec->instructions, t.c);
        put_u16(exec->instructions, 0x700);
    }
}

void VekExec_States(VekExec* exec, std::initializer_list<VekState> states)
{
    header(exec->instructions, D3DOP_STATERENDER, 8, (uint16_t)states.size());
    for (const VekState& s : states) {
        put_u32(exec->instructions, s.type);
        put_u32(exec->instructions, s.value);
    }
}

void VekExec_Raw(VekExec* exec, uint8_t opcode, uint8_t size, uint16_t count, const std::vector<uint8_t>& records)
{
    header(exec->instructions, opcode, size, count);
    put(exec->instructions, records.data(), records.size());
}

void VekExec_Exit(VekExec* exec) { put_u32(exec->instructions, D3DOP_EXIT); }

IDirect3DExecuteBuffer* VekExec_Make(IDirect3DDevice* device, const VekExec& exec, const VekExecLayout& layout)
{
    const uint32_t needed = layout.vertex_offset + (uint32_t)exec.vertices.size() + (uint32_t)exec.instructions.size();
    D3DEXECUTEBUFFERDESC desc = {};
    desc.dwSize = 24;
    desc.dwFlags = 1;
    desc.dwBufferSize = layout.buffer_size ? layout.buffer_size : needed;
    IDirect3DExecuteBuffer* buffer = nullptr;
    if (device->lpVtbl->CreateExecuteBuffer(device, &desc, &buffer, nullptr) != DD_OK) return nullptr;
    if (buffer->lpVtbl->Lock(buffer, &desc) != DD_OK) return nullptr;
    auto* memory = static_cast<uint8_t*>(desc.lpData);
    const uint32_t instructions_at = layout.vertex_offset + (uint32_t)exec.vertices.size();
    if (memory && needed <= desc.dwBufferSize) {
        if (!exec.vertices.empty()) memcpy(memory + layout.vertex_offset, exec.vertices.data(), exec.vertices.size());
        if (!exec.instructions.empty())
            memcpy(memory + instructions_at, exec.instructions.data(), exec.instructions.size());
    }
    buffer->lpVtbl->Unlock(buffer);
    D3DEXECUTEDATA data = {};
    data.dwSize = 48;
    data.dwVertexOffset = layout.vertex_offset;
    data.dwVertexCount = layout.vertex_count >= 0 ? (uint32_t)layout.vertex_count : exec.vertex_count;
    data.dwInstructionOffset = instructions_at;
    data.dwInstructionLength = (uint32_t)exec.instructions.size();
    buffer->lpVtbl->SetExecuteData(buffer, &data);
    return buffer;
}
