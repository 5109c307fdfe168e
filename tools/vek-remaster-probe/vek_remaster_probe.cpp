// vek_remaster_probe: flies a scenario of the flight scenario harness and renders every
// harness frame's snapshot as the remastered flight picture off-screen, with the chosen
// flight asset source over synthetic installations (vek95: classic models from species
// archives; vek98: scene models from OPT craft; remastered: the remastered catalog with
// its sky cube). Writes one PNG per frame, prints each frame's hyperspace state, mesh
// draws, streaks and recorded passes, the colour of empty space (the last snapshot
// without objects), the number of validation messages and a last line "hash" with 16
// hex digits over all pictures' pixels. With --pilot-view (0, 18 or 20) the player flies
// with a cockpit in that view and the cockpit is drawn over the frames in it. With
// --memory each frame's line also gives the process's resident memory and, where the
// allocator can be watched (the sanitizer's, or the C library's count of its blocks),
// the live heap bytes, and the graphics pipelines made while the frame was recorded. With
// --leak-per-frame the tool itself keeps that many bytes more after every drawn frame, or
// with --leak-every K after every K-th only (until it ends): the memory check of its test
// proves with it that it sees a leak, one that comes in every frame or only in some.
//   vek_remaster_probe --scenario NAME --frames N [--source vek95|vek98|remastered]
//                      [--size WxH] [--pilot-view 0|18|20] [--memory]
//                      [--leak-per-frame BYTES [--leak-every K]] --out DIR
//   vek_remaster_probe --frontend-scenario NAME --frames N [--png-every K] [--size WxH] --out DIR
//   vek_remaster_probe --list
// The frontend form runs a room harness scenario instead and draws each tick's 2D scene
// layer, writing a PNG every K ticks and the same "hash" line over those pictures.
// Exit code 2 on bad arguments, 1 when the flight or a frame cannot be rendered (a fatal
// error ends the tool at once, with the error on standard error).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/flight/support/flight_scenario.h"
#include "platform/nimbra_log.h"
#include "platform/support/gpu_env.h"
#include "remaster/flight/support/flight_install.h"
#include "remaster/flight/support/remaster_frontend_probe.h"
#include "remaster/flight/support/remaster_probe.h"
#include "scene/scene3d.h"
#include "support/heap_meter.h"
#include "support/png_file.h"

