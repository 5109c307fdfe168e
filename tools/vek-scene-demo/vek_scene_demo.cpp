// vek-scene-demo: renders the synthetic craft through the scene renderer off-screen
// (sun with cascaded shadows, 20 point lights, SSAO, bloom and the present chain) and
// writes the picture as PNG; prints the recorded pass names and a hash of the pixels.
//   vek-scene-demo [--size WxH] [--msaa 1|2|4|8] [--temporal MODE] [--frames N] --out FILE.png
// MODE is a temporal mode name or 0..4. Exit code 2 on bad arguments, 1 when the
// frame cannot be rendered or the picture cannot be written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "platform/support/gpu_env.h"
#include "platform/support/gpu_recorder.h"
#include "scene/scene3d.h"
#include "scene/support/draw_target.h"
#include "scene/support/scene_demo.h"
#include "scene/temporal.h"
#include "support/png_file.h"

namespace {

// Returns 2, the exit code for bad arguments, so that callers can return its result directly.
int usage(const char* why)
{
    std::fprintf(stderr, "vek-scene-demo: %s\n", why);
    std::fprintf(stderr, "usage: vek-scene-demo [--size WxH] [--msaa 1|2|4|8] [--temporal MODE] [--frames N] "
                         "--out FILE.png\n");
    return 2;
}

// Accepts decimal text only: "0x10" stops at the x and is refused, as are an empty string and
// trailing characters. An overflow is clamped by strtol to the limits of long, which lie outside
// the ranges used here. On failure *out is unchanged.
bool parse_int(const char* text, long lo, long hi, long* out)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || end == text || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// 64-bit FNV-1a: the xor comes before the multiplication, and no bytes at all give the offset
// basis.
uint64_t fnv1a(const std::vector<uint8_t>& bytes)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

} // namespace

int main(int argc, char** argv)
{
    // No box ever waits for an answer: a fatal error ends the tool with exit code 1.
    Nimbra_SetHeadless("vek-scene-demo");
    VekSceneDemoOptions options;
    long frames = 1;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::printf("usage: vek-scene-demo [options] --out FILE.png\n"
                        "Renders a synthetic craft through the scene renderer into a PNG and prints its hash.\n"
                        "  --size WxH          the picture size, 16..4096 each\n"
                        "  --msaa 1|2|4|8      multisampling\n"
                        "  --temporal MODE     the temporal upscaling mode (a name or 0..4)\n"
                        "  --frames N          frames to render, 1..64\n"
                        "  --out FILE.png      the picture\n"
                        "  --help              prints this help\n");
            return 0;
        }
        if (i + 1 >= argc) return usage(("missing value after " + a).c_str());
        const char* v = argv[++i];
        long n = 0;
        if (a == "--size") {
            int w = 0, h = 0;
            char tail = 0;
            // The extra %c catches trailing text: "640x480" converts two fields and passes,
            // "640x480p" converts three and "640" only one, so both are refused.
            if (std::sscanf(v, "%dx%d%c", &w, &h, &tail) != 2 || w < 16 || h < 16 || w > 4096 || h > 4096)
                return usage("--size takes WxH, 16..4096 each");
            options.width = w;
            options.height = h;
        } else if (a == "--msaa") {
            // n & (n - 1) is zero for powers of two: 4 & 3 is 0, but 6 & 5 is 4, so 6 is refused.
            // Zero would pass that test and is kept out by the lower bound.
            if (!parse_int(v, 1, 8, &n) || (n & (n - 1))) return usage("--msaa takes 1, 2, 4 or 8");
            options.msaa = (uint32_t)n;
        } else if (a == "--temporal") {
            uint32_t mode = 0;
            if (NimbraTemporal_ParseMode(v, &mode))
                options.temporal_mode = mode;
            else if (parse_int(v, 0, 4, &n))
                options.temporal_mode = (uint32_t)n;
            else
                return usage("--temporal takes a mode name or 0..4");
        } else if (a == "--frames") {
            if (!parse_int(v, 1, 64, &n)) return usage("--frames takes 1..64");
            frames = n;
        } else if (a == "--out") {
            out = v;
        } else {
            return usage(("unknown option " + a).c_str());
        }
    }
    if (out.empty()) return usage("--out is required");
    if (!VekGpu_Begin(false)) {
        std::fprintf(stderr, "vek-scene-demo: the GPU cannot start: %s\n", VekGpu_LastError().c_str());
        return 1;
    }
    // Stays 1 through each failure below and becomes 0 only after the PNG is written, so the
    // cleanup can be shared by all paths.
    int rc = 1;
    {
        // The inner block ends the recorder's lifetime before VekGpu_End runs.
        VekGpuRecorder rec;
        VekSceneDemo demo;
        std::string error;
        VekTestTarget target = VekTestTarget_Create(options.width, options.height);
        // The demo is not created when the target is missing; error is then still empty, which
        // selects the fallback message.
        if (!target.target || !VekSceneDemo_Create(&demo, options, &error)) {
            std::fprintf(stderr, "vek-scene-demo: %s\n", error.empty() ? "the target cannot be made" : error.c_str());
        } else {
            bool ok = true;
            for (long f = 0; f < frames && ok; ++f) {
                // Cleared for each frame, so the passes printed later are those of the last frame
                // only.
                rec.clear();
                NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
                ok = cmd && VekSceneDemo_Record(&demo, cmd, target.target, options.width, options.height, &error);
                // A buffer that was acquired but not recorded successfully is cancelled, since it
                // will not be submitted.
                if (!ok && cmd) Nimbra_CancelCommandBuffer(cmd);
                // Waiting here means the last frame is finished before its pixels are read back.
                if (ok) ok = VekTest_SubmitAndWait(cmd);
            }
            if (!ok) {
                std::fprintf(stderr, "vek-scene-demo: %s\n", error.empty() ? "the frame failed" : error.c_str());
            } else {
                for (const std::string& c : rec.commands())
                    if (c.rfind("pass ", 0) == 0) {
                        // Cuts the name out of the command: "pass bloom color=..." prints "bloom",
                        // with 5 being the length of "pass ". A pass without a colour part is cut
                        // at its depth part, and one with neither is printed to its end.
                        size_t end = c.find(" color=");
                        if (end == std::string::npos) end = c.find(" depth=");
                        std::printf("%s\n", c.substr(5, end == std::string::npos ? std::string::npos : end - 5).c_str());
                    }
                const std::vector<uint8_t> px = VekTestTarget_Read(target);
                if (px.empty()) {
                    std::fprintf(stderr, "vek-scene-demo: the picture cannot be read back\n");
                } else {
                    // Printed before the file is written, so a hash can appear even though the
                    // tool exits with 1.
                    std::printf("hash %016llx\n", (unsigned long long)fnv1a(px));
                    if (!VekTest_WritePngFile(out.c_str(), options.width, options.height, 4, px.data(), options.width * 4))
                        std::fprintf(stderr, "vek-scene-demo: %s cannot be written\n", out.c_str());
                    else
                        rc = 0;
                }
            }
        }
        // Reached on failure paths too, including a demo that was never created. All of this has
        // to be released while the device still exists, so before VekGpu_End.
        VekSceneDemo_Destroy(&demo);
        VekTestTarget_Destroy(&target);
        NimbraSceneInternal_ReleaseWhiteTextures();
    }
    VekGpu_End();
    return rc;
}
