#version 450
// Depth only: the opaque casters write nothing but depth.
void main() {}
