#include "platform/nimbra_mesh_normals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

struct Mesh {
    std::vector<float> pos;
    std::vector<uint32_t> idx;
};

NimbraMeshNormalsInput input_for(const Mesh& m, float angle)
{
    return NimbraMeshNormalsInput{m.pos.data(), 12, (uint32_t)(m.pos.size() / 3), m.idx.data(),
                                  (uint32_t)(m.idx.size() / 3), angle};
}

std::vector<float> build(const Mesh& m, float angle)
{
    std::vector<float> out(m.idx.size() * 3, -9.0f);
    NimbraMeshNormalsInput in = input_for(m, angle);
    NimbraMeshNormalsError err;
    EXPECT_EQ(Nimbra_MeshNormalsBuildCorners(&in, out.data(), &err), 1) << err.message;
    EXPECT_EQ(err.code, 0);
    return out;
}

void expect_vec(const float* v, float x, float y, float z)
{
    EXPECT_NEAR(v[0], x, 1e-5f);
    EXPECT_NEAR(v[1], y, 1e-5f);
    EXPECT_NEAR(v[2], z, 1e-5f);
}

Mesh cube()
{
    Mesh m;
    for (int i = 0; i < 8; ++i) {
        m.pos.push_back((i & 1) ? 1.0f : -1.0f);
        m.pos.push_back((i & 2) ? 1.0f : -1.0f);
        m.pos.push_back((i & 4) ? 1.0f : -1.0f);
    }
    // Outward-facing quads (counter-clockwise seen from outside).
    const uint32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads) m.idx.insert(m.idx.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
    return m;
}

TEST(NimbraMeshNormals, FlatQuadIsFlatAtAnyAngle)
{
    Mesh m{{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, 0, 2, 3}};
    for (float angle : {0.0f, 30.0f, 180.0f}) {
        auto n = build(m, angle);
        for (int c = 0; c < 6; ++c) expect_vec(&n[(size_t)c * 3], 0, 0, 1);
    }
}

TEST(NimbraMeshNormals, CubeKeepsFacesAt30AndSmoothsAt180)
{
    Mesh m = cube();
    auto n = build(m, 30.0f);
    for (size_t t = 0; t < m.idx.size() / 3; ++t) {
        const float* c0 = &n[t * 9];
        for (int c = 1; c < 3; ++c) expect_vec(&n[t * 9 + c * 3], c0[0], c0[1], c0[2]);
        float len = std::sqrt(c0[0] * c0[0] + c0[1] * c0[1] + c0[2] * c0[2]);
        EXPECT_NEAR(len, 1.0f, 1e-5f);
        // axis-aligned
        EXPECT_NEAR(std::fabs(c0[0]) + std::fabs(c0[1]) + std::fabs(c0[2]), 1.0f, 1e-5f);
    }
    auto s = build(m, 180.0f);
    const float d = 1.0f / std::sqrt(3.0f);
    for (size_t corner = 0; corner < m.idx.size(); ++corner) {
        const float* p = &m.pos[m.idx[corner] * 3];
        expect_vec(&s[corner * 3], p[0] * d, p[1] * d, p[2] * d);
    }
}

TEST(NimbraMeshNormals, DegenerateTriangleGetsUp)
{
    Mesh m{{2, 2, 2}, {0, 0, 0}};
    auto n = build(m, 60.0f);
    for (int c = 0; c < 3; ++c) expect_vec(&n[(size_t)c * 3], 0, 0, 1);
}

TEST(NimbraMeshNormals, VertexOnlyNeighboursAreNotSmoothed)
{
    // Two triangles meeting at vertex 0 only; the second is tilted.
    Mesh m{{0, 0, 0, 1, 0, 0, 0, 1, 0, -1, 0, 0.5f, 0, -1, 0.5f}, {0, 1, 2, 0, 3, 4}};
    auto n = build(m, 180.0f);
    expect_vec(&n[0], 0, 0, 1);
    expect_vec(&n[3], 0, 0, 1);
}

TEST(NimbraMeshNormals, Errors)
{
    Mesh m{{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 3}};
    std::vector<float> out(9);
    NimbraMeshNormalsInput in = input_for(m, 30.0f);
    NimbraMeshNormalsError err;
    EXPECT_EQ(Nimbra_MeshNormalsBuildCorners(&in, out.data(), &err), 0);
    EXPECT_EQ(err.code, 2);
    EXPECT_EQ(std::string(err.message), "triangle 0 corner 2 has position index 3, count is 3");

    m.idx = {0, 1, 2};
    for (float angle : {-1.0f, 181.0f, std::numeric_limits<float>::quiet_NaN()}) {
        in = input_for(m, angle);
        EXPECT_EQ(Nimbra_MeshNormalsBuildCorners(&in, out.data(), &err), 0);
        EXPECT_EQ(err.code, 1);
        EXPECT_EQ(std::string(err.message), "invalid normal-builder input");
    }
    in = input_for(m, 30.0f);
    in.position_stride = 8;
    EXPECT_EQ(Nimbra_MeshNormalsBuildCorners(&in, out.data(), &err), 0);
    EXPECT_EQ(err.code, 1);
    in = input_for(m, 30.0f);
    in.triangle_count = 1431655766u;
    EXPECT_EQ(Nimbra_MeshNormalsBuildCorners(&in, out.data(), &err), 0);
    EXPECT_EQ(std::string(err.message), "normal-builder input size overflow");
    in = input_for(m, 30.0f);
    EXPECT_EQ(Nimbra_MeshNormalsBuildCorners(&in, nullptr, nullptr), 0);
}

} // namespace
