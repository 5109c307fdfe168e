// GPU cost of one temporal upscaler dispatch from 640 x 360 to 1280 x 720 (dilate and
// accumulate; sharpening off), against its baseline measured in the same run: a
// plain full-screen copy pass of the output size (1280 x 720 RGBA16F into an RGBA8
// target). One iteration records the work on a command buffer, submits it and waits
// for the GPU, so the wall time is the GPU time plus a fixed submission cost.
// Target: the dispatch at most 6 times the copy.
//
// Each benchmark also reports the fastest repetition ("min" row, with
// --benchmark_repetitions=N) and `process_cpu_ms`, the CPU time of every thread of
// the process per iteration: on a CPU driver that is the work done, which a busy
// machine disturbs less than the wall time. Compare ratios from the same run.
//
// Headless on any Vulkan driver, e.g. (one line):
//   VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
//   build/release/bin/temporal_bench --benchmark_repetitions=9
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "scene/scene3d.h"
#include "scene/temporal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

constexpr int32_t kRenderW = 640, kRenderH = 360, kOutW = 1280, kOutH = 720;

bool gpu_up(void)
{
    static int s_state = 0;
    if (s_state == 0) {
        char folder[1024];
        s_state = -1;
        if (Nimbra_ApplicationPath("shaders", folder, sizeof(folder))) {
            Nimbra_SetShaderFolder(folder);
            if (Nimbra_RenderBackendInitHeadless()) {
                s_state = 1;
                std::atexit(Nimbra_RenderBackendShutdown);
            }
        }
    }
    return s_state == 1;
}

NimbraRenderTarget* target(int32_t w, int32_t h, uint32_t format, uint32_t extra, const char* name)
{
    NimbraRenderTargetDesc d = {};
    d.width = w;
    d.height = h;
    d.format = format;
    d.extra_usage = extra;
    d.name = name;
    return Nimbra_CreateRenderTarget(&d);
}

// Clears each target to a grey so the inputs hold defined values.
void clear_targets(NimbraRenderTarget* const* targets, int count)
{
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    for (int i = 0; i < count; ++i) {
        NimbraRenderPassDesc pd = {};
        pd.color_target = targets[i];
        pd.clear_color = 1;
        pd.clear_value[0] = pd.clear_value[1] = pd.clear_value[2] = 0.5f;
        pd.clear_value[3] = 1.0f;
        pd.command_buffer = cmd;
        Nimbra_EndRenderPass(Nimbra_BeginRenderPass(&pd));
    }
    Nimbra_SubmitCommandBuffer(cmd);
    Nimbra_WaitForGpuIdle();
}

// CPU time of the whole process (every driver thread), in milliseconds. With a
// CPU driver it is the work a pass costs, steadier than the wall time when other
// programs share the machine.
double process_cpu_ms(void)
{
    timespec t = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec * 1e-6;
}

void report_cpu(benchmark::State& state, double start_ms)
{
    if (state.iterations() > 0)
        state.counters["process_cpu_ms"] = (process_cpu_ms() - start_ms) / (double)state.iterations();
}

bool submit_and_wait(NimbraCommandBuffer* cmd)
{
    NimbraGpuFence* fence = Nimbra_SubmitCommandBufferAndAcquireFence(cmd);
    if (!fence) return false;
    const bool ok = Nimbra_WaitForGpuFence(fence) != 0;
    Nimbra_ReleaseGpuFence(fence);
    return ok;
}

