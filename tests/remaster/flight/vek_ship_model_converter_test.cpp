/*
 * Builds ship and laser shapes as byte buffers, converts them to render meshes and checks the
 * vertices, indices, markings and detail levels that come out. Most tests take a valid shape from
 * the sample builders, change a few bytes or fields, run the converter and read the mesh. A failed
 * conversion has to leave the mesh entirely zeroed, and a successful one owns arrays that must be
 * released with VekShipModelConverter_Free. The last test cuts and alters one rich shape at every
 * byte to exercise the bounds checks.
 */
#include "remaster/flight/vek_ship_model_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "game/render/vek_model_samples.h"
#include "remaster/flight/support/classic_shapes.h"

namespace {

// As a fraction this is 32767 / 32768, slightly less than 1, which is why expected normals are
// written that way rather than as 1.
constexpr int16_t kUp = 32767;  // a 1.15 unit component

// Owns a converted model for one test.
struct Converted {
    VekShipModelMesh mesh = {};
    bool ok = false;
    // The default length stands for the whole buffer. A smaller value makes the converter see a
    // cut shape while the vector itself stays intact.
    Converted(const std::vector<uint8_t>& ship, float angle = 0.0f, uint32_t length = 0xFFFFFFFF)
    {
        ok = VekShipModelConverter_Build(ship.data(), length == 0xFFFFFFFF ? (uint32_t)ship.size() : length, angle,
                                         &mesh);
    }
    // Runs for refused shapes as well, so releasing a zeroed mesh has to be harmless.
    ~Converted() { VekShipModelConverter_Free(&mesh); }
};

bool is_zeroed(const VekShipModelMesh& m)
{
    // The comparison is bytewise and covers any padding, so both sides need every byte cleared. A
    // failed build that resets its fields one at a time might not satisfy it.
    VekShipModelMesh zero;
    std::memset(&zero, 0, sizeof(zero));
    return std::memcmp(&m, &zero, sizeof(m)) == 0;
}

struct Tri {
    float p[3][3];
};

std::vector<Tri> triangles(const VekShipModelMesh& m)
{
    std::vector<Tri> out;
    // Positions are fetched through the index list, so the tests see the triangles as they would
    // be drawn. The 12 bytes are three floats.
    for (uint32_t i = 0; i + 2 < m.mesh_index_count; i += 3) {
        Tri t;
        for (int k = 0; k < 3; k++) std::memcpy(t.p[k], m.mesh_vertices[m.mesh_indices[i + k]].position, 12);
        out.push_back(t);
    }
    return out;
}

// The z component of the triangle's geometric normal (the faces below lie in z = 0).
float signed_area_z(const Tri& t)
{
    // Half the cross product of two edges: the size is the area, and the sign is positive when the
    // corners run counter-clockwise seen from +z.
    float ux = t.p[1][0] - t.p[0][0], uy = t.p[1][1] - t.p[0][1];
    float vx = t.p[2][0] - t.p[0][0], vy = t.p[2][1] - t.p[0][1];
    return 0.5f * (ux * vy - uy * vx);
}

std::vector<uint8_t> flat_face_shape(const std::vector<std::vector<int16_t>>& v, const std::vector<int>& corners,
                                     const std::vector<VekSampleMarking>& markings = {}, uint8_t colour = 9)
{
    // One face with its normal along +z, in a shape of type 0x81. The points are expected in the
    // plane z = 0, which is what lets signed_area_z judge winding.
    return vekmodel_polygon(0x81, v, {{0, corners, colour, {0, 0, kUp}}}, {}, markings);
}

TEST(ShipModelConverter, RefusesShapesWithoutTriangles)
{
    std::vector<std::vector<int16_t>> v = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}};
    // A face with two corners is a line. On its own it gives no triangle, and the conversion is
    // refused.
    VekSampleFace line = {0, {0, 1}, 3, {0, 0, kUp}, 2};
    struct Case {
        const char* name;
        std::vector<uint8_t> ship;
        uint32_t length;
    };
    // Each damaged variant below is a copy of this valid ship with one thing changed, so a refusal
    // can be put down to that change.
    std::vector<uint8_t> good = VekTestShape_Ship(flat_face_shape(v, {0, 1, 2}));
    std::vector<uint8_t> no_components = good;
    // Byte 30 of the ship holds the component count, here set to none.
    no_components[30] = 0;
    std::vector<uint8_t> bad_type = good;
    bad_type[VekTestShape_FirstShape(good)] = 0x84;
    std::vector<uint8_t> low_type = good;
    // 0x7F and 0x84 are tried as shape types on either side of 0x81 and 0x83, which other tests
    // here convert.
    low_type[VekTestShape_FirstShape(good)] = 0x7F;
    std::vector<uint8_t> no_vertices = good;
    no_vertices[VekTestShape_FirstShape(good) + 2] = 0;
    std::vector<uint8_t> no_faces = good;
    no_faces[VekTestShape_FirstShape(good) + 4] = 0;
    std::vector<uint8_t> far_hinge = good;
    // The stored offset counts from byte 34, so subtracting 34 turns a position 11 bytes before
    // the end into an offset. A rotation record that starts there has to be refused because it
    // does not fit.
    VekTestShape_Set16(far_hinge, VekTestShape_FirstBlock(good) + 50, (int32_t)(good.size() - 11 - 34));
    std::vector<uint8_t> far_detail = good;
    // The same idea for the detail table: its entry would begin 5 bytes before the end and run
    // past it.
    VekTestShape_Set16(far_detail, VekTestShape_FirstBlock(good) + 44, (int32_t)(good.size() - 5 - 34));
    const Case cases[] = {
        {"only lines", VekTestShape_Ship(vekmodel_polygon(0x81, v, {line})), 0xFFFFFFFF},
        {"33 bytes", good, 33},
        {"no components", no_components, 0xFFFFFFFF},
        {"component block cut", good, 34 + 63},
        {"shape type 0x84", bad_type, 0xFFFFFFFF},
        {"shape type 0x7F", low_type, 0xFFFFFFFF},
        {"no vertices", no_vertices, 0xFFFFFFFF},
        {"no faces", no_faces, 0xFFFFFFFF},
        {"rotation record past the end", far_hinge, 0xFFFFFFFF},
        {"detail entry past the end", far_detail, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        // The third argument shortens the readable length for the rows that cut the header or the
        // component block; the other rows pass the whole buffer.
        Converted m(c.ship, 0.0f, c.length);
        EXPECT_FALSE(m.ok) << c.name;
        EXPECT_TRUE(is_zeroed(m.mesh)) << c.name;
    }
    // The unchanged ship converts to one triangle, which shows that the base shape is not what
    // caused the refusals.
    Converted ok(good);
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.mesh.mesh_index_count, 3u);
}

