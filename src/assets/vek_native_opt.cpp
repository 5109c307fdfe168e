/*
 * Turns OPT file bytes into a graph of nodes whose names and data point into the image, and caches
 * per species either the parsed model or the text of its failure. A species request looks in the
 * cache, reads the file through the asset store, then upgrades, repairs and checks the bytes
 * before the node walk starts. A request by file name finds the species in the catalog first and
 * then takes the same path. The image, the nodes and the pointers handed out belong to the model,
 * so they die when the cache is cleared or the model is freed.
 */
#include "assets/vek_native_opt.h"

#include "assets/opt_graph.h"
#include "assets/opt_model.h"
#include "assets/opt_upgrade.h"
#include "assets/vek_species_names.h"
#include "platform/nimbra_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Counts up before use, so the first model gets 1. A model freed and parsed again gets a new
// number even if it lands at the same memory address.
uint64_t s_last_serial;

const char* const kBoxTitle = "Flight Asset Error";
const char* const kLogCategory = "vek.classic";

const VekNativeOptRepairPrint kBuiltInPrint = {0, 0, {0, 0}};
// What repair_tail compares a file with. A print whose file_size is 0 turns the repair off.
VekNativeOptRepairPrint s_repair_print = kBuiltInPrint;

constexpr uint16_t kRepairSpecies = 41;
const uint8_t kRepairTail[4] = {0x9C, 0xF2, 0x4A, 0xC3};  // f32 -202.94769

