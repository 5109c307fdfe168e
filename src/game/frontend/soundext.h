// The frontend's music loader and unloader: the music engine's file-list load and
// unload callbacks while the frontend's sounds play.
#pragma once

// The name (lower-cased) loaded as a keepable music resource: its RavikSound record,
// or null. Until the frontend's sound resources are built nothing is found.
void* soundext_VEK_Load_Sound(const char* name);
// Releases a record the loader made.
void soundext_VEK_Unload_Sound(void* sound);
