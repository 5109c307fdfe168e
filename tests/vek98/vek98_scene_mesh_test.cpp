/*
 * Builds small OPT models in memory, draws them through the scene code and inspects what was
 * staged for the device. OptWriter lays out the model, OptRig_Parse reads it back,
 * OptRig_DrawAlone draws it, and the rig's batches then hold the vertices and triangles; some
 * tests read g_visFaceList instead. A rig is made first and the global settings under test are
 * changed after it, before the draw. The memory of textures without glow outlives a rig, so the
 * tests that depend on it order their draws with care or empty it themselves.
 */
#include "vek98/vek98_scene_mesh.h"

#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "vek98/support/opt_scene_rig.h"
#include "vek98/support/vek98_fixture.h"
#include "vek98/std3d_texture.h"
#include "vek98/vek98_render_texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The normal points to the side from which the face is seen. The six texturing floats are two
// model-space vectors, one along u and one along v, whose length is the distance covered by one
// repeat of the texture.
struct Face {
    std::vector<int32_t> vertex;  // 3 or 4
    std::vector<int32_t> uv;      // same count
    float normal[3];
    float texturing[6];
};

OptWriterFace face_record(const Face& f)
{
    // An index of -1 marks a corner that is not there, which is how a triangle differs from a
    // quad. Every corner in use names vertex normal 0.
    OptWriterFace r;
    for (int k = 0; k < 4; ++k) {
        r.vertex[k] = k < (int)f.vertex.size() ? f.vertex[(size_t)k] : -1;
        r.uv[k] = k < (int)f.uv.size() ? f.uv[(size_t)k] : -1;
        r.normal[k] = k < (int)f.vertex.size() ? 0 : -1;
    }
    for (int i = 0; i < 3; ++i) r.face_normal[i] = f.normal[i];
    for (int i = 0; i < 6; ++i) r.texturing[i] = f.texturing[i];
    return r;
}

// One mesh (optionally under a texture) as the only root; the object sits at the eye
// with the identity orientation, so model coordinates are eye coordinates.
OptModelPtr model_of(const std::vector<float>& xyz, const std::vector<float>& uv, const std::vector<Face>& faces,
                     int32_t tex_w = 0, int32_t tex_h = 0, int32_t tex_total = 0, const std::vector<float>& normals = {})
{
    OptWriter w;
    std::vector<int32_t> children = {w.vertices(xyz), w.uvs(uv)};
    if (!normals.empty()) children.push_back(w.normals(normals));
    std::vector<OptWriterFace> records;
    for (const Face& f : faces) records.push_back(face_record(f));
    children.push_back(w.face_data(records));
    int32_t root = w.group(children);
    // Without a texture width the mesh group itself is the root.
    if (tex_w) {
        // The mesh hangs below the texture node, which puts its faces under that texture. The last
        // argument is where the smaller levels start: the base size if tex_total holds more than
        // the base, otherwise 0. For 64 by 64 with 5440 texels it is 4096.
        const int32_t tex = w.texture("HULL", tex_w, tex_h, std::vector<uint8_t>((size_t)tex_total, 1),
                                      OptWriter::palette_block(0x1234, 4096 + 8192), {root},
                                      tex_total > tex_w * tex_h ? tex_w * tex_h : 0);
        root = tex;
    }
    w.set_roots({root});
    return OptRig_Parse(w);
}

// Four consecutive vertices and coordinates starting at a. Depth grows away from the eye at the
// origin, so the default normal z of -1 faces the eye.
Face quad(int32_t a, float nz = -1) { return Face{{a, a + 1, a + 2, a + 3}, {a, a + 1, a + 2, a + 3}, {0, 0, nz}, {1, 0, 0, 0, 1, 0}}; }
Face tri(int32_t a, int32_t b, int32_t c, float nx, float ny, float nz)
{
    return Face{{a, b, c}, {a, b, c}, {nx, ny, nz}, {1, 0, 0, 0, 1, 0}};
}

std::vector<float> square_at(float x, float y, float z, float side)
{
    return {x, y, z, x + side, y, z, x + side, y + side, z, x, y + side, z};
}
const std::vector<float> kSquareUv = {0, 0, 1, 0, 1, 1, 0, 1};

