#include "game/cockpit/replay.h"

#include "game/flight/vek_flight_clock.h"

uint8_t* replaybufferstart;
int16_t replayviewmode;
char replayclipname[16];

uint16_t xtimer_Time_Elapsed(void) { return VekFlightClock_TimeElapsed(); }

uint8_t updateactionflag;
int32_t replaytotalcnt;
uint32_t replaytotalcntdown;
uint8_t* replayptr;
uint16_t replaybuffercnt;
uint8_t fastforwardflag;

namespace {
void write_u16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
void write_u32(uint8_t* p, uint32_t v)
{
    write_u16(p, (uint16_t)v);
    write_u16(p + 2, (uint16_t)(v >> 16));
}
uint16_t read_u16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
uint32_t read_u32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
} // namespace

void VekReplayFormat_DecodeInputFrame(VekReplayInputFrame* frame, const uint8_t* src)
{
    if (!frame || !src) return;
    frame->length_us = read_u32(src + 0);
    frame->key = read_u16(src + 4);
    frame->delta_x = (int16_t)read_u16(src + 6);
    frame->delta_y = (int16_t)read_u16(src + 8);
    frame->buttons = src[10];
    frame->ticks = src[11];
    frame->roll = (int16_t)read_u16(src + 12);
    frame->throttle = (int32_t)read_u32(src + 14);
}

void VekReplayFormat_EncodeInputFrame(uint8_t* dst, const VekReplayInputFrame* frame)
{
    if (!dst || !frame) return;
    write_u32(dst + 0, frame->length_us);
    write_u16(dst + 4, frame->key);
    write_u16(dst + 6, (uint16_t)frame->delta_x);
    write_u16(dst + 8, (uint16_t)frame->delta_y);
    dst[10] = frame->buttons;
    dst[11] = frame->ticks;
    write_u16(dst + 12, (uint16_t)frame->roll);
    write_u32(dst + 14, (uint32_t)frame->throttle);
}
