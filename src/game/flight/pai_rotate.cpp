#include "game/flight/pai.h"

#include "game/render/fview.h"

int32_t rotatedx, rotatedy, rotatedz;

void pai_calcrotatedpoint(VekObject* object, int16_t x, int16_t y, int16_t z)
{
    if (object->matrixdirty) {
        fview_calcrotatemove(object->pitch, object->heading, object);
        fview_calcrotateorient(object->roll, 0, object);
    }
    const int16_t* m = object->matrix;
    // Each product is shifted on its own (arithmetic), then the three are summed.
    rotatedx = ((m[3] * x) >> 15) + ((m[6] * y) >> 15) + ((m[0] * z) >> 15);
    rotatedy = ((m[4] * x) >> 15) + ((m[7] * y) >> 15) + ((m[1] * z) >> 15);
    rotatedz = ((m[5] * x) >> 15) + ((m[8] * y) >> 15) + ((m[2] * z) >> 15);
}
