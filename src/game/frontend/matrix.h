// Motion matrices: recorded flight paths ("MTRX" resources) that the craft previews
// play one frame per view frame. The module loads, frees and unpacks frames; the
// preview engine decides when to step.
#pragma once

#include "ravik/xmem.h"
#include "ravik/xres.h"

#include <cstdint>

enum { VEK_MOTION_MAX_OBJECTS = 4 };

struct VekMotionMatrix {
    int16_t frame_count;
    int16_t extra_count;   // extra position triples per frame (read past, unused)
    int16_t object_count;  // moving objects per frame
    RavikHandle data;      // every frame back to back
};

// One unpacked frame. Rotations are 1.15 rows forward, side, up.
struct VekMotionFrame {
    int16_t rotation[VEK_MOTION_MAX_OBJECTS][9];
    int16_t position[VEK_MOTION_MAX_OBJECTS][3];
    int16_t heading, pitch, roll;
    int16_t camera[3];
    int16_t extra[3];  // the last extra triple read
};

// Bytes of one frame: 12 + 6 extra + 24 objects.
int32_t matrix_Frame_Bytes(const VekMotionMatrix* matrix);
// The MTRX resource `name` of the open container `file`, or null: a name not in the
// index, a resource that cannot be opened, or one shorter than its counts say (the
// resource data is closed again in every case).
VekMotionMatrix* matrix_Res_Matrix(RavikResFile* file, const char* name);
void matrix_Free_Matrix(VekMotionMatrix* matrix);
// Unpacks frame `index` into `frame` and gives 1; 0 with the record untouched for an
// index outside the frames or no matrix. Frames of more than four objects give four.
int16_t matrix_Get_Matrix_Frame(const VekMotionMatrix* matrix, VekMotionFrame* frame, int32_t index);
VekMotionMatrix* matrix_Alloc_Matrix(void);
void matrix_Init_Matrix(VekMotionMatrix* matrix);
