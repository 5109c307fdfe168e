// ROM sets of the SC-55 stand-in synthesiser (oz_scsynth.h): the sets a user keeps in
// a folder, found by content, rated and loaded.
//
// Each ROM file is this program's own format: a 36-byte header, then the data.
//   0  "OZSCROM1"
//   8  romset name, 16 bytes, NUL padded ("mk2-v1.01")
//   24 location 0..7, then three zero bytes
//   28 data length, u32 little-endian
//   32 FNV-1a 32-bit checksum of the data, u32 little-endian
//   36 data (exactly the length; nothing follows)
// File names do not matter. A file whose header starts with the magic but whose length
// or checksum does not fit is damaged; other files are not ROMs and are ignored.
//
// Locations: 0 the instrument table, 1 the drum map, 2-4 the wave banks (read one after
// the other as one wave ROM); 5-7 are not used by any set. An SC-55mkII set ("mk2"
// family, kind 0) needs locations 0-3, an SC-55 set ("mk1" family, kind 1) 0-4.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    OZ_SCROM_LOCATIONS = 8,
    OZ_SCROM_HEADER = 36,
    OZ_SCROM_NAME = 16,
    OZ_SCROM_MAX_FILE = 8 << 20,  // larger files are not looked at
    OZ_SCROM_MAX_CANDIDATES = 64, // ROM files looked at per folder
    OZ_SCROM_PATH = 1024,
};

enum : uint32_t {
    OZ_SCROM_KIND_MK2 = 0,
    OZ_SCROM_KIND_MK1 = 1,
};

// Answers of the loading calls (OzScRom_ErrorText gives their texts).
enum OzScRomError : int {
    OZ_SCROM_OK = 0,
    OZ_SCROM_INVALID_NAME = 1,
    OZ_SCROM_DETECT_FAILED = 2,
    OZ_SCROM_NO_COMPLETE = 3,
    OZ_SCROM_INCOMPLETE = 4,
    OZ_SCROM_LOAD_FAILED = 5,
    OZ_SCROM_AMBIGUOUS = 6,
    // The folder itself could not be read; the reason is in the caller's text.
    OZ_SCROM_FILE_SYSTEM = 7,
};

// Where each location's file of one romset lies in a folder.
struct OzScRomFiles {
    uint8_t present[OZ_SCROM_LOCATIONS];
    char path[OZ_SCROM_LOCATIONS][OZ_SCROM_PATH];
};

// A loaded set. kind is the first member. Clear it with OzScRom_ResultClear.
struct OzScRomset {
    uint32_t kind;
    char name[OZ_SCROM_NAME + 1];
    OzScRomFiles files;
    uint8_t complete;
    uint8_t* data[OZ_SCROM_LOCATIONS];  // owned; null where not loaded
    uint32_t size[OZ_SCROM_LOCATIONS];
};

const char* OzScRom_ErrorText(int error);
// The set's kind for a romset name of the registry; false for anything else (family
// names included).
bool OzScRom_Family(const char* romset, uint32_t* kind);
// Bit n set: the romset needs location n. 0 for an unknown name.
uint8_t OzScRom_NeededLocations(const char* romset);
// Which of the locations in mask the folder holds for romset. True when at least one
// was found and none is held by two files of different content or a damaged file.
// False also when the folder cannot be read.
bool OzScRom_FindFiles(const char* directory, const char* romset, uint8_t mask, OzScRomFiles* files);
// Every location the romset needs is present.
bool OzScRom_IsComplete(const char* romset, const OzScRomFiles* files);
// Reads the files of a complete set into result (whose name, kind and files are set);
// false, loading nothing, when the set is incomplete or a file no longer reads back as
// it was found.
bool OzScRom_LoadRoms(OzScRomset* result);
// Finds a romset by its name, or the one complete set of a family ("mk2", "mk1"), in
// the folder and loads it into result (cleared first). OZ_SCROM_FILE_SYSTEM puts the
// reason into fs_error.
int OzScRom_LoadRomset(const char* directory, const char* name, OzScRomset* result, char* fs_error,
                       size_t fs_error_size);
// Frees the loaded data and empties the record.
void OzScRom_ResultClear(OzScRomset* result);

// ---- Making ROM files ----
// The data of one location of the stand-in's ROM set for a romset name (the sets of a
// family differ only in how the wave ROM is split); length 0 for a location the set
// does not use or an unknown name. data may be null to ask for the length; nothing is
// written when capacity is too small.
uint32_t OzScRom_BuildData(const char* romset, int location, uint8_t* data, uint32_t capacity);
// A whole ROM file of data: header then data. Needs OZ_SCROM_HEADER + length bytes.
void OzScRom_WrapFile(const char* romset, int location, const uint8_t* data, uint32_t length, uint8_t* file);
// Writes every file the romset needs into the folder ("<romset>-<location>.rom"); false
// with a reason.
bool OzScRom_WriteSet(const char* directory, const char* romset, char* error, size_t error_size);
