#version 450
// PBR prepass of opaque surfaces.
#include "scene_pbr_prepass_out.glsl"

void main() { write_prepass(); }