int32_t rd32(const uint8_t* p)
{
    // Reading byte by byte works at unaligned offsets and gives little-endian values on any host:
    // FE FF FF FF becomes -2.
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

void wr32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

// Address -> parsed node, open addressing over a power-of-two table.
struct NodeMap {
    VekNativeOptNode** slots;
    // Zero until the first add, then a power of two, which the probing needs because it wraps with
    // capacity - 1 as a mask.
    uint32_t capacity;
    uint32_t count;
};

uint32_t hash_address(int32_t address)
{
    // The multiply carries changes in the address only towards higher bits, so the shift folds
    // high bits back into the low ones that the table mask keeps.
    uint32_t h = (uint32_t)address * 0x9E3779B1u;
    return h ^ (h >> 15);
}

VekNativeOptNode* map_find(const NodeMap* map, int32_t address)
{
    // Before the first add there is no slot array, and the mask below would be 0 - 1.
    if (!map->capacity) return nullptr;
    const uint32_t mask = map->capacity - 1;
    for (uint32_t i = hash_address(address) & mask; map->slots[i]; i = (i + 1) & mask) {
        if (map->slots[i]->address == address) return map->slots[i];
    }
    return nullptr;
}

// Adds without looking for a duplicate: get_node calls it only after map_find missed the address.
// False when the table cannot grow, which leaves the old table as it was.
bool map_add(NodeMap* map, VekNativeOptNode* node)
{
    // Keeps at least half the slots empty, so the probe loops always meet an empty slot and end.
    // With 128 slots the 65th node gives 130 > 128 and grows the table to 256.
    if ((uint64_t)(map->count + 1) * 2 > map->capacity) {
        const uint64_t grown = map->capacity ? (uint64_t)map->capacity * 2 : 128;
        if (grown > 0x80000000ull) return false;
        auto* slots = (VekNativeOptNode**)calloc((size_t)grown, sizeof(VekNativeOptNode*));
        if (!slots) return false;
        const uint32_t mask = (uint32_t)grown - 1;
        for (uint32_t k = 0; k < map->capacity; ++k) {
            VekNativeOptNode* n = map->slots[k];
            if (!n) continue;
            // The slot depends on the mask, so the nodes are hashed anew into the larger table
            // instead of being copied across.
            uint32_t i = hash_address(n->address) & mask;
            while (slots[i]) i = (i + 1) & mask;
            slots[i] = n;
        }
        free(map->slots);
        map->slots = slots;
        map->capacity = (uint32_t)grown;
    }
    const uint32_t mask = map->capacity - 1;
    uint32_t i = hash_address(node->address) & mask;
    while (map->slots[i]) i = (i + 1) & mask;
    map->slots[i] = node;
    ++map->count;
    return true;
}

// A node whose children (and reference) still need parsing. Nodes first reached through
// a NodeReference carry that reference's node as owner: a failure below them only
// leaves the reference unset.
struct Pending {
    VekNativeOptNode* node;
    VekNativeOptNode* owner;
};

// A walk over the node graph.
struct Parser {
    VekNativeOpt* model;
    // Only an index. The nodes belong to the model's node list, so freeing the slots frees no
    // node.
    NodeMap map;
    Pending* pending;
    size_t pending_count;
    size_t pending_capacity;
    // Ends the whole walk even below a reference, where another failure would only drop that
    // reference.
    bool out_of_memory;
    char reason[160];  // why the last node failed
};

void failed_because(Parser* p, const char* format, ...) __attribute__((format(printf, 2, 3)));
void failed_because(Parser* p, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(p->reason, sizeof p->reason, format, args);
    va_end(args);
}

bool push_pending(Parser* p, VekNativeOptNode* node, VekNativeOptNode* owner)
{
    // On a failed realloc the old list stays valid in the parser, and parse_image frees it after
    // the walk.
    if (p->pending_count == p->pending_capacity) {
        const size_t grown = p->pending_capacity ? p->pending_capacity * 2 : 64;
        auto* list = (Pending*)realloc(p->pending, grown * sizeof(Pending));
        if (!list) return failed_because(p, "out of memory indexing its nodes"), p->out_of_memory = true, false;
        p->pending = list;
        p->pending_capacity = grown;
    }
    p->pending[p->pending_count++] = Pending{node, owner};
    return true;
}

// The node at the address: the one already parsed, or a new one (its header read, its
// children still to come, queued in `pending`). Null, with the reason, when its header
// does not resolve, its child count is negative or memory runs out.
VekNativeOptNode* get_node(Parser* p, int32_t address, VekNativeOptNode* owner)
{
    VekNativeOpt* m = p->model;
    // A shared or cyclic address gives the same node and queues nothing, so the walk ends and a
    // node's children are parsed once.
    if (VekNativeOptNode* known = map_find(&p->map, address)) return known;
    const uint8_t* header = VekNativeOpt_ResolveAddress(m, address, OPT_NODE_BYTES);
    if (!header) return failed_because(p, "no node lies at 0x%08X inside the payload", (uint32_t)address), nullptr;
    const int32_t child_count = rd32(header + 8);
    if (child_count < 0)
        return failed_because(p, "the node at 0x%08X has a negative child count (%d)", (uint32_t)address, child_count),
               nullptr;
    auto* node = (VekNativeOptNode*)calloc(1, sizeof(VekNativeOptNode));
    if (!node) return failed_because(p, "out of memory indexing its nodes"), p->out_of_memory = true, nullptr;
    node->address = address;
    node->name_address = rd32(header);
    node->type = rd32(header + 4);
    node->child_count = child_count;
    node->children_address = rd32(header + 12);
    node->data_count = rd32(header + 16);
    node->data_address = rd32(header + 20);
    // Name and data are checked for one byte only. An address of 0 or one outside the payload
    // leaves the pointer null without failing the node; readers that need more bytes must check
    // the length themselves, as VekNativeOpt_NodeData does.
    node->name = VekNativeOpt_ResolveAddress(m, node->name_address, 1);
    node->data = VekNativeOpt_ResolveAddress(m, node->data_address, 1);
    if (m->node_count == m->node_capacity) {
        // Doubled in 64 bits, since the capacity is a signed 32-bit field and a larger value must
        // be refused before the cast.
        const int64_t grown = m->node_capacity ? 2ll * m->node_capacity : 64;
        auto* nodes = grown <= 0x7FFFFFFF ? (VekNativeOptNode**)realloc(m->nodes, (size_t)grown * sizeof(void*)) : nullptr;
        if (!nodes) {
            // The node is not yet in the model's list, so free_model would not reach it.
            free(node);
            return failed_because(p, "out of memory indexing its nodes"), p->out_of_memory = true, nullptr;
        }
        m->nodes = nodes;
        m->node_capacity = (int32_t)grown;
    }
    // Listed before the map and the work list are touched: if either of those fails, the node is
    // still freed with the model.
    m->nodes[m->node_count++] = node;
    if (!map_add(&p->map, node) || !push_pending(p, node, owner))
        return failed_because(p, "out of memory indexing its nodes"), p->out_of_memory = true, nullptr;
    return node;
}

// Parses the graph below `root` with an explicit work list, depth first (the graph is
// within the bounds opt_graph_check holds, so the list stays as short as they are). A
// node whose children table does not resolve, or one of whose children fails, fails
// the graph; below a reference it only leaves that reference unset.
bool parse_graph(Parser* p, VekNativeOptNode** out_root, int32_t root_address)
{
    *out_root = get_node(p, root_address, nullptr);
    if (!*out_root) return false;
    while (p->pending_count > 0) {
        const Pending item = p->pending[--p->pending_count];
        VekNativeOptNode* node = item.node;
        // In a reference node the data_count field holds the address of the target node, not a
        // count. A target that does not resolve is passed over and leaves the reference null.
        if (node->type == OPT_NODE_REFERENCE && node->data_count != 0 &&
            VekNativeOpt_ResolveAddress(p->model, node->data_count, OPT_NODE_BYTES)) {
            // With nested references the outermost one stays the owner, so a failure at any depth
            // below it unsets that one.
            node->reference = get_node(p, node->data_count, item.owner ? item.owner : node);
        }
        // A null reference is no failure in itself, so running out of memory has to be tested
        // apart.
        if (p->out_of_memory) return false;
        if (node->child_count == 0) continue;
        bool failed = false;
        // The size is compared in 64 bits first, because four times the count can wrap: 0x40000000
        // entries would ask for 0 bytes and pass the range check.
        const uint8_t* table =
            (uint64_t)node->child_count * 4 <= 0xFFFFFFFFull
                ? VekNativeOpt_ResolveAddress(p->model, node->children_address, 4u * (uint32_t)node->child_count)
                : nullptr;
        if (table)
            node->children = (VekNativeOptNode**)calloc((size_t)node->child_count, sizeof(VekNativeOptNode*));
        if (!node->children) {
            // Children are null for two reasons: with a table the allocation failed, without one
            // the file's address or size is bad.
            p->out_of_memory = table != nullptr;
            if (table) failed_because(p, "out of memory indexing its nodes");
            else
                failed_because(p, "the %d-entry child table of the node at 0x%08X does not lie inside the payload",
                               node->child_count, (uint32_t)node->address);
            failed = true;
        }
        for (int32_t i = 0; !failed && i < node->child_count; ++i) {
            const int32_t address = rd32(table + 4 * i);
            // A zero entry stays a null child, so the indices still match the file's table and
            // readers must expect gaps.
            if (address == 0) continue;
            node->children[i] = get_node(p, address, item.owner);
            failed = node->children[i] == nullptr;
        }
        if (!failed) continue;
        // A node left half-parsed keeps no children.
        free(node->children);
        node->children = nullptr;
        node->child_count = 0;
        // Outside a reference, or without memory, the graph is lost. Nodes made so far stay in the
        // model's list until free_model.
        if (p->out_of_memory || !item.owner) return false;
        item.owner->reference = nullptr;
    }
    return true;
}

// The flat node list owns the nodes; roots, children and references only point into it, so a node
// shared by several parents is freed once.
void free_model(VekNativeOpt* m)
{
    if (!m) return;
    for (int32_t i = 0; i < m->node_count; ++i) {
        free(m->nodes[i]->children);
        free(m->nodes[i]);
    }
    free(m->nodes);
    free(m->roots);
    free(m->image);
    free(m);
}

void set_error(char* error, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void set_error(char* error, size_t size, const char* format, ...)
{
    if (!error || size == 0) return;
    va_list args;
    va_start(args, format);
    vsnprintf(error, size, format, args);
    va_end(args);
}

// Grows the image of the one known model whose last face data ends four bytes early.
// False only when the grown image cannot be allocated.
bool repair_tail(uint16_t species, uint8_t** image, size_t* size)
{
    const VekNativeOptRepairPrint& print = s_repair_print;
    if (species != kRepairSpecies || print.file_size == 0 || *size != print.file_size || *size < 16) return true;
    const uint8_t* b = *image;
    // The payload must end exactly at the end of the file, otherwise bytes appended there would
    // not extend it.
    if (rd32(b) != -2 || (int64_t)rd32(b + 4) != (int64_t)*size - 8) return true;
    const size_t node = print.node_offset;
    if (node < 8 || node + OPT_NODE_BYTES > *size) return true;
    const int64_t base = rd32(b + 8);
    // The node must be face data whose data follows its own header directly. File offset node is
    // payload offset node - 8, because the payload starts 8 bytes into the file.
    if (rd32(b + node + 4) != OPT_NODE_FACE_DATA || rd32(b + node + 16) != 2 ||
        (int64_t)rd32(b + node + 20) - base != (int64_t)(node - 8) + OPT_NODE_BYTES)
        return true;
    if ((uint32_t)rd32(b + *size - 8) != print.last_words[0] || (uint32_t)rd32(b + *size - 4) != print.last_words[1])
        return true;
    auto* grown = (uint8_t*)realloc(*image, *size + 4);
    // A failed realloc leaves the caller's image valid, and parse_image frees it.
    if (!grown) return false;
    memcpy(grown + *size, kRepairTail, 4);
    // The stored payload size must grow too, or the new bytes would not resolve. A 1000-byte file
    // goes from payload 992 to 996 while its size becomes 1004.
    wr32(grown + 4, (uint32_t)(*size - 8 + 4));
    *image = grown;
    *size += 4;
    return true;
}

// The failure report: the species' sticky text (shown once in the fatal error box) goes
// into the caller's error text; null.
VekNativeOpt* report_failure(Vek98NativeOptCache* cache, uint16_t species, const VekFlightAssetModelRow* row,
                             const char* message, char* error, size_t error_size)
{
    char text[768];
    const char* name = vek_species_symbolic_name(species);
    snprintf(text, sizeof(text), "VEK98 native OPT species %u (%s, %s): %s", species,
             name && name[0] ? name : "unknown species", row ? row->path : "unknown path",
             message && message[0] ? message : "model loading failed");
    // The first failure is kept and raises the box once. If the copy cannot be allocated, the
    // caller still gets the local text below.
    if (!cache->errors[species]) {
        cache->errors[species] = strdup(text);
        Nimbra_RequestFatalError(kBoxTitle, text);
    }
    set_error(error, error_size, "%s", cache->errors[species] ? cache->errors[species] : text);
    return nullptr;
}

// Reads, upgrades, repairs and indexes a species' model; null with the message.
VekNativeOpt* parse_image(uint8_t* image, size_t size, uint16_t species, bool repair, char* message,
                          size_t message_size)
{
    // The image belongs to this function from here on: failures free it, and success hands it to
    // the model.
    if (size < 8) {
        free(image);
        set_error(message, message_size, "OPT file is too short");
        return nullptr;
    }
    if (opt_describe_foreign(image, size, message, message_size)) {
        free(image);
        return nullptr;
    }
    if (rd32(image) == -1) {
        uint8_t* upgraded = nullptr;
        size_t upgraded_size = 0;
        char upgrade_error[OPT_ERROR_SIZE];
        const bool ok = opt_upgrade_v1_memory(image, size, &upgraded, &upgraded_size, upgrade_error);
        // The upgrade writes to a buffer of its own, so the old image goes whether or not it
        // succeeded.
        free(image);
        if (!ok) {
            set_error(message, message_size, "%s", upgrade_error);
            return nullptr;
        }
        image = upgraded;
        size = upgraded_size;
    }
    // Runs after the upgrade, since the repair expects a first word of -2, and before the header
    // is read, since it changes the payload size.
    if (repair && !repair_tail(species, &image, &size)) {
        free(image);
        set_error(message, message_size, "out of memory repairing the face-data tail of the OPT file");
        return nullptr;
    }
    if (size < 18) {
        free(image);
        set_error(message, message_size, "OPT file is too short");
        return nullptr;
    }
    const int32_t first = rd32(image);
    const int32_t payload_size = rd32(image + 4);
    const char* header_error = "unsupported OPT header: version %d, payload %d";
    // A positive first word is reported as a payload size with version 0: 5000 gives "version 0,
    // payload 5000".
    if (first > 0) {
        free(image);
        set_error(message, message_size, header_error, 0, first);
        return nullptr;
    }
    // The version is stored negated, so -3 is reported as version 3; negating as unsigned avoids
    // overflow for the lowest value. A payload of at least 14 bytes, with the size check below,
    // means at least 22 file bytes, enough for the last header field at 18..21.
    if (first != -2 || payload_size <= 13) {
        free(image);
        set_error(message, message_size, header_error, (int32_t)(0u - (uint32_t)first), payload_size);
        return nullptr;
    }
    // A file may be longer than its payload; the extra bytes are never resolved, as lookups stop
    // at payload_size.
    if ((int64_t)payload_size > (int64_t)size - 8) {
        free(image);
        set_error(message, message_size, header_error, 2, payload_size);
        return nullptr;
    }
    auto* m = (VekNativeOpt*)calloc(1, sizeof(VekNativeOpt));
    if (!m) {
        free(image);
        set_error(message, message_size, "out of memory allocating native OPT");
        return nullptr;
    }
    m->image = image;
    m->image_size = size;
    m->serial = ++s_last_serial;
    m->payload = image + 8;
    m->payload_size = payload_size;
    // Addresses in the file count from this value, which stands for the first payload byte.
    m->base_address = rd32(image + 8);
    m->reserved = (int16_t)(image[12] | image[13] << 8);
    m->root_count = rd32(image + 14);
    m->root_table_address = rd32(image + 18);
    if (m->root_count < 0) {
        free_model(m);
        set_error(message, message_size, "negative OPT root-node count");
        return nullptr;
    }
    // A model without roots is valid: it has no nodes and a null root list.
    if (m->root_count == 0) return m;
    const uint8_t* table = VekNativeOpt_ResolveAddress(m, m->root_table_address, 4u * (uint32_t)m->root_count);
    // The second test catches a product that wrapped in the call above: 0x40000000 roots would
    // have been checked as 0 bytes. The table is not read before both pass.
    if (!table || (uint64_t)m->root_count * 4 > 0xFFFFFFFFull) {
        free_model(m);
        set_error(message, message_size, "invalid OPT root-node table");
        return nullptr;
    }
    const OptGraphView graph{m->payload, m->payload_size, m->base_address, 0};
    // Must come before the walk, whose work list relies on the limits checked here.
    if (!opt_graph_check(&graph, m->root_table_address, m->root_count, message, message_size)) {
        free_model(m);
        return nullptr;
    }
    m->roots = (VekNativeOptNode**)calloc((size_t)m->root_count, sizeof(VekNativeOptNode*));
    if (!m->roots) {
        free_model(m);
        set_error(message, message_size, "out of memory allocating OPT roots");
        return nullptr;
    }
    // One parser serves the whole file, so a node reached from two roots is parsed once and
    // shared.
    Parser p{};
    p.model = m;
    bool ok = true;
    for (int32_t i = 0; i < m->root_count && ok; ++i) {
        const int32_t address = rd32(table + 4 * i);
        // An empty entry keeps its place as a null root, so root numbers match the file.
        if (address == 0) continue;
        if (!parse_graph(&p, &m->roots[i], address)) {
            ok = false;
            set_error(message, message_size, "invalid OPT node graph at root %d: %s", i,
                      p.reason[0] ? p.reason : "a node failed");
        }
    }
    // Map and work list serve only the walk; the nodes live on in the model's list.
    free(p.map.slots);
    free(p.pending);
    if (!ok) {
        free_model(m);
        return nullptr;
    }
    return m;
}

VekNativeOpt* load_model(Vek98NativeOptCache* cache, uint16_t species, const VekFlightAssetModelRow** out_row,
                         char* message, size_t message_size)
{
    uint8_t* image = nullptr;
    size_t size = 0;
    // The row is passed out even though the read may fail, so that the failure report can name the
    // path if there is one.
    if (!VekFlightAssetStore_ReadModel(cache->store, species, &image, &size, out_row, message, message_size))
        return nullptr;
    return parse_image(image, size, species, true, message, message_size);
}

// The part of a path after its last "\" or "/".
const char* base_name(const char* path)
{
    const char* base = path;
    for (const char* c = path; *c; ++c) {
        if (*c == '\\' || *c == '/') base = c + 1;
    }
    return base;
}

// Compares explicit lengths, so callers can leave out an extension without copying. Only ASCII
// letters are folded, independent of the locale.
bool same_name(const char* a, size_t a_length, const char* b, size_t b_length)
{
    if (a_length != b_length) return false;
    for (size_t i = 0; i < a_length; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

} // namespace

void VekNativeOpt_SetRepairPrint(const VekNativeOptRepairPrint* print)
{
    // The print is copied, so the caller's may go away. It affects later parses only; cached
    // models stay as they are.
    s_repair_print = print ? *print : kBuiltInPrint;
}

Vek98NativeOptCache* Vek98NativeOptCache_Create(VekFlightAssetStore* store, char* error, size_t error_size)
{
    if (!store || store->settings.edition != 1 || store->settings.model_source != 0) {
        set_error(error, error_size, "native VEK98 OPT cache requires vek98 flight assets");
        return nullptr;
    }
    auto* cache = (Vek98NativeOptCache*)calloc(1, sizeof(Vek98NativeOptCache));
    if (!cache) {
        set_error(error, error_size, "out of memory allocating native VEK98 OPT cache");
        return nullptr;
    }
    // The store is borrowed: destroying the cache does not free it, and it must outlive the
    // cache's loads.
    cache->store = store;
    return cache;
}

// Frees the failure texts along with the models, so a species that failed is read again on its
// next request. Model pointers handed out before are dead afterwards.
void Vek98NativeOptCache_Clear(Vek98NativeOptCache* cache)
{
    if (!cache) return;
    for (int32_t i = 0; i < VEK_FLIGHT_CATALOG_SPECIES; ++i) {
        free_model(cache->models[i]);
        cache->models[i] = nullptr;
        free(cache->errors[i]);
        cache->errors[i] = nullptr;
    }
}

void Vek98NativeOptCache_Destroy(Vek98NativeOptCache* cache)
{
    Vek98NativeOptCache_Clear(cache);
    free(cache);
}

VekNativeOptApi Vek98NativeOptCache_Api(Vek98NativeOptCache* cache)
{
    // The empty table has null functions, which VekNativeOpt_Acquire and VekNativeOpt_AcquireNamed
    // test before calling.
    if (!cache) return VekNativeOptApi{};
    return VekNativeOptApi{cache, VekNativeOptCache_Acquire, VekNativeOptCache_AcquireNamed};
}

void VekNativeOptCache_SetError(char* error, size_t error_size, const char* format, ...)
{
    if (!error || error_size == 0) return;
    va_list args;
    va_start(args, format);
    vsnprintf(error, error_size, format, args);
    va_end(args);
}

VekNativeOpt* VekNativeOptCache_Acquire(void* context, uint16_t species, char* error, size_t error_size)
{
    auto* cache = (Vek98NativeOptCache*)context;
    if (!cache || species >= VEK_FLIGHT_CATALOG_SPECIES) {
        set_error(error, error_size, "invalid native OPT model %u", species);
        // A species out of range has no slot for a sticky text, so the box is requested on each
        // such call.
        Nimbra_RequestFatalError(kBoxTitle, "The game requested an invalid VEK98 native OPT model.");
        return nullptr;
    }
    if (cache->models[species]) return cache->models[species];
    // A failed species is not read again until the cache is cleared; the caller gets the first
    // text back.
    if (cache->errors[species]) {
        set_error(error, error_size, "%s", cache->errors[species]);
        return nullptr;
    }
    const VekFlightAssetModelRow* row = nullptr;
    char message[512] = "";
    VekNativeOpt* model = load_model(cache, species, &row, message, sizeof(message));
    if (!model) return report_failure(cache, species, row, message, error, error_size);
    cache->models[species] = model;
    return model;
}

VekNativeOpt* VekNativeOptCache_AcquireNamed(void* context, const char* file_name, uint16_t* out_species,
                                             char* error, size_t error_size)
{
    auto* cache = (Vek98NativeOptCache*)context;
    if (!cache || !file_name || !file_name[0]) {
        set_error(error, error_size, "invalid named native OPT request");
        return nullptr;
    }
    const char* wanted = base_name(file_name);
    size_t wanted_length = strlen(wanted);
    // Only a name longer than the extension loses it: "MODELS\ABC.OPT" is looked up as "ABC",
    // while a bare ".opt" stays whole.
    if (wanted_length > 4 && same_name(wanted + wanted_length - 4, 4, ".opt", 4)) wanted_length -= 4;
    const VekFlightAssetCatalog* catalog = cache->store ? cache->store->catalog : nullptr;
    // The lowest species wins when several rows name the same file.
    for (uint16_t species = 0; species < VEK_FLIGHT_CATALOG_SPECIES; ++species) {
        const VekFlightAssetModelRow* row = VekFlightAssets_Find(catalog, (int16_t)species);
        if (!row) continue;
        const char* base = base_name(row->path);
        size_t length = strlen(base);
        // Any three-character extension is dropped from the row's name, not just ".opt".
        if (length >= 5 && base[length - 4] == '.') length -= 4;
        if (!same_name(wanted, wanted_length, base, length)) continue;
        // Set before the load, so the caller learns the species even when null comes back. Without
        // a match it is left untouched.
        if (out_species) *out_species = species;
        return VekNativeOptCache_Acquire(cache, species, error, error_size);
    }
    char text[512];
    snprintf(text, sizeof(text), "catalog has no model named '%s'", file_name);
    set_error(error, error_size, "%s", text);
    Nimbra_RequestFatalError(kBoxTitle, text);
    return nullptr;
}

VekNativeOpt* VekNativeOpt_Acquire(uint16_t species)
{
    VekNativeOptApi api = VekFlightAssets_NativeOptApi();
    if (!api.acquire) return nullptr;
    char error[512] = "";
    VekNativeOpt* model = api.acquire(api.context, species, error, sizeof(error));
    // Logged on each failing call, including those answered from the sticky text.
    if (!model) Nimbra_LogError(kLogCategory, "VEK98 native OPT model %u: %s", species, error);
    return model;
}

VekNativeOpt* VekNativeOpt_AcquireNamed(const char* file_name, uint16_t* out_species)
{
    VekNativeOptApi api = VekFlightAssets_NativeOptApi();
    if (!api.acquire_named) return nullptr;
    char error[512] = "";
    VekNativeOpt* model = api.acquire_named(api.context, file_name, out_species, error, sizeof(error));
    if (!model) Nimbra_LogError(kLogCategory, "VEK98 native OPT model '%s': %s", file_name ? file_name : "", error);
    return model;
}

VekNativeOpt* VekNativeOpt_FromImage(uint8_t* image, size_t size, char* error, size_t error_size)
{
    if (error && error_size) error[0] = 0;
    if (!image) {
        set_error(error, error_size, "no OPT image");
        return nullptr;
    }
    // The image must come from malloc, since parsing may free it, also on failure. The model is in
    // no cache, so the caller releases it with VekNativeOpt_Free.
    return parse_image(image, size, 0, false, error, error_size);
}

void VekNativeOpt_Free(VekNativeOpt* model)
{
    if (model) free_model(model);
}

const uint8_t* VekNativeOpt_ResolveAddress(const VekNativeOpt* model, int32_t address, uint32_t length)
{
    if (!model || address == 0 || address < model->base_address) return nullptr;
    // Taken in 64 bits because subtracting a negative base could overflow 32.
    const int64_t offset = (int64_t)address - model->base_address;
    // The range may end exactly at the payload's end: with 100 payload bytes, offset 16 and length
    // 84 pass, length 85 does not.
    if (offset + (int64_t)length > (int64_t)model->payload_size) return nullptr;
    return model->payload + offset;
}

const char* VekNativeOpt_NodeName(const VekNativeOpt* model, const VekNativeOptNode* node, size_t* out_length)
{
    if (out_length) *out_length = 0;
    if (!model || !node || !node->name) return nullptr;
    // The search for the terminator stops at the payload's end, so a name that runs off it gives
    // null instead of a read beyond the image.
    const size_t room = (size_t)(model->payload + model->payload_size - node->name);
    const void* end = memchr(node->name, 0, room);
    if (!end) return nullptr;
    if (out_length) *out_length = (size_t)((const uint8_t*)end - node->name);
    return (const char*)node->name;
}

const uint8_t* VekNativeOpt_NodeData(const VekNativeOpt* model, const VekNativeOptNode* node, uint32_t length)
{
    if (!model || !node) return nullptr;
    // Resolved again from the address, because node->data was checked for a single byte and not
    // for the length wanted here.
    return VekNativeOpt_ResolveAddress(model, node->data_address, length);
}
