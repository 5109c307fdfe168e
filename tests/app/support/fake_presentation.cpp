/*
 * Feeds the presentation layout from a table of callbacks that read one stored size, which each
 * start sets before installing the table and initialising.
 */
#include "app/support/fake_presentation.h"

#include "app/vek_presentation.h"

namespace {

int32_t s_width, s_height;

bool size(int32_t* w, int32_t* h)
{
    *w = s_width;
    *h = s_height;
    return true;
}
bool accept(int32_t, int32_t) { return true; }

const VekPresentationWindow kWindow = {size, size, accept, accept, accept};

} // namespace

bool VekTestPresentation_Start(int32_t width, int32_t height, int32_t aspect_numerator, int32_t aspect_denominator)
{
    VekPresentation_Shutdown();
    // Stored before the window goes in, so size() cannot report an earlier start's dimensions.
    s_width = width;
    s_height = height;
    VekPresentation_SetWindow(&kWindow);
    return VekPresentation_Init(aspect_numerator, aspect_denominator);
}

void VekTestPresentation_Stop(void)
{
    VekPresentation_Shutdown();
    VekPresentation_SetWindow(nullptr);
}
