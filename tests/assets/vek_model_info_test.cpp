// vek-model-info against golden texts: a synthetic OPT through the original store and
// a cooked GLB through the remastered one.
#include "assets/support/catalog_builder.h"
#include "assets/support/flight_glb_builder.h"
#include "assets/support/opt_craft.h"
#include "platform/nimbra_log.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Outcome of one run of the tool. status is -1 when no pipe could be opened or the process did not
// exit normally, so such a run can't pass for the exit codes 0, 1 and 2 that the tests expect.
struct ToolRun {
    int status = -1;
    std::string out;
};

// Standard output only (the log lines go to standard error), or with `errors` standard
// error only.
ToolRun run(const std::string& command, bool errors = false)
{
    ToolRun r;
    // The shell applies redirections from left to right: 2>&1 first points standard error at the
    // pipe, then >/dev/null takes standard output off it. In the other order both streams would be
    // discarded and out would stay empty.
    FILE* p = popen((command + (errors ? " 2>&1 >/dev/null" : " 2>/dev/null")).c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // pclose waits for the child and returns a wait status, not an exit code, so it must be
    // unpacked before a test can compare it with 1 or 2.
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class ModelInfo : public ::testing::Test {
protected:
    void SetUp() override
    {
        char path[1024];
        ASSERT_TRUE(Nimbra_ApplicationPath("vek-model-info", path, sizeof path));
        tool = path;
        tmp.mkdirs("data");
        tmp.mkdirs("res");
        tmp.write("res/flight/vek98-models.yaml",
                  "version: 1\nmodels: [{species: 12, path: flight/craft.opt}, {species: 14, path: flight/bad.opt}]\n");
        TestOptCraft craft;
        craft.meshes[0].hardpoints = {{3, {512, 0, -1024}}};
        TestOptMesh turret;
        turret.type = 21;
        turret.target_id = 4;
        turret.rotation = true;
        // Four triples in a row: pivot (0, 0, 1024), axis (0, 32768, 0), direction (32768, 0, 0)
        // and up (0, 0, 32768). The golden text shows them in this order and unscaled.
        turret.rotation_data = {0, 0, 1024, 0, 32768, 0, 32768, 0, 0, 0, 0, 32768};
        turret.vertices = {0, 0, 1024, 2048, 0, 1024, 0, 1024, 1024};
        // The -1 in place of a fourth corner makes this a triangle. Mesh 0 has two triangles, so
        // the face nodes read 0+2 and 2+1, three in all.
        turret.faces = {TestOpt_Quad(0, 1, 2, -1, {0, 0, 2})};
        craft.meshes.push_back(turret);
        tmp.writeBytes("data/flight/craft.opt", craft.bytes());
        tmp.writeBytes("data/flight/bad.opt", TestGlb().glb());  // a GLB where an OPT belongs
        tmp.write("data/vek_remaster/flight/assets.yaml",
                  VekTestCatalog().set("models", "[{species: 30, path: models/craft.glb}]").text());
        VekTestCatalog_WriteArt(tmp, VekTestCatalog::default_art());
        TestGlb glb;
        glb.root_scale = {2, 2, 2};
        // The target [0, 1, 0] goes through the same placement as the vertices: y becomes z, then
        // 1 x 2 (root scale) x 40.96 gives the 81.920 in the golden text. No explosion flags are
        // given here, and 0 is expected for them.
        glb.components[0].extension = "{\"role\":\"component\",\"meshType\":7,\"targetId\":1,\"target\":[0,1,0]}";
        TestGlbNode hardpoint;
        hardpoint.extension = "{\"role\":\"hardpoint\",\"type\":5}";
        // 0.5 doubles to 1 under the root scale, and x changes sign in the model frame, hence
        // -40.960 in game units.
        hardpoint.translation = {0.5, 0, 0};
        glb.components[0].children = {hardpoint};
        tmp.writeBytes("data/remaster/models/craft.glb", glb.glb());
    }
    std::string command(const std::string& args) const
    {
        // The paths are in single quotes so that spaces in them survive the shell; a path holding
        // a single quote would break the command. args stays unquoted, so it can carry a species
        // and an option as separate words.
        return "'" + tool + "' '" + tmp.at("data") + "' '" + tmp.at("res") + "' " + args;
    }

    VekTempDir tmp;
    std::string tool;
};

} // namespace

// The descriptor's box and the box of the vertices are separate data, and both are pinned. The
// turret's descriptor still says (0, 0, 0) to (40, 40, 0) while its vertices reach (2048, 1024,
// 1024), and the model's bounds follow the vertices. Mesh 0 takes nodes 0 to 2; the rotation node
// gives mesh 1 a fourth, so it takes 3 to 6.
TEST_F(ModelInfo, OptThroughTheOriginalStore)
{
    const ToolRun r = run(command("12"));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "species 12, source VEK98 original: 2 meshes, 7 nodes, 3 triangles, bridge mesh -1\n"
              "bounds min (0.000, 0.000, 0.000) max (2048.000, 1024.000, 1024.000) max extent 2048.000\n"
              "mesh 0: descriptor 1, type 1, explosion flags 2, target id 0, first node 0\n"
              "  span (40.000, 40.000, 1.000) centre (20.000, 20.000, 0.000)\n"
              "  min (0.000, 0.000, 0.000) max (40.000, 40.000, 0.000) target (41.000, 82.000, -123.000)\n"
              "  4 vertices, mesh bounds min (0.000, 0.000, 0.000) max (40.000, 40.000, 0.000)\n"
              "  hardpoint 0: type 3 at (512.000, 0.000, -1024.000)\n"
              "mesh 1: descriptor 1, type 21, explosion flags 2, target id 4, first node 3\n"
              "  span (40.000, 40.000, 1.000) centre (20.000, 20.000, 0.000)\n"
              "  min (0.000, 0.000, 0.000) max (40.000, 40.000, 0.000) target (41.000, 82.000, -123.000)\n"
              "  pivot (0.000, 0.000, 1024.000) axis (0.000, 32768.000, 0.000)\n"
              "  direction (32768.000, 0.000, 0.000) up (0.000, 0.000, 32768.000)\n"
              "  3 vertices, mesh bounds min (0.000, 0.000, 1024.000) max (2048.000, 1024.000, 1024.000)\n"
              "node 0: group, children 1..2\n"
              "node 1: vertices, mesh 0\n"
              "node 2: faces, mesh 0, triangles 0+2\n"
              "node 3: group, children 4..6\n"
              "node 4: rotation, mesh 1\n"
              "node 5: vertices, mesh 1\n"
              "node 6: faces, mesh 1, triangles 2+1\n");
}

