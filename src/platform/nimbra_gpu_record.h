// A recording seam over the GPU calls, for tests that check what a module records
// without looking at pixels: with a recorder installed, every GPU call that reaches
// the device (after its checks passed) is reported as one record, in call order.
// Main thread only; nothing is recorded while no recorder is installed.
#pragma once

#include <cstdint>

struct NimbraRenderPassDesc;
struct NimbraComputePassDesc;
struct NimbraGraphicsPipelineDesc;
struct NimbraSamplerDesc;
struct NimbraRect;

enum NimbraGpuRecordKind : int32_t {
    NIMBRA_GPU_RECORD_TEXTURE,          // object: texture; name; values: width, height, format, samples
    NIMBRA_GPU_RECORD_SHADER,           // object: shader; name; values: stage
    NIMBRA_GPU_RECORD_SAMPLER,          // object: sampler; sampler
    NIMBRA_GPU_RECORD_PIPELINE,         // object: graphics pipeline; pipeline
    NIMBRA_GPU_RECORD_BEGIN_PASS,       // render_pass (its label is the name)
    NIMBRA_GPU_RECORD_END_PASS,
    NIMBRA_GPU_RECORD_BEGIN_COMPUTE,    // compute_pass
    NIMBRA_GPU_RECORD_END_COMPUTE,
    NIMBRA_GPU_RECORD_DEBUG_PUSH,       // name
    NIMBRA_GPU_RECORD_DEBUG_POP,
    NIMBRA_GPU_RECORD_DEBUG_MARKER,     // name
    NIMBRA_GPU_RECORD_VIEWPORT,         // rect
    NIMBRA_GPU_RECORD_SCISSOR,          // rect
    NIMBRA_GPU_RECORD_BIND_PIPELINE,    // object: graphics or compute pipeline
    NIMBRA_GPU_RECORD_BIND_TEXTURE,     // object: texture, object2: sampler; values: stage, slot
    NIMBRA_GPU_RECORD_BIND_STORAGE,     // object: buffer or texture; values: stage, slot
    NIMBRA_GPU_RECORD_BIND_VERTEX,      // object: buffer; values: slot, offset
    NIMBRA_GPU_RECORD_BIND_INDEX,       // object: buffer; values: index type, offset
    NIMBRA_GPU_RECORD_UNIFORM,          // values: stage (0 vertex, 1 fragment, 2 compute), slot; data, size
    NIMBRA_GPU_RECORD_DRAW,             // values: vertex count, instance count, first vertex
    NIMBRA_GPU_RECORD_DRAW_INDEXED,     // values: index count, instance count, first index, vertex offset
    NIMBRA_GPU_RECORD_DISPATCH,         // values: groups x, y, z
    NIMBRA_GPU_RECORD_COPY,             // object: source texture, object2: destination texture
};

// One recorded call. Pointers are valid during the recorder call only.
struct NimbraGpuRecord {
    int32_t kind;
    const char* name;
    const void* object;
    const void* object2;
    int32_t values[4];
    const void* data;
    uint32_t size;
    const NimbraRect* rect;
    const NimbraRenderPassDesc* render_pass;
    const NimbraComputePassDesc* compute_pass;
    const NimbraGraphicsPipelineDesc* pipeline;
    const NimbraSamplerDesc* sampler;
};

typedef void (*NimbraGpuRecorder)(void* user, const NimbraGpuRecord* record);
// Installs the recorder (null removes it).
void Nimbra_SetGpuRecorder(NimbraGpuRecorder recorder, void* user);
// Reports the record to the installed recorder; nothing without one.
void Nimbra_GpuRecord(const NimbraGpuRecord* record);
bool Nimbra_GpuRecording(void);
