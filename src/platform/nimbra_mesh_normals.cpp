#include "platform/nimbra_mesh_normals.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/nimbra_log.h"

namespace {

struct Vec3 {
    float x, y, z;
};

inline Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline bool is_zero(Vec3 a) { return a.x == 0.0f && a.y == 0.0f && a.z == 0.0f; }

inline Vec3 normalised_if_long(Vec3 v)
{
    float len = std::sqrt(dot(v, v));
    if (len > 1e-9f) return {v.x / len, v.y / len, v.z / len};
    return v;
}

int32_t fail(NimbraMeshNormalsError* error, int32_t code, const char* message)
{
    if (error) {
        error->code = code;
        Nimbra_CopyString(error->message, sizeof(error->message), message);
    }
    return 0;
}

double corner_angle(Vec3 at, Vec3 a, Vec3 b)
{
    double e1[3] = {(double)a.x - at.x, (double)a.y - at.y, (double)a.z - at.z};
    double e2[3] = {(double)b.x - at.x, (double)b.y - at.y, (double)b.z - at.z};
    double l1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
    double l2 = std::sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
    if (l1 <= 1e-12 || l2 <= 1e-12) return 0.0;
    double d = (e1[0] * e2[0] + e1[1] * e2[1] + e1[2] * e2[2]) / (l1 * l2);
    if (d < -1.0) d = -1.0;
    if (d > 1.0) d = 1.0;
    return std::acos(d);
}

struct Incidence {
    uint32_t triangle;
    uint32_t corner;
};

} // namespace

