#include "vek98/vek98_span_buffer.h"

#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/transfm2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/vek_game_vek98.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct SpanView {
    int32_t start, end;
    const Vek98VisibleFace* face;
    bool operator==(const SpanView& o) const { return start == o.start && end == o.end && face == o.face; }
};

std::vector<SpanView> row_spans(int32_t row)
{
    std::vector<SpanView> out;
    for (const Vek98Span* s = g_scanlineSpanHeads[row]; s; s = s->next) out.push_back({s->start, s->end, s->face});
    return out;
}

void put_i32(uint8_t* p, int32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = (uint8_t)((uint32_t)v >> (8 * i));
}

// Faces entered through the mesh stage's software branch: projected corners given
// directly, one mesh per scene() call.
class SpanBufferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view(640, 480);
        perspFactor = 256;
        transfm2_screenyoffset = 0;
        g_invProjScale = 1.0f / 256.0f;
        Vek98Spans_ResetFrame(nullptr, 0);
        g_visFaceCount = 0;
        g_meshQueueIndex = 0;
        ASSERT_TRUE(RenderScene_ReserveVertices(64));
    }
    static void view(int32_t w, int32_t h)
    {
        pixelswide = (uint16_t)w, pixelsdeep = (uint16_t)h;
        halfpixelswide = (uint16_t)(w / 2), halfpixelsdeep = (uint16_t)(h / 2);
    }
    // A corner: projected (x, y, q) or, with q < 0, an eye position (x, y) with z - 1 = q.
    struct Corner {
        float x, y, q, shade;
    };
    struct FaceSpec {
        std::vector<int32_t> vertex;  // corner indices
        std::vector<int32_t> edge;    // model edge index of edge k (corner k -> k + 1)
        float plane[3];               // G6, G7, G8
        float q_max, q_min;
    };
    // Enters one mesh of the corners and faces; the faces' records.
    std::vector<Vek98VisibleFace*> mesh(const std::vector<Corner>& corners, const std::vector<FaceSpec>& faces,
                                        int32_t edges)
    {
        face_bytes_.assign(faces.size() * VEK98_FACE_BYTES, 0xFF);
        for (size_t f = 0; f < faces.size(); ++f) {
            uint8_t* rec = face_bytes_.data() + f * VEK98_FACE_BYTES;
            for (size_t k = 0; k < 4; ++k) {
                put_i32(rec + 4 * k, k < faces[f].vertex.size() ? faces[f].vertex[k] : -1);
                put_i32(rec + 16 + 4 * k, k < faces[f].edge.size() ? faces[f].edge[k] : -1);
            }
        }
        Vek98MeshEntry* e = &g_meshQueue[g_meshQueueIndex++];
        memset(e, 0, sizeof *e);
        e->state.faces = face_bytes_.data();
        e->state.face_count = (int32_t)faces.size();
        e->state.vertex_count = (int32_t)corners.size();
        e->state.edge_count = edges;
        e->first_visible_face = g_visFaceCount;
        e->visible_face_count = (int32_t)faces.size();
        e->projected_vertex_count = (int32_t)corners.size();
        std::vector<Vek98VisibleFace*> out;
        for (size_t i = 0; i < corners.size(); ++i) {
            g_projVertList[i] = Vek98ProjVertex{corners[i].x, corners[i].y, corners[i].q, corners[i].shade, 0, 0};
            g_vertexRemap[i] = (int32_t)i;
        }
        for (size_t f = 0; f < faces.size(); ++f) {
            Vek98VisibleFace* vf = &g_visFaceList[g_visFaceCount++];
            memset(vf, 0, sizeof *vf);
            vf->face = (int32_t)f;
            vf->entry = e;
            vf->gradient[6] = faces[f].plane[0], vf->gradient[7] = faces[f].plane[1], vf->gradient[8] = faces[f].plane[2];
            vf->q_max = faces[f].q_max, vf->q_min = faces[f].q_min;
            for (int32_t v : faces[f].vertex)
                if (corners[(size_t)v].q < 0) vf->near_flag = -1;
            out.push_back(vf);
        }
        Vek98Spans_EnterMesh(e);
        return out;
    }
    // A face for direct insertion, owning rows [top, top + rows).
    Vek98VisibleFace* face(float g6, float g8, float q_max, float q_min, int32_t top = 0, int32_t rows = 1)
    {
        faces_.emplace_back(new Vek98VisibleFace{});
        Vek98VisibleFace* f = faces_.back().get();
        f->gradient[6] = g6, f->gradient[8] = g8;
        f->q_max = q_max, f->q_min = q_min;
        tables_.emplace_back(new Vek98Span*[(size_t)rows]());
        f->row_spans = tables_.back().get();
        f->top_row = top, f->bottom_row = top + rows;
        return f;
    }
    std::vector<uint8_t> face_bytes_;
    std::vector<std::unique_ptr<Vek98VisibleFace>> faces_;
    std::vector<std::unique_ptr<Vek98Span*[]>> tables_;
};