TEST(ShipModelConverter, RepeatCodingCopiesAnEarlierVertex)
{
    struct Case {
        // The source is the vertex number less half the low byte, and never below 0. Vertex 5 with
        // 4 copies vertex 3; vertex 2 with 14 would be -5 and copies vertex 0; vertex 4 with 8
        // lands on 0 exactly.
        int vertex;
        uint8_t low;
        int source;
    } cases[] = {{5, 4, 3}, {2, 14, 0}, {3, 2, 2}, {4, 8, 0}, {4, 10, 0}, {5, 2, 4}};
    for (const Case& c : cases) {
        std::vector<std::vector<int16_t>> v;
        // Each vertex gets its own x, y and z, so a copy from the wrong source gives a visibly
        // different number. The squared term also keeps the points off a single line.
        for (int i = 0; i < 6; i++) v.push_back({(int16_t)(13 * i + 5), (int16_t)(11 * i * i + 3), (int16_t)(7 * i + 1)});
        const float want = (float)v[c.source][0];
        // A coordinate whose high byte is 0x7F is a reference instead of a number. Just x is coded
        // here; y and z keep their own values.
        v[c.vertex][0] = (int16_t)(0x7F00 | c.low);
        std::vector<uint8_t> ship = VekTestShape_Ship(vekmodel_polygon(0x81, v, {{0, {0, 1, c.vertex}, 1, {0, 0, kUp}}}));
        Converted m(ship);
        ASSERT_TRUE(m.ok) << c.vertex << " " << (int)c.low;
        bool found = false;
        for (uint32_t i = 0; i < m.mesh.mesh_vertex_count; i++) {
            const float* p = m.mesh.mesh_vertices[i].position;
            // The converted vertices come in the mesh's own order, so the coded one is found by
            // its untouched y and z.
            if (p[1] == (float)v[c.vertex][1] && p[2] == (float)v[c.vertex][2]) {
                EXPECT_EQ(p[0], want) << c.vertex << " " << (int)c.low;
                found = true;
            }
        }
        // Without this, a vertex missing from the mesh would skip the comparison and the test
        // would pass.
        EXPECT_TRUE(found);
    }
}

