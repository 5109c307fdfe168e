// Builds small OPT images for tests: a payload grown item by item, every item at an
// address the test can read back (address = base + payload offset), so tests can also
// write broken forms (addresses outside the file, loops, wrong counts).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct OptWriterFace {
    int32_t vertex[4] = {0, 1, 2, -1};
    int32_t edge[4] = {0, 0, 0, 0};
    int32_t uv[4] = {0, 1, 2, -1};
    int32_t normal[4] = {0, 0, 0, -1};
    float face_normal[3] = {0, 0, 1};
    float texturing[6] = {0, 0, 0, 0, 0, 0};
};

class OptWriter {
public:
    // version 0 writes the unversioned layout (i32 N, payload), any other -V, N, payload.
    explicit OptWriter(int32_t version = 2, int32_t base = 0x1000);

    int32_t base() const { return base_; }
    // The address the next item would get (before alignment).
    int32_t next_address() const { return base_ + (int32_t)payload_.size(); }
    size_t payload_size() const { return payload_.size(); }

    // Raw items; each returns its address. `align` pads the payload with zeros first.
    int32_t bytes(const std::vector<uint8_t>& data, size_t align = 4);
    int32_t name(const std::string& text);  // NUL-terminated, no alignment
    int32_t ints(const std::vector<int32_t>& values);
    int32_t floats(const std::vector<float>& values);

    // A node header (after its children table when it has children); returns the
    // node's address.
    int32_t node(int32_t type, const std::vector<int32_t>& children = {}, int32_t data_count = 0,
                 int32_t data_address = 0, int32_t name_address = 0);

    // Node kinds with their data.
    int32_t vertices(const std::vector<float>& xyz);
    int32_t normals(const std::vector<float>& xyz);
    int32_t uvs(const std::vector<float>& uv);
    int32_t face_data(const std::vector<OptWriterFace>& faces, int32_t edge_count = 0);
    int32_t face_grouping(const std::vector<float>& distances, const std::vector<int32_t>& lods);
    int32_t hardpoint(int32_t type, float x, float y, float z);
    int32_t reference(const std::string& texture_name);
    int32_t group(const std::vector<int32_t>& children) { return node(0, children, 1, 0); }
    // A texture: 24-byte header, the pixels, then the palette block right behind them
    // (the palette-follows flag set) when `palette` is not empty. `base_size` -1
    // writes width x height when more pixels than one level are given, else 0.
    int32_t texture(const std::string& texture_name, int32_t width, int32_t height, const std::vector<uint8_t>& pixels,
                    const std::vector<uint8_t>& palette = {}, const std::vector<int32_t>& children = {},
                    int32_t base_size = -1);
    // A palette block of `size` bytes (8192, or 12288 for a version-1 shade table):
    // level l, entry i holds the 16-bit value seed + 256 x l + i, the rest bytes of seed.
    static std::vector<uint8_t> palette_block(uint16_t seed, size_t size = 8192);

    void set_roots(const std::vector<int32_t>& roots);
    void set_reserved(int16_t value) { reserved_ = value; }
    // Overwrites a 32-bit word at an address of the payload.
    void patch(int32_t address, int32_t value);

    std::vector<uint8_t> build() const;

private:
    void align(size_t alignment);
    int32_t version_;
    int32_t base_;
    int16_t reserved_ = 0;
    int32_t root_count_ = 0;
    int32_t root_table_ = 0;
    std::vector<uint8_t> payload_;
};