size_t staged_triangles(const OptSceneRig& rig)
{
    // Summed over the batches, so a test need not know how the mesh was split. Triangles of a glow
    // overlay are counted with the rest.
    size_t n = 0;
    for (const OptRigBatch& b : rig.batches()) n += b.triangles.size();
    return n;
}

void draw(OptSceneRig& rig, const VekNativeOpt* model) { OptRig_DrawAlone(rig, model); }

TEST(Vek98SceneMeshTest, FacesSeenEdgeOnAreVisibleAndBackFacesCulled)
{
    // The triangle lies in the plane x = c.x with its normal towards +x, and the eye is at 0. At
    // -1 the eye is in front, at 0 it is in the plane and the face is still staged, at 1 it is
    // behind and the face is culled.
    struct Case {
        float x;
        size_t triangles;
    } cases[] = {{-1, 1}, {0, 1}, {1, 0}};
    for (const Case& c : cases) {
        OptSceneRig rig(true, 0, 65536);
        OptModelPtr m = model_of({c.x, -10, 100, c.x, 10, 100, c.x, 0, 120}, {0, 0, 1, 0, 0, 1},
                                 {tri(0, 1, 2, 1, 0, 0)});
        ASSERT_TRUE(m);
        draw(rig, m.get());
        EXPECT_EQ(staged_triangles(rig), c.triangles) << c.x;
    }
}

TEST(Vek98SceneMeshTest, ANearCornerIsClippedAtDepthOneBeforeTheScreenEdges)
{
    OptSceneRig rig(true, 0, 65536);
    // One corner lies at depth 0.5 and three at 10. Cutting at depth 1 replaces the near corner by
    // two new ones, so the quad becomes five vertices, drawn as three triangles.
    OptModelPtr m = model_of({-0.1f, -0.1f, 0.5f, 0.1f, -0.1f, 10, 0.1f, 0.1f, 10, -0.1f, 0.1f, 10}, kSquareUv, {quad(0)});
    ASSERT_TRUE(m);
    draw(rig, m.get());
    ASSERT_EQ(rig.batches().size(), 1u);
    const OptRigBatch& b = rig.batches()[0];
    ASSERT_EQ(b.vertices.size(), 5u);
    EXPECT_EQ(b.triangles.size(), 3u);
    int at_near = 0;
    for (const D3DTLVERTEX& v : b.vertices) {
        // rhw is 256 divided by the depth, so exactly 256 means a vertex on the clip plane at
        // depth 1.
        at_near += v.rhw == 256.0f;
        EXPECT_TRUE(std::isfinite(v.sx) && std::isfinite(v.sy));
        EXPECT_GE(v.sx, 0.0f);
        EXPECT_LE(v.sx, 320.0f);
    }
    EXPECT_EQ(at_near, 2) << "two clip vertices with q = perspFactor";
}

TEST(Vek98SceneMeshTest, SharedVerticesSplitOnlyWhereTextureCoordinatesDiffer)
{
    struct Case {
        const char* name;
        int32_t second_uv_of_1;
        size_t vertices;
    } cases[] = {{"equal", 1, 4}, {"different", 4, 5}};
    for (const Case& c : cases) {
        OptSceneRig rig(true, 0, 65536);
        Face f0 = tri(0, 1, 2, 0, 0, -1), f1 = tri(1, 3, 2, 0, 0, -1);
        // Both faces use model vertices 1 and 2. Naming coordinate 4, (0.5, 0.5), at vertex 1
        // instead of coordinate 1 forces a second copy of that vertex, five in place of four;
        // vertex 2 stays shared.
        f1.uv = {c.second_uv_of_1, 3, 2};
        OptModelPtr m = model_of({0, 0, 100, 10, 0, 100, 0, 10, 100, 10, 10, 100}, {0, 0, 1, 0, 0, 1, 1, 1, 0.5f, 0.5f},
                                 {f0, f1});
        ASSERT_TRUE(m);
        draw(rig, m.get());
        ASSERT_EQ(rig.batches().size(), 1u) << c.name;
        EXPECT_EQ(rig.batches()[0].vertices.size(), c.vertices) << c.name;
        EXPECT_EQ(rig.batches()[0].triangles.size(), 2u) << c.name;
    }
}

