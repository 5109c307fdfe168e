/*
 * Builds a disc image from a flat list of nodes that refer to each other by index, with the root
 * at 0. build() first sizes the directories, then assigns sectors to directories and files, and
 * only then writes contents, records and volume descriptors, because records need the final
 * extents. Planted faults change what is recorded, not where the data lies. Extents and record
 * offsets can be read once build() has run.
 */
#include "platform/support/iso_writer.h"

#include <cstring>

namespace {

constexpr size_t kSector = 2048;

// Stores the value little-endian, then big-endian. Two arguments let the halves disagree for a
// planted fault; 18 in both gives 12 00 00 00 00 00 00 12 in hex.
void Both32(uint8_t* p, uint32_t le, uint32_t be)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = (uint8_t)(le >> (8 * i));
        p[4 + i] = (uint8_t)(be >> (8 * (3 - i)));
    }
}

void Both16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

// Records have an even length: a 10-character name needs 43 bytes and gets one more, while a
// 1-byte name fits in 34.
size_t RecordLength(size_t name_len) { return 33 + name_len + ((name_len % 2) == 0 ? 1 : 0); }

// One decimal digit per half byte, for values up to 99: 45 becomes 0x45.
uint8_t Bcd(uint32_t v) { return (uint8_t)((v / 10) << 4 | (v % 10)); }

}  // namespace

VekIsoWriter::VekIsoWriter()
{
    VekIsoNode root;
    root.directory = true;
    nodes_.push_back(root);
}

// Adding a node may move the whole list, so a reference obtained from node() must not be used
// after a later add; indices stay valid.
int VekIsoWriter::addDir(int parent, const std::string& name)
{
    VekIsoNode n;
    n.name = name;
    n.directory = true;
    nodes_.push_back(n);
    int index = (int)nodes_.size() - 1;
    nodes_[(size_t)parent].children.push_back(index);
    return index;
}

int VekIsoWriter::addFile(int parent, const std::string& name, const std::string& content)
{
    return addFile(parent, name, std::vector<uint8_t>(content.begin(), content.end()));
}

int VekIsoWriter::addFile(int parent, const std::string& name, const std::vector<uint8_t>& content)
{
    VekIsoNode n;
    n.name = name;
    n.data = content;
    nodes_.push_back(n);
    int index = (int)nodes_.size() - 1;
    nodes_[(size_t)parent].children.push_back(index);
    return index;
}

