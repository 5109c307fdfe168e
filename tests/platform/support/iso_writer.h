// Builds small ISO 9660 images in memory for the disc-image tests: a primary volume
// descriptor, a set terminator, directory records and file data in 2048-byte
// sectors, optionally wrapped into raw MODE1 2352-byte sectors. Nodes can carry
// planted faults (aliases, flags, broken both-endian values) and every record's
// byte offset is known after building, so tests can damage it further.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct VekIsoNode {
    std::string name;              // as recorded, e.g. "GAME.EXE;1"
    bool directory = false;
    std::vector<uint8_t> data;     // file content
    std::vector<int> children;
    int alias_of = -1;             // record points at this directory's extent instead
    uint8_t extra_flags = 0;       // OR'ed into the file flags (0x80 multi-extent)
    uint8_t unit_size = 0;
    uint8_t gap = 0;
    bool bad_endian = false;       // big-endian extent differs from the little-endian one
    int64_t extent_override = -1;  // recorded extent
    int64_t size_override = -1;    // recorded data length
};

class VekIsoWriter {
public:
    VekIsoWriter();
    int addDir(int parent, const std::string& name);
    int addFile(int parent, const std::string& name, const std::string& content);
    int addFile(int parent, const std::string& name, const std::vector<uint8_t>& content);
    VekIsoNode& node(int index) { return nodes_[(size_t)index]; }

    // Volume descriptor faults.
    uint16_t block_size = 2048;
    bool volume_endian_mismatch = false;
    int64_t volume_size_override = -1;
    bool terminator_first = false;

    // The image in 2048-byte sectors.
    std::vector<uint8_t> build();
    // Byte offset (in the last built 2048-byte image) of a node's directory record.
    size_t recordOffset(int index) const { return record_offsets_[(size_t)index]; }
    uint32_t extentOf(int index) const { return extents_[(size_t)index]; }

private:
    std::vector<VekIsoNode> nodes_;
    std::vector<size_t> record_offsets_;
    std::vector<uint32_t> extents_;
    std::vector<uint32_t> sizes_;
};

// Raw MODE1 sectors (sync, header with the sector address, 2048 data bytes, 288
// bytes of zeroed error codes), preceded by `pregap` raw sectors of zero data.
std::vector<uint8_t> VekIso_ToMode1Raw(const std::vector<uint8_t>& iso, uint32_t pregap);
// Prepends `pregap` zeroed 2048-byte sectors.
std::vector<uint8_t> VekIso_WithPregap(const std::vector<uint8_t>& iso, uint32_t pregap);
// Deterministic bytes that differ from sector to sector.
std::vector<uint8_t> VekIso_Pattern(size_t size, uint32_t seed);
