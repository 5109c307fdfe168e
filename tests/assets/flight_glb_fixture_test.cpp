// The flight-model GLB fixtures the loader and cache tests build are valid glTF: the
// outside validator (gltf-validator, installed in the build tree by the test command)
// finds no error in a set of them covering every feature the builder writes.
#include "assets/support/flight_glb_builder.h"
#include "support/source_tree.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Placed in the build tree by the build (the outside_tools target).
const std::string kValidator = VekTest_BuildPath("tools/ktx-parse/node_modules/gltf-validator/module.mjs");

// Prints one line per message ("<severity> <code> <pointer>") and "errors <n>" per file.
const char* const kScript = R"(
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
const validator = await import(pathToFileURL(process.argv[2]).href);
for (const file of process.argv.slice(3)) {
  const report = await validator.validateBytes(new Uint8Array(readFileSync(file)), { uri: file, maxIssues: 0 });
  for (const m of report.issues.messages) console.log(`${m.severity} ${m.code} ${m.pointer ?? ''}`);
  console.log(`errors ${report.issues.numErrors}`);
}
)";

// Builds four models, in the order their file numbers follow: the plain default, one full of node
// semantics, one full of materials and vertex attributes, and one without indices. A feature added
// to the builder needs a place in one of them, or the validator never sees it.
std::vector<TestGlb> fixtures()
{
    std::vector<TestGlb> out;
    out.emplace_back();
    TestGlb full;
    full.root_scale = {1.5, 1.5, 1.5};
    // A quaternion in x, y, z, w order. Sine and cosine of 45 degrees in y and w make a turn of 90
    // degrees about Y, and the digits keep its length at 1, which glTF demands.
    full.root_rotation = {0, 0.70710678118654752, 0, 0.70710678118654752};
    full.components.resize(2);
    full.components[0].extension =
        "{\"role\":\"component\",\"meshType\":9,\"targetId\":2,\"target\":[0,0,1],\"span\":[1,2,3],\"center\":[0,1,0],"
        "\"boundsMin\":[-1,-2,-3],\"boundsMax\":[1,2,3],\"rotation\":{\"pivot\":[0,0,0],\"rotationAxis\":[1,0,0],"
        "\"directionAxis\":[0,1,0],\"upAxis\":[0,0,1]}}";
    TestGlbNode hardpoint;
    hardpoint.extension = "{\"role\":\"hardpoint\",\"type\":3}";
    hardpoint.translation = {0, 0, 1};
    TestGlbNode glow;
    glow.extension = "{\"role\":\"engineGlow\",\"coreColor\":[1,1,1,1],\"outerColor\":[0,0,0,0],\"enabled\":false}";
    glow.scale = {0.5, 2, -1};
    full.components[0].children = {hardpoint, glow};
    TestGlbPrimitive attributes;
    // Each list covers the same three vertices: 3 floats a normal, 4 a tangent, 2 a uv. Normals
    // have unit length, and a tangent's fourth number may only be 1 or -1, so the middle vertex
    // takes -1.
    attributes.normals = {0, 1, 0, 0, 0, 1, 1, 0, 0};
    attributes.tangents = {1, 0, 0, 1, 0, 1, 0, -1, 0, 0, 1, 1};
    attributes.uvs = {0.25f, 0.75f, 0.5f, 0.125f, 1, 0};
    attributes.material = 0;
    TestGlbNode loose;
    full.loose = {loose};
    out.push_back(full);

    TestGlb looks;
    looks.components.resize(2);
    looks.components[1].primitives = {attributes};
    looks.materials.resize(3);
    looks.materials[0].extras = "{\"nimbraEmissiveMode\":\"legacy_srgb_srcalpha\"}";
    looks.materials[0].emissive_strength = 2;
    looks.materials[0].emissive_texture = true;
    looks.materials[1].alpha_mode = "MASK";
    looks.materials[1].cutoff = 1.0;
    looks.materials[2].alpha_mode = "BLEND";
    looks.variant_count = 2;
    TestGlbPrimitive mapped;
    mapped.material = 1;
    mapped.mappings = {{1, 1}};
    looks.components[0].primitives = {mapped};
    out.push_back(looks);
    TestGlb unindexed;
    unindexed.components[0].primitives[0].indexed = false;
    // Without indices every three positions in a row form a triangle, so these 18 floats are 6
    // vertices and 2 triangles.
    unindexed.components[0].primitives[0].positions = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 0, 0, 0, 1, 0, 0, 0, 1};
    out.push_back(unindexed);
    return out;
}

// Returns the command's output with stderr folded in, so a script failure shows up in the test
// message. The status is the exit code, or -1 after a signal; when popen fails it is left
// untouched, so the caller must preset it.
std::string run(const std::string& command, int* status)
{
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int s = pclose(p);
    *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return out;
}

} // namespace

TEST(FlightGlbFixtures, PassTheOutsideValidator)
{
    // A machine without node skips the test, but node without the validator fails it below, since
    // the build can install that.
    if (system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed: no outside validation";
    struct stat st;
    ASSERT_EQ(stat(kValidator.c_str(), &st), 0) << "gltf-validator is not installed in the build tree (" << kValidator
                                        << "): build the target outside_tools (needs npm, and the network the first time)";
    VekTempDir tmp;
    tmp.write("validate.mjs", kScript);
    std::string files;
    const std::vector<TestGlb> all = fixtures();
    for (size_t i = 0; i < all.size(); ++i) {
        const std::string name = "fixture" + std::to_string(i) + ".glb";
        const std::vector<uint8_t> bytes = all[i].glb();
        ASSERT_FALSE(bytes.empty());
        EXPECT_LT(bytes.size(), 4096u) << name;
        tmp.writeBytes(name, bytes);
        // The names go through a shell, so each is quoted, with a leading space to part it from
        // the one before.
        files += " '" + tmp.at(name) + "'";
    }
    int status = -1;
    const std::string out = run("node '" + tmp.at("validate.mjs") + "' '" + kValidator + "'" + files, &status);
    // The script exits with 0 even when it reports errors, so another status means that it did not
    // run to its end.
    ASSERT_EQ(status, 0) << out;
    std::istringstream lines(out);
    std::string line;
    size_t reports = 0;
    // Stand-in atlas bytes are no real KTX2 files and nothing samples some of them.
    const std::set<std::string> allowed = {"UNSUPPORTED_EXTENSION", "VALUE_NOT_IN_LIST", "IMAGE_UNRECOGNIZED_FORMAT",
                                           "UNUSED_OBJECT"};
    while (std::getline(lines, line)) {
        // The summary line is told apart by its prefix before the message pattern is tried.
        if (line.rfind("errors ", 0) == 0) {
            ++reports;
            EXPECT_EQ(line, "errors 0") << out;
            continue;
        }
        int severity = -1;
        char code[128] = "";
        // Severity 0 is an error and 1 a warning; hints and lines of another shape pass. An error
        // also raises the file's count above 0, so the allowed codes in effect excuse warnings
        // only.
        if (sscanf(line.c_str(), "%d %127s", &severity, code) == 2 && severity <= 1) {
            EXPECT_TRUE(allowed.count(code)) << line;
        }
    }
    // One summary per file: output that stops early cannot pass as a clean result.
    EXPECT_EQ(reports, all.size()) << out;
}