TEST_F(SpanBufferTest, CockpitMaskRowsBecomeSentinelSpans)
{
    const Vek98VisibleFace* c = &g_sw3dCockpitMaskSentinelFace;
    // Row 0: sign -1, runs 10, 300 (0 45), 330 (0 75). Row 1: sign 0 (never negative),
    // runs 5, 635 (0 0 124). Row 2: sign 1, runs 639 (0 0 128), 1; the data ends inside row 3.
    const uint8_t mask[] = {0xFF, 10, 0, 45, 0, 75, 0x00, 5, 0, 0, 124, 0x01, 0, 0, 128, 1, 0xFF, 7};
    Vek98Spans_ResetFrame(mask, sizeof mask);
    EXPECT_EQ(row_spans(0), (std::vector<SpanView>{{0, 10, c}, {310, 640, c}}));
    EXPECT_TRUE(row_spans(1).empty());
    EXPECT_EQ(row_spans(2), (std::vector<SpanView>{{639, 640, c}}));
    EXPECT_EQ(row_spans(3), (std::vector<SpanView>{{0, 7, c}}));
    EXPECT_TRUE(row_spans(4).empty());
    EXPECT_EQ(c->q_min, 1e32f);
    EXPECT_EQ(c->gradient[8], 1e32f);
    EXPECT_EQ(g_pSceneSpanDataCur - g_sceneSpanData, 4);
    // A view deeper than the buffer is refused: no rows at all.
    view(640, 481);
    Vek98Spans_ResetFrame(mask, sizeof mask);
    EXPECT_EQ(g_sceneSpanRows, 0);
    EXPECT_EQ(g_pSceneSpanDataCur, g_sceneSpanData);
    view(640, 480);
    Vek98Spans_ResetFrame(mask, sizeof mask);
    EXPECT_EQ(g_sceneSpanRows, 480);
}

TEST_F(SpanBufferTest, AHorizontalTopEdgeIsRejectedAndTheOthersPairAtTheTop)
{
    const auto f = mesh({{10, 10, 50, 0}, {50, 10, 50, 0}, {30, 30, 50, 0}}, {{{0, 1, 2}, {0, 1, 2}, {0, 0, 0.2f}, 50, 50}}, 3);
    EXPECT_EQ(g_sceneEdgeFlags[0], VEK98_EDGE_REJECTED);
    EXPECT_GE(g_sceneEdgeFlags[1], 0);
    EXPECT_GE(g_sceneEdgeFlags[2], 0);
    EXPECT_EQ(g_meshQueue[0].edge_count, 2);
    EXPECT_EQ(f[0]->top_row, 10);
    EXPECT_EQ(f[0]->bottom_row, 30);
    struct Row {
        int32_t row, start, end;
    } rows[] = {{10, 10, 50}, {11, 11, 49}, {20, 20, 40}, {29, 29, 31}};
    for (const Row& r : rows) {
        EXPECT_EQ(row_spans(r.row), (std::vector<SpanView>{{r.start, r.end, f[0]}})) << r.row;
        ASSERT_NE(f[0]->row_spans[r.row - 10], nullptr);
    }
    EXPECT_TRUE(row_spans(9).empty());
    EXPECT_TRUE(row_spans(30).empty());
}

