// The 3D scene's shared utilities that the 2D side of the scene renderer uses as
// well: loading a compiled shader by name with the scene's log line, and the
// process-wide 1 x 1 white texture that untextured 2D records sample. Main thread
// only; the white texture is created lazily on first use.
#pragma once

#include <cstdint>

struct NimbraShader;
struct NimbraTexture;

// Loads "<name>" (for example "scene_blit.vert") from the shader folder with the
// given stage (0 vertex, 1 fragment) and resource counts. On failure logs
// "shader load failed: <name>" in category "nimbra.scene" and returns null.
NimbraShader* NimbraSceneInternal_CompileShader(const char* name, uint32_t stage, uint32_t samplers,
                                                uint32_t uniform_buffers, uint32_t storage_buffers);

// The process-wide RGBA8 texture "scene.white_1x1" holding one opaque white texel,
// created and uploaded on first use. A creation failure requests the fatal
// renderer error "shared scene texture creation", an upload failure destroys the
// texture and requests "shared scene texture upload"; both return null and the
// next call tries again.
NimbraTexture* NimbraSceneInternal_WhiteTexture(void);

// Destroys the shared white texture (nothing when it was never made). Called at
// renderer shut-down, before the GPU device goes away.
void NimbraSceneInternal_ReleaseWhiteTextures(void);
