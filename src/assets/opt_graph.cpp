/*
 * Walks an OPT node graph breadth first from its root table and refuses it once it nests too deep,
 * holds too many nodes or names nodes too often. Names pass through meet, which queues a node the
 * first time its address turns up, so shared nodes and cycles end there. Addresses that do not
 * resolve inside the view are skipped, not refused. The helpers share one Walk and return false
 * after refuse has written the message.
 */
#include "assets/opt_graph.h"

#include "assets/opt_address_set.h"
#include "assets/opt_model.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

struct Visit {
    int32_t address;
    int32_t level;
    int32_t root;  // the root table entry the node was first reached from
};

struct Walk {
    const OptGraphView* view;
    OptAddressSet seen;
    Visit* queue;
    int64_t queued;
    int64_t capacity;
    // Counts names, not distinct nodes: repeats and zero entries in a table add to it too.
    int64_t links;
    char* error;
    size_t error_size;
};

bool refuse(Walk* w, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool refuse(Walk* w, const char* format, ...)
{
    if (w->error && w->error_size) {
        va_list args;
        va_start(args, format);
        vsnprintf(w->error, w->error_size, format, args);
        va_end(args);
    }
    return false;
}

int32_t rd32(const uint8_t* p)
{
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

// The `length` bytes an address names, or null.
const uint8_t* resolve(const OptGraphView* v, int32_t address, int64_t length)
{
    // Bounds are tested on 64-bit offsets, and by subtraction so that no sum can overflow. With
    // origin 900, first 0 and size 200, address 1000 gives offset 100: a length of 100 fits, 101
    // yields null.
    if (address == 0) return nullptr;
    const int64_t offset = (int64_t)address - v->origin;
    if (offset < v->first || length < 0 || offset > v->size || length > v->size - offset) return nullptr;
    return v->bytes + offset;
}

// Counts `count` more names of nodes.
bool name_nodes(Walk* w, int64_t count)
{
    // Bounds the scanning work, which the node limit alone would not: 1,000 nodes sharing one
    // table of 1,000 children add 1,000,000 names.
    w->links += count;
    if (w->links <= OPT_MAX_NODE_LINKS) return true;
    return refuse(w, "invalid OPT node graph: its roots, children and references name nodes more than %d times",
                  (int)OPT_MAX_NODE_LINKS);
}

// Queues the node an address names, unless it names none or one met before: the level
// a node is first met on is its shortest path's, the walk going level by level.
bool meet(Walk* w, int32_t address, int32_t level, int32_t root)
{
    // Comes before the depth test, so a link back to a known node is no error at any level.
    if (!resolve(w->view, address, OPT_NODE_BYTES) || opt_address_set_contains(&w->seen, (uint32_t)address))
        return true;
    if (level > OPT_MAX_NODE_DEPTH)
        return refuse(w, "invalid OPT node graph at root %d: its nodes nest deeper than %d levels", (int)root,
                      (int)OPT_MAX_NODE_DEPTH);
    if (w->seen.count >= (uint32_t)OPT_MAX_NODES)
        return refuse(w, "invalid OPT node graph: it holds more than %d nodes", (int)OPT_MAX_NODES);
    if (w->queued == w->capacity) {
        const int64_t grown = w->capacity ? 2 * w->capacity : 64;
        // On failure w->queue still owns the old block, which opt_graph_check frees.
        auto* queue = (Visit*)realloc(w->queue, (size_t)grown * sizeof(Visit));
        if (!queue) return refuse(w, "out of memory checking the OPT node graph");
        w->queue = queue;
        w->capacity = grown;
    }
    if (!opt_address_set_add(&w->seen, (uint32_t)address))
        return refuse(w, "out of memory checking the OPT node graph");
    w->queue[w->queued++] = Visit{address, level, root};
    return true;
}

} // namespace

bool opt_graph_check(const OptGraphView* view, int32_t root_table_address, int32_t root_count, char* error,
                     size_t error_size)
{
    if (error && error_size) error[0] = 0;
    if (!view || !view->bytes || root_count <= 0) return true;
    const uint8_t* roots = resolve(view, root_table_address, 4ll * root_count);
    if (!roots) return true;
    Walk w{};
    w.view = view;
    w.error = error;
    w.error_size = error_size;
    bool ok = name_nodes(&w, root_count);
    for (int32_t i = 0; ok && i < root_count; ++i) ok = meet(&w, rd32(roots + 4 * i), 1, i);
    for (int64_t next = 0; ok && next < w.queued; ++next) {
        // A copy, because meet may move the queue while this node's children are added.
        const Visit visit = w.queue[next];
        // Cannot be null: meet resolved this address before queueing it.
        const uint8_t* node = resolve(view, visit.address, OPT_NODE_BYTES);
        if (rd32(node + 4) == OPT_NODE_REFERENCE) {
            const int32_t target = rd32(node + 16);
            if (resolve(view, target, OPT_NODE_BYTES))
                ok = name_nodes(&w, 1) && meet(&w, target, visit.level + 1, visit.root);
        }
        const int32_t count = rd32(node + 8);
        const uint8_t* table = count > 0 ? resolve(view, rd32(node + 12), 4ll * count) : nullptr;
        if (!ok || !table) continue;
        // Charged before the table is read, so an oversized count stops here.
        ok = name_nodes(&w, count);
        for (int32_t i = 0; ok && i < count; ++i) ok = meet(&w, rd32(table + 4 * i), visit.level + 1, visit.root);
    }
    free(w.queue);
    opt_address_set_clear(&w.seen);
    return ok;
}