TEST(Vek98SceneMeshTest, TheLevelMetricSelectsTheTextureLevel)
{
    // The metric is divided by 4 for each step down until it is at most 256, and no level has a
    // side under 8. From 16384 that takes three steps, so side 256 becomes 32 and the offset is
    // the sum of the three larger levels. 256 stays on the base while 257 already goes one level
    // down.
    struct Case {
        int32_t side, metric, offset, level_side;
    } cases[] = {
        {256, 16384, 65536 + 16384 + 4096, 32},  // 16384, 4096, 1024, 256
        {32, 16384, 1024 + 256, 8},              // the side limit stops it
        {256, 256, 0, 256},
        {256, 257, 65536, 128},
        {8, 100000, 0, 8},
    };
    for (const Case& c : cases) {
        const int32_t base = c.side * c.side;
        // The smaller levels start right after the base. They need about a third of its size, so a
        // total of twice the base has room for them.
        const Vek98Texture t = {c.side, c.side, base, base * 2, nullptr, nullptr};
        int32_t offset = -1, w = 0, h = 0;
        Vek98Scene_TextureLevel(t, c.metric, &offset, &w, &h);
        EXPECT_EQ(offset, c.offset) << c.side << " " << c.metric;
        EXPECT_EQ(w, c.level_side) << c.side << " " << c.metric;
        EXPECT_EQ(h, c.level_side) << c.side << " " << c.metric;
    }
    // Without smaller levels, or when they end early, the base level.
    Vek98Texture single = {64, 64, 0, 4096, nullptr, nullptr};
    // The variables are filled with values that no result has, so an output left unwritten would
    // show.
    int32_t offset = -1, w = 0, h = 0;
    Vek98Scene_TextureLevel(single, 100000, &offset, &w, &h);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(w, 64);
    // The 32 by 32 level needs 1024 texels and 1023 are left, so it does not count as present.
    Vek98Texture cut = {64, 64, 4096, 4096 + 1023, nullptr, nullptr};
    Vek98Scene_TextureLevel(cut, 100000, &offset, &w, &h);
    EXPECT_EQ(offset, 0);
}

TEST(Vek98SceneMeshTest, AFaceMetricIsTexelsPerPixelSquaredTimes256)
{
    // At depth z a model unit covers 256 / z pixels, and a texturing length of 64 over 64 texels
    // is one texel per unit. At 512 that makes two texels per pixel, 2 * 2 * 256 = 1024. With
    // length 0.001 it is 64000 texels per unit over 2.56 pixels, whose square times 256 is far
    // beyond an int32_t.
    struct Case {
        float z, texturing;
        int32_t metric_low, metric_high;
    } cases[] = {
        {512, 64, 1020, 1028},                 // two texels per pixel each way: 4 x 256
        {256, 64, 250, 262},                   // one texel per pixel
        {100, 0.001f, INT32_MAX, INT32_MAX},   // saturates
    };
    for (const Case& c : cases) {
        OptSceneRig rig(true, 0, 65536);
        Face f = quad(0);
        // Elements 0 and 4 are the x part of the first vector and the y part of the second, so the
        // texture is scaled equally both ways.
        f.texturing[0] = c.texturing, f.texturing[4] = c.texturing;
        OptModelPtr m = model_of(square_at(0, 0, c.z, 64), kSquareUv, {f}, 64, 64, 64 * 64 + 32 * 32 + 16 * 16 + 64);
        ASSERT_TRUE(m);
        draw(rig, m.get());
        // The model has a single face, so entry 0 of the list is that face, and the list can still
        // be read after the draw.
        EXPECT_GE(g_visFaceList[0].level_metric, c.metric_low) << c.z;
        EXPECT_LE(g_visFaceList[0].level_metric, c.metric_high) << c.z;
    }
}

