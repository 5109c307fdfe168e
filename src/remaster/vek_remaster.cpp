#include "remaster/vek_remaster.h"

// Until the remastered picture is built, the classic picture is all there is: the
// remaster keeps its description and draws nothing.
namespace {
bool s_started;
VekRemasterDesc s_desc;
} // namespace

bool VekRemaster_Init(NimbraCommandBuffer* startup, const VekRemasterDesc* desc)
{
    (void)startup;
    if (!desc) return false;
    s_desc = *desc;
    s_started = true;
    return true;
}

void VekRemaster_Shutdown(void)
{
    s_desc = VekRemasterDesc{};
    s_started = false;
}

void VekRemaster_BeginFrame(const NimbraInputSnapshot* input) { (void)input; }

void VekRemaster_Frame(const VekSnapshot* snapshot, uint64_t elapsed_us, bool held)
{
    (void)snapshot;
    (void)elapsed_us;
    (void)held;
}

bool VekRemaster_SuppressesClassicFlight(const VekSnapshot* snapshot)
{
    (void)snapshot;
    return false;
}

bool VekRemaster_SetFlightSource(const VekFlightAssetSource* source)
{
    if (!s_started || !source) return false;
    s_desc.flight_source = source;
    return true;
}

void VekRemaster_ReleaseFlightResources(void) {}