int32_t Nimbra_MeshNormalsBuildCorners(const NimbraMeshNormalsInput* input, float* out_normals,
                                       NimbraMeshNormalsError* error)
{
    if (error) memset(error, 0, sizeof(*error));
    if (!input || !out_normals || !input->positions || !input->indices || input->position_count == 0 ||
        input->triangle_count == 0 || input->position_stride < 12 || !std::isfinite(input->smoothing_angle) ||
        input->smoothing_angle < 0.0f || input->smoothing_angle > 180.0f)
        return fail(error, 1, "invalid normal-builder input");
    if (input->triangle_count > 1431655765u ||
        (uint64_t)input->position_count > UINT64_MAX / input->position_stride)
        return fail(error, 1, "normal-builder input size overflow");

    const uint32_t tri_count = input->triangle_count;
    const uint32_t pos_count = input->position_count;
    auto position = [&](uint32_t i) {
        const float* p = (const float*)(const void*)((const uint8_t*)input->positions + (uint64_t)i * input->position_stride);
        return Vec3{p[0], p[1], p[2]};
    };

    std::vector<Vec3> face;
    std::vector<double> angles;
    std::vector<uint32_t> first;
    std::vector<Incidence> incidences;
    std::vector<uint32_t> marks;
    std::vector<uint32_t> stack;
    try {
        face.resize(tri_count);
        angles.resize((size_t)tri_count * 3);
        first.assign((size_t)pos_count + 1, 0);
        marks.assign(tri_count, 0);
        stack.reserve(64);
    } catch (const std::bad_alloc&) {
        return fail(error, 3, "normal-builder allocation failed");
    }
    const uint32_t* idx = input->indices;

    for (uint32_t t = 0; t < tri_count; ++t) {
        for (uint32_t c = 0; c < 3; ++c) {
            uint32_t v = idx[t * 3 + c];
            if (v >= pos_count) {
                if (error) {
                    error->code = 2;
                    snprintf(error->message, sizeof(error->message),
                             "triangle %u corner %u has position index %u, count is %u", t, c, v, pos_count);
                }
                return 0;
            }
        }
        Vec3 p0 = position(idx[t * 3]), p1 = position(idx[t * 3 + 1]), p2 = position(idx[t * 3 + 2]);
        Vec3 e1 = sub(p1, p0), e2 = sub(p2, p0);
        Vec3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        face[t] = normalised_if_long(n);
        angles[t * 3 + 0] = corner_angle(p0, p1, p2);
        angles[t * 3 + 1] = corner_angle(p1, p2, p0);
        angles[t * 3 + 2] = corner_angle(p2, p0, p1);
    }

    // Incidences grouped by position; a triangle naming a position twice is listed
    // once for it, at its first corner.
    auto first_corner = [&](uint32_t t, uint32_t c) {
        uint32_t v = idx[t * 3 + c];
        for (uint32_t k = 0; k < c; ++k)
            if (idx[t * 3 + k] == v) return false;
        return true;
    };
    for (uint32_t t = 0; t < tri_count; ++t)
        for (uint32_t c = 0; c < 3; ++c)
            if (first_corner(t, c)) first[idx[t * 3 + c] + 1]++;
    for (uint32_t v = 0; v < pos_count; ++v) first[v + 1] += first[v];
    try {
        incidences.resize(first[pos_count]);
    } catch (const std::bad_alloc&) {
        return fail(error, 3, "normal-builder allocation failed");
    }
    {
        std::vector<uint32_t> fill(first.begin(), first.end() - 1);
        for (uint32_t t = 0; t < tri_count; ++t)
            for (uint32_t c = 0; c < 3; ++c)
                if (first_corner(t, c)) incidences[fill[idx[t * 3 + c]]++] = Incidence{t, c};
    }

    const float threshold = std::cos(input->smoothing_angle * 3.1415927f / 180.0f);
    const float threshold0 = threshold < 0.0f ? 0.0f : threshold;
    uint32_t mark = 0;

    // The two other vertices of triangle t seen from position v.
    auto others = [&](uint32_t t, uint32_t v, uint32_t out[2]) {
        int n = 0;
        for (uint32_t c = 0; c < 3 && n < 2; ++c) {
            uint32_t w = idx[t * 3 + c];
            if (w != v) out[n++] = w;
        }
        while (n < 2) out[n++] = v;
    };
    auto corner_of = [&](uint32_t t, uint32_t v) {
        for (uint32_t c = 0; c < 3; ++c)
            if (idx[t * 3 + c] == v) return c;
        return 0u;
    };

    for (uint32_t t = 0; t < tri_count; ++t) {
        Vec3 ft = face[t];
        for (uint32_t c = 0; c < 3; ++c) {
            uint32_t v = idx[t * 3 + c];
            if (++mark == 0) {
                std::fill(marks.begin(), marks.end(), 0u);
                mark = 1;
            }
            const Incidence* inc = incidences.data() + first[v];
            const uint32_t inc_count = first[v + 1] - first[v];

            marks[t] = mark;
            stack.clear();
            stack.push_back(t);
            while (!stack.empty()) {
                uint32_t f = stack.back();
                stack.pop_back();
                if (is_zero(face[f])) continue;
                uint32_t fo[2];
                others(f, v, fo);
                for (uint32_t i = 0; i < inc_count; ++i) {
                    uint32_t h = inc[i].triangle;
                    if (marks[h] == mark || is_zero(face[h])) continue;
                    uint32_t ho[2];
                    others(h, v, ho);
                    bool shares = false;
                    for (uint32_t a : fo)
                        for (uint32_t b : ho)
                            if (a == b && a != v) shares = true;
                    if (!shares) continue;
                    if (dot(face[h], face[f]) + 1e-6f < threshold) continue;
                    marks[h] = mark;
                    stack.push_back(h);
                }
            }

            auto weighted_sum = [&](bool restrict_to_t) {
                double s[3] = {0, 0, 0};
                for (uint32_t i = 0; i < inc_count; ++i) {
                    uint32_t h = inc[i].triangle;
                    if (marks[h] != mark) continue;
                    if (restrict_to_t && dot(face[h], ft) + 1e-6f < threshold0) continue;
                    double a = angles[h * 3 + corner_of(h, v)];
                    s[0] += (double)face[h].x * a;
                    s[1] += (double)face[h].y * a;
                    s[2] += (double)face[h].z * a;
                }
                return normalised_if_long(Vec3{(float)s[0], (float)s[1], (float)s[2]});
            };
            const Vec3 fallback = is_zero(ft) ? Vec3{0.0f, 0.0f, 1.0f} : ft;
            Vec3 sum = weighted_sum(false);
            Vec3 chosen = is_zero(sum) ? fallback : sum;
            float agreement = dot(chosen, ft);
            if (agreement <= 1e-4f) {
                Vec3 second = weighted_sum(true);
                chosen = dot(second, ft) <= 1e-4f ? fallback : second;
            }
            float* o = out_normals + ((size_t)t * 3 + c) * 3;
            o[0] = chosen.x;
            o[1] = chosen.y;
            o[2] = chosen.z;
        }
    }
    return 1;
}
