// Writes small RXA resource containers: the "RMAP" header, the index and every
// resource behind its own header, all little-endian. Builders of resource payloads
// (palettes, fonts, films, ...) add their bytes with `add`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Four characters as a type code, the first one in the most significant byte.
uint32_t RxaTypeCode(const char* four);

void RxaPutLe16(std::vector<uint8_t>& out, uint16_t value);
void RxaPutLe32(std::vector<uint8_t>& out, uint32_t value);

class RxaBuilder {
public:
    // type: four characters; name: at most 8 characters (longer names are cut).
    RxaBuilder& add(const std::string& type, const std::string& name, const std::vector<uint8_t>& data);
    RxaBuilder& add(const std::string& type, const std::string& name, const std::string& text);
    // The container name in the header (never read by the library).
    RxaBuilder& container_name(const std::string& name);

    std::vector<uint8_t> build() const;
    // Offset of resource i's data in the built container.
    uint32_t data_offset(size_t index) const;

private:
    struct Entry {
        std::string type;
        std::string name;
        std::vector<uint8_t> data;
    };
    std::vector<Entry> entries_;
    std::string name_ = "TEST";
};
