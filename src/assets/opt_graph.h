// The node graph rule of OPT images, held by both readers of them (the model reader,
// opt_model.h, and the native image of the VEK98 logic, vek_native_opt.h) before they
// read a node, so that the two accept and refuse the same images with the same words.
//
// The graph is what the root table reaches over every kind of link a node has: its
// children (for a face grouping, its levels of detail) and, for a NodeReference, the
// node whose address its data count field holds. A node's level is the length of its
// shortest path from a root, roots on level 1. An image is refused when a node lies
// deeper than OPT_MAX_NODE_DEPTH levels, when the graph holds more than OPT_MAX_NODES
// nodes, or when the root table, the child tables and the references name nodes more
// than OPT_MAX_NODE_LINKS times in all. The walk is breadth first, reads every node
// once and stops at the first bound passed, so it takes time and memory in proportion
// to those bounds whatever the file holds.
#pragma once

#include <cstddef>
#include <cstdint>

// Where a graph's addresses point. Address A names `size - (A - origin)` bytes at offset
// A - origin of `bytes` when that offset is at least `first`; address 0 names nothing.
struct OptGraphView {
    const uint8_t* bytes;
    int64_t size;
    int64_t origin;  // the address of bytes[0]
    int64_t first;   // the lowest offset an address may name
};

// True when the graph of the `root_count` roots listed at `root_table_address` keeps the
// rule (also when the table does not resolve: there is no graph then). Otherwise false
// with the reason in `error` (optional): "invalid OPT node graph at root <i>: its nodes
// nest deeper than 64 levels", "invalid OPT node graph: it holds more than <n> nodes",
// "invalid OPT node graph: its roots, children and references name nodes more than <n>
// times", or that memory ran out.
bool opt_graph_check(const OptGraphView* view, int32_t root_table_address, int32_t root_count, char* error,
                     size_t error_size);
