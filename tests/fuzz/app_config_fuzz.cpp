// Arbitrary bytes as the user's config.yaml, loaded against the shipped fixture
// configuration. A load never crashes; a failed load names its reason and leaves the
// record alone; a load that succeeds gives settings within every range. Each input is
// tried as it is and after a "version: 6" line, so the fuzzer reaches the schema
// readers without having to find the version first.
#include "app/support/config_tree.h"
#include "app/vek_app_config.h"
#include "app/vek_keyboard_mapping.h"
#include "platform/nimbra_vfs.h"
#include "support/temp_dir.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

VekTempDir& tree(void)
{
    static VekTempDir dir;
    return dir;
}

NimbraVfs* s_vfs = nullptr;
VekAppConfig s_config;

void load(const std::string& text)
{
    tree().write("user/config.yaml", text);
    memset(&s_config, 0, sizeof(s_config));
    char message[VEK_CONFIG_MESSAGE_SIZE] = "";
    if (!VekAppConfig_Load(s_vfs, &s_config, message, sizeof(message))) {
        // Untouched record, a reason given.
        if (!message[0] || s_config.shipped_document || s_config.user_document) abort();
        return;
    }
    std::string why;
    if (!VekTestConfig_SettingsInRange(&s_config.live, &why)) {
        fprintf(stderr, "live setting out of range: %s\n", why.c_str());
        abort();
    }
    if (!s_config.user_document || !s_config.shipped_document) abort();
    VekAppConfig_Destroy(&s_config);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Unknown keys and migrations log warnings; keep the run quiet.
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    VekKeyboardMapping_Reset();
    VekTestConfig_WriteResources(tree(), VekTestConfig_ShippedYaml(), VekTestConfig_SceneYaml());
    s_vfs = VekTestConfig_CreateVfs(tree());
    if (!s_vfs) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes((const char*)data, size);
    load(bytes);
    load("version: 6\n" + bytes);
    return 0;
}
