#include "platform/nimbra_mesh_normals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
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

// The smoothing rule walked out corner by corner: from the corner's triangle, across
// edges at the corner's position to triangles whose normals are close enough, then the
// angle-weighted sum of what was reached (and, when that sum turns away from the
// corner's face, the sum over the reached triangles facing its way). Slow, and plainly
// the rule: the builder must give exactly its results.
std::vector<float> walked(const Mesh& m, float angle)
{
    struct V {
        float x, y, z;
    };
    auto dot = [](V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    auto zero = [](V a) { return a.x == 0.0f && a.y == 0.0f && a.z == 0.0f; };
    auto unit = [&](V a) {
        const float len = std::sqrt(dot(a, a));
        return len > 1e-9f ? V{a.x / len, a.y / len, a.z / len} : a;
    };
    const size_t T = m.idx.size() / 3;
    auto p = [&](uint32_t i) { return V{m.pos[i * 3], m.pos[i * 3 + 1], m.pos[i * 3 + 2]}; };
    std::vector<V> face(T);
    std::vector<double> corner(T * 3);
    for (size_t t = 0; t < T; ++t) {
        const V a = p(m.idx[t * 3]), b = p(m.idx[t * 3 + 1]), c = p(m.idx[t * 3 + 2]);
        const V e1{b.x - a.x, b.y - a.y, b.z - a.z}, e2{c.x - a.x, c.y - a.y, c.z - a.z};
        face[t] = unit(V{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x});
        const V at[3] = {a, b, c};
        for (int k = 0; k < 3; ++k) {
            const V o = at[k], u = at[(k + 1) % 3], w = at[(k + 2) % 3];
            const double d1[3] = {(double)u.x - o.x, (double)u.y - o.y, (double)u.z - o.z};
            const double d2[3] = {(double)w.x - o.x, (double)w.y - o.y, (double)w.z - o.z};
            const double l1 = std::sqrt(d1[0] * d1[0] + d1[1] * d1[1] + d1[2] * d1[2]);
            const double l2 = std::sqrt(d2[0] * d2[0] + d2[1] * d2[1] + d2[2] * d2[2]);
            double cosine = l1 <= 1e-12 || l2 <= 1e-12 ? 1.0 : (d1[0] * d2[0] + d1[1] * d2[1] + d1[2] * d2[2]) / (l1 * l2);
            cosine = cosine < -1.0 ? -1.0 : cosine > 1.0 ? 1.0 : cosine;
            corner[t * 3 + k] = l1 <= 1e-12 || l2 <= 1e-12 ? 0.0 : std::acos(cosine);
        }
    }
    auto has = [&](size_t t, uint32_t v) {
        return m.idx[t * 3] == v || m.idx[t * 3 + 1] == v || m.idx[t * 3 + 2] == v;
    };
    auto first_at = [&](size_t t, uint32_t v) { return m.idx[t * 3] == v ? 0 : m.idx[t * 3 + 1] == v ? 1 : 2; };
    auto share_edge = [&](size_t f, size_t h, uint32_t v) {
        for (int a = 0; a < 3; ++a)
            if (m.idx[f * 3 + a] != v && has(h, m.idx[f * 3 + a])) return true;
        return false;
    };
    const float threshold = std::cos(angle * 3.1415927f / 180.0f);
    const float threshold0 = threshold < 0.0f ? 0.0f : threshold;
    std::vector<float> out(T * 9);
    for (size_t t = 0; t < T; ++t) {
        for (int c = 0; c < 3; ++c) {
            const uint32_t v = m.idx[t * 3 + c];
            std::vector<char> reached(T, 0);
            std::vector<size_t> stack{t};
            reached[t] = 1;
            while (!stack.empty()) {
                const size_t f = stack.back();
                stack.pop_back();
                if (zero(face[f])) continue;
                for (size_t h = 0; h < T; ++h) {
                    if (reached[h] || !has(h, v) || zero(face[h]) || !share_edge(f, h, v)) continue;
                    if (dot(face[h], face[f]) + 1e-6f < threshold) continue;
                    reached[h] = 1;
                    stack.push_back(h);
                }
            }
            const V ft = face[t];
            auto sum = [&](bool facing) {
                double s[3] = {0, 0, 0};
                for (size_t h = 0; h < T; ++h) {
                    if (!reached[h] || (facing && dot(face[h], ft) + 1e-6f < threshold0)) continue;
                    const double a = corner[h * 3 + first_at(h, v)];
                    s[0] += (double)face[h].x * a;
                    s[1] += (double)face[h].y * a;
                    s[2] += (double)face[h].z * a;
                }
                return unit(V{(float)s[0], (float)s[1], (float)s[2]});
            };
            const V fallback = zero(ft) ? V{0, 0, 1} : ft;
            V chosen = sum(false);
            if (zero(chosen)) chosen = fallback;
            if (dot(chosen, ft) <= 1e-4f) {
                const V second = sum(true);
                chosen = dot(second, ft) <= 1e-4f ? fallback : second;
            }
            memcpy(&out[(t * 3 + c) * 3], &chosen, sizeof chosen);
        }
    }
    return out;
}

} // namespace

