#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_control_flow_attributes : require
// The 2 x 2 accumulate pass writing only the history.
#define TEMPORAL_OUTPUT TEMPORAL_OUTPUT_NONE
#include "temporal_accumulate_2x.glsl"