TEST_F(SpanBufferTest, ASharedEdgeIsBuiltOnceAndReusedFromItsStart)
{
    // Two triangles sharing the edge (50,10)-(30,30) (model edge 1).
    const auto f = mesh({{10, 10, 50, 0}, {50, 10, 50, 0}, {30, 30, 50, 0}, {70, 30, 50, 0}},
                        {{{0, 1, 2}, {0, 1, 2}, {0, 0, 0.2f}, 50, 50}, {{1, 3, 2}, {3, 4, 1}, {0, 0, 0.2f}, 50, 50}}, 5);
    // Edges built: 2 and 1 for the first face; 3 for the second (4 is horizontal).
    EXPECT_EQ(g_meshQueue[0].edge_count, 3);
    EXPECT_EQ(g_sceneEdgeFlags[4], VEK98_EDGE_REJECTED);
    EXPECT_EQ(f[1]->top_row, 10);
    EXPECT_EQ(f[1]->bottom_row, 30);
    ASSERT_NE(f[1]->row_spans[1], nullptr);
    EXPECT_EQ(f[1]->row_spans[1]->start, 49);
    EXPECT_EQ(f[1]->row_spans[1]->end, 51);
    EXPECT_EQ(f[1]->row_spans[19]->start, 31);
    EXPECT_EQ(f[1]->row_spans[19]->end, 69);
    // Each face keeps its own side of the shared edge.
    EXPECT_EQ(f[0]->row_spans[19]->end, 31);
}

TEST_F(SpanBufferTest, SpansWhollyBehindOrInFront)
{
    struct Case {
        int32_t a, b;
        float q;  // of the new face; the old one spans [0, 100) at q 10
        std::vector<std::pair<int, int>> expect;  // spans of the row: old, then new
        bool new_kept;
    } cases[] = {
        {20, 50, 5, {{0, 100}}, false},              // behind: dropped
        {0, 100, 9.99f, {{0, 100}}, false},          // behind at the boundary q
        {50, 150, 20, {{0, 50}, {50, 150}}, true},   // in front past its end: the old keeps its left part
        {20, 50, 20, {{0, 100}, {20, 50}}, true},    // in front inside: follows it and covers the middle
        {0, 150, 20, {{0, 150}}, true},              // in front and covering it whole: the old goes
    };
    for (const Case& c : cases) {
        Vek98Spans_ResetFrame(nullptr, 0);
        Vek98VisibleFace* old = face(0, 0.1f, 10, 10);
        Vek98VisibleFace* nf = face(0, 0.2f, c.q, c.q);
        Vek98Spans_Insert(old, 0, 0, 100);
        Vek98Spans_Insert(nf, 0, c.a, c.b);
        std::vector<std::pair<int, int>> got;
        for (const SpanView& s : row_spans(0)) got.emplace_back(s.start, s.end);
        EXPECT_EQ(got, c.expect) << c.a << " " << c.q;
        EXPECT_EQ(nf->row_spans[0] != nullptr, c.new_kept) << c.a << " " << c.q;
        EXPECT_EQ(old->row_spans[0] != nullptr, c.expect.size() == 2 || !c.new_kept) << c.a << " " << c.q;
    }
}

// A span whose start a nearer span pushes right carries its shade along its slope: the
// shade at the new start is the face's shade there, not the one the old start had.
TEST_F(SpanBufferTest, ASpanPushedRightKeepsTheShadeOfItsNewStart)
{
    struct Case {
        const char* name;
        float old_g6, old_w0, old_q_max, old_q_min;  // the old face's plane and depths; its span is [20, 100)
        float new_w0, new_q;                         // the new flat face, its span [0, 60)
        int32_t start;                               // the old span's start afterwards
    } cases[] = {
        {"wholly behind the new span", 0, 0.1f, 10, 10, 0.2f, 20, 60},
        {"behind from where the planes cross", 0.01f, 0.1f, 200, 50, 0.45f, 100, 35},
    };
    for (const Case& c : cases) {
        Vek98Spans_ResetFrame(nullptr, 0);
        Vek98VisibleFace* old = face(c.old_g6, c.old_w0, c.old_q_max, c.old_q_min);
        old->source_x = 5, old->source_shade = 0.25f, old->shade_slope = 0.125f;
        Vek98VisibleFace* nf = face(0, c.new_w0, c.new_q, c.new_q);
        nf->source_x = -3, nf->source_shade = 7.5f, nf->shade_slope = -0.0625f;
        Vek98Spans_Insert(old, 0, 20, 100);
        ASSERT_FLOAT_EQ(old->row_spans[0]->shade, 0.25f + 15 * 0.125f) << c.name;
        Vek98Spans_Insert(nf, 0, 0, 60);
        ASSERT_EQ(row_spans(0), (std::vector<SpanView>{{0, 60, nf}, {c.start, 100, old}})) << c.name;
        const Vek98Span* pushed = g_scanlineSpanHeads[0]->next;
        EXPECT_FLOAT_EQ(pushed->shade, 0.25f + (float)(c.start - 5) * 0.125f) << c.name;
        EXPECT_FLOAT_EQ(pushed->slope, 0.125f) << c.name;
        EXPECT_FLOAT_EQ(g_scanlineSpanHeads[0]->shade, 7.5f + 3 * -0.0625f) << c.name << ": the new span";
    }
}

