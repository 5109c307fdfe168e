#version 450
#extension GL_GOOGLE_include_directive : require
// The accumulate pass writing the history and the result.
#define TEMPORAL_OUTPUT TEMPORAL_OUTPUT_RESULT
#include "temporal_accumulate.glsl"
