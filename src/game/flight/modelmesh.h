// Mesh queries of the VEK98 models. Until they are built no model has meshes.
#pragma once

#include <cstdint>

// Makes sure the species' model is loaded and its mesh tables sized.
void modelmesh_require_craft_capacity(uint8_t species);
// Meshes of the species' model.
int32_t modelmesh_getcount(uint8_t species);
// Component type of a mesh.
int32_t modelmesh_gettype(uint8_t species, int32_t mesh);
// Whether a mesh of the species' model can be damaged.
bool modelmesh_isobjecttypemeshdamageable(uint8_t species, int32_t mesh);
// The highest z of the species' model.
int32_t modelbounds_getmaxz(uint8_t species);
