// Every kind of KTX2 file the writer makes is read by an outside KTX 2.0 reader
// (the npm package ktx-parse, pinned in tests/tools/ktx-parse and installed into
// the build tree by the build): format, sizes, counts, scheme and the bytes
// of every level must be what the file says.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "assets/ktx2_writer.h"
#include "assets/support/codec_images.h"
#include "assets/support/ktx2_layout.h"
#include "support/source_tree.h"
#include "support/temp_dir.h"

namespace {

// Placed in the build tree by the build (the outside_tools target).
const std::string kModule = VekTest_BuildPath("tools/ktx-parse/node_modules/ktx-parse/dist/index.mjs");

// Prints per file: "file <path> <vkFormat> <typeSize> <w> <h> <depth> <layers>
// <faces> <levels> <scheme> <dfd blocks>", then "level <bytes> <unpacked> <fnv>"
// per level, or "error <path> <message>".
const char* const kScript = R"JS(
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
const [entry, ...files] = process.argv.slice(2);
const { read } = await import(pathToFileURL(entry).href);
function fnv(bytes) {
  let h = 0x811c9dc5;
  for (const b of bytes) { h ^= b; h = Math.imul(h, 0x01000193) >>> 0; }
  return h >>> 0;
}
for (const file of files) {
  try {
    const c = read(new Uint8Array(readFileSync(file)));
    console.log(['file', file, c.vkFormat, c.typeSize, c.pixelWidth, c.pixelHeight, c.pixelDepth, c.layerCount,
                 c.faceCount, c.levels.length, c.supercompressionScheme, c.dataFormatDescriptor.length].join(' '));
    for (const l of c.levels) console.log(['level', l.levelData.byteLength, l.uncompressedByteLength, fnv(l.levelData)].join(' '));
  } catch (e) {
    console.log(['error', file, String(e && e.message ? e.message : e).replace(/\s+/g, ' ')].join(' '));
  }
}
)JS";

uint32_t fnv(const uint8_t* p, size_t n)
{
    uint32_t h = 0x811c9dc5u;
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 0x01000193u;
    }
    return h;
}

// Reads a little-endian number of up to 8 bytes at any alignment. There is no range check, so at +
// bytes must lie within the file.
uint64_t rd(const std::vector<uint8_t>& f, size_t at, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= (uint64_t)f[at + i] << (8 * i);
    return v;
}

// What the file's own header and index say, in the script's words.
std::string expected_lines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ostringstream out;
    const uint32_t levels = (uint32_t)rd(f, 40, 4);
    out << "file " << path;
    // Nine 32-bit header fields from vkFormat at 12 to the supercompression scheme at 44. Their
    // order must match the order in which the script prints them.
    for (size_t at : {12, 16, 20, 24, 28, 32, 36, 40, 44}) out << " " << rd(f, at, 4);
    // The closing 1 is the number of descriptor blocks, a fixed expectation and not a value read
    // from the file.
    out << " 1\n";
    for (uint32_t l = 0; l < levels; ++l) {
        // Index entries are 24 bytes from offset 80: position, stored length and unpacked length.
        // Level 1, for example, starts at 104.
        const uint64_t off = rd(f, 80 + l * 24, 8), len = rd(f, 88 + l * 24, 8), raw = rd(f, 96 + l * 24, 8);
        // The sum covers the bytes as stored, so a Zstandard level is compared in its compressed
        // form.
        out << "level " << len << " " << raw << " " << fnv(&f[off], (size_t)len) << "\n";
    }
    return out.str();
}

bool have_node(void) { return system("node --version >/dev/null 2>&1") == 0; }