TEST(ShipModelConverter, TriangulatesConcaveFacesWithTheirNormalsWinding)
{
    // In z = 0 with the face normal +z: an L, a square, and a quad with no ear.
    std::vector<std::vector<int16_t>> l = {{0, 0, 0}, {200, 0, 0}, {200, 100, 0}, {100, 100, 0}, {100, 300, 0}, {0, 300, 0}};
    std::vector<std::vector<int16_t>> sq = {{0, 0, 0}, {150, 0, 0}, {150, 150, 0}, {0, 150, 0}};
    std::vector<std::vector<int16_t>> spike = {{0, 0, 0}, {400, 0, 0}, {400, 400, 0}};
    // A face with n corners gives n - 2 triangles, so the L gives 4. Its area is 200 * 100 + 100 *
    // 200 = 40000, and a cut across the notch would change the total or give a triangle of
    // negative area.
    struct Case {
        const char* name;
        const std::vector<std::vector<int16_t>>* v;
        std::vector<int> corners;
        uint32_t triangles;
        float area;  // total; 0: not checked
    } cases[] = {
        {"L counter-clockwise", &l, {0, 1, 2, 3, 4, 5}, 4, 40000.0f},
        {"L clockwise", &l, {5, 4, 3, 2, 1, 0}, 4, 40000.0f},
        {"L clockwise from a reflex corner", &l, {3, 2, 1, 0, 5, 4}, 4, 40000.0f},
        {"square counter-clockwise", &sq, {0, 1, 2, 3}, 2, 22500.0f},
        {"square clockwise", &sq, {0, 3, 2, 1}, 2, 22500.0f},
        {"triangle clockwise", &sq, {0, 2, 1}, 1, 11250.0f},
    };
    for (const Case& c : cases) {
        // The face normal is +z in all rows while the corner order varies, so the winding of the
        // output has to follow the normal and not the stored order.
        Converted m(VekTestShape_Ship(flat_face_shape(*c.v, c.corners)));
        ASSERT_TRUE(m.ok) << c.name;
        std::vector<Tri> t = triangles(m.mesh);
        ASSERT_EQ(t.size(), c.triangles) << c.name;
        float total = 0.0f;
        for (const Tri& tri : t) {
            float a = signed_area_z(tri);
            EXPECT_GT(a, 0.0f) << c.name;  // counter-clockwise about +z, whatever the stored order
            total += a;
        }
        EXPECT_NEAR(total, c.area, 0.5f) << c.name;
    }
    // Corner 3 repeats vertex 1: no corner is an ear, so the face is fanned.
    Converted m(VekTestShape_Ship(flat_face_shape(spike, {0, 1, 2, 1})));
    ASSERT_TRUE(m.ok);
    std::vector<Tri> t = triangles(m.mesh);
    ASSERT_EQ(t.size(), 2u);
    // Corner 0 is joined to corners 1, 2 and then 2, 3, with corner 3 being vertex 1 again. The
    // second triangle runs the other way round, so this fallback keeps the stored order.
    const int fan[2][3] = {{0, 1, 2}, {0, 2, 1}};
    for (int k = 0; k < 2; k++)
        for (int c = 0; c < 3; c++) EXPECT_EQ(t[k].p[c][0], (float)spike[fan[k][c]][0]) << k << c;
}

// The square face (corners 0..3 at byte offsets 0, 2, 4, 6) carrying one marking.
struct MarkingCase {
    const char* name;
    // Points are three bytes: twice the corner number, then weights in 32nds towards the previous
    // and the next corner. {2, 16, 0} is corner 1 moved halfway to corner 0, so (320, 0) becomes
    // (160, 0). With {2, 2, 2} both weights apply, giving (300, 20).
    std::vector<VekSampleMarkingLayer> layers;
    // Colours go with layers by position. When the first of two layers is dropped, the second
    // still takes 0x56.
    std::vector<uint8_t> colours;
    // Expected records: vertex count, width, colour, then the s, t of each vertex.
    std::vector<std::vector<float>> records;
};