TEST(Vek98SceneMeshTest, AFacePlaneThroughTheEyeGetsAConstantMapping)
{
    OptSceneRig rig(true, 0, 65536);
    // The plane x = 0 contains the eye, at distance 0, so a mapping found by dividing by that
    // distance would not be finite.
    Face f = tri(0, 1, 2, 1, 0, 0);
    f.texturing[0] = 0, f.texturing[2] = 10, f.texturing[4] = 10;  // T1 (0, 0, 10), T2 (0, 10, 0)
    OptModelPtr m = model_of({0, -10, 10, 0, 10, 10, 0, 0, 20}, {0.25f, 0.5f, 1, 0, 0, 1}, {f});
    ASSERT_TRUE(m);
    draw(rig, m.get());
    const Vek98VisibleFace& vf = g_visFaceList[0];
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(std::isfinite(vf.gradient[i])) << i;
    // The nine values are three rows, u / z, v / z and 1 / z, with the constant term last in each.
    // The first corner has depth 10 and coordinates (0.25, 0.5), which gives 0.1, 0.025 and 0.05;
    // the slopes are 0.
    EXPECT_FLOAT_EQ(vf.gradient[8], 0.1f) << "w of the first corner";
    EXPECT_FLOAT_EQ(vf.gradient[2], 0.025f);
    EXPECT_FLOAT_EQ(vf.gradient[5], 0.05f);
    EXPECT_EQ(vf.gradient[0], 0.0f);
    // A metric of 0 keeps the face on the base level.
    EXPECT_EQ(vf.level_metric, 0);
}

TEST(Vek98SceneMeshTest, SquareOnlyDevicesHalveTheShorterSidesCoordinate)
{
    struct Case {
        int32_t square_only;
        float tv_max;
    } cases[] = {{1, 0.5f}, {0, 1.0f}};
    for (const Case& c : cases) {
        OptSceneRig rig(true, 0, 65536);
        // Changed between making the rig and drawing, since the staged coordinates depend on it.
        rig.device.square_only = c.square_only;
        // The texture is 64 by 32. In a 64 by 64 square it fills half the height, so v ends at 32
        // / 64 = 0.5 while u still reaches 1.
        OptModelPtr m = model_of(square_at(0, 0, 300, 20), kSquareUv, {quad(0)}, 64, 32, 64 * 32);
        ASSERT_TRUE(m);
        draw(rig, m.get());
        ASSERT_EQ(rig.batches().size(), 1u);
        float tu = 0, tv = 0;
        for (const D3DTLVERTEX& v : rig.batches()[0].vertices) tu = fmaxf(tu, v.tu), tv = fmaxf(tv, v.tv);
        EXPECT_FLOAT_EQ(tu, 1.0f) << c.square_only;
        EXPECT_FLOAT_EQ(tv, c.tv_max) << c.square_only;
    }
}

TEST(Vek98SceneMeshTest, TheFramesFirstTriangleBlendsWithAlphaFE)
{
    // In both settings the first triangle's flags exceed the others' by 0x0200, the one bit in
    // which they differ. Bilinear filtering changes the bits 0x0180 in all of them.
    struct Case {
        int32_t bilinear;
        uint32_t first, rest;
    } cases[] = {{1, 0x9B93, 0x9993}, {0, 0x9A13, 0x9813}};
    for (const Case& c : cases) {
        OptSceneRig rig(true, 0, 65536);
        g_bilinearEnabled = c.bilinear;
        std::vector<float> xyz = square_at(0, 0, 300, 20), second = square_at(30, 0, 300, 20);
        xyz.insert(xyz.end(), second.begin(), second.end());
        std::vector<float> uv = kSquareUv;
        // The second quad names coordinates 4 to 7, so the list is repeated to give it a set of
        // its own.
        uv.insert(uv.end(), kSquareUv.begin(), kSquareUv.end());
        OptModelPtr m = model_of(xyz, uv, {quad(0), quad(4)});
        ASSERT_TRUE(m);
        draw(rig, m.get());
        // The setting is a global that later tests share, so it goes back to 1 before a failed
        // ASSERT below can leave the test.
        g_bilinearEnabled = 1;
        ASSERT_EQ(rig.batches().size(), 1u);
        const OptRigBatch& b = rig.batches()[0];
        ASSERT_EQ(b.triangles.size(), 4u);
        EXPECT_EQ(b.triangles[0].flags, c.first);
        // The flag belongs to the first triangle alone: the quad's second triangle has the
        // ordinary flags, although the alpha of 0xFE covers all four vertices of that quad.
        for (size_t i = 1; i < 4; ++i) EXPECT_EQ(b.triangles[i].flags, c.rest) << i;
        ASSERT_EQ(b.vertices.size(), 8u);
        for (size_t i = 0; i < 8; ++i) EXPECT_EQ(b.vertices[i].color >> 24, i < 4 ? 0xFEu : 0xFFu) << i;
    }
}

