// Stand-ins for frontend modules that are not built yet. Each definition leaves this
// file when its module arrives.
#include "game/frontend/soundext.h"

// ---- Frontend sound resources: no music resource file is open yet ----
void* soundext_VEK_Load_Sound(const char*) { return nullptr; }
void soundext_VEK_Unload_Sound(void*) {}
