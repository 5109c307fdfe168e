// Imports arbitrary bytes as a Standard MIDI File. A file that is accepted must come
// out as one well-formed container: "MIDI", a size covering exactly one "MTrk" chunk,
// and a track of whole events that ends with its one end-of-track.
#include "ozmel/oz_smf_import.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

uint32_t be32(const uint8_t* p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

bool read_varlen(const std::vector<uint8_t>& b, size_t* at, uint32_t* v)
{
    *v = 0;
    for (int i = 0; i < 4 && *at < b.size(); ++i) {
        uint8_t c = b[(*at)++];
        *v = (*v << 7) | (c & 0x7F);
        if ((c & 0x80) == 0) {
            return true;
        }
    }
    return false;
}

void check(const std::vector<uint8_t>& b)
{
    if (b.size() < 19 || b[0] != 'M' || b[1] != 'I' || b[2] != 'D' || b[3] != 'I' || be32(&b[4]) != b.size() - 8 ||
        b[8] != 'M' || b[9] != 'T' || b[10] != 'r' || b[11] != 'k' || be32(&b[12]) != b.size() - 16) {
        abort();
    }
    size_t at = 16;
    for (;;) {
        uint32_t delta;
        if (!read_varlen(b, &at, &delta) || at >= b.size()) {
            abort();
        }
        uint8_t status = b[at++];
        if (status < 0x80) {
            abort();  // the importer writes every status byte
        } else if (status < 0xF0) {
            at += (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
        } else if (status == 0xF0 || status == 0xF7) {
            uint32_t len;
            if (!read_varlen(b, &at, &len)) {
                abort();
            }
            at += len;
        } else if (status == 0xFF) {
            if (at >= b.size()) {
                abort();
            }
            uint8_t type = b[at++];
            uint32_t len;
            if (!read_varlen(b, &at, &len)) {
                abort();
            }
            at += len;
            if (type == 0x2F) {
                if (at != b.size()) {
                    abort();
                }
                return;
            }
            if (type != 0x51 && type != 0x58) {
                abort();
            }
        } else {
            abort();
        }
        if (at > b.size()) {
            abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);  // exactly size bytes
    std::vector<uint8_t> out;
    char reason[128];
    if (OzSmf_Import(bytes.data(), bytes.size(), &out, reason, sizeof(reason))) {
        check(out);
    }
    return 0;
}