TEST(Vek98SceneMeshTest, StagedVerticesCarryDepthShadeAndTheViewOrigin)
{
    // Grey is the shade times 320 plus 48, at most 255. A light of -16384 straight onto the face
    // is shade 0.4, so 128 + 48 = 176; a light from behind counts as 0 and leaves 48. The depth
    // value is 2/3 in one mode and 1/3 in the other, each the complement of the other.
    struct Case {
        uint32_t compare;
        int32_t light_z;
        float sz;
        uint32_t grey;
    } cases[] = {
        {16, -16384, 2.0f / 3.0f, 176},  // shade 0.4: 128 + 48
        {2, -16384, 1.0f / 3.0f, 176},
        {16, -32768, 2.0f / 3.0f, 255},  // 0.8: 256 + 48, at most 255
        {16, 16384, 2.0f / 3.0f, 48},    // facing away: 0
    };
    for (const Case& c : cases) {
        OptSceneRig rig(true, 0, 65536);
        g_std3DZBufferBitDepth = c.compare;
        rotlightZ = c.light_z;
        // The view origin is added to the projected position, so a vertex on the view axis moves
        // from the centre (160, 100) to (167, 111).
        displaycorner_columns = 7, displaycorner_lines = 11;
        OptModelPtr m = model_of(square_at(0, 0, 1024, 64), kSquareUv, {quad(0)}, 0, 0, 0,
                                 {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1});
        ASSERT_TRUE(m);
        draw(rig, m.get());
        // Cleared right after the draw, because a failed ASSERT below leaves the test and would
        // pass the shifted view on to later tests.
        displaycorner_columns = 0, displaycorner_lines = 0;
        ASSERT_EQ(rig.batches().size(), 1u);
        const D3DTLVERTEX& v = rig.batches()[0].vertices[0];
        EXPECT_NEAR(v.sz, c.sz, 1e-6) << c.compare;
        EXPECT_FLOAT_EQ(v.rhw, 0.25f);
        EXPECT_EQ(v.color & 0xFFFFFF, c.grey * 0x010101u) << c.light_z;
        EXPECT_FLOAT_EQ(v.sx, 160.0f + 7.0f);
        EXPECT_FLOAT_EQ(v.sy, 100.0f + 11.0f);
        EXPECT_EQ(v.specular, 0u);
    }
}

// Without a VertexNormals node the normals are read after the face data; where the model
// image ends there, the face normal stands in.
TEST(Vek98SceneMeshTest, TheFaceNormalStandsInForNormalsPastTheImage)
{
    OptSceneRig rig(true, 0, 65536);
    rotlightZ = -16384;
    OptWriter w;
    const int32_t v = w.vertices(square_at(0, 0, 1024, 64));
    const int32_t t = w.uvs(kSquareUv);
    // A face data node for one face with no data yet; its data offset is patched in at the end.
    const int32_t faces = w.node(1, {}, 1, 0);
    w.set_roots({w.group({v, t, faces})});
    const OptWriterFace r = face_record(quad(0));
    // The block is written by hand so that nothing follows it: one leading word, then four vertex,
    // edge, coordinate and normal indices, then nine floats, the face normal and the two texturing
    // vectors.
    std::vector<int32_t> words = {0};
    words.insert(words.end(), r.vertex, r.vertex + 4);
    words.insert(words.end(), r.edge, r.edge + 4);
    words.insert(words.end(), r.uv, r.uv + 4);
    words.insert(words.end(), r.normal, r.normal + 4);
    for (float f : {0.0f, 0.0f, -1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f}) {
        int32_t b;
        // Copies the float's bit pattern into an integer word; a cast would store its rounded
        // value instead.
        memcpy(&b, &f, 4);
        words.push_back(b);
    }
    // The words are appended after every other node, so normal index 0, looked up behind the face
    // data, lies past the end of the image.
    w.patch(faces + 20, w.ints(words));  // the face data ends the payload
    OptModelPtr m = OptRig_Parse(w);
    ASSERT_TRUE(m);
    draw(rig, m.get());
    ASSERT_EQ(rig.batches().size(), 1u);
    // The face normal (0, 0, -1) under this light gives 0.4 * 320 + 48 = 176, the same grey as
    // with normals supplied in the model.
    for (const D3DTLVERTEX& x : rig.batches()[0].vertices) EXPECT_EQ(x.color & 0xFF, 176u) << "shade 0.4";
}

