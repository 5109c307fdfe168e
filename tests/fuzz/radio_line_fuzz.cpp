// Feeds arbitrary message texts, arguments, numbers and sides through the radio line's
// formatting, placement and drawing, and arbitrary names through the object names:
// every record stays within its 69 characters, the queue within its nine waiting, the
// drawing within the line, and every name within its buffer.
#include "game/cockpit/msg.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/vek_flight_strings.h"
#include "game/flight/vek_world.h"
#include "game/render/rtsvga2.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The fuzzer's bytes, taken front to back; zeros once they run out.
struct Bytes {
    const uint8_t* p;
    size_t n;
    uint8_t u8(void)
    {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    uint16_t u16(void) { return (uint16_t)(u8() | u8() << 8); }
    // A text of up to `most` bytes, ended early by a 0.
    std::string text(size_t most)
    {
        std::string s;
        for (size_t i = 0; i < most && n > 0; ++i) {
            const uint8_t c = u8();
            if (c == 0) break;
            s += (char)c;
        }
        return s;
    }
};

int32_t s_drawn;
void count_char(uint8_t) { ++s_drawn; }

void check_queue(void)
{
    if (messagecnt > MSG_MAX_WAITING) abort();
    for (int32_t i = 0; i <= messagecnt; ++i) {
        const VekRadioMessage& r = messagequeue[i];
        if (r.number == MSG_NONE) continue;
        if (memchr(r.text, 0, sizeof r.text) == nullptr || strlen(r.text) > MSG_TEXT_BYTES - 1) abort();
        if (r.kind > 7) abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::string texts[VEK_FLIGHT_STRING_CELLS];
    static const char* table[VEK_FLIGHT_STRING_CELLS];
    Bytes in{data, size};
    FlightWorld_Reset();
    msg_clearmessagequeue();
    for (size_t i = 0; i < VEK_FLIGHT_STRING_CELLS; ++i) table[i] = "";
    const char* const* saved_table = messagetable;
    messagetable = table;
    void (*saved_outchar)(uint8_t) = outchar;
    outchar = count_char;

    // Eight message texts at numbers the input picks, then messages made from them.
    uint16_t numbers[8];
    for (int32_t i = 0; i < 8; ++i) {
        numbers[i] = (uint16_t)(in.u16() % 800);
        texts[numbers[i]] = in.text(120);
        table[numbers[i]] = texts[numbers[i]].c_str();
    }
    std::string arguments[MSG_ARGUMENTS];
    for (int32_t i = 0; i < MSG_ARGUMENTS; ++i) arguments[i] = in.text(100);
    for (int32_t round = 0; round < 24 && in.n > 0; ++round) {
        for (int32_t i = 0; i < MSG_ARGUMENTS; ++i) {
            argtable[i] = in.u16();
            if (in.u8() & 1) msg_addmessageptr((uint16_t)i, arguments[i].c_str());
        }
        messageside = in.u16();
        const uint8_t what = in.u8();
        const uint16_t number = (what & 0x80) ? in.u16() : numbers[what & 7];
        s_drawn = 0;
        switch ((what >> 4) & 7) {
        case 0: msg_messageupdate(); break;
        case 1: msg_updatemessageage(); break;
        case 2: msg_messageinit(); msg_messagerestore(); break;
        case 3: timers[0] = 0; msg_messageupdate(); break;
        default: msg_messageprintf(number); break;
        }
        msg_messagedisplay();
        check_queue();
        // At most three drawings of a line (its 70 characters, the period, the line end and
        // the five of the time read-out) and one more read-out.
        if (s_drawn > 3 * (MSG_TEXT_BYTES + 7) + 5) abort();
    }

    // Object names from arbitrary records: always within the buffer.
    for (int32_t i = 0; i < 4; ++i) {
        const uint16_t slot = (uint16_t)(in.u8() % VEK_CRAFT_SLOTS);
        objects[slot].species = in.u8();
        objects[slot].family = in.u8() & 3;
        objects[slot].flight_group = in.u8();
        crafts[slot].spec = in.u8();
        crafts[slot].member = in.u8();
        const uint8_t g = in.u8() % VEK_FLIGHT_GROUPS;
        for (char& c : fg_array[g].name) c = (char)in.u8();
        fg_array[g].craft_per_wave = (int8_t)in.u8();
        const uint8_t k = in.u8() % VEK_SPEC_COUNT;
        for (uint8_t& c : spec_data[k].rsv_0) c = in.u8();
        const uint8_t st = in.u8() % VEK_STATIC_SLOTS;
        staticobjects[st].species = in.u8();
        staticobjects[st].flight_group = in.u8();
    }
    for (int32_t i = 0; i < 8 && in.n > 0; ++i) {
        char buffer[48];
        memset(buffer, 0x55, sizeof buffer);
        const size_t room = 1 + in.u8() % 40;
        const uint16_t handle = in.u16();
        msg_createobjectname(handle, in.u8() & 1, buffer, room);
        if (memchr(buffer, 0, room) == nullptr) abort();
        for (size_t b = room; b < sizeof buffer; ++b) {
            if ((uint8_t)buffer[b] != 0x55) abort();
        }
    }

    outchar = saved_outchar;
    messagetable = saved_table;
    msg_clearmessagequeue();
    FlightWorld_Reset();
    return 0;
}
