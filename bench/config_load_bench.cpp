// Loading the largest configuration document accepted (NIMBRA_CONFIG_MAX_DOCUMENT_BYTES)
// from a user root, against reading the same bytes from the same file in the same
// iteration: "load_to_read" is the load's time as a multiple of the read's. Three
// accepted shapes (an atlas-like list of frame maps, a flat list of one-item
// sequences, content inside 128 levels of brackets, the most the parser has to track)
// and three refused ones (unclosed brackets, anchors, aliases), which must fail as
// quickly as a read.
#include "platform/nimbra_config.h"
#include "platform/nimbra_vfs.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

// Builds six documents as strings, writes each to a file in a temporary folder and times, in the
// same iteration, reading that file whole and then loading it through the configuration parser.
// Run does the measuring for every shape: it is told whether the load must succeed, and one wrong
// outcome ends that benchmark with an error in place of figures. Only the load counts as benchmark
// time. Folder owns the directory and the vfs, so it has to live as long as the loop.
const size_t kCap = NIMBRA_CONFIG_MAX_DOCUMENT_BYTES;

// Pads `text` with a comment line so that it is exactly the cap long.
std::string Fill(std::string text)
{
    // The three bytes are the '#', at least one space and the newline: a text of cap - 10 bytes
    // gets '#', 8 spaces and a newline. A text that ends nearer the cap comes back unchanged.
    // Callers end the text with a newline, so the '#' starts a line of its own.
    if (text.size() + 3 <= kCap) {
        text += '#';
        text.append(kCap - text.size() - 1, ' ');
        text += '\n';
    }
    return text;
}

std::string AtlasLike()
{
    std::string text = "atlas:\n  width: 4096\n  height: 4096\nframes:\n";
    for (int i = 0;; ++i) {
        // Positions wrap at the atlas size: item 111 gets x = 4107 % 4096 = 11, written as 11.5.
        std::string item = "  - id: " + std::to_string(i) + "\n    x: " + std::to_string((i * 37) % 4096) +
                           ".5\n    y: " + std::to_string((i * 91) % 4096) + "\n    w: 16\n    h: 24\n" +
                           "    origin_x: 8\n    origin_y: 12\n    name: \"frame " + std::to_string(i) + "\"\n";
        // Tested before appending, so the last item is whole and Fill still has its three bytes.
        if (text.size() + item.size() + 3 > kCap) break;
        text += item;
    }
    return Fill(text);
}

// Each short line costs the parser a sequence and a scalar, so there are many nodes per byte.
std::string FlatList()
{
    std::string text;
    for (int i = 0;; ++i) {
        std::string item = "- [" + std::to_string(i) + "]\n";
        if (text.size() + item.size() + 3 > kCap) break;
        text += item;
    }
    return Fill(text);
}

std::string DeepBrackets()
{
    std::string open(128, '['), close(128, ']');
    std::string body;
    while (open.size() + body.size() + close.size() + 4 < kCap) body += "a, ";
    // The joined text ends 4 to 2 bytes under the cap and the newline takes one more, so Fill pads
    // only in the first case. The length can thus be a byte or two short, which is why Run
    // compares with text.size() and not with the cap.
    return Fill(open + body + close + "\n");
}

// Already at the cap, so it needs no Fill; every byte opens one more level.
std::string Unclosed() { return std::string(kCap, '['); }

std::string Anchors()
{
    std::string text;
    for (int i = 0;; ++i) {
        // Every item defines an anchor with its own name and nothing refers to it, so the
        // definitions alone must cause the refusal.
        std::string item = "- &a" + std::to_string(i) + " x\n";
        if (text.size() + item.size() + 3 > kCap) break;
        text += item;
    }
    return Fill(text);
}

std::string Aliases()
{
    // One anchor, then references of four bytes each; the spare 8 bytes leave room for the closing
    // bracket, the newline and Fill's comment.
    std::string text = "a: &a x\nb: [";
    while (text.size() + 8 < kCap) text += "*a, ";
    return Fill(text + "]\n");
}

struct Folder {
    std::string path;
    NimbraVfs* vfs = nullptr;
    Folder()
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char templ[] = "/tmp/vek-bench-XXXXXX";
        if (mkdtemp(templ)) path = templ;
        NimbraVfsDesc desc = {nullptr, nullptr, path.c_str(), path.c_str(), path.c_str(), path.c_str()};
        vfs = NimbraVfs_Create(&desc);
    }
    ~Folder()
    {
        NimbraVfs_Destroy(vfs);
        std::string cmd = "rm -rf '" + path + "'";
        if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", path.c_str());
    }
};

void Run(benchmark::State& state, const std::string& text, bool accepted)
{
    // Refusals are logged; keep the report readable.
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    Folder folder;
    if (!folder.vfs || !NimbraVfs_WriteAllAtomic(folder.vfs, 1, "config.yaml", text.data(), text.size())) {
        state.SkipWithError("could not write the document");
        return;
    }
    double read_seconds = 0, load_seconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        void* data = nullptr;
        size_t size = 0;
        bool read = NimbraVfs_ReadAll(folder.vfs, 1, "config.yaml", 0, &data, &size);
        benchmark::DoNotOptimize(data);
        // The buffer belongs to the caller. Freeing it before t1 charges that to the read, just as
        // destroying the document before t2 charges the load.
        free(data);
        auto t1 = std::chrono::steady_clock::now();
        NimbraConfigFile* document = nullptr;
        NimbraConfigError error;
        bool loaded = NimbraConfigFile_LoadYamlEx(folder.vfs, 1, "config.yaml", &document, &error);
        NimbraConfigFile_Destroy(document);
        auto t2 = std::chrono::steady_clock::now();
        // Checked after t2, so it costs neither side time. For a refused shape, a failed load is
        // the expected result.
        if (!read || size != text.size() || loaded != accepted) {
            state.SkipWithError(loaded ? "the document loaded" : error.message);
            return;
        }
        read_seconds += std::chrono::duration<double>(t1 - t0).count();
        load_seconds += std::chrono::duration<double>(t2 - t1).count();
        // Counts only because the registrations below ask for UseManualTime; without that the read
        // would be part of the reported time.
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["read_ms"] = 1000.0 * read_seconds / (double)state.iterations();
    // A ratio of sums, not a mean of ratios: loads of 10 and 20 ms against two reads of 5 ms give
    // 3.
    state.counters["load_to_read"] = load_seconds / read_seconds;
}

void BM_LoadAtlasLike(benchmark::State& state) { Run(state, AtlasLike(), true); }
void BM_LoadFlatList(benchmark::State& state) { Run(state, FlatList(), true); }
void BM_LoadDeepBrackets(benchmark::State& state) { Run(state, DeepBrackets(), true); }
void BM_RefuseUnclosedBrackets(benchmark::State& state) { Run(state, Unclosed(), false); }
void BM_RefuseAnchors(benchmark::State& state) { Run(state, Anchors(), false); }
void BM_RefuseAliases(benchmark::State& state) { Run(state, Aliases(), false); }

}  // namespace

BENCHMARK(BM_LoadAtlasLike)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFlatList)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDeepBrackets)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseUnclosedBrackets)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseAnchors)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseAliases)->UseManualTime()->Unit(benchmark::kMillisecond);
