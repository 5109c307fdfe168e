// Arbitrary panel text: copied through the HUD's escape-keeping copy at sizes 0..40, and
// shown as the radio message on the message bar. The copy never writes past its size,
// ends within it and never splits an escape; the bar's records stay within their
// capacity, 79 bytes and 70 visible characters.
#include "game/cockpit/vek_hud_snapshot.h"
#include "remaster/cockpit/vek_cockpit_text.h"
#include "services/vek_snapshot.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void require(bool condition, const char* what)
{
    if (!condition) {
        fprintf(stderr, "cockpit text: %s\n", what);
        abort();
    }
}

VekSnapshot* s_snapshot = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    s_snapshot = (VekSnapshot*)calloc(1, sizeof(VekSnapshot));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    // The limit is at most 40 and the buffer has 64 bytes, so at least 24 guard bytes always
    // follow the permitted area.
    const size_t limit = data[0] % 41;
    char text[256];
    // At most 255 bytes are taken, leaving room for the terminator; a one-byte input gives an
    // empty text.
    const size_t n = size - 1 < sizeof(text) - 1 ? size - 1 : sizeof(text) - 1;
    std::memcpy(text, data + 1, n);
    text[n] = '\0';

    char buffer[64];
    std::memset(buffer, 0x5A, sizeof(buffer));
    VekHudSnapshot_CopyFestringText(buffer, limit, text);
    for (size_t i = limit; i < sizeof(buffer); ++i) require(buffer[i] == 0x5A, "a byte past the size was written");
    // A size of 0 has no room even for a terminator, so only the guard check above applies to it.
    if (limit > 0) {
        const size_t length = strnlen(buffer, limit);
        require(length < limit, "the copy is not terminated within its size");
        require(std::memcmp(buffer, text, length) == 0, "the copy is not a start of the text");
        for (size_t i = 0; i < length; ++i) {
            // Byte 254 starts a two-byte escape. In 65, 254, 7 the check at i = 1 needs 2 < 3; the
            // colour byte is then skipped, so a colour of 254 is not taken for another escape.
            if ((uint8_t)buffer[i] != 254) continue;
            require(i + 1 < length, "an escape lost its colour");
            ++i;
        }
    }

    VekSnapshotHud& hud = s_snapshot->hud;
    hud.message_present = 1;
    hud.message_word = (uint16_t)(data[0] * 3);
    hud.time_acceleration = data[0];
    hud.training = data[0] & 1;
    hud.bonus_countdown = data[0] & 2;
    // The bonus runs from -30000 to 224235, negative for first bytes up to 30.
    hud.bonus = (int32_t)data[0] * 997 - 30000;
    hud.time_left = (uint16_t)(data[0] * 257);
    std::memset(hud.message_text, 0, sizeof(hud.message_text));
    // An input that fills the field leaves it without a terminator, so the builder must bound its
    // own reading.
    std::memcpy(hud.message_text, data + 1, size - 1 < sizeof(hud.message_text) ? size - 1 : sizeof(hud.message_text));
    VekSnapshotUiText out[5];
    // Capacity cycles through 1 to 5 and never exceeds the out array; a first byte of 4 gives 5,
    // and 5 gives 1.
    const int32_t capacity = 1 + data[0] % 5;
    const int32_t count = VekCockpitText_BuildmsgBarText(s_snapshot, 190, 2, 298, out, capacity);
    require(count >= 0 && count <= capacity, "more records than room");
    for (int32_t i = 0; i < count; ++i) {
        const size_t length = strnlen(out[i].text, sizeof(out[i].text));
        require(length <= VEK_COCKPIT_TEXT_BYTES, "a record past 79 bytes");
        int32_t visible = 0;
        for (size_t j = 0; j < length; ++j) {
            if ((uint8_t)out[i].text[j] == 254) {
                // An escape's two bytes count towards the 79 but not towards the visible 70.
                ++j;
                continue;
            }
            ++visible;
        }
        require(visible <= VEK_COCKPIT_MESSAGE_VISIBLE, "more than 70 visible characters");
        require(out[i].kind == 2, "not a cockpit text");
    }
    return 0;
}