TEST(NimbraMeshNormals, EveryCornerAsTheWalkGivesIt)
{
    // Small meshes where much is shared: positions on a coarse lattice (coplanar and
    // coincident triangles, edges shared by many), repeated and turned triangles, and
    // fans of one quad's copies facing both ways, at angles that split them differently.
    std::mt19937 rng(7);
    std::vector<Mesh> meshes = {cube()};
    for (int i = 0; i < 120; ++i) {
        Mesh m;
        const uint32_t positions = 3 + rng() % (i % 2 ? 5 : 12);
        for (uint32_t p = 0; p < positions * 3; ++p) m.pos.push_back((float)(rng() % 3) * 0.5f - 0.5f);
        const uint32_t triangles = 1 + rng() % 40;
        for (uint32_t t = 0; t < triangles; ++t) {
            if (i % 4 == 3) {
                const uint32_t quad[4][3] = {{0, 1, 2}, {0, 2, 3}, {2, 1, 0}, {3, 2, 0}};
                for (uint32_t k : quad[rng() % 4]) m.idx.push_back(k % positions);
            } else {
                for (int k = 0; k < 3; ++k) m.idx.push_back(rng() % positions);
            }
        }
        meshes.push_back(m);
    }
    size_t checked = 0;
    for (size_t i = 0; i < meshes.size(); ++i) {
        for (float angle : {0.0f, 30.0f, 89.5f, 120.0f, 180.0f}) {
            const std::vector<float> want = walked(meshes[i], angle);
            const std::vector<float> got = build(meshes[i], angle);
            ASSERT_EQ(got.size(), want.size());
            EXPECT_EQ(memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0) << "mesh " << i << " angle " << angle;
            checked += got.size() / 3;
        }
    }
    EXPECT_GT(checked, 30000u);
}