// Kinds 0 and 1 end the list. Kind 2 is a segment of width 1, and kinds from 18 up are segments of
// width kind - 16, so 20 gives 4 and 254 gives 238. Kinds 3 to 16 are polygons with that many
// points and width 0.
TEST(ShipModelConverter, MarkingsBecomeFacePlanePrimitives)
{
    std::vector<std::vector<int16_t>> sq = {{0, 0, 0}, {320, 0, 0}, {320, 320, 0}, {0, 320, 0}};
    // A layer is dropped, without failing the build, when a point names a corner past the face,
    // when its two ends coincide, or when the first corner is weighted to its previous or the last
    // to its next. Corners do not wrap round for these weights.
    const MarkingCase cases[] = {
        {"segment kind 20", {{0, 20, {2, 0, 0, 4, 0, 0}}}, {0x55}, {{2, 4, 0x55, 320, 0, 320, 320}}},
        {"segment kind 2", {{0, 2, {2, 0, 0, 4, 0, 0}}}, {0x55}, {{2, 1, 0x55, 320, 0, 320, 320}}},
        {"segment kind 254", {{0, 254, {0, 0, 0, 2, 0, 0}}}, {0x55}, {{2, 238, 0x55, 0, 0, 320, 0}}},
        {"switch skipped", {{7000, 2, {2, 0, 0, 4, 0, 0}}, {0, 18, {0, 0, 0, 6, 0, 0}}}, {0x55, 0x56},
         {{2, 1, 0x55, 320, 0, 320, 320}, {2, 2, 0x56, 0, 0, 0, 320}}},
        {"weighted polygon", {{0, 3, {2, 16, 0, 4, 0, 0, 4, 0, 16}}}, {0x55}, {{3, 0, 0x55, 160, 0, 320, 320, 160, 320}}},
        {"sixteen points", {{0, 16, std::vector<uint8_t>(48, 2)}}, {0x55},
         {{16, 0, 0x55, 300, 20, 300, 20, 300, 20, 300, 20, 300, 20, 300, 20, 300, 20, 300, 20, 300, 20, 300, 20, 300, 20, 300, 20, 300, 20, 300, 20, 300, 20, 300, 20}}},
        {"weight 31 of 32", {{0, 2, {2, 31, 0, 4, 0, 0}}}, {0x55}, {{2, 1, 0x55, 10, 0, 320, 320}}},
        {"first corner without its previous", {{0, 2, {0, 1, 0, 4, 0, 0}}, {0, 2, {0, 0, 0, 4, 0, 0}}}, {0x55, 0x56},
         {{2, 1, 0x56, 0, 0, 320, 320}}},
        {"last corner without its next", {{0, 2, {6, 0, 1, 2, 0, 0}}, {0, 2, {6, 1, 0, 2, 0, 0}}}, {0x55, 0x56},
         {{2, 1, 0x56, 10, 320, 320, 0}}},
        {"point past the corners", {{0, 2, {8, 0, 0, 2, 0, 0}}, {0, 2, {200, 0, 0, 2, 0, 0}}}, {0x55, 0x56}, {}},
        {"too short a segment", {{0, 2, {2, 0, 0, 2, 0, 0}}}, {0x55}, {}},
        {"kind 0 ends", {{0, 0, {}}, {0, 2, {2, 0, 0, 4, 0, 0}}}, {0x55, 0x56}, {}},
        {"kind 1 ends", {{0, 2, {2, 0, 0, 4, 0, 0}}, {0, 1, {}}, {0, 2, {2, 0, 0, 4, 0, 0}}}, {0x55, 0x56, 0x57},
         {{2, 1, 0x55, 320, 0, 320, 320}}},
    };
    for (const MarkingCase& c : cases) {
        VekSampleMarking mark{0, c.colours, c.layers};
        Converted m(VekTestShape_Ship(flat_face_shape(sq, {0, 1, 2, 3}, {mark})));
        ASSERT_TRUE(m.ok) << c.name;
        ASSERT_EQ(m.mesh.decal_record_count, c.records.size()) << c.name;
        // Running total of points. Records have to lie end to end in the vertex array, so each one
        // starts where the one before it stopped.
        uint32_t vertices = 0;
        for (size_t r = 0; r < c.records.size(); r++) {
            const VekClassicDecalRecord& rec = m.mesh.decal_records[r];
            const std::vector<float>& want = c.records[r];
            EXPECT_EQ(rec.first_vertex, vertices) << c.name;
            EXPECT_EQ(rec.vertex_count, (uint32_t)want[0]) << c.name;
            // The packed word holds the width from bit 8 up and the low six bits of the colour
            // below it. Width 4 with colour 0x55 makes 0x0415, while the separate colour field
            // keeps all of 0x55.
            EXPECT_EQ(rec.packed >> 8, (uint32_t)want[1]) << c.name;
            EXPECT_EQ(rec.colour, (uint32_t)want[2]) << c.name;
            EXPECT_EQ(rec.packed & 0xFF, (uint32_t)want[2] & 0x3Fu) << c.name;
            float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
            for (uint32_t q = 0; q < rec.vertex_count; q++) {
                const VekClassicDecalVertex& dv = m.mesh.decal_vertices[rec.first_vertex + q];
                EXPECT_NEAR(dv.s, want[3 + 2 * q], 0.05f) << c.name << " point " << q;
                EXPECT_NEAR(dv.t, want[4 + 2 * q], 0.05f) << c.name << " point " << q;
                lo[0] = std::fmin(lo[0], dv.s), lo[1] = std::fmin(lo[1], dv.t);
                hi[0] = std::fmax(hi[0], dv.s), hi[1] = std::fmax(hi[1], dv.t);
            }
            // The bounds are the smallest s and t followed by the largest, over the record's own
            // points and without any margin for the line width. They are compared exactly because
            // they should be copies of those floats.
            EXPECT_EQ(rec.bounds[0], lo[0]) << c.name;
            EXPECT_EQ(rec.bounds[1], lo[1]) << c.name;
            EXPECT_EQ(rec.bounds[2], hi[0]) << c.name;
            EXPECT_EQ(rec.bounds[3], hi[1]) << c.name;
            vertices += rec.vertex_count;
        }
        EXPECT_EQ(m.mesh.decal_vertex_count, vertices) << c.name;
        for (uint32_t i = 0; i < m.mesh.mesh_vertex_count; i++) {
            // Every vertex of the face carries the face's range of records, stored as floats. When
            // all layers are dropped the range is 0 with a count of 0.
            EXPECT_EQ(m.mesh.mesh_vertices[i].decal_first, 0.0f) << c.name;
            EXPECT_EQ(m.mesh.mesh_vertices[i].decal_count, (float)c.records.size()) << c.name;
        }
    }
}

