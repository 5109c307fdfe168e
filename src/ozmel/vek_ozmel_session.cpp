#include "ozmel/vek_ozmel_session.h"

// Until the session opens an engine there is none to advance or duck.
void VekOzmelSession_Advance(int64_t us) { (void)us; }

bool VekOzmelSession_SetMusicDuckingVolumePercent(uint32_t percent) { return percent <= 100; }