TEST(NimbraMeshNormals, OneQuadRepeatedOnItsFourPositionsIsFlat)
{
    // 1,000 copies of a quad, one in four turned over: each copy smooths with the
    // copies facing its way and keeps its face. The work stays that of 12,000 corners.
    Mesh m{{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {}};
    for (int i = 0; i < 1000; ++i) {
        if (i % 4 == 3) m.idx.insert(m.idx.end(), {0, 2, 1, 0, 3, 2});
        else m.idx.insert(m.idx.end(), {0, 1, 2, 0, 2, 3});
    }
    for (float angle : {30.0f, 180.0f}) {
        const std::vector<float> n = build(m, angle);
        for (size_t corner = 0; corner < m.idx.size(); ++corner) {
            const float up = (corner / 6) % 4 == 3 ? -1.0f : 1.0f;
            ASSERT_EQ(n[corner * 3], 0.0f) << corner;
            ASSERT_EQ(n[corner * 3 + 1], 0.0f) << corner;
            ASSERT_EQ(n[corner * 3 + 2], up) << corner << " angle " << angle;
        }
    }
}

TEST(NimbraMeshNormals, MoreWorkThanTheAllowanceIsRefused)
{
    // A fan of triangles around the edge from position 0 to 1, each leaf at its own
    // angle: every pair of leaves is compared at both ends of the edge, f x (f - 1)
    // comparisons for f leaves, against the allowance of 64 per corner plus the base.
    auto fan = [](uint32_t leaves) {
        Mesh m{{0, 0, 0, 0, 0, 1}, {}};
        for (uint32_t i = 0; i < leaves; ++i) {
            const double a = 6.283185307179586 * i / leaves;
            m.pos.insert(m.pos.end(), {(float)std::cos(a), (float)std::sin(a), 0.5f});
            m.idx.insert(m.idx.end(), {0, 1, 2 + i});
        }
        return m;
    };
    // The most leaves within the allowance: f (f - 1) <= 64 x 3f + 2^20.
    uint32_t most = 0;
    while ((uint64_t)(most + 1) * most <= 64ull * 3 * (most + 1) + NIMBRA_MESH_NORMALS_WORK_BASE) ++most;
    ASSERT_EQ(most, 1125u);
    // Within it, no leaf smooths into another at 0 degrees: each keeps its face.
    const Mesh within = fan(most);
    const std::vector<float> n = build(within, 0.0f);
    for (uint32_t i = 0; i < most; ++i) {
        const float* c = &n[(size_t)i * 9];
        const float* p = &within.pos[(size_t)(2 + i) * 3];
        const float len = std::sqrt(p[0] * p[0] + p[1] * p[1]);
        for (int k = 0; k < 3; ++k) expect_vec(c + k * 3, -p[1] / len, p[0] / len, 0.0f);
    }

    const Mesh beyond = fan(most + 1);
    std::vector<float> out(beyond.idx.size() * 3);
    NimbraMeshNormalsInput in = input_for(beyond, 0.0f);
    NimbraMeshNormalsError err;
    EXPECT_EQ(Nimbra_MeshNormalsBuildCorners(&in, out.data(), &err), 0);
    EXPECT_EQ(err.code, 4);
    EXPECT_EQ(std::string(err.message),
              "smoothing needs more than 1264768 normal comparisons (1126 triangles with 1126 different normals meet "
              "along one edge at position 1)");
}

TEST(NimbraMeshNormals, HugeFiniteCoordinatesGiveFiniteUnitNormals)
{
    // Finite positions whose edge products (or edges) pass the float range: a flat
    // quad at 3e38, a flat quad from -3e38 to 3e38, and a closed box of side 2 with one
    // corner pulled out to 3e38 (its faces then meet at every angle). Every corner's
    // normal is finite and of unit length; the flat quads face +z at every corner.
    const float far = 3.0e38f;
    Mesh box = cube();
    box.pos[7 * 3 + 0] = far;
    const struct {
        const char* what;
        Mesh mesh;
        bool flat;
    } cases[] = {
        {"products overflow", {{0, 0, 0, far, 0, 0, far, far, 0, 0, far, 0}, {0, 1, 2, 0, 2, 3}}, true},
        {"edges overflow", {{-far, -far, 0, far, -far, 0, far, far, 0, -far, far, 0}, {0, 1, 2, 0, 2, 3}}, true},
        {"a box with one far corner", box, false},
    };
    for (const auto& c : cases) {
        for (float angle : {0.0f, 30.0f, 180.0f}) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(angle));
            const std::vector<float> n = build(c.mesh, angle);
            for (size_t corner = 0; corner < c.mesh.idx.size(); ++corner) {
                const float* v = &n[corner * 3];
                ASSERT_TRUE(std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2])) << "corner " << corner;
                EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1.0f, 1e-5f) << "corner " << corner;
                if (c.flat) expect_vec(v, 0, 0, 1);
            }
        }
    }
    // The box's faces away from the far corner keep their own normals at 30 degrees:
    // face 0 (z = -1, corners 0, 2, 3, 1) faces -z at its corner on position 0.
    const std::vector<float> n = build(box, 30.0f);
    expect_vec(&n[0], 0, 0, -1);
}