TEST_F(SpanBufferTest, InterpenetratingFacesSplitAfterTheTruncatedCrossing)
{
    struct Case {
        float w0, g;   // the new face's plane at column 0 and its slope; the old one is 0.5 flat
        int32_t start;
    } cases[] = {
        {0.295f, 0.01f, 21},  // crosses at 20.5
        {0.2995f, 0.01f, 21}, // crosses at 20.05
        {0.3095f, 0.01f, 20}, // crosses at 19.05
    };
    for (const Case& c : cases) {
        Vek98Spans_ResetFrame(nullptr, 0);
        Vek98VisibleFace* old = face(0, 0.5f, 200, 50);
        Vek98VisibleFace* nf = face(c.g, c.w0, 200, 50);
        Vek98Spans_Insert(old, 0, 0, 100);
        Vek98Spans_Insert(nf, 0, 0, 100);
        EXPECT_EQ(row_spans(0), (std::vector<SpanView>{{0, 100, old}, {c.start, 100, nf}})) << c.w0;
    }
    // The other way round: the new face is nearer at the start and falls behind.
    Vek98Spans_ResetFrame(nullptr, 0);
    Vek98VisibleFace* old = face(0, 0.5f, 200, 50);
    Vek98VisibleFace* nf = face(-0.01f, 0.705f, 200, 50);  // crosses at 20.5
    Vek98Spans_Insert(old, 0, 0, 100);
    Vek98Spans_Insert(nf, 0, 0, 100);
    // It follows the old span and ends after the crossing; the old one shows after it.
    EXPECT_EQ(row_spans(0), (std::vector<SpanView>{{0, 100, old}, {0, 21, nf}}));
}

TEST_F(SpanBufferTest, ARunBehindTheCockpitIsCutAtEveryOccluder)
{
    std::vector<uint8_t> surface(640 * 3, 0);
    xtrans2_videobaseptr = surface.data();
    g_surfacePitch = 640;
    g_flight16bppBytesPerPixel = 1;
    displaycorner_columns = 0, displaycorner_lines = 0;
    view(640, 3);
    // Row 0: covered 10, open 20, covered 30, open 40, covered the rest (0 0 29: 540).
    // Row 1: sign 0, open 639 and 1.
    const uint8_t mask[] = {0xFF, 10, 20, 30, 40, 0, 0, 29, 0x00, 0, 0, 128, 1};
    Vek98Spans_ResetFrame(mask, sizeof mask);
    std::vector<uint8_t> run(640, 7);
    for (float depth : {0.001f, 100.0f, 1e30f}) {
        std::fill(surface.begin(), surface.end(), 0);
        Vek98Spans_BlitOccluded(run.data() + 5, 5, 200, 0, depth);
        for (int x = 0; x < 640; ++x) {
            const bool covered = x < 10 || (x >= 30 && x < 60) || x >= 100;
            const bool inside = x >= 5 && x < 200;
            EXPECT_EQ(surface[(size_t)x], inside && !covered ? 7 : 0) << x << " " << depth;
        }
    }
    // Row 1 has no occluders; the run is clamped to the view.
    std::vector<uint8_t> wide(705);
    for (size_t i = 0; i < wide.size(); ++i) wide[i] = (uint8_t)(i | 1);
    Vek98Spans_BlitOccluded(wide.data(), -5, 700, 1, 1.0f);
    for (int x = 0; x < 640; ++x) EXPECT_EQ(surface[640 + (size_t)x], wide[(size_t)x + 5]) << x;
    xtrans2_videobaseptr = nullptr;
}

