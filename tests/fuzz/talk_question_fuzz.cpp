// Arbitrary question slot texts of a mission file: the status by the first and the
// last condition pair, the label without its pairs, and every answer line with its
// highlight and mood. Lines stay inside their 80-byte buffers, the status is one of
// the listed values, and no condition or mood pair reaches a label or a line.
#include "game/frontend/talk.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));
    const char* t = text.c_str();
    for (bool last : {false, true}) {
        int16_t status = talk_Question_Status(t, last);
        if (status < 0 || status > 258) abort();
        if (text.empty() != (status == 0)) abort();
    }
    char label[TALK_LINE_SIZE + 8];
    memset(label, 'Z', sizeof label);
    talk_Question_Label(label, TALK_LINE_SIZE, t);
    if (strnlen(label, TALK_LINE_SIZE) >= (size_t)TALK_LINE_SIZE) abort();
    for (const char* p = label; *p; p++)
        if (*p == '\n') abort();
    int16_t lines = talk_Answer_Line_Count(t);
    if (lines < 0 || (size_t)lines > text.size()) abort();
    for (int16_t n = 0; n <= lines && n < 64; n++) {
        char line[TALK_LINE_SIZE + 8];
        memset(line, 'Z', sizeof line);
        int16_t mood = 0;
        bool got = talk_Answer_Line(t, n, line, &mood);
        if (got != (n < lines)) abort();
        if (strnlen(line, TALK_LINE_SIZE) >= (size_t)TALK_LINE_SIZE) abort();
        if (line[TALK_LINE_SIZE] != 'Z') abort();
        if (strchr(line, '\n') || strchr(line, 3)) abort();
        if (mood < -1 || mood > 254) abort();
    }
    return 0;
}
