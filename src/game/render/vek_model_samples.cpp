#include "game/render/vek_model_samples.h"

#include <cmath>
#include <map>
#include <utility>

namespace {

void put16(std::vector<uint8_t>& out, int32_t v)
{
    out.push_back((uint8_t)(v & 0xFF));
    out.push_back((uint8_t)((v >> 8) & 0xFF));
}

void set16(std::vector<uint8_t>& out, size_t at, int32_t v)
{
    out[at] = (uint8_t)(v & 0xFF);
    out[at + 1] = (uint8_t)((v >> 8) & 0xFF);
}

// A unit vector (1.15) along (x, y, z), integer-only so every build agrees.
void unit(int64_t x, int64_t y, int64_t z, int16_t* out)
{
    int64_t len2 = x * x + y * y + z * z;
    int64_t len = 0;
    // Integer square root by Newton steps.
    if (len2 > 0) {
        int64_t r = len2;
        int64_t g = (r + 1) / 2;
        while (g < r) r = g, g = (r + len2 / r) / 2;
        len = r;
    }
    if (len == 0) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    out[0] = (int16_t)(x * 32767 / len);
    out[1] = (int16_t)(y * 32767 / len);
    out[2] = (int16_t)(z * 32767 / len);
}

const std::vector<std::vector<int16_t>> kCube = {
    {-100, -100, -100}, {100, -100, -100}, {-100, 100, -100}, {100, 100, -100},
    {-100, -100, 100},  {100, -100, 100},  {-100, 100, 100},  {100, 100, 100},
};

std::vector<VekSampleFace> cube_faces(uint8_t kind, const uint8_t colours[6])
{
    return {
        {kind, {0, 2, 6, 4}, colours[0], {0, 0, 0}}, {kind, {1, 5, 7, 3}, colours[1], {0, 0, 0}},
        {kind, {0, 4, 5, 1}, colours[2], {0, 0, 0}}, {kind, {2, 3, 7, 6}, colours[3], {0, 0, 0}},
        {kind, {0, 1, 3, 2}, colours[4], {0, 0, 0}}, {kind, {4, 6, 7, 5}, colours[5], {0, 0, 0}},
    };
}

}  // namespace

std::vector<uint8_t> vekmodel_polygon(uint8_t kind, const std::vector<std::vector<int16_t>>& vertices,
                                      const std::vector<VekSampleFace>& faces, const std::vector<VekSampleBspNode>& bsp,
                                      const std::vector<VekSampleMarking>& markings)
{
    std::map<std::pair<int, int>, int> edges;
    auto edge = [&](int a, int b) {
        std::pair<int, int> k = a < b ? std::make_pair(a, b) : std::make_pair(b, a);
        auto it = edges.find(k);
        if (it != edges.end()) return it->second;
        int e = (int)edges.size();
        edges[k] = e;
        return e;
    };
    std::vector<std::vector<uint8_t>> lists;
    for (const VekSampleFace& f : faces) {
        std::vector<uint8_t> l;
        int n = (int)f.vertices.size();
        l.push_back((uint8_t)((f.kind & 0xC0) | n));
        if (n == 2) {
            put16(l, f.thickness);
            l.push_back((uint8_t)f.vertices[0]);
            l.push_back((uint8_t)f.vertices[1]);
            l.push_back((uint8_t)edge(f.vertices[0], f.vertices[1]));
        } else {
            for (int i = 0; i < n; i++) {
                l.push_back((uint8_t)f.vertices[i]);
                l.push_back((uint8_t)edge(f.vertices[i], f.vertices[(i + 1) % n]));
            }
            l.push_back((uint8_t)f.vertices[0]);
        }
        lists.push_back(l);
    }
    std::vector<uint8_t> out = {kind, 0, (uint8_t)vertices.size(), (uint8_t)edges.size(), (uint8_t)faces.size()};
    for (const VekSampleFace& f : faces) out.push_back(f.colour);
    int16_t lo[3] = {32767, 32767, 32767}, hi[3] = {-32768, -32768, -32768};
    for (const auto& v : vertices)
        for (int c = 0; c < 3; c++) lo[c] = v[c] < lo[c] ? v[c] : lo[c], hi[c] = v[c] > hi[c] ? v[c] : hi[c];
    for (int c = 0; c < 3; c++) put16(out, lo[c]);
    for (int c = 0; c < 3; c++) put16(out, hi[c]);
    for (const auto& v : vertices)
        for (int c = 0; c < 3; c++) put16(out, v[c]);
    for (const auto& v : vertices) {
        int16_t n[3];
        unit(v[0], v[1], v[2], n);
        for (int c = 0; c < 3; c++) put16(out, n[c]);
    }
    size_t records = out.size();
    out.resize(out.size() + 8 * faces.size());
    for (size_t f = 0; f < faces.size(); f++) {
        int16_t n[3] = {faces[f].normal[0], faces[f].normal[1], faces[f].normal[2]};
        if (!n[0] && !n[1] && !n[2]) {
            int64_t s[3] = {0, 0, 0};
            for (int v : faces[f].vertices)
                for (int c = 0; c < 3; c++) s[c] += vertices[v][c];
            unit(s[0], s[1], s[2], n);
        }
        size_t r = records + 8 * f;
        for (int c = 0; c < 3; c++) set16(out, r + 2 * c, n[c]);
        set16(out, r + 6, (int32_t)(out.size() - r));
        out.insert(out.end(), lists[f].begin(), lists[f].end());
    }
    if (kind & 0x02) {
        for (const VekSampleBspNode& node : bsp) {
            out.push_back(node.face);
            put16(out, node.offset);
        }
    }
    put16(out, (int32_t)markings.size());
    size_t entries = out.size();
    out.resize(out.size() + 3 * markings.size());
    for (size_t m = 0; m < markings.size(); m++) {
        const VekSampleMarking& mk = markings[m];
        size_t e = entries + 3 * m;
        out[e] = mk.face;
        set16(out, e + 1, (int32_t)(out.size() - (e + 1)));
        out.push_back((uint8_t)mk.colours.size());
        out.insert(out.end(), mk.colours.begin(), mk.colours.end());
        for (const VekSampleMarkingLayer& l : mk.layers) {
            if (l.switch_distance) {
                out.push_back(0xFF);
                put16(out, l.switch_distance & 0xFFFF);
                put16(out, (l.switch_distance >> 16) & 0xFFFF);
            }
            out.push_back(l.shape);
            out.insert(out.end(), l.points.begin(), l.points.end());
        }
    }
    return out;
}

