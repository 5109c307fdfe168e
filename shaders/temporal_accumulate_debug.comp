#version 450
#extension GL_GOOGLE_include_directive : require
// The accumulate pass writing the history and the debug view.
#define TEMPORAL_OUTPUT TEMPORAL_OUTPUT_DEBUG_VIEW
#include "temporal_accumulate.glsl"
