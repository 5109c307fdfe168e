#version 450
#extension GL_GOOGLE_include_directive : require
// The accumulate pass writing only the history.
#define TEMPORAL_OUTPUT TEMPORAL_OUTPUT_NONE
#include "temporal_accumulate.glsl"