// The box is expected to follow from the placed vertices: x runs from -81.920 to 0, so the span is
// 81.920 and the centre -40.960. The flat y direction has span 0.000.
TEST_F(ModelInfo, GlbThroughTheRemasteredStore)
{
    const ToolRun r = run(command("30 --remastered"));
    ASSERT_EQ(r.status, 0);
    // The triangle (0, 0, 0), (1, 0, 0), (0, 2, 0) under the root's scale 2 is
    // (0, 0, 0), (-2, 0, 0), (0, 0, 4) in the model frame, x 40.96 in game units.
    EXPECT_EQ(r.out,
              "species 30, source VEK98 remastered: 1 meshes, 3 nodes, 1 triangles, bridge mesh 0\n"
              "bounds min (-81.920, 0.000, 0.000) max (0.000, 0.000, 163.840) max extent 163.840\n"
              "mesh 0: descriptor 1, type 7, explosion flags 0, target id 1, first node 0\n"
              "  span (81.920, 0.000, 163.840) centre (-40.960, 0.000, 81.920)\n"
              "  min (-81.920, 0.000, 0.000) max (0.000, 0.000, 163.840) target (0.000, 0.000, 81.920)\n"
              "  3 vertices, mesh bounds min (-81.920, 0.000, 0.000) max (0.000, 0.000, 163.840)\n"
              "  hardpoint 0: type 5 at (-40.960, 0.000, 0.000)\n"
              "node 0: group, children 1..2\n"
              "node 1: vertices, mesh 0\n"
              "node 2: faces, mesh 0, triangles 0+1\n");
}

// Each case overwrites the good GLB from SetUp and starts the tool again, so nothing loaded for
// one case can carry over to the next.
TEST_F(ModelInfo, ARefusedGlbNamesItsFileAndTheReason)
{
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        // Empty when the end of the message is not pinned; the test then checks the text only up
        // to the byte position.
        std::string reason;
    } cases[] = {
        {"a hardpoint translated by 1e300",
         [] {
             TestGlb glb;
             TestGlbNode hardpoint;
             hardpoint.extension = "{\"role\":\"hardpoint\",\"type\":5}";
             // 1e300 is finite as a double but far beyond the range of a float (about 3.4e38), so
             // the number itself is well formed and the refusal concerns the placed hardpoint.
             hardpoint.translation = {1e300, 0, 0};
             glb.components[0].children = {hardpoint};
             return glb.glb();
         }(),
         "'models/craft.glb' has an invalid NIMBRA_flight_model contract: node 1 (component 0): its hardpoint 0 is not "
         "finite once placed"},
        {"bytes after the BIN chunk that are no chunk",
         [] {
             std::vector<uint8_t> b = TestGlb().glb();
             // Four bytes can't even hold the 8-byte header of a chunk. JSON is chunk 0 and BIN
             // chunk 1, so the message counts these bytes as chunk 2.
             b.insert(b.end(), {0, 0, 0, 0});
             const uint32_t length = (uint32_t)b.size();
             // The GLB header keeps the total length at byte 8. It is raised to match the longer
             // file, so that the stray bytes are what gets refused and not a wrong length.
             memcpy(b.data() + 8, &length, 4);
             return b;
         }(),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tmp.writeBytes("data/remaster/models/craft.glb", c.bytes);
        const ToolRun r = run(command("30 --remastered"), true);
        EXPECT_EQ(r.status, 1);
        const std::string prefix =
            "vek-model-info: flight model source VEK98 remastered: model 30 (unknown species, models/craft.glb): "
            "invalid cooked flight GLB: ";
        if (!c.reason.empty()) {
            EXPECT_NE(r.out.find(prefix + c.reason + "\n"), std::string::npos) << r.out;
        } else {
            EXPECT_NE(r.out.find(prefix + "glTF 'models/craft.glb': GLB chunk 2 at byte "), std::string::npos) << r.out;
        }
    }
}

// Exit code 1 means that the request was understood but the model could not be had: 13 has no
// catalog row and 14 is no OPT. Exit code 2 means that the command line itself was refused.
TEST_F(ModelInfo, FailuresAndUsage)
{
    EXPECT_EQ(run(command("13")).status, 1);
    // A refused model names the species, the file and the reason.
    const ToolRun bad = run(command("14"), true);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("vek-model-info: flight model source VEK98 original: model 14 (unknown species, "
                           "flight/bad.opt): not an OPT model: it starts with 'glTF'\n"),
              std::string::npos)
        << bad.out;
    EXPECT_EQ(run(command("161")).status, 2);
    EXPECT_EQ(run(command("12 --other")).status, 2);
    // Built by hand because command() always passes both directories, and this run must have no
    // arguments at all.
    EXPECT_EQ(run("'" + tool + "'").status, 2);
}