TEST(ShipModelConverter, FaceVertexFieldsAndPlaneCoordinates)
{
    std::vector<std::vector<int16_t>> sq = {{0, 0, 0}, {320, 0, 0}, {320, 320, 0}, {0, 320, 0}};
    struct Case {
        uint8_t kind, colour;
        // The colour index is the byte without its top bit, so 0x95 and 0x15 both give 21. The
        // flag is 1 for kind 0x40 with that top bit clear, and 0 in the other rows.
        float colour_index, flags;
    } cases[] = {{0x00, 0x15, 21, 0}, {0x40, 0x15, 21, 1}, {0x40, 0x95, 21, 0}, {0x80, 0x7F, 127, 0}};
    for (const Case& c : cases) {
        std::vector<uint8_t> shape = vekmodel_polygon(0x81, sq, {{c.kind, {0, 1, 2, 3}, c.colour, {0, 0, kUp}}});
        Converted m(VekTestShape_Ship(shape), 30.0f);
        ASSERT_TRUE(m.ok);
        // The square's two triangles do not share vertices, so there are 6 and the indices simply
        // count up. This lets each vertex carry values that belong to its face.
        ASSERT_EQ(m.mesh.mesh_vertex_count, 6u);
        for (uint32_t i = 0; i < 6; i++) {
            const VekClassicMeshVertex& v = m.mesh.mesh_vertices[i];
            EXPECT_EQ(m.mesh.mesh_indices[i], i);
            EXPECT_EQ(v.colour_index, c.colour_index);
            EXPECT_EQ(v.colour_index_again, c.colour_index);
            EXPECT_EQ(v.shading_flags, c.flags);
            EXPECT_EQ(v.component, 0.0f);
            // The stored normal points along +z and comes out negated.
            EXPECT_FLOAT_EQ(v.face_normal[2], -32767.0f / 32768.0f);
            // Plane coordinates are in model units. For this square, with corner 0 at the origin
            // and its first edge along x, they equal x and y, which is also why the marking table
            // can list plain positions.
            EXPECT_NEAR(v.plane_s, v.position[0], 0.02f);
            EXPECT_NEAR(v.plane_t, v.position[1], 0.02f);
        }
    }
}

TEST(ShipModelConverter, SmoothFacesTakeTheWeldedCornerNormals)
{
    struct Case {
        const char* sample;
        // The largest angle between faces that are still smoothed together. The cube's faces meet
        // at 90 degrees, so 180 welds them and 30 does not. The "cube" sample stays flat even at
        // 180, so the angle alone does not make a face smooth.
        float angle;
        bool smooth;
    } cases[] = {{"gouraud", 180.0f, true}, {"gouraud", 30.0f, false}, {"cube", 180.0f, false}};
    for (const Case& c : cases) {
        Converted m(VekTestShape_Ship(vekmodel_sample(c.sample)), c.angle);
        ASSERT_TRUE(m.ok) << c.sample;
        // Six square faces, two triangles each, three vertices per triangle.
        ASSERT_EQ(m.mesh.mesh_vertex_count, 36u);
        for (uint32_t i = 0; i < m.mesh.mesh_vertex_count; i++) {
            const VekClassicMeshVertex& v = m.mesh.mesh_vertices[i];
            if (c.smooth) {
                // The three faces meeting at a cube corner, averaged.
                for (int k = 0; k < 3; k++) EXPECT_NEAR(std::fabs(v.shading_normal[k]), 0.57735f, 0.002f) << c.sample;
            } else {
                // The dot product of two unit vectors is near 1 or -1 when they lie along the same
                // line. Its size alone is tested here, and the exact match is kept for the flat
                // sample.
                float d = 0.0f;
                for (int k = 0; k < 3; k++) d += v.shading_normal[k] * v.face_normal[k];
                EXPECT_GT(std::fabs(d), 0.999f) << c.sample;
                if (!c.smooth && std::string(c.sample) == "cube") {
                    for (int k = 0; k < 3; k++) EXPECT_EQ(v.shading_normal[k], v.face_normal[k]);
                }
            }
        }
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(m.mesh.bounds_min[k], -100.0f);
            EXPECT_EQ(m.mesh.bounds_max[k], 100.0f);
        }
    }
}

TEST(ShipModelConverter, LineFacesBecomeQuads)
{
    std::vector<std::vector<int16_t>> v = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {0, 0, 300}};
    struct Case {
        uint8_t kind, colour;
        float smooth;
    } cases[] = {{0x00, 0x23, 0}, {0x40, 0x23, 1}, {0x40, 0xA3, 0}};
    for (const Case& c : cases) {
        // The triangle is needed because a shape made of lines alone is refused.
        VekSampleFace tri = {0, {0, 1, 2}, 1, {0, 0, kUp}};
        VekSampleFace line = {c.kind, {1, 3}, c.colour, {0, -kUp, 0}, 0x1234};
        Converted m(VekTestShape_Ship(vekmodel_polygon(0x81, v, {tri, line})));
        ASSERT_TRUE(m.ok);
        ASSERT_EQ(m.mesh.line_vertex_count, 4u);
        ASSERT_EQ(m.mesh.line_index_count, 6u);
        // Vertices 0 and 1 are the two sides of the line at its start and 2 and 3 the two sides at
        // its end, so these are the two triangles of one strip with a shared diagonal.
        const uint16_t quad[6] = {0, 2, 1, 1, 2, 3};
        for (int i = 0; i < 6; i++) EXPECT_EQ(m.mesh.line_indices[i], quad[i]);
        const float along[4] = {0, 0, 1, 1}, side[4] = {-1, 1, -1, 1};
        for (int k = 0; k < 4; k++) {
            const VekClassicLineVertex& lv = m.mesh.line_vertices[k];
            EXPECT_EQ(lv.along, along[k]);
            EXPECT_EQ(lv.side, side[k]);
            // All four vertices carry both ends, a from vertex 1 and b from vertex 3. The along
            // and side values tell them apart.
            EXPECT_EQ(lv.a[0], 100.0f);
            EXPECT_EQ(lv.b[2], 300.0f);
            EXPECT_EQ(lv.colour_byte, (float)c.colour);
            EXPECT_EQ(lv.colour_index, (float)(c.colour & 0x7F));
            EXPECT_EQ(lv.word, (float)0x1234);
            EXPECT_EQ(lv.smooth, c.smooth);
            // A smooth line takes the normal of the vertex at each end, so x is checked at the
            // start and z at the end. Otherwise all four take the line's face normal, negated from
            // -y to +y.
            if (c.smooth != 0.0f) {
                // The builder's vertex normals point away from the origin; negated.
                EXPECT_NEAR(lv.normal[k < 2 ? 0 : 2], -32767.0f / 32768.0f, 1e-4f);
            } else {
                EXPECT_FLOAT_EQ(lv.normal[1], 32767.0f / 32768.0f);
            }
        }
    }
}

