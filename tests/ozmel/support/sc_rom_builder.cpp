/*
 * Writes ROM files for a romset into an existing folder, with content generated by the OzScRom
 * functions. The public functions differ in which locations they write and in whether a byte is
 * flipped before or after the header is made. They return false when a file can't be written in
 * full.
 */
#include "ozmel/support/sc_rom_builder.h"

#include "ozmel/oz_scrom.h"

#include <cstdio>
#include <vector>

namespace {

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the condition so that the file is closed after a short write too; it
    // can also report a failed flush.
    return std::fclose(f) == 0 && ok;
}

// A ROM file of the location; flip changes one data byte before (or after) the header
// is made.
std::vector<uint8_t> rom_file(const char* romset, int location, int flip_before, int flip_after)
{
    // The call without a buffer yields the length, and the second one fills a buffer of that size.
    const uint32_t length = OzScRom_BuildData(romset, location, nullptr, 0);
    std::vector<uint8_t> data(length);
    OzScRom_BuildData(romset, location, data.data(), length);
    // Flipped before wrapping, the byte is covered by the header, giving a consistent file with
    // different content. Flipped after it, the header no longer matches the data.
    if (flip_before && length > 0) {
        data[length / 2] ^= 0x5A;
    }
    std::vector<uint8_t> file(OZ_SCROM_HEADER + length);
    OzScRom_WrapFile(romset, location, data.data(), length, file.data());
    if (flip_after && length > 0) {
        file[OZ_SCROM_HEADER + length / 3] ^= 0x01;
    }
    return file;
}

std::string file_of(const std::string& dir, const char* romset, int location)
{
    return dir + "/" + romset + "-" + std::to_string(location) + ".rom";
}

}  // namespace

bool OzScBuild_SetWithout(const std::string& dir, const char* romset, int skip)
{
    const uint8_t need = OzScRom_NeededLocations(romset);
    for (int l = 0; l < OZ_SCROM_LOCATIONS; ++l) {
        // need has one bit per location: 0b101 asks for locations 0 and 2. A failed write stops
        // the loop and leaves the files already written.
        if ((need & (1u << l)) && l != skip && !write_file(file_of(dir, romset, l), rom_file(romset, l, 0, 0))) {
            return false;
        }
    }
    // A romset with no needed locations counts as a failure, since nothing was written.
    return need != 0;
}

bool OzScBuild_Set(const std::string& dir, const char* romset)
{
    // No location is -1, so none is skipped.
    return OzScBuild_SetWithout(dir, romset, -1);
}

bool OzScBuild_Variant(const std::string& dir, const char* romset, int location, const std::string& file_name)
{
    return write_file(dir + "/" + file_name, rom_file(romset, location, 1, 0));
}

bool OzScBuild_Damaged(const std::string& dir, const char* romset, int location, const std::string& file_name)
{
    return write_file(dir + "/" + file_name, rom_file(romset, location, 0, 1));
}
