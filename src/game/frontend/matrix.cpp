/*
 * Loads recorded motion from a resource into a locked-on-demand memory handle and unpacks it one
 * frame at a time. The loader checks three leading counts against the resource length, then keeps
 * the frames as raw bytes. The frame reader uses the same counts to find a frame by its index, so
 * frames can be read in any order. The matrix owns its handle until it is freed.
 */
#include "game/frontend/matrix.h"

#include <cstring>

namespace {

constexpr uint32_t kMtrx = ((uint32_t)'M' << 24) | ((uint32_t)'T' << 16) | ((uint32_t)'R' << 8) | 'X';

// Joins two bytes low byte first, so the data needs no alignment: FE FF gives -2.
int16_t word_at(const uint8_t* p) { return (int16_t)(uint16_t)(p[0] | (p[1] << 8)); }

} // namespace

// The stride between frames; with 1 extra and 2 objects it is 12 + 6 + 48 = 66.
int32_t matrix_Frame_Bytes(const VekMotionMatrix* matrix)
{
    return 12 + 6 * (int32_t)(uint16_t)matrix->extra_count + 24 * (int32_t)(uint16_t)matrix->object_count;
}

VekMotionMatrix* matrix_Alloc_Matrix(void)
{
    return (VekMotionMatrix*)xmemptr_Alloc_Clear_System_Pointer(sizeof(VekMotionMatrix));
}

void matrix_Init_Matrix(VekMotionMatrix* matrix)
{
    if (matrix) memset(matrix, 0, sizeof *matrix);
}

VekMotionMatrix* matrix_Res_Matrix(RavikResFile* file, const char* name)
{
    int32_t offset = 0, length = 0;
    if (!file || !name || !xres_Get_Resource_Offset(file, kMtrx, name, &offset, &length)) return nullptr;
    RavikResFile* data = xres_Open_Resource_Data(kMtrx, name);
    if (!data) return nullptr;
    VekMotionMatrix* matrix = nullptr;
    if (length >= 6) {
        uint16_t frames = xres_Read_Resource_Word(data);
        uint16_t extra = xres_Read_Resource_Word(data);
        uint16_t objects = xres_Read_Resource_Word(data);
        // Worked out in 64 bits because three counts near 65535 would overflow 32 bits before the
        // length test.
        int64_t frame_bytes = 12 + 6 * (int64_t)extra + 24 * (int64_t)objects;
        int64_t bytes = (int64_t)frames * frame_bytes;
        // The counts must fit the resource; an empty matrix keeps no data.
        if (frames <= 0x7FFF && extra <= 0x7FFF && objects <= 0x7FFF && bytes <= (int64_t)length - 6) {
            matrix = matrix_Alloc_Matrix();
            if (matrix) {
                matrix->frame_count = (int16_t)frames;
                matrix->extra_count = (int16_t)extra;
                matrix->object_count = (int16_t)objects;
                if (bytes > 0) {
                    matrix->data = xres_Read_Resource_Data(data, (int32_t)bytes, 0);
                    // Without its data the header is dropped too, so the caller gets null.
                    if (matrix->data <= 0) {
                        xmemptr_Free_System_Pointer(matrix);
                        matrix = nullptr;
                    }
                }
            }
        }
    }
    xres_Close_Resource_Data(data);
    return matrix;
}

void matrix_Free_Matrix(VekMotionMatrix* matrix)
{
    if (!matrix) return;
    // A matrix without frames has handle 0 and nothing to free here.
    if (matrix->data > 0) xmemhdl_Free_Handle(matrix->data);
    xmemptr_Free_System_Pointer(matrix);
}

int16_t matrix_Get_Matrix_Frame(const VekMotionMatrix* matrix, VekMotionFrame* frame, int32_t index)
{
    if (!matrix || !frame || index < 0 || index >= matrix->frame_count || matrix->data <= 0) return 0;
    int32_t frame_bytes = matrix_Frame_Bytes(matrix);
    const uint8_t* base = (const uint8_t*)xmemhdl_Lock_Handle(matrix->data);
    // Tested before the first write to the record: index 2 with 66-byte frames needs 198 bytes.
    if (!base || (int64_t)(index + 1) * frame_bytes > (int64_t)xmemhdl_Get_Handle_Size(matrix->data)) {
        xmemhdl_Unlock_Handle(matrix->data);
        return 0;
    }
    const uint8_t* p = base + (int64_t)index * frame_bytes;
    for (int k = 0; k < 3; k++) frame->camera[k] = word_at(p + 2 * k);
    frame->heading = word_at(p + 6);
    frame->pitch = word_at(p + 8);
    frame->roll = word_at(p + 10);
    p += 12;
    // Each triple overwrites the last, but p must pass them all to reach the objects; with none,
    // the old values stay.
    for (int a = 0; a < (uint16_t)matrix->extra_count; a++, p += 6)
        for (int k = 0; k < 3; k++) frame->extra[k] = word_at(p + 2 * k);
    int objects = (uint16_t)matrix->object_count;
    // Limits only what is copied; the stride still counts every object, so later frames are found
    // correctly.
    if (objects > VEK_MOTION_MAX_OBJECTS) objects = VEK_MOTION_MAX_OBJECTS;
    for (int j = 0; j < objects; j++, p += 24) {
        for (int k = 0; k < 9; k++) frame->rotation[j][k] = word_at(p + 2 * k);
        for (int k = 0; k < 3; k++) frame->position[j][k] = word_at(p + 18 + 2 * k);
    }
    xmemhdl_Unlock_Handle(matrix->data);
    return 1;
}
