// The files a flight reads from the installation besides its mission: the text table,
// the cockpit fonts of both screen sizes, the VEK98 palette file and the species
// archives of both resolutions. The fonts are legible 5 x 7 capitals, the palette
// filler bytes of the size the flight reserves; the species archives are empty except one, which can
// carry the shapes a flight needs; a synthetic cockpit stands for every cockpit class, in
// "CP320/" and "CP640/".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FlightFile {
    std::string path;  // '/' separated, relative to the installation
    std::vector<uint8_t> bytes;
};

// The flight's text table entries "t0", "t1", ... up to `count`.
std::vector<std::string> FlightFiles_Texts(size_t count);

// The files; `archive` (when not empty) stands as species archive number
// `archive_number` (0 to 2: "SPECIES", "SPECIES2", "SPECIES3") in both resolutions. The
// cockpit art's windows hold `cockpit_clear_index`: 253 as the VEK95 edition's art has
// them, or 0 as the VEK98 edition's (any other value is taken as 253).
std::vector<FlightFile> FlightFiles_Build(const std::vector<uint8_t>& archive = {}, int32_t archive_number = 0,
                                          uint8_t cockpit_clear_index = 253);