TEST(Vek98SceneMeshTest, FacesNamingMissingDataAreDropped)
{
    // The mesh has three vertices and three coordinates, so 9, -2 and 7 name nothing. The bad face
    // stands first and a good one follows, which shows that dropping a face does not end the mesh.
    struct Case {
        const char* name;
        Face face;
        bool normals;
    } cases[] = {
        {"vertex past the list", Face{{0, 1, 9}, {0, 1, 2}, {0, 0, -1}, {1, 0, 0, 0, 1, 0}}, false},
        {"negative vertex", Face{{0, -2, 2}, {0, 1, 2}, {0, 0, -1}, {1, 0, 0, 0, 1, 0}}, false},
        {"texture coordinate past the list", Face{{0, 1, 2}, {0, 1, 7}, {0, 0, -1}, {1, 0, 0, 0, 1, 0}}, false},
        {"two corners", Face{{0, 1}, {0, 1}, {0, 0, -1}, {1, 0, 0, 0, 1, 0}}, false},
    };
    for (const Case& c : cases) {
        OptSceneRig rig(true, 0, 65536);
        OptModelPtr m = model_of({0, 0, 100, 10, 0, 100, 0, 10, 100}, {0, 0, 1, 0, 0, 1}, {c.face, tri(0, 1, 2, 0, 0, -1)});
        ASSERT_TRUE(m) << c.name;
        draw(rig, m.get());
        EXPECT_EQ(staged_triangles(rig), 1u) << c.name << ": only the good face";
    }
    // A vertex-normal index past a VertexNormals node.
    OptSceneRig rig(true, 0, 65536);
    Face bad = tri(0, 1, 2, 0, 0, -1);
    OptWriter w;
    OptWriterFace r = face_record(bad);
    // The node holds normals 0 to 2. Where a VertexNormals node exists, an index outside it drops
    // the face; the face normal does not stand in as it does without a node.
    r.normal[2] = 3;
    const int32_t mesh = w.group({w.vertices({0, 0, 100, 10, 0, 100, 0, 10, 100}), w.uvs({0, 0, 1, 0, 0, 1}),
                                  w.normals({0, 0, -1, 0, 0, -1, 0, 0, -1}), w.face_data({r, face_record(bad)})});
    w.set_roots({mesh});
    OptModelPtr m = OptRig_Parse(w);
    ASSERT_TRUE(m);
    draw(rig, m.get());
    EXPECT_EQ(staged_triangles(rig), 1u);
}

TEST(Vek98SceneMeshTest, ABigMeshIsDrawnWholeInBatchesWithinTheBounds)
{
    // A buffer holds 64 bytes a vertex and 24 a triangle. With 65536 bytes, 256 vertices take
    // 16384 and leave room for 2048 triangles, so the cap of 256 decides. In the last case 64 * 30
    // leaves exactly 240 bytes, ten triangles.
    struct Case {
        uint32_t max_vertices, max_buffer;
        int32_t batch_vertices, batch_triangles;
    } cases[] = {
        {0, 65536, 256, 256},              // 512 limit, at most 256; (65536 - 16384) / 24 > 256
        {600, 0, 256, 256},                // no size: 65536
        {30, 64 * 30 + 24 * 10, 30, 10},   // ten triangles a batch
    };
    const int32_t faces = 1000;
    std::vector<float> xyz, uv;
    std::vector<Face> list;
    for (int32_t i = 0; i < faces; ++i) {
        // A grid of 40 by 25 separate triangles. At depth 300 it reaches about 102 pixels sideways
        // and 64 up and down from the centre, inside the 320 by 200 view, so clipping does not
        // alter the counts.
        const float x = (float)(i % 40) * 6 - 120, y = (float)(i / 40) * 6 - 75;
        xyz.insert(xyz.end(), {x, y, 300, x + 4, y, 300, x, y + 4, 300});
        uv.insert(uv.end(), {0, 0, 1, 0, 0, 1});
        list.push_back(tri(3 * i, 3 * i + 1, 3 * i + 2, 0, 0, -1));
    }
    OptModelPtr m = model_of(xyz, uv, list);
    ASSERT_TRUE(m);
    for (const Case& c : cases) {
        OptSceneRig rig(true, c.max_vertices, c.max_buffer);
        draw(rig, m.get());
        EXPECT_EQ(g_maxBatchVerts, c.batch_vertices);
        EXPECT_EQ(g_maxBatchTris, c.batch_triangles);
        EXPECT_EQ(staged_triangles(rig), (size_t)faces) << c.max_vertices;
        // Triangles refer to vertices by their place in their own batch, so every index must be
        // below that batch's vertex count.
        for (const OptRigBatch& b : rig.batches()) {
            EXPECT_LE(b.vertices.size(), (size_t)c.batch_vertices);
            EXPECT_LE(b.triangles.size(), (size_t)c.batch_triangles);
            for (const Std3DTriangle& t : b.triangles)
                for (int k = 0; k < 3; ++k) EXPECT_LT((size_t)t.v[k], b.vertices.size());
        }
    }
    // A failed lock drops that batch only; the rest of the mesh is still drawn.
    OptSceneRig rig(true, 0, 65536);
    // Makes one lock fail. No vertices are shared here, so a batch of 256 vertices takes 256 / 3 =
    // 85 faces, and 915 of the 1000 remain.
    rig.fail_step(2);
    draw(rig, m.get());
    ASSERT_FALSE(rig.batches().empty());
    EXPECT_EQ(staged_triangles(rig), (size_t)faces - 85) << "the first batch held 85 faces";
}