TEST(ShipModelConverter, ComponentRecordsAndSizeCode)
{
    // The sample has a fixed first component and a hinged second one, so the rotation fields can
    // be checked both unset and filled.
    Converted ship(vekmodel_ship_sample("ship"));
    ASSERT_TRUE(ship.ok);
    ASSERT_EQ(ship.mesh.component_count, 2u);
    EXPECT_EQ(ship.mesh.components[0].has_rotation, 0);
    EXPECT_EQ(ship.mesh.components[0].mesh_type, 1);
    EXPECT_EQ(ship.mesh.components[0].axis[1], 0.0f);
    EXPECT_EQ(ship.mesh.components[1].has_rotation, 1);
    EXPECT_EQ(ship.mesh.components[1].mesh_type, 2);
    EXPECT_EQ(ship.mesh.components[1].pivot[2], 30.0f);
    EXPECT_FLOAT_EQ(ship.mesh.components[1].axis[1], 32767.0f / 32768.0f);
    EXPECT_EQ(ship.mesh.size_code, 0);
    bool seen[2] = {false, false};
    // The component number is stored as a float in the vertex and is used here as an index. Both
    // components have to contribute geometry.
    for (uint32_t i = 0; i < ship.mesh.mesh_vertex_count; i++) seen[(int)ship.mesh.mesh_vertices[i].component] = true;
    EXPECT_TRUE(seen[0] && seen[1]);
    // First level only: the hull's pointed nose reaches y = -220.
    EXPECT_EQ(ship.mesh.bounds_min[1], -220.0f);
    Converted starship(vekmodel_ship_sample("starship"));
    ASSERT_TRUE(starship.ok);
    EXPECT_EQ(starship.mesh.size_code, 2);
    EXPECT_EQ(starship.mesh.component_count, 5u);
}

TEST(ShipModelConverter, PolygonOffsetsOutsideTheShapeFail)
{
    std::vector<std::vector<int16_t>> v = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}};
    std::vector<uint8_t> shape = flat_face_shape(v, {0, 1, 2});
    std::vector<uint8_t> ship = VekTestShape_Ship(shape);
    const uint32_t record = VekTestShape_FirstShape(ship) + VekTestShape_FaceRecord(shape, 0);
    // The offset at byte 6 of a face record is a signed 16-bit number, low byte first, counted
    // from the record itself. The cast to int16_t keeps the sign, and the unsigned sum wraps, so a
    // negative offset moves backwards correctly.
    const uint32_t poly = record + (uint32_t)(int16_t)(ship[record + 6] | (ship[record + 7] << 8));
    // The polygon copied to the very end: it fits exactly, and one byte less does not.
    std::vector<uint8_t> moved = ship;
    // The triangle's polygon takes 8 bytes. The copy starts at the old end of the ship, which
    // makes its last byte the last byte of the buffer.
    moved.insert(moved.end(), ship.begin() + poly, ship.begin() + poly + 8);
    VekTestShape_Set16(moved, record + 6, (int32_t)(ship.size() - record));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t length;
        bool ok;
    } cases[] = {
        {"at the end", moved, (uint32_t)moved.size(), true},
        {"one byte short", moved, (uint32_t)moved.size() - 1, false},
        {"before the shape", ship, (uint32_t)ship.size(), false},
        {"past the end", ship, (uint32_t)ship.size(), false},
    };
    // These two lines depend on the order of the table above. This offset lands one byte before
    // the start of the whole buffer, and the next one lands exactly on its end, where nothing is
    // left to read.
    VekTestShape_Set16(cases[2].bytes, record + 6, -(int32_t)record - 1);
    VekTestShape_Set16(cases[3].bytes, record + 6, (int32_t)(ship.size() - record));
    for (const Case& c : cases) {
        Converted m(c.bytes, 0.0f, c.length);
        EXPECT_EQ(m.ok, c.ok) << c.name;
        if (!c.ok) { EXPECT_TRUE(is_zeroed(m.mesh)) << c.name; }
    }
}

