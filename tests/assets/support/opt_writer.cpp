/*
 * Grows an OPT image in memory by appending items to one payload and handing back the address of
 * each. Links between items are those addresses, so whatever a node points to is appended before
 * the node itself. The higher-level calls all come down to bytes(), which pads and appends. The
 * root table is added by set_roots(), and build() then fills in the header on a copy, leaving the
 * writer usable.
 */
#include "assets/support/opt_writer.h"

#include <cstring>

namespace {

// Stores the value low byte first at any offset, aligned or not; the four bytes must already
// exist.
void put32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) out[at + i] = (uint8_t)(value >> (8 * i));
}

} // namespace

// The 14 zero bytes hold the place of the payload header that build() fills: base (4), reserved
// (2), root count (4) and root table address (4).
OptWriter::OptWriter(int32_t version, int32_t base) : version_(version), base_(base), payload_(14, 0) {}

void OptWriter::align(size_t alignment)
{
    while (alignment > 1 && payload_.size() % alignment) payload_.push_back(0);
}

int32_t OptWriter::bytes(const std::vector<uint8_t>& data, size_t alignment)
{
    align(alignment);
    // Taken after the padding and before the insert, so that it points at the data: a first
    // 4-aligned item skips from offset 14 to 16 and gets base + 16.
    const int32_t address = next_address();
    payload_.insert(payload_.end(), data.begin(), data.end());
    return address;
}

int32_t OptWriter::name(const std::string& text)
{
    std::vector<uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    return bytes(data, 1);
}

int32_t OptWriter::ints(const std::vector<int32_t>& values)
{
    std::vector<uint8_t> data(values.size() * 4);
    for (size_t i = 0; i < values.size(); ++i) put32(data, 4 * i, (uint32_t)values[i]);
    return bytes(data);
}

int32_t OptWriter::floats(const std::vector<float>& values)
{
    std::vector<int32_t> bits(values.size());
    for (size_t i = 0; i < values.size(); ++i) memcpy(&bits[i], &values[i], 4);
    return ints(bits);
}

int32_t OptWriter::node(int32_t type, const std::vector<int32_t>& children, int32_t data_count, int32_t data_address,
                        int32_t name_address)
{
    // The table goes in ahead of the header that holds its address; without children both count
    // and address are 0.
    const int32_t table = children.empty() ? 0 : ints(children);
    return ints({name_address, type, (int32_t)children.size(), table, data_count, data_address});
}

int32_t OptWriter::vertices(const std::vector<float>& xyz)
{
    return node(3, {}, (int32_t)(xyz.size() / 3), floats(xyz));
}

int32_t OptWriter::normals(const std::vector<float>& xyz)
{
    return node(11, {}, (int32_t)(xyz.size() / 3), floats(xyz));
}

int32_t OptWriter::uvs(const std::vector<float>& uv)
{
    return node(13, {}, (int32_t)(uv.size() / 2), floats(uv));
}

// Writes three runs after the edge count: 16 index words for each face, then all face normals,
// then all texturing vectors. That is 1 + 25 words per face, so two faces take 51 words; merging
// the loops would change the layout.
int32_t OptWriter::face_data(const std::vector<OptWriterFace>& faces, int32_t edge_count)
{
    std::vector<int32_t> words{edge_count};
    for (const OptWriterFace& f : faces) {
        words.insert(words.end(), f.vertex, f.vertex + 4);
        words.insert(words.end(), f.edge, f.edge + 4);
        words.insert(words.end(), f.uv, f.uv + 4);
        words.insert(words.end(), f.normal, f.normal + 4);
    }
    for (const OptWriterFace& f : faces) {
        for (float v : f.face_normal) {
            int32_t b;
            memcpy(&b, &v, 4);
            words.push_back(b);
        }
    }
    for (const OptWriterFace& f : faces) {
        for (float v : f.texturing) {
            int32_t b;
            memcpy(&b, &v, 4);
            words.push_back(b);
        }
    }
    return node(1, {}, (int32_t)faces.size(), ints(words));
}

int32_t OptWriter::face_grouping(const std::vector<float>& distances, const std::vector<int32_t>& lods)
{
    const int32_t data = distances.empty() ? 0 : floats(distances);
    return node(21, lods, (int32_t)distances.size(), data);
}

int32_t OptWriter::hardpoint(int32_t type, float x, float y, float z)
{
    const int32_t data = ints({type});
    // The address is not needed: after a whole word the payload is already 4-aligned, so x, y, z
    // land right behind the type that the node points to.
    floats({x, y, z});
    return node(22, {}, 1, data);
}

int32_t OptWriter::reference(const std::string& texture_name)
{
    return node(7, {}, 0, name(texture_name));
}

int32_t OptWriter::texture(const std::string& texture_name, int32_t width, int32_t height,
                           const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& palette,
                           const std::vector<int32_t>& children, int32_t base_size)
{
    // A 4 x 4 texture with 16 pixel bytes gets 0, one with 21 (16 + 4 + 1) gets 16.
    if (base_size < 0) base_size = (int64_t)pixels.size() > (int64_t)width * height ? width * height : 0;
    const int32_t data =
        ints({0, palette.empty() ? 0 : 1, base_size, (int32_t)pixels.size(), width, height});
    // Alignment 1 keeps pixels and palette directly behind the header; padding would shift them,
    // as nothing in the header gives their address.
    bytes(pixels, 1);
    if (!palette.empty()) bytes(palette, 1);
    const int32_t label = name(texture_name);
    const int32_t table = children.empty() ? 0 : ints(children);
    return ints({label, 20, (int32_t)children.size(), table, 1, data});
}

std::vector<uint8_t> OptWriter::palette_block(uint16_t seed, size_t size)
{
    std::vector<uint8_t> out(size, (uint8_t)seed);
    for (size_t i = 0; i < 4096 && 2 * i + 1 < size; ++i) {
        const uint16_t v = (uint16_t)(seed + i);
        out[2 * i] = (uint8_t)v;
        out[2 * i + 1] = (uint8_t)(v >> 8);
    }
    return out;
}

// Appends the table to the payload, so it must come before build(); after a second call the header
// points to the newer table.
void OptWriter::set_roots(const std::vector<int32_t>& roots)
{
    root_count_ = (int32_t)roots.size();
    root_table_ = roots.empty() ? 0 : ints(roots);
}

// Takes an address as the writer returned it, and the whole word must lie inside the payload. A
// patch to the first 14 bytes does not last, since build() writes them again.
void OptWriter::patch(int32_t address, int32_t value)
{
    put32(payload_, (size_t)(address - base_), (uint32_t)value);
}

std::vector<uint8_t> OptWriter::build() const
{
    std::vector<uint8_t> payload = payload_;
    put32(payload, 0, (uint32_t)base_);
    payload[4] = (uint8_t)reserved_;
    payload[5] = (uint8_t)((uint16_t)reserved_ >> 8);
    put32(payload, 6, (uint32_t)root_count_);
    put32(payload, 10, (uint32_t)root_table_);
    std::vector<uint8_t> out(version_ == 0 ? 4 : 8, 0);
    if (version_ == 0) {
        put32(out, 0, (uint32_t)payload.size());
    } else {
        // The version is stored negated, so version 2 starts the file with 0xFFFFFFFE. The size
        // that follows counts the payload alone, without these 8 bytes.
        put32(out, 0, (uint32_t)-version_);
        put32(out, 4, (uint32_t)payload.size());
    }
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}
