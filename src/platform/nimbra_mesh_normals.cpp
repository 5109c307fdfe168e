#include "platform/nimbra_mesh_normals.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/nimbra_log.h"

// The corners around one position fall into regions: triangles that meet along an edge
// at the position and whose normals differ by at most the smoothing angle are joined,
// and a region is everything joined to a triangle step by step. Every corner of a
// region takes the same angle-weighted sum, so each position's regions are found once
// (a union-find over its triangles) and summed once, in the order of its incidences.
//
// Joining compares normals only between triangles that share an edge, and only once
// per pair of distinct normals on that edge: triangles with bit-identical normals join
// or stay apart together. What is left is the comparisons between distinct normals
// around one edge, which no ordinary mesh has more than a few of; a mesh that needs
// more than NIMBRA_MESH_NORMALS_WORK_PER_CORNER per corner (beyond a base allowance)
// is refused with code 4 rather than left to run.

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

// A triangle's unit face normal: the cross product of its edges in single precision,
// divided by its length when that exceeds 1e-9. Where positions are finite but the
// float edges or their products pass the float range (and only there, so every other
// normal keeps its bits), the same is done in double precision, in which an edge
// (at most 6.9e38) and the products (at most 4.7e77) stay finite: a finite mesh gets
// finite normals.
Vec3 face_normal(Vec3 p0, Vec3 p1, Vec3 p2)
{
    const Vec3 e1 = sub(p1, p0), e2 = sub(p2, p0);
    const Vec3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    if (std::isfinite(std::sqrt(dot(n, n)))) return normalised_if_long(n);
    const double a[3] = {(double)p1.x - p0.x, (double)p1.y - p0.y, (double)p1.z - p0.z};
    const double b[3] = {(double)p2.x - p0.x, (double)p2.y - p0.y, (double)p2.z - p0.z};
    const double d[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (len > 1e-9) return Vec3{(float)(d[0] / len), (float)(d[1] / len), (float)(d[2] / len)};
    return Vec3{(float)d[0], (float)d[1], (float)d[2]};
}

// Whether two triangles sharing an edge smooth into each other. A NaN normal compares
// as close: nothing is refused on its account.
inline bool smooths(Vec3 a, Vec3 b, float threshold) { return !(dot(a, b) + 1e-6f < threshold); }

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

uint32_t bits_of(float f)
{
    uint32_t u;
    memcpy(&u, &f, sizeof u);
    return u;
}

// Triangle indices ordered by the bits of their face normals (a stable radix sort, so
// equal normals keep triangle order): the classes of bit-identical normals.
void sort_by_normal(const std::vector<Vec3>& face, std::vector<uint32_t>& order, std::vector<uint32_t>& scratch)
{
    const uint32_t n = (uint32_t)face.size();
    for (uint32_t t = 0; t < n; ++t) order[t] = t;
    uint32_t counts[256];
    for (int component = 0; component < 3; ++component) {
        for (int shift = 0; shift < 32; shift += 8) {
            auto digit = [&](uint32_t t) {
                const Vec3& f = face[t];
                const float c = component == 0 ? f.x : component == 1 ? f.y : f.z;
                return (bits_of(c) >> shift) & 255u;
            };
            memset(counts, 0, sizeof counts);
            for (uint32_t i = 0; i < n; ++i) counts[digit(order[i])]++;
            bool single = false;
            for (uint32_t d = 0; d < 256; ++d) single = single || counts[d] == n;
            if (single) continue;
            uint32_t at = 0;
            for (uint32_t d = 0; d < 256; ++d) {
                const uint32_t c = counts[d];
                counts[d] = at;
                at += c;
            }
            for (uint32_t i = 0; i < n; ++i) scratch[counts[digit(order[i])]++] = order[i];
            order.swap(scratch);
        }
    }
}

uint32_t find(std::vector<uint32_t>& parent, uint32_t i)
{
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

void unite(std::vector<uint32_t>& parent, uint32_t a, uint32_t b)
{
    a = find(parent, a);
    b = find(parent, b);
    if (a < b) parent[b] = a;
    else if (b < a) parent[a] = b;
}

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
    std::vector<uint32_t> normal_class;   // per triangle: its class of bit-identical normals
    std::vector<uint8_t> class_self;      // per class: its triangles smooth into each other
    std::vector<uint64_t> class_stamp;    // per class: the edge or region that last saw it
    std::vector<uint32_t> class_first;    // per class: its first member in that edge or result
    std::vector<uint8_t> class_joined;    // per class: joined to another class on that edge
    std::vector<uint32_t> distinct;       // the classes seen on one edge
    std::vector<uint32_t> edge_stamp;     // per position: the position + 1 whose edges last used it
    std::vector<uint32_t> edge_of;        // per position: its edge's index at that position
    try {
        face.resize(tri_count);
        angles.resize((size_t)tri_count * 3);
        first.assign((size_t)pos_count + 1, 0);
        normal_class.resize(tri_count);
        edge_stamp.assign(pos_count, 0);
        edge_of.resize(pos_count);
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
        face[t] = face_normal(p0, p1, p2);
        angles[t * 3 + 0] = corner_angle(p0, p1, p2);
        angles[t * 3 + 1] = corner_angle(p1, p2, p0);
        angles[t * 3 + 2] = corner_angle(p2, p0, p1);
    }

    const float threshold = std::cos(input->smoothing_angle * 3.1415927f / 180.0f);
    const float threshold0 = threshold < 0.0f ? 0.0f : threshold;

    uint32_t class_count = 0;
    try {
        std::vector<uint32_t> order(tri_count), scratch(tri_count);
        sort_by_normal(face, order, scratch);
        for (uint32_t i = 0; i < tri_count; ++i) {
            const Vec3 a = face[order[i]];
            const bool same = i > 0 && memcmp(&a, &face[order[i - 1]], sizeof a) == 0;
            if (!same) {
                class_self.push_back(smooths(a, a, threshold) ? 1 : 0);
                ++class_count;
            }
            normal_class[order[i]] = class_count - 1;
        }
        class_stamp.assign(class_count, 0);
        class_first.resize(class_count);
        class_joined.resize(class_count);
    } catch (const std::bad_alloc&) {
        return fail(error, 3, "normal-builder allocation failed");
    }

    // Incidences grouped by position; a triangle naming a position twice is listed
    // once for it, at its first corner.
    auto first_corner = [&](uint32_t t, uint32_t c) {
        uint32_t v = idx[t * 3 + c];
        for (uint32_t k = 0; k < c; ++k)
            if (idx[t * 3 + k] == v) return false;
        return true;
    };
    uint32_t widest = 0;  // most incidences of one position
    for (uint32_t t = 0; t < tri_count; ++t)
        for (uint32_t c = 0; c < 3; ++c)
            if (first_corner(t, c)) first[idx[t * 3 + c] + 1]++;
    for (uint32_t v = 0; v < pos_count; ++v) {
        if (first[v + 1] > widest) widest = first[v + 1];
        first[v + 1] += first[v];
    }
    // Per position, indexed by incidence: union-find parents, the region's sums and
    // results, the members of each edge and of each region.
    std::vector<uint32_t> parent, root, edge_count, edge_members, entry_edge, entry_member;
    std::vector<uint32_t> region_start, region_members, pending, pending_start, by_region;
    std::vector<double> sums;
    std::vector<Vec3> region_sum;
    try {
        incidences.resize(first[pos_count]);
        parent.resize(widest);
        root.resize(widest);
        edge_count.resize((size_t)widest * 2 + 1);
        edge_members.resize((size_t)widest * 2);
        entry_edge.resize((size_t)widest * 2);
        entry_member.resize((size_t)widest * 2);
        region_start.resize((size_t)widest + 1);
        region_members.resize(widest);
        pending_start.resize((size_t)widest + 1);
        by_region.resize(widest);
        pending.resize(widest);
        sums.resize((size_t)widest * 3);
        region_sum.resize(widest);
        distinct.reserve(16);
    } catch (const std::bad_alloc&) {
        return fail(error, 3, "normal-builder allocation failed");
    }
    {
        std::vector<uint32_t> fill(first.begin(), first.end() - 1);
        for (uint32_t t = 0; t < tri_count; ++t)
            for (uint32_t c = 0; c < 3; ++c)
                if (first_corner(t, c)) incidences[fill[idx[t * 3 + c]]++] = Incidence{t, c};
    }

    const uint64_t allowance =
        (uint64_t)NIMBRA_MESH_NORMALS_WORK_PER_CORNER * 3u * tri_count + NIMBRA_MESH_NORMALS_WORK_BASE;
    uint64_t work = 0;
    uint64_t serial = 0;  // stamps of class_stamp: one per edge and per region
    auto too_much = [&](uint32_t v, uint32_t members, uint32_t normals) {
        if (error) {
            error->code = 4;
            if (normals)
                snprintf(error->message, sizeof(error->message),
                         "smoothing needs more than %llu normal comparisons (%u triangles with %u different normals "
                         "meet along one edge at position %u)",
                         (unsigned long long)allowance, members, normals, v);
            else
                snprintf(error->message, sizeof(error->message),
                         "smoothing needs more than %llu normal comparisons (a region of %u triangles at position %u)",
                         (unsigned long long)allowance, members, v);
        }
        return 0;
    };

    for (uint32_t v = 0; v < pos_count; ++v) {
        const Incidence* inc = incidences.data() + first[v];
        const uint32_t k = first[v + 1] - first[v];
        if (k == 0) continue;

        // The edges at v: one per other position of its triangles with a normal.
        uint32_t edges = 0, entries = 0;
        for (uint32_t i = 0; i < k; ++i) {
            parent[i] = i;
            const uint32_t t = inc[i].triangle;
            if (is_zero(face[t])) continue;
            for (uint32_t c = 0; c < 3; ++c) {
                const uint32_t w = idx[t * 3 + c];
                bool repeated = w == v;
                for (uint32_t e = 0; e < c && !repeated; ++e) repeated = idx[t * 3 + e] == w;
                if (repeated) continue;
                if (edge_stamp[w] != v + 1) {
                    edge_stamp[w] = v + 1;
                    edge_of[w] = edges;
                    edge_count[edges++] = 0;
                }
                edge_count[edge_of[w]]++;
                entry_edge[entries] = edge_of[w];
                entry_member[entries++] = i;
            }
        }
        // Each edge's members in incidence order.
        {
            uint32_t at = 0;
            for (uint32_t e = 0; e < edges; ++e) {
                const uint32_t c = edge_count[e];
                edge_count[e] = at;
                at += c;
            }
            edge_count[edges] = at;
            for (uint32_t n = 0; n < entries; ++n) edge_members[edge_count[entry_edge[n]]++] = entry_member[n];
            for (uint32_t e = edges; e > 0; --e) edge_count[e] = edge_count[e - 1];
            edge_count[0] = 0;
        }
        for (uint32_t e = 0; e < edges; ++e) {
            const uint32_t* members = edge_members.data() + edge_count[e];
            const uint32_t m = edge_count[e + 1] - edge_count[e];
            if (m < 2) continue;
            ++serial;
            distinct.clear();
            for (uint32_t n = 0; n < m; ++n) {
                const uint32_t cls = normal_class[inc[members[n]].triangle];
                if (class_stamp[cls] == serial) continue;
                class_stamp[cls] = serial;
                class_first[cls] = members[n];
                class_joined[cls] = 0;
                distinct.push_back(cls);
            }
            const uint64_t d = distinct.size();
            const uint64_t pairs = d * (d - 1) / 2;
            if (pairs > allowance - work) return too_much(v, m, (uint32_t)d);
            work += pairs;
            for (size_t a = 0; a < distinct.size(); ++a) {
                const uint32_t ca = distinct[a];
                const Vec3 na = face[inc[class_first[ca]].triangle];
                for (size_t b = a + 1; b < distinct.size(); ++b) {
                    const uint32_t cb = distinct[b];
                    if (!smooths(face[inc[class_first[cb]].triangle], na, threshold)) continue;
                    unite(parent, class_first[ca], class_first[cb]);
                    class_joined[ca] = class_joined[cb] = 1;
                }
            }
            // A class that smooths into itself, or into another class, is joined whole.
            for (uint32_t n = 0; n < m; ++n) {
                const uint32_t cls = normal_class[inc[members[n]].triangle];
                if (class_self[cls] || class_joined[cls]) unite(parent, members[n], class_first[cls]);
            }
        }

        // Each region's sum over its members in incidence order.
        for (uint32_t i = 0; i < k; ++i) {
            root[i] = find(parent, i);
            if (root[i] == i) sums[(size_t)i * 3] = sums[(size_t)i * 3 + 1] = sums[(size_t)i * 3 + 2] = 0.0;
        }
        for (uint32_t i = 0; i < k; ++i) {
            const uint32_t h = inc[i].triangle;
            const double a = angles[h * 3 + inc[i].corner];
            double* s = &sums[(size_t)root[i] * 3];
            s[0] += (double)face[h].x * a;
            s[1] += (double)face[h].y * a;
            s[2] += (double)face[h].z * a;
        }
        for (uint32_t i = 0; i < k; ++i) {
            if (root[i] != i) continue;
            const double* s = &sums[(size_t)i * 3];
            region_sum[i] = normalised_if_long(Vec3{(float)s[0], (float)s[1], (float)s[2]});
        }

        auto put = [&](uint32_t t, Vec3 n) {
            for (uint32_t c = 0; c < 3; ++c) {
                if (idx[t * 3 + c] != v) continue;
                float* o = out_normals + ((size_t)t * 3 + c) * 3;
                o[0] = n.x;
                o[1] = n.y;
                o[2] = n.z;
            }
        };
        uint32_t pending_count = 0;
        for (uint32_t i = 0; i < k; ++i) {
            const uint32_t t = inc[i].triangle;
            const Vec3 ft = face[t];
            const Vec3 fallback = is_zero(ft) ? Vec3{0.0f, 0.0f, 1.0f} : ft;
            const Vec3 sum = region_sum[root[i]];
            const Vec3 chosen = is_zero(sum) ? fallback : sum;
            if (!(dot(chosen, ft) <= 1e-4f)) {
                put(t, chosen);
            } else {
                pending[pending_count++] = i;
            }
        }
        if (pending_count == 0) continue;

        // A corner whose region's sum disagrees with its own face sums again over the
        // region's triangles facing its way. The result depends on the region and the
        // corner's normal only, so it is made once for each such pair.
        for (uint32_t i = 0; i <= k; ++i) region_start[i] = 0;
        for (uint32_t i = 0; i < k; ++i) region_start[root[i] + 1]++;
        for (uint32_t i = 0; i < k; ++i) region_start[i + 1] += region_start[i];
        for (uint32_t i = 0; i < k; ++i) region_members[region_start[root[i]]++] = i;
        for (uint32_t i = k; i > 0; --i) region_start[i] = region_start[i - 1];
        region_start[0] = 0;
        // Pending corners one region after the other; within a region, one sum per normal.
        for (uint32_t i = 0; i <= k; ++i) pending_start[i] = 0;
        for (uint32_t p = 0; p < pending_count; ++p) pending_start[root[pending[p]] + 1]++;
        for (uint32_t i = 0; i < k; ++i) pending_start[i + 1] += pending_start[i];
        for (uint32_t p = 0; p < pending_count; ++p) by_region[pending_start[root[pending[p]]]++] = pending[p];
        uint32_t last_region = UINT32_MAX;
        for (uint32_t p = 0; p < pending_count; ++p) {
            const uint32_t i = by_region[p];
            const uint32_t r = root[i];
            if (r != last_region) {
                ++serial;
                last_region = r;
            }
            const uint32_t t = inc[i].triangle;
            const Vec3 ft = face[t];
            const uint32_t cls = normal_class[t];
            if (class_stamp[cls] != serial) {
                const uint32_t size = region_start[r + 1] - region_start[r];
                if (size > allowance - work) return too_much(v, size, 0);
                work += size;
                double s[3] = {0, 0, 0};
                for (uint32_t n = region_start[r]; n < region_start[r + 1]; ++n) {
                    const uint32_t j = region_members[n];
                    const uint32_t h = inc[j].triangle;
                    if (!smooths(face[h], ft, threshold0)) continue;
                    const double a = angles[h * 3 + inc[j].corner];
                    s[0] += (double)face[h].x * a;
                    s[1] += (double)face[h].y * a;
                    s[2] += (double)face[h].z * a;
                }
                class_stamp[cls] = serial;
                class_first[cls] = p;  // where the result is kept: the first such corner
                const Vec3 second = normalised_if_long(Vec3{(float)s[0], (float)s[1], (float)s[2]});
                const Vec3 fallback = is_zero(ft) ? Vec3{0.0f, 0.0f, 1.0f} : ft;
                const Vec3 chosen = dot(second, ft) <= 1e-4f ? fallback : second;
                put(t, chosen);
                continue;
            }
            // The same region and normal as an earlier corner: its result.
            const uint32_t earlier = inc[by_region[class_first[cls]]].triangle;
            const uint32_t earlier_corner = inc[by_region[class_first[cls]]].corner;
            const float* o = out_normals + ((size_t)earlier * 3 + earlier_corner) * 3;
            put(t, Vec3{o[0], o[1], o[2]});
        }
    }
    return 1;
}
