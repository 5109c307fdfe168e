// The native OPT cache of the "VEK98 original" store: per species the model file named
// by the VEK98 models list, upgraded to version 2 when it is a version-1 file, its
// header checked, its node graph held to the bounds both OPT readers keep (opt_graph.h)
// and every node reachable from its roots parsed once (shared nodes stay single, loops
// end). The VEK98 logic and renderer walk these nodes in place and follow
// addresses only through VekNativeOpt_ResolveAddress and the length-checked accessors.
//
// A species that fails is reported once: the fatal error box "Flight Asset Error" shows
// its message, which stays as the species' sticky error until the cache is cleared.
// Main thread only.
#pragma once

#include "assets/vek_flight_assets.h"

#include <cstddef>
#include <cstdint>

struct VekFlightAssetStore;

struct VekNativeOptNode {
    const uint8_t* name;   // first byte of the name inside the payload, or null
    int32_t type;
    int32_t child_count;
    VekNativeOptNode** children;  // child_count entries, null for a zero child address
    // For a NodeReference (type 7): the referenced node (parsed from the address held in
    // the header's data count field) or null; for every other type the data count.
    int32_t data_count;
    VekNativeOptNode* reference;
    const uint8_t* data;   // first byte of the data inside the payload, or null
    int32_t address;       // the node's own address
    int32_t name_address;
    int32_t children_address;
    int32_t data_address;
};

struct VekNativeOpt {
    int16_t reserved;
    int32_t root_count;
    VekNativeOptNode** roots;  // null entries for zero root addresses
    const uint8_t* payload;    // inside `image`
    int32_t payload_size;      // from the header; at most the image size minus 8
    int32_t base_address;
    uint8_t* image;            // the whole file image, owned
    size_t image_size;
    VekNativeOptNode** nodes;  // every parsed node, in parse order
    int32_t node_count;
    int32_t node_capacity;
    int32_t root_table_address;
    // Numbers the models parsed in this process from 1 on, never twice: what a cache of
    // something made from a model keys on, since a later model may take a freed one's
    // address.
    uint64_t serial;
};

struct Vek98NativeOptCache {
    VekFlightAssetStore* store;
    VekNativeOpt* models[VEK_FLIGHT_CATALOG_SPECIES];
    char* errors[VEK_FLIGHT_CATALOG_SPECIES];  // sticky error texts
};

// Only for a store of edition VEK98 and model source "original".
Vek98NativeOptCache* Vek98NativeOptCache_Create(VekFlightAssetStore* store, char* error, size_t error_size);
// Frees every model and sticky error; the cache stays usable. Null is accepted.
void Vek98NativeOptCache_Clear(Vek98NativeOptCache* cache);
void Vek98NativeOptCache_Destroy(Vek98NativeOptCache* cache);
VekNativeOptApi Vek98NativeOptCache_Api(Vek98NativeOptCache* cache);

// The species' model, parsed on first use; null with the message in `error`.
VekNativeOpt* VekNativeOptCache_Acquire(void* cache, uint16_t species, char* error, size_t error_size);
// The model whose catalog file has the base name of `file_name` ("ABC.opt", "abc" and
// "DATA\ABC.OPT" all name ".../abc.opt"); `out_species` (optional) receives the species.
VekNativeOpt* VekNativeOptCache_AcquireNamed(void* cache, const char* file_name, uint16_t* out_species, char* error,
                                             size_t error_size);
void VekNativeOptCache_SetError(char* error, size_t error_size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Through the service's native OPT table; failures are logged under "vek.classic".
VekNativeOpt* VekNativeOpt_Acquire(uint16_t species);
VekNativeOpt* VekNativeOpt_AcquireNamed(const char* file_name, uint16_t* out_species);

// Parses a whole OPT image held in memory (the file's bytes, any version) and takes the
// image over (freed also on failure); null with the reason in `error`. Free the model
// with VekNativeOpt_Free.
VekNativeOpt* VekNativeOpt_FromImage(uint8_t* image, size_t size, char* error, size_t error_size);
void VekNativeOpt_Free(VekNativeOpt* model);

// `length` bytes at the address inside the payload, or null (null model, address 0, an
// address below the base, or a range past the payload size).
const uint8_t* VekNativeOpt_ResolveAddress(const VekNativeOpt* model, int32_t address, uint32_t length);
// The node's name when its terminator lies inside the payload (its length without the
// terminator in `out_length`, optional), else null.
const char* VekNativeOpt_NodeName(const VekNativeOpt* model, const VekNativeOptNode* node, size_t* out_length);
// `length` bytes of the node's data, or null when they do not lie inside the payload.
const uint8_t* VekNativeOpt_NodeData(const VekNativeOpt* model, const VekNativeOptNode* node, uint32_t length);

// The file that identifies the one installation model whose last face data ends four
// bytes early (species 41): its size, the image offset of that FaceData node and the
// file's last two 32-bit words. No such file is available here, so the built-in record
// matches nothing; tests supply their own. Null restores the built-in record.
struct VekNativeOptRepairPrint {
    uint32_t file_size;
    uint32_t node_offset;
    uint32_t last_words[2];
};
void VekNativeOpt_SetRepairPrint(const VekNativeOptRepairPrint* print);