std::vector<uint8_t> laser_level(uint8_t kind, uint8_t vertices, std::vector<std::vector<int>> lines)
{
    std::vector<std::vector<int16_t>> v;
    // The points step by 100 in y from -50, so two vertices reach 50 and three reach 150. The
    // wider level can then be recognised in the bounds.
    for (int i = 0; i < vertices; i++) v.push_back({0, (int16_t)(100 * i - 50), (int16_t)(i & 1)});
    return vekmodel_wire(kind, v, lines);
}

TEST(ShipModelConverter, ProjectileLevels)
{
    const float inf = std::numeric_limits<float>::infinity();
    // A line is given as its word, its two vertex numbers and its colour byte. These come back as
    // word 64, the ends a and b, and colour 0xB4 = 180, whose low seven bits are 52.
    auto one = laser_level(0x40, 2, {{64, 0, 1, 0xB4}});
    auto two = laser_level(0x41, 3, {{64, 0, 1, 0xB4}, {32, 1, 2, 0x21}});
    auto bad_index = laser_level(0x40, 2, {{64, 0, 2, 0xB4}});
    auto bad_kind = laser_level(0x42, 2, {{64, 0, 1, 0xB4}});
    // Sixteen levels are accepted, counting the last one, whose distance 0x7FFFFFFF marks the end
    // and becomes infinity. The longer list has its end mark in the seventeenth place and is
    // refused.
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> sixteen, seventeen;
    for (int i = 0; i < 15; i++) sixteen.push_back({100 * (i + 1), one});
    seventeen = sixteen;
    sixteen.push_back({0x7FFFFFFF, one});
    seventeen.push_back({2000, one});
    seventeen.push_back({0x7FFFFFFF, one});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t length;
        bool ok;
        std::vector<float> distances;
    } cases[] = {
        {"three levels", VekTestShape_Laser({{300, two}, {3000, one}, {0x7FFFFFFF, one}}), 0, true, {300, 3000, inf}},
        {"sixteen levels", VekTestShape_Laser(sixteen), 0, true, {}},
        {"end in the seventeenth", VekTestShape_Laser(seventeen), 0, false, {}},
        {"no end", VekTestShape_Laser({{300, two}, {3000, one}}), 0, false, {}},
        {"line past the vertices", VekTestShape_Laser({{0x7FFFFFFF, bad_index}}), 0, false, {}},
        {"wrong kind", VekTestShape_Laser({{0x7FFFFFFF, bad_kind}}), 0, false, {}},
        {"ten bytes", VekTestShape_Laser({{0x7FFFFFFF, one}}), 10, false, {}},
        {"one byte short", VekTestShape_Laser({{0x7FFFFFFF, one}}), 1, false, {}},
    };
    for (Case& c : cases) {
        uint32_t length = (uint32_t)c.bytes.size();
        // In the table 0 stands for the full length and 1 for one byte less than that; other
        // values are taken as they are.
        if (c.length == 1) length -= 1;
        else if (c.length) length = c.length;
        // The mesh is deliberately not initialised, so the builder has to set every field itself,
        // on failure as well as on success.
        VekShipModelMesh m;
        bool ok = VekShipModelConverter_BuildLaser(c.bytes.data(), length, &m);
        EXPECT_EQ(ok, c.ok) << c.name;
        if (!ok) {
            EXPECT_TRUE(is_zeroed(m)) << c.name;
            continue;
        }
        EXPECT_EQ(m.component_count, 1u);
        EXPECT_EQ(m.components[0].has_rotation, 0);
        EXPECT_EQ(m.mesh_vertex_count, 0u);
        if (!c.distances.empty()) {
            ASSERT_EQ(m.line_lod_count, 3u);
            // Each line takes 6 indices. The first level has two lines and so 12 indices, and the
            // next two have one line each, starting at 12 and 18.
            const uint32_t first[3] = {0, 12, 18}, count[3] = {12, 6, 6};
            for (int l = 0; l < 3; l++) {
                EXPECT_EQ(m.line_lods[l].first_index, first[l]);
                EXPECT_EQ(m.line_lods[l].index_count, count[l]);
                EXPECT_EQ(m.line_lods[l].max_distance, c.distances[l]);
            }
            const VekClassicLineVertex& v = m.line_vertices[0];
            // The wire samples are given no normals, so the lines get a fixed one along +z.
            EXPECT_EQ(v.normal[2], 1.0f);
            EXPECT_EQ(v.colour_byte, 180.0f);
            EXPECT_EQ(v.colour_index, 52.0f);
            EXPECT_EQ(v.word, 64.0f);
            EXPECT_EQ(v.a[1], -50.0f);
            EXPECT_EQ(v.b[1], 50.0f);
            // Indices count across the whole mesh, not within a level. The first level's two lines
            // use 8 vertices, so the second entry of the quad pattern, 2, becomes 10.
            EXPECT_EQ(m.line_indices[12 + 1], 8 + 2);
            EXPECT_EQ(m.bounds_min[1], -50.0f);
            // 150 comes from the third vertex of the first level, so the bounds have to cover more
            // than the two-vertex levels.
            EXPECT_EQ(m.bounds_max[1], 150.0f);
        } else {
            EXPECT_EQ(m.line_lod_count, 16u);
            EXPECT_EQ(m.line_lods[15].max_distance, inf);
            EXPECT_EQ(m.line_lods[14].max_distance, 1500.0f);
        }
        VekShipModelConverter_Free(&m);
        // Releasing also clears the struct, so no stale pointers or counts remain in it.
        EXPECT_TRUE(is_zeroed(m));
    }
}