// Writes files through the writer's memory and file functions, checks their layout, then has the
// script read them all in one run. Its output must equal, line for line, what expected_lines takes
// from the same files.
TEST(Ktx2OutsideReader, ReadsEveryKindOfFileTheWriterMakes)
{
    // A machine without node skips the test, while a missing ktx-parse below fails it, because the
    // build is expected to provide that.
    if (!have_node()) GTEST_SKIP() << "node is not installed, so the outside KTX2 reader cannot run";
    struct stat st;
    ASSERT_EQ(stat(kModule.c_str(), &st), 0) << "ktx-parse is not installed in the build tree (" << kModule
                                     << "): build the target outside_tools (needs npm, and the network the first time)";
    VekTempDir dir;
    // The sides are no powers of two, so the chain 20 x 12, 10 x 6, 5 x 3, 2 x 1 includes levels
    // that do not fill whole 4 x 4 blocks.
    const int32_t w = 20, h = 12;
    const std::vector<uint8_t> px = VekCodecImage_Rgba(w, h);
    std::vector<std::string> files;
    // Takes over the writer's buffer: copies it to a file, frees it and notes the path. The
    // assertion returns from the lambda alone, so after a failed write the test goes on with the
    // remaining kinds.
    auto keep = [&](const std::string& name, uint8_t* out, size_t size, bool ok) {
        ASSERT_TRUE(ok) << name;
        dir.writeBytes(name, std::vector<uint8_t>(out, out + size));
        free(out);
        files.push_back(dir.at(name));
    };
    for (uint8_t zstd = 0; zstd <= 1; ++zstd) {
        const std::string z = zstd ? "-zstd" : "";
        uint8_t* out = nullptr;
        size_t size = 0;
        bool ok = write_ktx2_rgba_with_generated_mips_to_buffer(w, h, px.data(), 0, zstd, &out, &size);
        keep("rgba8" + z + ".ktx2", out, size, ok);
        ok = write_ktx2_rgba_with_generated_mips_to_buffer_limited_alpha(w, h, px.data(), 1, zstd, 2, 1, &out, &size);
        keep("rgba8-srgb" + z + ".ktx2", out, size, ok);
        ok = write_ktx2_bc7_with_generated_mips_to_buffer(w, h, px.data(), 0, 0, zstd, &out, &size);
        keep("bc7" + z + ".ktx2", out, size, ok);
        ok = write_ktx2_bc7_with_generated_mips_to_buffer_limited_alpha(w, h, px.data(), 1, 1, zstd, 0, 1, &out, &size);
        keep("bc7-srgb" + z + ".ktx2", out, size, ok);
        ok = write_ktx2_bc5_with_generated_mips_to_buffer_limited(w, h, px.data(), zstd, 3, &out, &size);
        keep("bc5" + z + ".ktx2", out, size, ok);
    }
    std::vector<std::vector<uint8_t>> faces8(6, std::vector<uint8_t>(8 * 8 * 4, 77));
    std::vector<std::vector<float>> facesf(6, std::vector<float>(8 * 8 * 3, 1.5f));
    const uint8_t* f8[6];
    const float* ff[6];
    // One value differs from face to face, so the six faces are not copies of each other.
    for (int i = 0; i < 6; ++i) {
        faces8[i][1] = (uint8_t)(i * 30);
        facesf[i][2] = (float)i;
        f8[i] = faces8[i].data();
        ff[i] = facesf[i].data();
    }
    ASSERT_TRUE(write_ktx2_bc7_cubemap_with_generated_mips(dir.at("cube-bc7.ktx2").c_str(), 8, f8, 0, 0, 1));
    ASSERT_TRUE(write_ktx2_bc6h_cubemap_with_generated_mips(dir.at("cube-bc6h.ktx2").c_str(), 8, ff, 0, 0));
    ASSERT_TRUE(write_ktx2_bc7_with_generated_mips(dir.at("file-bc7.ktx2").c_str(), w, h, px.data(), 0, 0, 0));
    ASSERT_TRUE(write_ktx2_rgba_with_generated_mips(dir.at("file-rgba8.ktx2").c_str(), w, h, px.data(), 0, 1));
    for (const char* name : {"cube-bc7.ktx2", "cube-bc6h.ktx2", "file-bc7.ktx2", "file-rgba8.ktx2"})
        files.push_back(dir.at(name));

    // Each file also follows the container's layout rules, field by field.
    for (const std::string& f : files) {
        std::ifstream in(f, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string problems;
        // Gathers all broken rules into one string, so a failure shows the whole list for the
        // file.
        for (const std::string& line : VekKtx2_LayoutProblems(bytes.data(), bytes.size())) problems += line + "\n";
        EXPECT_EQ(problems, "") << f;
    }

    dir.write("check.mjs", kScript);
    // The quotes keep a path with spaces in one piece when the shell splits the command.
    std::string command = "node '" + dir.at("check.mjs") + "' '" + kModule + "'";
    for (const std::string& f : files) command += " '" + f + "'";
    // Error output joins the pipe, so a crash of node explains itself in the failure message. It
    // also means that a warning on that stream would break the comparison.
    command += " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
    // Called after the pipe was read to its end, so node cannot be stuck on a full pipe. The
    // script catches errors per file and still exits with 0. Those show up as "error" lines in the
    // comparison below.
    const int status = pclose(pipe);
    ASSERT_EQ(status, 0) << output;

    std::string expected;
    // Same order as on the command line, since the output is compared as one text.
    for (const std::string& f : files) expected += expected_lines(f);
    EXPECT_EQ(output, expected);
}

} // namespace
