// The vek-opt-dump tool, run as its own process on a synthetic OPT file against a
// golden text, and its refusals.
#include "assets/support/opt_writer.h"
#include "platform/nimbra_log.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The status stays -1 when the tool could not be started or did not exit normally, so it can never
// match an expected exit code of 0, 1 or 2.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the tool through the shell and collects both output streams. The arguments are pasted into
// the command unchanged, so callers must put single quotes around paths. popen pipes only standard
// output, which is why standard error goes to stderr.txt in the caller's directory; each run there
// overwrites the previous one.
ToolRun run_tool(const VekTempDir& dir, const std::string& args)
{
    char tool[1024];
    ToolRun r;
    if (!Nimbra_ApplicationPath("vek-opt-dump", tool, sizeof(tool))) {
        ADD_FAILURE() << "no application path";
        return r;
    }
    const std::string cmd = "'" + std::string(tool) + "' " + args + " 2>'" + dir.at("stderr.txt") + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        ADD_FAILURE() << "cannot run " << cmd;
        return r;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) r.out.append(buf, n);
    // pclose waits for the tool to end and returns a wait status, not an exit code. Both the pipe
    // loop before it and the read of stderr.txt after it depend on this order: by then the whole
    // error text has been written.
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = dir.read("stderr.txt");
    return r;
}

std::vector<uint8_t> sample()
{
    OptWriter w(1, 0x300);
    // The 21 pixel bytes are the mip chain 4x4 + 2x2 + 1x1 = 16 + 4 + 1, which the golden text
    // reports as 3 mip levels.
    const int32_t hull = w.texture("hull", 4, 4, std::vector<uint8_t>(21, 2), OptWriter::palette_block(1, 12288));
    const int32_t alpha = w.node(26, {}, 4, w.bytes({9, 9, 9, 9}));
    const int32_t glass = w.texture("glass", 2, 2, {1, 2, 3, 4}, {}, {alpha});
    OptWriterFace tri, quad;
    // Setting the fourth vertex index turns the default triangle into a quad, so {tri, quad, quad}
    // prints as 3 faces with 2 quads.
    quad.vertex[3] = 3;
    // Order matters here: a face group takes the textures of the node before it. The first group
    // follows hull alone, the second follows the node holding hull and glass and prints both.
    const int32_t lod0 = w.group({hull, w.face_data({tri, quad, quad}, 7), w.node(24, {hull, glass}), w.face_data({tri})});
    const int32_t lod1 = w.group({w.face_data({tri})});
    std::vector<int32_t> descriptor(18, 0);
    descriptor[0] = 6;  // Engine
    // The golden counts follow from the array lengths: 12 floats make 4 vertices, 6 make 3 texture
    // coordinates and 3 make 1 normal.
    const int32_t mesh = w.group({w.node(25, {}, 1, w.ints(descriptor)), w.vertices({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}),
                                  w.uvs({0, 0, 1, 0, 1, 1}), w.normals({0, 0, 1}), w.hardpoint(1, 0.5f, -2, 3),
                                  w.face_grouping({0, 250.5f}, {lod0, lod1})});
    const int32_t bare = w.group({w.face_grouping({10}, {w.group({w.face_data({tri})})})});
    w.set_roots({mesh, bare});
    return w.build();
}

} // namespace

TEST(OptDumpTool, PrintsASyntheticModel)
{
    VekTempDir dir;
    dir.writeBytes("craft.opt", sample());
    ToolRun r = run_tool(dir, "'" + dir.at("craft.opt") + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "OPT version 1: 2 meshes, 2 textures\n"
              "texture 0 'hull': 4x4, 3 mip levels, 21 pixel bytes, native shade table\n"
              "texture 1 'glass': 2x2, 1 mip levels, 4 pixel bytes, alpha\n"
              "mesh 0: Engine, 4 vertices, 1 normals, 3 texture coordinates, 1 hardpoints, 0 engine glows\n"
              "  hardpoint 0: Laser at (0.5, -2, 3)\n"
              "  lod 0: distance 0, 2 face groups\n"
              "    group 0: 3 faces (2 quads), 7 edges, texture hull\n"
              "    group 1: 1 faces (0 quads), 0 edges, texture hull | glass\n"
              "  lod 1: distance 250.5, 1 face groups\n"
              "    group 0: 1 faces (0 quads), 0 edges, texture none\n"
              "mesh 1: no descriptor, 0 vertices, 0 normals, 0 texture coordinates, 0 hardpoints, 0 engine glows\n"
              "  lod 0: distance 10, 1 face groups\n"
              "    group 0: 1 faces (0 quads), 0 edges, texture hull | glass\n");
}

TEST(OptDumpTool, Refusals)
{
    VekTempDir dir;
    dir.writeBytes("short.opt", std::vector<uint8_t>(10, 0));
    struct Case {
        std::string args;
        int status;
        std::string err;
    };
    // Status 2 stands for wrong usage and 1 for a file that cannot be used. Standard output must
    // stay empty in each case.
    const Case cases[] = {
        {"", 2, "usage: vek-opt-dump FILE\n"},
        {"'" + dir.at("short.opt") + "'", 1, "vek-opt-dump: file too small (10 bytes)\n"},
        {"'" + dir.at("none.opt") + "'", 1, "vek-opt-dump: cannot open '" + dir.at("none.opt") + "'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ToolRun r = run_tool(dir, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}