TEST(ShipModelConverter, CanonicalPositionOrder)
{
    struct Case {
        // Keys are ordered by the three coordinates in turn, and the fourth number decides between
        // equal positions. That gives a total order, so sorting the same keys has one result. The
        // negative row shows that coordinates compare as numbers.
        VekShipModelWeldKey a, b;
        int sign;
    } cases[] = {
        {{1, 9, 9, 0}, {2, 0, 0, 0}, -1}, {{2, 0, 0, 0}, {1, 9, 9, 0}, 1}, {{1, 1, 9, 5}, {1, 2, 0, 0}, -1},
        {{1, 2, 3, 0}, {1, 2, 4, 0}, -1}, {{1, 2, 3, 7}, {1, 2, 3, 6}, 1}, {{1, 2, 3, 6}, {1, 2, 3, 6}, 0},
        {{-0.5f, 0, 0, 1}, {-0.25f, 0, 0, 0}, -1},
    };
    for (const Case& c : cases) {
        int r = VekShipModelConverter_CompareCanonicalPosition(&c.a, &c.b);
        // Reduced to its sign, since the size of the comparison result is not part of the
        // contract.
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
}

// A species with a marked face, a line face and a hinged component: every truncation
// and every single-byte change either converts or fails cleanly (ASan watches reads).
TEST(ShipModelConverter, DamagedShapesNeverReadOutside)
{
    std::vector<std::vector<int16_t>> v = {{0, 0, 0}, {320, 0, 0}, {320, 320, 0}, {0, 320, 0}, {0, 0, 200}};
    VekSampleMarking mark{0, {0x55, 0x56}, {{300, 3, {2, 16, 0, 4, 0, 0, 4, 0, 16}}, {0, 20, {0, 0, 4, 6, 4, 0}}}};
    std::vector<uint8_t> hull = vekmodel_polygon(
        0x83, v, {{0x40, {0, 1, 2, 3}, 9, {0, 0, kUp}}, {0, {0, 4}, 3, {0, -kUp, 0}, 7}}, {{0, 3}, {1, 0}}, {mark});
    VekSampleShip s;
    VekSampleComponent a, b;
    // The first component has the same hull at two distances. The counts checked below, 2 marking
    // records and 4 line vertices, match one hull, so just the first level is converted.
    a.levels = {{900, hull}, {0x7FFFFFFF, hull}};
    b.levels = {{0x7FFFFFFF, vekmodel_sample("cube")}};
    b.hinged = true;
    b.axis[0] = kUp;
    s.components = {a, b};
    std::vector<uint8_t> ship = vekmodel_ship(s);
    {
        // The undamaged ship has to convert with its marking and its line, or the loops below
        // would never reach the code that reads those parts.
        Converted whole(ship, 40.0f);
        ASSERT_TRUE(whole.ok);
        EXPECT_EQ(whole.mesh.decal_record_count, 2u);
        EXPECT_EQ(whole.mesh.line_vertex_count, 4u);
    }
    for (uint32_t len = 0; len <= ship.size(); len++) {
        // The cut bytes get their own vector of exactly that size, so a read past the end leaves
        // the allocation and can be detected. With length 0 the pointer may even be null.
        std::vector<uint8_t> cut(ship.begin(), ship.begin() + len);
        VekShipModelMesh m;
        if (!VekShipModelConverter_Build(cut.data(), len, 40.0f, &m)) { EXPECT_TRUE(is_zeroed(m)); }
        // Called after failures too, which relies on the failed build having zeroed the mesh.
        VekShipModelConverter_Free(&m);
        // The laser builder gets the same ship bytes. The result does not matter here, just that
        // it stays inside the buffer and that a success is released.
        if (VekShipModelConverter_BuildLaser(cut.data(), len, &m)) VekShipModelConverter_Free(&m);
    }
    for (size_t i = 0; i < ship.size(); i++) {
        // XOR with these changes all bits, the lowest bit or the top bit. The first and last move
        // counts and offsets far away or flip their sign, and the middle one shifts them by a
        // single step.
        for (uint8_t flip : {0xFF, 0x01, 0x80}) {
            std::vector<uint8_t> bent = ship;
            bent[i] ^= flip;
            VekShipModelMesh m;
            if (!VekShipModelConverter_Build(bent.data(), (uint32_t)bent.size(), 40.0f, &m)) {
                EXPECT_TRUE(is_zeroed(m));
            }
            VekShipModelConverter_Free(&m);
        }
    }
}

}  // namespace