namespace {

const char* const kUsage =
    "usage: vek_remaster_probe --scenario NAME --frames N [--source vek95|vek98|remastered] [--size WxH]\n"
    "                          [--pilot-view 0|18|20] [--memory] [--leak-per-frame BYTES [--leak-every K]]\n"
    "                          --out DIR\n"
    "       vek_remaster_probe --frontend-scenario NAME --frames N [--png-every K] [--size WxH] --out DIR\n"
    "       vek_remaster_probe --list | --help\n";
const char* const kHelp =
    "Flies a flight scenario and draws each frame's snapshot as the remastered flight picture\n"
    "over a synthetic installation of the chosen flight asset source: one PNG per frame\n"
    "(DIR/NNNNN.png), a line per frame with its passes, then the colour of empty space, the\n"
    "validation messages and a hash. With --frontend-scenario, the 2D scene layer of a\n"
    "frontend room walk instead.\n"
    "  --scenario NAME            the flight scenario (--list names them)\n"
    "  --frames N                 harness frames or ticks to run, 1..100000\n"
    "  --source vek95|vek98|remastered  the flight asset source (default vek95)\n"
    "  --size WxH                 the picture size, 16..4096 each (default 320x240)\n"
    "  --pilot-view 0|18|20       the player's craft flown with the cockpit in that view,\n"
    "                             the cockpit renderer drawn over the flight\n"
    "  --memory                   each frame's line ends with \"rss KB\" (resident memory)\n"
    "                             and, where the allocator can be watched, \"heap BYTES\"\n"
    "                             (live heap bytes allocated since the flight started: the\n"
    "                             sanitizer's allocator, else the C library's count), then\n"
    "                             \"made N\" (graphics pipelines made in the frame)\n"
    "  --leak-per-frame BYTES     keeps BYTES (0..1048576) more after every drawn frame, written\n"
    "                             to, until the tool ends: a leak for the memory check's test\n"
    "  --leak-every K             with --leak-per-frame, keeps them after every K-th drawn\n"
    "                             frame only (1..1000, default 1)\n"
    "  --frontend-scenario NAME   a frontend room walk (frontend_scenario --list names them)\n"
    "  --png-every K              with --frontend-scenario, a picture every K ticks (default 1)\n"
    "  --out DIR                  the folder of the pictures\n"
    "  --list                     prints the flight scenarios, one per line\n"
    "  --help                     prints this help\n";

int usage(const std::string& why)
{
    std::fprintf(stderr, "vek_remaster_probe: %s\n%s", why.c_str(), kUsage);
    return 2;
}

bool parse_int(const char* text, long lo, long hi, long* out)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || end == text || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// The frontend form: the 2D scene layer of room harness ticks.
int frontend_main(const std::string& scenario, const VekRemasterProbeOptions& flight, int32_t png_every,
                  const std::string& out)
{
    bool known = false;
    for (const std::string& name : VekRemasterFrontendProbe_Names()) known = known || name == scenario;
    if (!known) return usage("unknown frontend scenario " + scenario);
    VekRemasterFrontendProbeOptions options;
    options.scenario = scenario;
    options.frames = flight.frames;
    options.png_every = png_every;
    options.out = out;
    options.width = flight.width;
    options.height = flight.height;
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec || !VekGpu_Begin(false)) {
        std::fprintf(stderr, "vek_remaster_probe: cannot start (%s)\n", VekGpu_LastError().c_str());
        return 1;
    }
    bool written = true;
    options.on_frame = [&](const VekRemasterFrontendProbeFrame& f) {
        char name[96];
        std::snprintf(name, sizeof name, "/%s_%05d.png", scenario.c_str(), (int)f.tick);
        const std::string path = out + name;
        written = VekTest_WritePngFile(path.c_str(), f.width, f.height, 4, f.pixels.data(), f.width * 4) && written;
        std::printf("tick %d film %s texts %d crawl %d paint %d map %d%s\n", (int)f.tick,
                    f.film.empty() ? "-" : f.film.c_str(), f.texts, f.crawl_lines, f.paint, f.map ? 1 : 0,
                    f.map_composed ? " composed" : "");
    };
    const VekRemasterFrontendProbeResult result = VekRemasterFrontendProbe_Run(options);
    NimbraSceneInternal_ReleaseWhiteTextures();
    VekGpu_End();
    if (!result.ok) {
        std::fprintf(stderr, "vek_remaster_probe: %s\n", result.error.c_str());
        return 1;
    }
    std::printf("hash %016llx\n", (unsigned long long)result.hash);
    return written ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // No box ever waits for an answer: a fatal error ends the tool with exit code 1.
    Nimbra_SetHeadless("vek_remaster_probe");
    VekRemasterProbeOptions options;
    options.source = VEK_TEST_SOURCE_VEK95;
    std::string out;
    std::string frontend;
    long png_every = 1;
    bool frames_given = false;
    bool memory = false;
    long leak = 0, leak_every = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::printf("%s%s", kUsage, kHelp);
            return 0;
        }
        if (a == "--list") {
            for (const std::string& name : FlightScenario_Names()) std::printf("%s\n", name.c_str());
            return 0;
        }
        if (a == "--memory") {
            memory = true;
            continue;
        }
        if (i + 1 >= argc) return usage("missing value after " + a);
        const char* v = argv[++i];
        long n = 0;
        if (a == "--scenario") {
            options.scenario = v;
        } else if (a == "--frames") {
            if (!parse_int(v, 1, 100000, &n)) return usage("--frames takes 1..100000");
            options.frames = (int32_t)n;
            frames_given = true;
        } else if (a == "--frontend-scenario") {
            frontend = v;
        } else if (a == "--png-every") {
            if (!parse_int(v, 1, 100000, &png_every)) return usage("--png-every takes 1..100000");
        } else if (a == "--source") {
            options.source = VekRemasterProbe_ParseSource(v);
            if (options.source < 0) return usage("--source takes vek95, vek98 or remastered");
        } else if (a == "--size") {
            int w = 0, h = 0;
            char tail = 0;
            if (std::sscanf(v, "%dx%d%c", &w, &h, &tail) != 2 || w < 16 || h < 16 || w > 4096 || h > 4096)
                return usage("--size takes WxH, 16..4096 each");
            options.width = w;
            options.height = h;
        } else if (a == "--pilot-view") {
            if (!parse_int(v, 0, 20, &n) || VekRemasterProbe_PilotViewKeys((int32_t)n).empty())
                return usage("--pilot-view takes 0, 18 or 20");
            options.pilot_view = (int32_t)n;
        } else if (a == "--leak-per-frame") {
            if (!parse_int(v, 0, 1 << 20, &leak)) return usage("--leak-per-frame takes 0..1048576");
        } else if (a == "--leak-every") {
            if (!parse_int(v, 1, 1000, &leak_every)) return usage("--leak-every takes 1..1000");
        } else if (a == "--out") {
            out = v;
        } else {
            return usage("unknown option " + a);
        }
    }
    if (!frontend.empty()) {
        if (memory || leak || leak_every != 1)
            return usage("--memory, --leak-per-frame and --leak-every are for flight scenarios");
        if (!frames_given) return usage("--frames is required");
        if (out.empty()) return usage("--out is required");
        return frontend_main(frontend, options, (int32_t)png_every, out);
    }
    if (leak_every != 1 && leak == 0) return usage("--leak-every needs --leak-per-frame");
    if (options.scenario.empty()) return usage("--scenario is required");
    if (!frames_given) return usage("--frames is required");
    if (out.empty()) return usage("--out is required");
    bool known = false;
    for (const std::string& name : FlightScenario_Names()) known = known || name == options.scenario;
    if (!known) return usage("unknown scenario " + options.scenario + " (--list names them)");
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec) {
        std::fprintf(stderr, "vek_remaster_probe: cannot make %s\n", out.c_str());
        return 1;
    }
    if (!VekGpu_Begin(false)) {
        std::fprintf(stderr, "vek_remaster_probe: the GPU cannot start: %s\n", VekGpu_LastError().c_str());
        return 1;
    }
    bool written = true;
    std::unique_ptr<VekHeapMeter> heap;
    if (memory) heap.reset(new VekHeapMeter());
    const int64_t allocated_at_start = VekHeapMeter_AllocatorBytes();
    std::vector<std::unique_ptr<uint8_t[]>> kept;  // --leak-per-frame
    long drawn = 0;
    options.on_frame = [&](const VekRemasterProbeFrame& f) {
        if (leak > 0 && ++drawn % leak_every == 0) {
            kept.emplace_back(new uint8_t[(size_t)leak]);
            std::memset(kept.back().get(), 0x5A, (size_t)leak);  // resident, not only reserved
        }
        char name[32];
        std::snprintf(name, sizeof name, "/%05d.png", (int)f.frame);
        const std::string path = out + name;
        if (!VekTest_WritePngFile(path.c_str(), f.width, f.height, 4, f.pixels.data(), f.width * 4)) {
            std::fprintf(stderr, "vek_remaster_probe: %s cannot be written\n", path.c_str());
            written = false;
        }
        std::printf("frame %d state %u meshes %u streaks %u:", (int)f.frame, (unsigned)f.hyperspace_state,
                    (unsigned)f.mesh_draws, f.streaks ? 1u : 0u);
        for (const std::string& p : f.passes) std::printf(" %s", p.c_str());
        if (memory) {
            std::printf(" rss %lld", (long long)VekHeapMeter_ResidentKilobytes());
            const int64_t allocated = VekHeapMeter_AllocatorBytes();
            if (VekHeapMeter_Available())
                std::printf(" heap %lld", (long long)heap->live());
            else if (allocated >= 0 && allocated_at_start >= 0)
                std::printf(" heap %lld", (long long)(allocated - allocated_at_start));
            std::printf(" made %u", (unsigned)f.pipelines_made);
        }
        std::printf("\n");
    };
    const VekRemasterProbeResult result = VekRemasterProbe_Run(options);
    heap.reset();
    NimbraSceneInternal_ReleaseWhiteTextures();
    // Read once the device is gone: destroying it reports what was still alive then.
    VekGpu_End();
    const uint32_t validation = VekGpu_ValidationMessages();
    if (validation > 0) std::fprintf(stderr, "vek_remaster_probe: %s", VekGpu_ValidationReport().c_str());
    if (!result.ok) {
        std::fprintf(stderr, "vek_remaster_probe: %s\n", result.error.c_str());
        return 1;
    }
    if (!result.note.empty()) std::fprintf(stderr, "vek_remaster_probe: note: %s\n", result.note.c_str());
    // Empty space: the last snapshot without objects, through the same renderer and present.
    const uint32_t clear = result.clear_rgba;
    std::printf("empty space %02x %02x %02x %02x\n", clear & 0xFF, (clear >> 8) & 0xFF, (clear >> 16) & 0xFF,
                clear >> 24);
    std::printf("validation messages %u\n", (unsigned)validation);
    std::printf("hash %016llx\n", (unsigned long long)result.hash);
    return written ? 0 : 1;
}