std::vector<uint8_t> vekmodel_wire(uint8_t kind, const std::vector<std::vector<int16_t>>& vertices,
                                   const std::vector<std::vector<int>>& lines)
{
    std::vector<uint8_t> out = {kind, 0, (uint8_t)vertices.size(), (uint8_t)lines.size()};
    for (const auto& v : vertices)
        for (int c = 0; c < 3; c++) put16(out, v[c]);
    for (const auto& l : lines) {
        put16(out, l[0]);
        out.push_back((uint8_t)l[1]);
        out.push_back((uint8_t)l[2]);
        out.push_back((uint8_t)l[3]);
    }
    return out;
}

std::vector<uint8_t> vekmodel_flat(uint8_t format, const std::vector<std::vector<int16_t>>& vertices)
{
    std::vector<uint8_t> out = {0xFF, 0, (uint8_t)vertices.size(), format};
    for (const auto& v : vertices) put16(out, v[0]), put16(out, v[1]);
    return out;
}

std::vector<std::string> vekmodel_names(void)
{
    return {"cube", "cube-bsp", "gouraud", "marked", "wire", "flat", "ship"};
}

std::vector<uint8_t> vekmodel_sample(const std::string& name)
{
    static const uint8_t flat_colours[6] = {1, 5, 9, 13, 2, 6};
    static const uint8_t marked_colours[6] = {1, 5, 13, 14, 2, 6};
    if (name == "cube") return vekmodel_polygon(0x81, kCube, cube_faces(0, flat_colours));
    if (name == "cube-bsp")
        return vekmodel_polygon(0x83, kCube, cube_faces(0, flat_colours),
                                {{0, 9}, {1, 3}, {2, 0}, {3, 6}, {4, 0}, {5, 0}});
    if (name == "gouraud") return vekmodel_polygon(0x81, kCube, cube_faces(0x40, flat_colours));
    if (name == "marked") {
        VekSampleMarking m{3, {3, 0x40 | 21}, {}};
        m.layers.push_back({0, 4, {0, 8, 8, 1, 8, 8, 2, 8, 8, 3, 8, 8}});
        m.layers.push_back({0, 16 + 3, {0, 0, 16, 2, 0, 16}});
        return vekmodel_polygon(0x81, kCube, cube_faces(0, marked_colours), {}, {m});
    }
    if (name == "wire")
        return vekmodel_wire(0x41, {{-100, 0, -60}, {100, 0, -60}, {0, 0, 120}, {0, 150, 0}},
                             {{2, 0, 1, 180}, {2, 1, 2, 181}, {2, 2, 0, 182}, {1, 0, 3, 183}, {1, 1, 3, 183}});
    if (name == "flat") return vekmodel_flat(0, {{-120, -80}, {120, -80}, {60, 90}, {-60, 90}});
    if (name == "ship") {
        // A wedge hull with a double-sided fin on its back and a line antenna.
        std::vector<std::vector<int16_t>> v = {
            {0, -200, 0}, {-100, 100, -30}, {100, 100, -30}, {0, 100, 50}, {0, 40, 20}, {0, 100, 120},
            {0, 100, 52}, {0, -200, 60},
        };
        std::vector<VekSampleFace> f = {
            {0, {0, 1, 2}, 1, {0, 0, 0}},  {0, {0, 3, 1}, 5, {0, 0, 0}}, {0, {0, 2, 3}, 9, {0, 0, 0}},
            {0, {1, 3, 2}, 13, {0, 0, 0}}, {0x80, {4, 5, 6}, 2, {32767, 0, 0}},
        };
        f.push_back({0, {0, 7}, 3, {0, 0, 32767}, 2});
        return vekmodel_polygon(0x81, v, f);
    }
    return {};
}
