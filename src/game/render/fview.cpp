#include "game/render/fview.h"

#include "game/flight/trig2.h"
#include "game/flight/vek_world.h"

int16_t craftmoveX, craftmoveY, craftmoveZ;
int16_t craftS1, craftS2, craftS3, craftU1, craftU2, craftU3, craftf1, craftf2, craftf3;

namespace {

uint16_t s_pitch;
uint16_t s_heading;

int16_t mul15(int32_t a, int32_t b) { return (int16_t)((a * b) >> 15); }

}  // namespace

void fview_calcrotatemove(uint16_t pitch, uint16_t heading, VekObject* object)
{
    s_pitch = pitch;
    s_heading = heading;
    int32_t sp = trig2_getsignedsin(pitch), cp = trig2_getsignedcos(pitch);
    int32_t sh = trig2_getsignedsin(heading), ch = trig2_getsignedcos(heading);
    craftmoveX = mul15(sp, sh);
    craftmoveY = mul15(sp, ch);
    craftmoveZ = (int16_t)cp;
    if (object != nullptr) {
        object->direction[0] = craftmoveX;
        object->direction[1] = craftmoveY;
        object->direction[2] = craftmoveZ;
        object->dirdirty = 0;
    }
}

void fview_calcrotateorient(uint16_t roll, uint16_t second, VekObject* object)
{
    (void)second;
    int32_t sp = trig2_getsignedsin(s_pitch), cp = trig2_getsignedcos(s_pitch);
    int32_t sh = trig2_getsignedsin(s_heading), ch = trig2_getsignedcos(s_heading);
    int32_t sr = trig2_getsignedsin(roll), cr = trig2_getsignedcos(roll);
    // Unrolled axes: right = (cos h, -sin h, 0), up = (-cos p sin h, -cos p cos h, sin p).
    int32_t rx = ch, ry = -sh, rz = 0;
    int32_t ux = -mul15(cp, sh), uy = -mul15(cp, ch), uz = sp;
    craftf1 = mul15(sp, sh);
    craftf2 = mul15(sp, ch);
    craftf3 = (int16_t)cp;
    craftS1 = (int16_t)(mul15(rx, cr) + mul15(ux, sr));
    craftS2 = (int16_t)(mul15(ry, cr) + mul15(uy, sr));
    craftS3 = (int16_t)(mul15(rz, cr) + mul15(uz, sr));
    craftU1 = (int16_t)(mul15(ux, cr) - mul15(rx, sr));
    craftU2 = (int16_t)(mul15(uy, cr) - mul15(ry, sr));
    craftU3 = (int16_t)(mul15(uz, cr) - mul15(rz, sr));
    if (object != nullptr) {
        int16_t m[9] = {craftf1, craftf2, craftf3, craftS1, craftS2, craftS3, craftU1, craftU2, craftU3};
        for (int32_t i = 0; i < 9; ++i) object->matrix[i] = m[i];
        object->matrixdirty = 0;
    }
}