void copy_pass(benchmark::State& state)
{
    if (!gpu_up()) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    NimbraRenderTarget* source = target(kOutW, kOutH, NIMBRA_TEXTURE_FORMAT_RGBA16F, 0, "bench.source");
    NimbraRenderTarget* destination = target(kOutW, kOutH, NIMBRA_TEXTURE_FORMAT_RGBA8, 0, "bench.destination");
    NimbraShader* vs = NimbraSceneInternal_CompileShader("scene_fullscreen_quad.vert", 0, 0, 0, 0);
    NimbraShader* fs = NimbraSceneInternal_CompileShader("scene_temporal_copy.frag", 1, 1, 0, 0);
    NimbraColorTargetDesc ct = {};
    ct.format = NIMBRA_TEXTURE_FORMAT_RGBA8;
    NimbraSceneInternal_BlendOpaque(&ct.blend);
    NimbraGraphicsPipelineDesc pd = {};
    pd.vertex_shader = vs;
    pd.fragment_shader = fs;
    pd.primitive = 3;
    pd.color_target_count = 1;
    pd.color_targets = &ct;
    NimbraGraphicsPipeline* pipeline = vs && fs ? Nimbra_CreateGraphicsPipeline(&pd) : nullptr;
    NimbraSamplerDesc sd = {};
    sd.min_filter = sd.mag_filter = sd.mip_filter = 1;
    NimbraSampler* sampler = Nimbra_CreateSampler(&sd);
    if (!source || !destination || !pipeline || !sampler) {
        state.SkipWithError("copy resources could not be made");
    } else {
        clear_targets(&source, 1);
        NimbraTexture* texture = Nimbra_RenderTargetGetTexture(source);
        const double start = process_cpu_ms();
        for (auto _ : state) {
            NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
            NimbraScenePost_Fullscreen(cmd, pipeline, destination, &texture, &sampler, 1, nullptr, 0, "copy");
            if (!submit_and_wait(cmd)) state.SkipWithError("submission failed");
        }
        report_cpu(state, start);
    }
    Nimbra_DestroySampler(sampler);
    Nimbra_DestroyGraphicsPipeline(pipeline);
    Nimbra_DestroyShader(fs);
    Nimbra_DestroyShader(vs);
    Nimbra_DestroyRenderTarget(destination);
    Nimbra_DestroyRenderTarget(source);
}

void temporal_dispatch(benchmark::State& state)
{
    if (!gpu_up()) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const uint32_t read = NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_READ;
    NimbraRenderTarget* inputs[3] = {
        target(kRenderW, kRenderH, NIMBRA_TEXTURE_FORMAT_RGBA16F, read, "bench.color"),
        target(kRenderW, kRenderH, NIMBRA_TEXTURE_FORMAT_R32F, read, "bench.depth"),
        target(kRenderW, kRenderH, NIMBRA_TEXTURE_FORMAT_RG16F, read, "bench.motion"),
    };
    NimbraRenderTarget* output = target(kOutW, kOutH, NIMBRA_TEXTURE_FORMAT_RGBA8,
                                        NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_WRITE, "bench.output");
    const NimbraTemporalUpscalerDesc desc = {kRenderW, kRenderH, kOutW, kOutH, NIMBRA_TEXTURE_FORMAT_RGBA8, 0, 1};
    NimbraTemporalUpscaler* upscaler = NimbraTemporalUpscaler_Create(&desc);
    if (!inputs[0] || !inputs[1] || !inputs[2] || !output || !upscaler) {
        state.SkipWithError("upscaler resources could not be made");
    } else {
        clear_targets(inputs, 3);
        uint64_t frame = 0;
        const double start = process_cpu_ms();
        for (auto _ : state) {
            NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
            NimbraTemporalUpscalerDispatch in = {};
            in.command_buffer = cmd;
            in.color = Nimbra_RenderTargetGetTexture(inputs[0]);
            in.depth = Nimbra_RenderTargetGetTexture(inputs[1]);
            in.motion_vectors = Nimbra_RenderTargetGetTexture(inputs[2]);
            in.output = Nimbra_RenderTargetGetTexture(output);
            in.render_width = kRenderW;
            in.render_height = kRenderH;
            in.display_width = kOutW;
            in.display_height = kOutH;
            NimbraTemporal_GetJitter(frame++, kRenderW, kOutW, &in.jitter_x, &in.jitter_y);
            in.motion_vector_scale_x = -(float)kRenderW;
            in.motion_vector_scale_y = -(float)kRenderH;
            in.frame_time_ms = 16.6667f;
            in.pre_exposure = 1.0f;
            in.camera_near = 0.1f;
            in.camera_fov_y = 1.0f;
            in.view_to_metres = 1.0f;
            if (!NimbraTemporalUpscaler_Dispatch(upscaler, &in)) state.SkipWithError("dispatch refused");
            if (!submit_and_wait(cmd)) state.SkipWithError("submission failed");
        }
        report_cpu(state, start);
    }
    NimbraTemporalUpscaler_Destroy(upscaler);
    Nimbra_DestroyRenderTarget(output);
    for (NimbraRenderTarget* t : inputs) Nimbra_DestroyRenderTarget(t);
}

} // namespace

// The fastest repetition: the steadiest wall-time figure on a shared machine.
double fastest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

BENCHMARK(copy_pass)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);
BENCHMARK(temporal_dispatch)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);
