// Arbitrary frontend texts as number formats, with up to three numbers and any buffer
// size: the result is always terminated inside the buffer, and a text without "%"
// comes out as it stands (cut to the buffer).
#include "game/frontend/text_format.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    size_t out_size = data[0];
    int32_t count = data[1] % 4;
    int32_t values[3] = {INT32_MIN, -7, INT32_MAX};
    std::string fmt(reinterpret_cast<const char*>(data + 2), size - 2);
    fmt = fmt.substr(0, fmt.find('\0'));
    std::vector<char> out(out_size + 8, 'Z');
    VekText_Format_Ints(out.data(), out_size, fmt.c_str(), values, count);
    if (out_size == 0) {
        if (out[0] != 'Z') abort();
        return 0;
    }
    size_t len = strnlen(out.data(), out_size);
    if (len >= out_size) abort();  // terminated inside the buffer
    if (out[out_size] != 'Z') abort();  // nothing written past it
    if (fmt.find('%') == std::string::npos && std::string(out.data()) != fmt.substr(0, out_size - 1)) abort();
    return 0;
}
