// The per-battle world ambient of the remastered flight: a six-direction ambient cube
// and a sun colour per battle, kept in a library of 33 entries (entry 0 the default,
// entry 1 + b battle b for b = 0..31) with a presence mask, read from and written to
// the YAML file "flight/world_ambient.yaml" of the resources root:
//
//   battles:
//     - id: default          # or an integer battle 0..31
//       pos_x: [r, g, b]     # ambient arriving from +X; likewise neg_x, pos_y,
//       sun_color: [r, g, b] # neg_y, pos_z, neg_z
//
// A map may give any subset of the colours; a colour that is not a sequence of
// exactly three numbers (each within the float range) leaves the entry's value as it
// was. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct NimbraVfs;

enum : int32_t {
    VEK_WORLD_AMBIENT_ENTRIES = 33,
    VEK_WORLD_AMBIENT_BATTLES = 32,
};

constexpr const char* VEK_WORLD_AMBIENT_PATH = "flight/world_ambient.yaml";

// Seven RGBA vectors indexed by VEK_AMBIENT_* (app/vek_app_config.h): from +X, -X,
// +Y, -Y, +Z, -Z, then the sun colour. Only red, green and blue are used.
struct VekWorldAmbient {
    float vectors[7][4];
};

struct VekWorldAmbientLibrary {
    VekWorldAmbient entries[VEK_WORLD_AMBIENT_ENTRIES];
    uint64_t present;  // bit e: entry e was given by the library file
};

// Applies the file on a VFS root to the library. False, the library unchanged, for a
// missing or unreadable file, a syntax error or a root that is not a map (logged as
// "<path>: world ambient root is not a mapping" on "vek.assets"). Otherwise each map
// of `battles` with a valid id changes its entry and sets the entry's presence bit,
// and the result is true.
bool VekWorldAmbient_LoadYaml(NimbraVfs* vfs, int32_t root, const char* path, VekWorldAmbientLibrary* library);
// Writes the present entries as YAML text, in entry order, into the buffer with its
// terminating 0. Returns the text's length, not counting the terminating 0; 0 when
// the text and its 0 do not fit the capacity or the text cannot be made.
size_t VekWorldAmbient_EmitYaml(const VekWorldAmbientLibrary* library, char* text, size_t capacity);
