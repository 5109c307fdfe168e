// The frontend's music loader and unloader: the music engine's file-list load and
// unload callbacks while the frontend's sounds play.
#pragma once

// The name (lower-cased) loaded as a keepable music resource from the open resource
// containers: its RavikSound record, or null.
void* soundext_VEK_Load_Sound(const char* name);
// Clears the keepable mark of a record the loader made and frees it.
void soundext_VEK_Unload_Sound(void* sound);

#include <cstdint>

// Scene music: preparation before a scene, its triggers while it runs, and the
// frontend's music resources for the run.
void soundext_Prep_Sound_Scene(int16_t scene);
void soundext_Open_Sound_Scene(int16_t scene);
void soundext_Close_Sound_Scene(int16_t scene, int16_t exit_code);
void soundext_Open_Post_Ozmel(int16_t argument);
void soundext_Close_Post_Ozmel(void);