std::vector<uint8_t> VekIsoWriter::build()
{
    size_t count = nodes_.size();
    extents_.assign(count, 0);
    sizes_.assign(count, 0);
    record_offsets_.assign(count, 0);
    // Directory sizes: records never cross a sector boundary.
    for (size_t i = 0; i < count; ++i) {
        if (!nodes_[i].directory) {
            sizes_[i] = (uint32_t)nodes_[i].data.size();
            continue;
        }
        // Room for the directory's own entry and its parent entry, 34 bytes each.
        size_t used = 34 + 34;
        size_t sectors = 1;
        for (int c : nodes_[i].children) {
            size_t len = RecordLength(nodes_[(size_t)c].name.size());
            // After those 68 bytes, 45 records of 44 bytes fill the sector exactly, and the 46th
            // opens a second one.
            if (used + len > kSector) {
                ++sectors;
                used = 0;
            }
            used += len;
        }
        sizes_[i] = (uint32_t)(sectors * kSector);
    }
    // Sectors 0 to 15 are the system area, and 16 and 17 hold the two descriptors.
    uint32_t next = 18;
    for (size_t i = 0; i < count; ++i) {
        if (!nodes_[i].directory) continue;
        extents_[i] = next;
        next += sizes_[i] / kSector;
    }
    for (size_t i = 0; i < count; ++i) {
        if (nodes_[i].directory) continue;
        extents_[i] = next;
        // Rounds up to whole sectors: 2049 bytes take two, an empty file none.
        next += (uint32_t)((sizes_[i] + kSector - 1) / kSector);
    }
    uint32_t volume = next;
    std::vector<uint8_t> img((size_t)volume * kSector, 0);

    auto writeRecord = [&](uint8_t* p, size_t node, const uint8_t* name, size_t name_len) {
        const VekIsoNode& n = nodes_[node];
        // An alias supplies both extent and size; an explicit override wins over either.
        size_t target = n.alias_of >= 0 ? (size_t)n.alias_of : node;
        uint32_t extent = n.extent_override >= 0 ? (uint32_t)n.extent_override : extents_[target];
        uint32_t size = n.size_override >= 0 ? (uint32_t)n.size_override : sizes_[target];
        p[0] = (uint8_t)RecordLength(name_len);
        Both32(p + 2, extent, n.bad_endian ? extent + 1 : extent);
        Both32(p + 10, size, size);
        p[18] = 95;  // 1995-06-01 12:00:00
        p[19] = 6;
        p[20] = 1;
        p[21] = 12;
        p[25] = (uint8_t)((n.directory ? 2 : 0) | n.extra_flags);
        p[26] = n.unit_size;
        p[27] = n.gap;
        Both16(p + 28, 1);
        p[32] = (uint8_t)name_len;
        memcpy(p + 33, name, name_len);
    };

    for (size_t i = 0; i < count; ++i) {
        if (!nodes_[i].directory) {
            // An empty file placed last has an extent just past the image, so it must not be
            // indexed.
            if (!nodes_[i].data.empty()) {
                memcpy(&img[(size_t)extents_[i] * kSector], nodes_[i].data.data(), nodes_[i].data.size());
            }
            continue;
        }
        uint8_t* base = &img[(size_t)extents_[i] * kSector];
        static const uint8_t self = 0, parent = 1;
        // The faults belong in the entry its parent holds, so they are lifted for these two
        // records and then restored.
        VekIsoNode saved = nodes_[i];
        nodes_[i].alias_of = -1;
        nodes_[i].extent_override = nodes_[i].size_override = -1;
        nodes_[i].bad_endian = false;
        nodes_[i].extra_flags = 0;
        writeRecord(base, i, &self, 1);
        writeRecord(base + 34, i, &parent, 1);  // the parent's values do not matter to readers
        nodes_[i] = saved;
        size_t off = 68;
        for (int c : nodes_[i].children) {
            const std::string& name = nodes_[(size_t)c].name;
            size_t len = RecordLength(name.size());
            // Must break sectors just as the sizing loop does, or records would run past the space
            // reserved.
            if ((off % kSector) + len > kSector) off = (off / kSector + 1) * kSector;
            record_offsets_[(size_t)c] = (size_t)extents_[i] * kSector + off;
            writeRecord(base + off, (size_t)c, (const uint8_t*)name.data(), name.size());
            off += len;
        }
    }

    uint8_t* pvd = &img[(terminator_first ? 17 : 16) * kSector];
    uint8_t* term = &img[(terminator_first ? 16 : 17) * kSector];
    pvd[0] = 1;
    memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    memset(pvd + 8, ' ', 64);
    memcpy(pvd + 40, "VEKTEST", 7);
    uint32_t vs = volume_size_override >= 0 ? (uint32_t)volume_size_override : volume;
    Both32(pvd + 80, vs, volume_endian_mismatch ? vs + 1 : vs);
    Both16(pvd + 120, 1);
    Both16(pvd + 124, 1);
    Both16(pvd + 128, block_size);
    {
        static const uint8_t self = 0;
        VekIsoNode saved = nodes_[0];
        // The root has no entry in a parent directory, so its planted faults appear here, and
        // recordOffset(0) points to this copy.
        writeRecord(pvd + 156, 0, &self, 1);
        nodes_[0] = saved;
    }
    record_offsets_[0] = (size_t)(pvd - img.data()) + 156;
    pvd[881] = 1;
    term[0] = 255;
    memcpy(term + 1, "CD001", 5);
    term[6] = 1;
    return img;
}

std::vector<uint8_t> VekIso_ToMode1Raw(const std::vector<uint8_t>& iso, uint32_t pregap)
{
    size_t sectors = iso.size() / kSector;
    std::vector<uint8_t> raw((sectors + pregap) * 2352, 0);
    for (size_t s = 0; s < sectors + pregap; ++s) {
        uint8_t* p = &raw[s * 2352];
        p[0] = 0;
        memset(p + 1, 0xff, 10);
        p[11] = 0;
        // Disc addresses start two seconds in, at 75 sectors a second: sector 16 becomes 166,
        // written as 00:02:16.
        uint32_t address = (uint32_t)s + 150;
        p[12] = Bcd(address / (75 * 60));
        p[13] = Bcd((address / 75) % 60);
        p[14] = Bcd(address % 75);
        p[15] = 1;
        // Pregap sectors keep their sync and address but have zero data.
        if (s >= pregap) memcpy(p + 16, &iso[(s - pregap) * kSector], kSector);
    }
    return raw;
}

std::vector<uint8_t> VekIso_WithPregap(const std::vector<uint8_t>& iso, uint32_t pregap)
{
    std::vector<uint8_t> out((size_t)pregap * kSector, 0);
    out.insert(out.end(), iso.begin(), iso.end());
    return out;
}

std::vector<uint8_t> VekIso_Pattern(size_t size, uint32_t seed)
{
    std::vector<uint8_t> out(size);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // Takes higher bits because the lowest bits of such a generator repeat after a few steps.
        out[i] = (uint8_t)(x >> 16);
    }
    return out;
}