// A projectile (type 6) or warhead (type 7) never glows and puts the glow of its shade
// table out: a craft drawn later with the same texture stages no overlay either. The
// texture's colours 0-4 are dark, the rest bright; its texels are bright.
class Vek98SceneGlowTest : public Vek98Fixture {};

TEST_F(Vek98SceneGlowTest, AProjectilePutsTheGlowOfItsShadeTableOut)
{
    ASSERT_TRUE(Vek98Display_Startup(511));
    // Saved because the rigs overwrite it while the display started above is still open.
    const int32_t hardware = g_useHardware3D;  // each rig puts it back to 0
    std::vector<uint8_t> palette(4096 + 8192, 0);
    for (int32_t i = 0; i < 4096; ++i) {
        // The colours are the same in all 16 rows. Columns 5 and up are therefore white at every
        // shade, which makes them glow, and the first five stay black.
        const uint16_t c = (i & 255) < 5 ? 0 : 0xFFFF;
        palette[4096 + 2 * i] = (uint8_t)c;
        palette[4096 + 2 * i + 1] = (uint8_t)(c >> 8);
    }
    OptWriter w;
    const int32_t mesh = w.group({w.vertices(square_at(0, 0, 300, 20)), w.uvs(kSquareUv), w.face_data({face_record(quad(0))})});
    // Every texel is 7, a glowing colour, so an overlay is possible until the projectile puts it
    // out.
    w.set_roots({w.texture("GLOWING", 8, 8, std::vector<uint8_t>(64, 7), palette, {mesh})});
    OptModelPtr m = OptRig_Parse(w);
    ASSERT_TRUE(m);
    // The glow is recorded in the cached shade table, so the test must start without an entry for
    // it.
    RenderTexture_ReleaseMissionCaches();
    struct Step {
        uint8_t genus;
        // The order of the steps matters: genus 0 gives 4 before the projectile and 2 after it.
        // The change lasts although every step makes a new rig.
        size_t triangles;  // the face's two, and two more with the overlay
    } steps[] = {{0, 4}, {3, 4}, {6, 2}, {0, 2}, {7, 2}, {5, 2}};
    for (const Step& c : steps) {
        OptSceneRig rig(true, 0, 65536);
        // The override makes the object use this model, so the genus is what differs between the
        // steps.
        g_flightModelOverride = m.get();
        Vek98Scene_Initialize(1);
        VekObject* o = rig.object(30, 0, 0, 0);
        o->genus = c.genus;
        Vek98FlightModel_DrawObject(o);
        Vek98Scene_DrawVisibleFaces();
        EXPECT_EQ(staged_triangles(rig), c.triangles) << "genus " << (int)c.genus;
    }
    // The nodes own real textures on the device, so they are released while the display is still
    // open.
    for (Std3DTextureNode& n : g_renderTextureCache)
        if (n.loaded) std3D_ReleaseTextureNode(&n);
    RenderTexture_ReleaseMissionCaches();
    g_useHardware3D = hardware;
}

