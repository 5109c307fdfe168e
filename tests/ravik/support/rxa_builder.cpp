/*
 * Collects resources in memory and lays them out as one container: a 16-byte header, a 16-byte
 * index record per resource, then each resource's data behind a repeat of its record. Entries keep
 * the order of the add calls, and data_offset() computes positions from that same layout, so it
 * has to change together with build().
 */
#include "ravik/support/rxa_builder.h"

uint32_t RxaTypeCode(const char* four)
{
    uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
        // The cast keeps a negative char from setting the higher bits. "ANIM" gives 0x414E494D.
        code = (code << 8) | (uint8_t)(four[i]);
    }
    return code;
}

void RxaPutLe16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back((uint8_t)(value & 0xFF));
    out.push_back((uint8_t)(value >> 8));
}

void RxaPutLe32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back((uint8_t)(value >> (8 * i)));
    }
}

namespace {

void put_fixed(std::vector<uint8_t>& out, const std::string& text, size_t size)
{
    // Cuts longer text and fills shorter text with zeros, so the field has exactly `size` bytes.
    for (size_t i = 0; i < size; ++i) {
        out.push_back(i < text.size() ? (uint8_t)text[i] : 0);
    }
}

} // namespace

RxaBuilder& RxaBuilder::add(const std::string& type, const std::string& name, const std::vector<uint8_t>& data)
{
    entries_.push_back({type, name, data});
    return *this;
}

RxaBuilder& RxaBuilder::add(const std::string& type, const std::string& name, const std::string& text)
{
    return add(type, name, std::vector<uint8_t>(text.begin(), text.end()));
}

RxaBuilder& RxaBuilder::container_name(const std::string& name)
{
    name_ = name;
    return *this;
}

std::vector<uint8_t> RxaBuilder::build() const
{
    std::vector<uint8_t> out;
    put_fixed(out, "RMAP", 4);
    put_fixed(out, name_, 8);
    // The size of the index in bytes: 4 for type, 8 for name and 4 for size per entry.
    RxaPutLe32(out, (uint32_t)(16 * entries_.size()));
    for (const Entry& e : entries_) {
        put_fixed(out, e.type, 4);
        put_fixed(out, e.name, 8);
        RxaPutLe32(out, (uint32_t)e.data.size());
    }
    for (const Entry& e : entries_) {
        put_fixed(out, e.type, 4);
        put_fixed(out, e.name, 8);
        RxaPutLe32(out, (uint32_t)e.data.size());
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    return out;
}

uint32_t RxaBuilder::data_offset(size_t index) const
{
    // Skips the container header, the index and the resource's own header. With entries of 5 and 7
    // bytes the first data is at 16 * 4 = 64 and the second at 64 + 16 + 5 = 85.
    uint32_t offset = (uint32_t)(16 * (entries_.size() + 2));
    for (size_t i = 0; i < index && i < entries_.size(); ++i) {
        offset += 16 + (uint32_t)entries_[i].data.size();
    }
    return offset;
}
