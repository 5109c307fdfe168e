// Builds every tree of arbitrary bytes taken as an INPT resource, walks what was built
// and frees it, so that a read past the data or the work buffers, a lost node or a
// runaway nesting shows up.
#include "ravik/xinpcall.h"
#include "ravik/xinput.h"
#include "ravik/support/fake_host.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

// Every node built; the tree's earlier top-level nodes are only reachable from here.
static std::vector<RavikInput*> s_built;

static RavikInput* collect(RavikInput* input, const RavikInputHeader* header, const char* text)
{
    (void)header;
    (void)text;
    if (input)
        s_built.push_back(input);
    return nullptr;
}

static void mark_children(RavikInput* list, std::set<RavikInput*>* out)
{
    for (; list; list = list->next) {
        out->insert(list);
        mark_children(list->child, out);
    }
}

static int count_nodes(RavikInput* list, int depth)
{
    int n = 0;
    for (; list; list = list->next)
        n += 1 + count_nodes(list->child, depth + 1);
    return n;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FakeHost* host = [] {
        auto* h = new FakeHost();
        h->install();
        xinput_Create_Input_Module();
        return h;
    }();
    // The host records every log line and open; a long run must not keep them all.
    host->log_lines.clear();
    host->open_attempts.clear();
    if (size == 0 || size > 0x10000)
        return 0;
    RavikHandle handle = xmemhdl_Data_To_Handle(data, uint32_t(size));
    if (!handle)
        return 0;
    for (int16_t tree = 0; tree < 4; tree++) {
        s_built.clear();
        RavikInput* top = xinput_Generate_Callback_Input_Handle(handle, tree, collect);
        if (!top)
            continue;
        count_nodes(top, 0);
        xinpcall_Find_Input_With_ID(top, 1);
        std::set<RavikInput*> below;
        for (RavikInput* n : s_built)
            mark_children(n->child, &below);
        for (RavikInput* n : s_built)
            if (!below.count(n))
                xinput_Free_Inputs(n);
    }
    int32_t position = size > 2 ? int32_t(data[0] % size) : 0;
    xinput_Generate_Input_Branch(nullptr, handle, &position, nullptr, 0);
    xmemhdl_Free_Handle(handle);
    return 0;
}