TEST_F(SpanBufferTest, ARunBehindASlopedFaceIsCutWhereThePlanesCross)
{
    std::vector<uint8_t> surface(64, 0);
    xtrans2_videobaseptr = surface.data();
    g_surfacePitch = 64;
    g_flight16bppBytesPerPixel = 1;
    displaycorner_columns = 0, displaycorner_lines = 0;
    view(64, 1);
    Vek98Spans_ResetFrame(nullptr, 0);
    // The face's 1/z rises from 0.1025 at column 0 by 0.01 a column over [10, 50); the
    // run at q 64 (1/z 0.25) is nearer up to column 14.75, and ends where it goes behind.
    Vek98VisibleFace* f = face(0.01f, 0.1025f, 200, 1);
    Vek98Spans_Insert(f, 0, 10, 50);
    std::vector<uint8_t> run(64, 9);
    Vek98Spans_BlitOccluded(run.data(), 0, 64, 0, 64.0f);
    for (int x = 0; x < 64; ++x) EXPECT_EQ(surface[(size_t)x], x < 14 ? 9 : 0) << x;
    // Falling the other way, the face hides the run from its start up to the crossing.
    Vek98Spans_ResetFrame(nullptr, 0);
    Vek98VisibleFace* g = face(-0.01f, 0.4975f, 200, 1);  // 0.25 at column 24.75
    Vek98Spans_Insert(g, 0, 10, 50);
    std::fill(surface.begin(), surface.end(), 0);
    Vek98Spans_BlitOccluded(run.data(), 0, 64, 0, 64.0f);
    for (int x = 0; x < 64; ++x) EXPECT_EQ(surface[(size_t)x], (x < 10 || x >= 24) ? 9 : 0) << x;
    // A run wholly nearer than the face's nearest q passes everything.
    std::fill(surface.begin(), surface.end(), 0);
    Vek98Spans_BlitOccluded(run.data(), 0, 64, 0, 300.0f);
    for (int x = 0; x < 64; ++x) EXPECT_EQ(surface[(size_t)x], 9) << x;
    xtrans2_videobaseptr = nullptr;
}

TEST_F(SpanBufferTest, AFaceCrossingTheNearPlaneGetsAClosingEdge)
{
    // A and B projected at z = 2; C at eye (0, 0.6, 0.5) lies before the near plane.
    const auto f = mesh({{100, 100, 128, 0}, {200, 150, 128, 0}, {0, 0.6f, -0.5f, 0}},
                        {{{0, 1, 2}, {0, 1, 2}, {0, 0, 0.5f}, 256, 128}}, 3);
    // The clip vertices on B-C and C-A (one third of the way from C).
    const float clip_b_y = 240 + 256 * (0.6f + ((150 - 240) / 128.0f - 0.6f) / 3);
    const float clip_a_y = 240 + 256 * (0.6f + ((100 - 240) / 128.0f - 0.6f) / 3);
    ASSERT_GT(clip_b_y, clip_a_y);
    EXPECT_EQ(g_meshQueue[0].edge_count, 4);  // A-B, two clipped edges and the closing one
    EXPECT_EQ(f[0]->top_row, 100);
    EXPECT_EQ(f[0]->bottom_row, (int32_t)ceilf(clip_b_y));
    // The row just below the clip vertex on C-A is bounded by the closing edge.
    const int32_t row = (int32_t)ceilf(clip_a_y) + 1;
    ASSERT_NE(f[0]->row_spans[row - 100], nullptr);
    EXPECT_EQ(g_projVertList[3].q, 256.0f);
    EXPECT_EQ(g_projVertList[4].q, 256.0f);
}

TEST_F(SpanBufferTest, AnExhaustedStoreDropsSpansWithoutWritingPastIt)
{
    Vek98VisibleFace* f = face(0, 0.5f, 10, 10, 0, 480);
    int32_t inserted = 0;
    for (int32_t row = 0; row < 480; ++row)
        for (int32_t k = 0; k < 42; ++k, ++inserted) Vek98Spans_Insert(f, row, 3 * k, 3 * k + 2);
    EXPECT_GT(inserted, VEK98_SPAN_RECORDS);
    EXPECT_EQ(g_pSceneSpanDataCur, g_pSceneSpanDataEnd);
    int32_t listed = 0;
    for (int32_t row = 0; row < 480; ++row) listed += (int32_t)row_spans(row).size();
    EXPECT_EQ(listed, VEK98_SPAN_RECORDS);
    EXPECT_EQ(row_spans(475).size(), 42u);
    EXPECT_EQ(row_spans(476).size(), (size_t)(VEK98_SPAN_RECORDS - 476 * 42));
    EXPECT_TRUE(row_spans(477).empty());
    EXPECT_EQ(f->row_spans[479], nullptr);
}

}  // namespace