// A texture whose glow overlay cannot be made (its texels are all of a dark colour) is
// not tried again: later faces of it need no room for an overlay, so a face that fits a
// batch only without one is drawn. The model's texture name is left as it was.
TEST(Vek98SceneMeshTest, ATextureWithoutGlowIsNotTriedAgainAndKeepsItsName)
{
    // Two equal models with identities of their own: the first is drawn and remembered as having
    // no glow, the second stays untried until the last step.
    static const OptModelPtr kMemoized = OptRig_UnglowingQuad();
    static const OptModelPtr kFresh = OptRig_UnglowingQuad();
    ASSERT_TRUE(kMemoized && kFresh);
    {
        // The first draw has ample room, so the overlay is tried, fails and is remembered.
        OptSceneRig rig(true, 0, 65536);
        OptRig_DrawAlone(rig, kMemoized.get());
        EXPECT_EQ(staged_triangles(rig), 2u) << "the face, no overlay";
    }
    const uint8_t* name = kMemoized->roots[0]->name;
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string((const char*)name, 4), "HULL");
    // Seven vertices a batch: the quad's four fit, the eight with an overlay do not.
    {
        OptSceneRig rig(true, 7, 64 * 7 + 24 * 10);
        ASSERT_EQ(g_maxBatchVerts, 7);
        OptRig_DrawAlone(rig, kMemoized.get());
        EXPECT_EQ(staged_triangles(rig), 2u) << "no room kept for an overlay";
        // Empties the batches, so the next count covers the untried model alone.
        rig.clear();
        OptRig_DrawAlone(rig, kFresh.get());
        EXPECT_EQ(staged_triangles(rig), 0u) << "a texture not tried yet keeps room for one";
    }
}

// The memo knows a texture by its model, not by where the model lies: a model parsed
// later into the place of a freed one (its record and texture name at the same
// addresses, a serial of its own) is tried afresh, while the remembered model itself
// stays skipped. Forgetting empties the memo, and the model is tried again.
TEST(Vek98SceneMeshTest, AModelAtAReusedAddressIsTriedAndForgettingEmptiesTheMemo)
{
    // Earlier tests may have left textures in the memo, and the counts below start from zero.
    Vek98Scene_ForgetOverlayFailures();
    EXPECT_EQ(Vek98Scene_OverlayFailureCount(), 0);
    OptModelPtr model = OptRig_UnglowingQuad();
    OptModelPtr later = OptRig_UnglowingQuad();
    ASSERT_TRUE(model && later);
    EXPECT_GT(later->serial, model->serial);
    {
        OptSceneRig rig(true, 0, 65536);
        OptRig_DrawAlone(rig, model.get());
        EXPECT_EQ(staged_triangles(rig), 2u);
    }
    EXPECT_EQ(Vek98Scene_OverlayFailureCount(), 1);
    const uint64_t first = model->serial;
    struct Case {
        // Seven vertices hold the quad but not the quad with its overlay, eight, so the triangle
        // count shows whether the memo knew the texture: 2 if it did, 0 if not.
        const char* what;
        uint64_t serial;
        bool forget;
        size_t triangles;  // in a batch of seven vertices: 2 skipped, 0 tried (no room)
    } cases[] = {
        {"the remembered model", first, false, 2},
        {"another model in its place", later->serial, false, 0},
        {"the remembered model once more", first, false, 2},
        {"the remembered model after forgetting", first, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Changing the serial in place imitates another model at the same address: the record and
        // its name stay where they are, and just the serial differs.
        model->serial = c.serial;
        if (c.forget) {
            Vek98Scene_ForgetOverlayFailures();
            EXPECT_EQ(Vek98Scene_OverlayFailureCount(), 0);
        }
        OptSceneRig rig(true, 7, 64 * 7 + 24 * 10);
        // In the second case the face is dropped for want of room, and the third case shows that
        // the remembered model is still known afterwards.
        OptRig_DrawAlone(rig, model.get());
        EXPECT_EQ(staged_triangles(rig), c.triangles);
    }
    // Gives the model its own serial back before it is freed and leaves an empty memo to later
    // tests.
    model->serial = first;
    Vek98Scene_ForgetOverlayFailures();
}

}  // namespace
