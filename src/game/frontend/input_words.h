// The two 16-bit user words the rooms keep in an input's data word: the first in the
// low half, the second in the high half.
#pragma once

#include "ravik/xinput.h"

#include <cstdint>

inline int16_t VekInput_Word1(const RavikInput* input) { return (int16_t)(uint16_t)((uint32_t)input->data & 0xFFFFu); }
inline int16_t VekInput_Word2(const RavikInput* input) { return (int16_t)(uint16_t)((uint32_t)input->data >> 16); }
// Both words in one store.
inline void VekInput_SetWords(RavikInput* input, int16_t first, int16_t second)
{
    input->data = (int32_t)((uint32_t)(uint16_t)first | ((uint32_t)(uint16_t)second << 16));
}
inline void VekInput_SetWord1(RavikInput* input, int16_t v) { VekInput_SetWords(input, v, VekInput_Word2(input)); }
inline void VekInput_SetWord2(RavikInput* input, int16_t v) { VekInput_SetWords(input, VekInput_Word1(input), v); }
