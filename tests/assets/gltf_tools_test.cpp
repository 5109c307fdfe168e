// The conversion chain end to end: a synthetic OPT file through the opt2gltf tool into
// .gltf, .bin and PNGs, then through nimbra_gltf_cook into a GLB. Both results reload
// with tinygltf, pass the outside glTF validator (the npm package gltf-validator,
// pinned in tests/tools/ktx-parse and installed into the build tree by the test
// command) with no error, and the cooked atlases open with the KTX2 reader and are
// written as PNGs under the build tree.
#include "assets/ktx2_reader.h"
#include "assets/nimbra_gltf.h"
#include "assets/support/opt_writer.h"
#include "platform/nimbra_log.h"
#include "support/source_tree.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Placed in the build tree by the build (the outside_tools target).
const std::string kValidator = VekTest_BuildPath("tools/ktx-parse/node_modules/gltf-validator/module.mjs");

// Prints one line per message ("<severity> <code> <pointer>") and "errors <n>".
const char* const kScript = R"(
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { pathToFileURL } from 'node:url';
const validator = await import(pathToFileURL(process.argv[2]).href);
const file = process.argv[3];
const report = await validator.validateBytes(new Uint8Array(readFileSync(file)), {
  uri: file,
  maxIssues: 0,
  externalResourceFunction: (uri) =>
    new Promise((resolve, reject) => {
      try { resolve(new Uint8Array(readFileSync(join(dirname(file), decodeURIComponent(uri))))); }
      catch (e) { reject(e.toString()); }
    }),
});
for (const m of report.issues.messages) console.log(`${m.severity} ${m.code} ${m.pointer ?? ''}`);
console.log(`errors ${report.issues.numErrors}`);
)";

struct ToolRun {
    int status = -1;
    std::string out;
};

ToolRun run(const std::string& command)
{
    ToolRun r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) r.out.append(buf, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string tool(const char* name)
{
    char path[1024];
    return Nimbra_ApplicationPath(name, path, sizeof(path)) ? path : "";
}

// A two-mesh craft: a textured quad with a descriptor and a hardpoint, and a triangle
// with a texture switch of two, a glow and a second texture with an alpha plane.
std::vector<uint8_t> synthetic_opt()
{
    OptWriter w(2);
    std::vector<uint8_t> pixels(16);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (uint8_t)(i * 7);
    std::vector<uint8_t> palette = OptWriter::palette_block(0x1234);
    const int32_t hull = w.texture("hull", 4, 4, pixels, palette);
    const int32_t fin = w.texture("fin", 4, 4, pixels, palette);
    OptWriterFace quad;
    quad.vertex[3] = 3;
    quad.uv[3] = 3;
    quad.normal[3] = 0;
    const int32_t verts = w.vertices({0, 0, 0, 40, 0, 0, 40, 40, 0, 0, 40, 0});
    const int32_t uvs = w.uvs({0, 0, 1, 0, 1, 1, 0, 1});
    const int32_t norms = w.normals({0, 0, 1});
    std::vector<int32_t> desc(18, 0);
    desc[0] = 1;
    const float span[3] = {40, 40, 1};
    memcpy(&desc[2], span, 12);
    const float hi[3] = {40, 40, 0};
    memcpy(&desc[11], hi, 12);
    const int32_t descriptor = w.node(25, {}, 1, w.ints(desc));
    const int32_t lod = w.group({w.reference("hull"), w.face_data({quad})});
    const int32_t mesh0 = w.group({verts, uvs, norms, descriptor, w.hardpoint(3, 20, 20, 0),
                                   w.face_grouping({1000}, {lod})});
    std::vector<int32_t> glow(18, 0);
    glow[1] = (int32_t)0xFF336699u;
    glow[2] = (int32_t)0x80FF0000u;
    const float glow_size[3] = {4, 4, 8};
    memcpy(&glow[3], glow_size, 12);
    const float axes[9] = {0, -1, 0, 0, 0, 1, -1, 0, 0};
    memcpy(&glow[9], axes, 36);
    const int32_t verts1 = w.vertices({0, 0, 10, 40, 0, 10, 0, 40, 10});
    const int32_t uvs1 = w.uvs({0, 0, 1, 0, 0, 1});
    const int32_t norms1 = w.normals({0, 0, 1});
    const int32_t lod1 = w.group({w.node(24, {w.reference("hull"), w.reference("fin")}), w.face_data({OptWriterFace{}})});
    const int32_t mesh1 = w.group({verts1, uvs1, norms1, w.node(28, {}, 1, w.ints(glow)), w.face_grouping({1000}, {lod1})});
    w.set_roots({hull, fin, mesh0, mesh1});
    return w.build();
}

// Loads a GLB keeping "image/ktx2" images as bytes.
bool keep_bytes(tinygltf::Image* image, const int, std::string*, std::string*, int, int, const unsigned char* bytes,
                int size, void*)
{
    image->image.assign(bytes, bytes + size);
    return true;
}

} // namespace

TEST(GltfTools, OptToGltfToCookedGlb)
{
    const std::string opt2gltf = tool("opt2gltf"), cook = tool("nimbra_gltf_cook");
    ASSERT_FALSE(opt2gltf.empty());
    VekTempDir tmp;
    tmp.writeBytes("craft.opt", synthetic_opt());
    // The converted files are read back: they stay in the private folder. The decoded
    // channels are kept under test-output/gltf_tools for people to look at.
    const std::string out = tmp.at("gltf_tools");
    ToolRun converted = run("'" + opt2gltf + "' '" + tmp.at("craft.opt") + "' '" + out + "' craft --smooth 30");
    ASSERT_EQ(converted.status, 0) << converted.out;
    EXPECT_NE(converted.out.find("craft -> " + out + "/craft.gltf"), std::string::npos) << converted.out;
    for (const char* f : {"craft.gltf", "craft.bin", "textures/craft_Tex00.png", "textures/craft_Tex01.png"})
        EXPECT_TRUE(std::filesystem::exists(out + "/" + f)) << f;

    tinygltf::TinyGLTF loader;
    tinygltf::Model gltf;
    std::string err, warn;
    ASSERT_TRUE(loader.LoadASCIIFromFile(&gltf, &err, &warn, out + "/craft.gltf")) << err;
    EXPECT_EQ(gltf.meshes.size(), 2u);
    EXPECT_EQ(gltf.images.size(), 2u);
    EXPECT_EQ(gltf.images[0].width, 4);

    ToolRun cooked = run("'" + cook + "' '" + out + "/craft.gltf' '" + out + "/craft.glb' --rgba8 --verbose");
    ASSERT_EQ(cooked.status, 0) << cooked.out;
    EXPECT_NE(cooked.out.find("[nimbra_gltf_cook] channel normal: stub 4\xC3\x97" "4"), std::string::npos) << cooked.out;
    tinygltf::TinyGLTF glb_loader;
    glb_loader.SetImageLoader(keep_bytes, nullptr);
    tinygltf::Model glb;
    ASSERT_TRUE(glb_loader.LoadBinaryFromFile(&glb, &err, &warn, out + "/craft.glb")) << err;
    ASSERT_EQ(glb.images.size(), 4u);
    for (size_t c = 0; c < 4; ++c) {
        const tinygltf::BufferView& v = glb.bufferViews[(size_t)glb.images[c].bufferView];
        ktx2_texture* k = ktx2_open_mem(glb.buffers[0].data.data() + v.byteOffset, v.byteLength, glb.images[c].name.c_str());
        ASSERT_NE(k, nullptr) << glb.images[c].name;
        const ktx2_level_data level = ktx2_level(k, 0);
        ASSERT_EQ(level.size, (size_t)level.width * level.height * 4) << "RGBA8";
        const std::string png = out + "/" + glb.images[c].name + ".png";
        EXPECT_TRUE(stbi_write_png(png.c_str(), (int)level.width, (int)level.height, 4, level.data, (int)level.width * 4));
        VekTest_KeepPicture(png, "test-output/gltf_tools/" + glb.images[c].name + ".png");
        ktx2_close(k);
    }

    struct stat st;
    if (system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed: no outside validation";
    ASSERT_EQ(stat(kValidator.c_str(), &st), 0) << "gltf-validator is not installed in the build tree (" << kValidator
                                        << "): build the target outside_tools (needs npm, and the network the first time)";
    tmp.write("validate.mjs", kScript);
    const std::set<std::string> allowed = {"UNSUPPORTED_EXTENSION", "VALUE_NOT_IN_LIST", "IMAGE_UNRECOGNIZED_FORMAT",
                                           "UNUSED_OBJECT"};
    for (const char* file : {"craft.gltf", "craft.glb"}) {
        ToolRun v = run("node '" + tmp.at("validate.mjs") + "' '" + kValidator + "' '" + out + "/" + file + "'");
        ASSERT_EQ(v.status, 0) << v.out;
        EXPECT_NE(v.out.find("errors 0\n"), std::string::npos) << file << "\n" << v.out;
        std::istringstream lines(v.out);
        std::string line;
        while (std::getline(lines, line)) {
            int severity = -1;
            char code[128] = "";
            if (sscanf(line.c_str(), "%d %127s", &severity, code) != 2) continue;
            if (severity <= 1) { EXPECT_TRUE(allowed.count(code)) << file << ": " << line; }
        }
    }
}
