// Small pieces written here, so the tool has something to play without any file.
#include "ozrender.h"

#include <cstdint>

namespace {

class Track {
public:
    Track& delta(uint32_t ticks)
    {
        uint8_t b[4];
        int n = 0;
        b[n++] = (uint8_t)(ticks & 0x7F);
        while ((ticks >>= 7) != 0) {
            b[n++] = (uint8_t)(0x80 | (ticks & 0x7F));
        }
        while (n > 0) {
            bytes.push_back(b[--n]);
        }
        return *this;
    }
    Track& message(int status, int d1, int d2 = -1)
    {
        bytes.push_back((uint8_t)status);
        bytes.push_back((uint8_t)d1);
        if (d2 >= 0) {
            bytes.push_back((uint8_t)d2);
        }
        return *this;
    }
    Track& program(int ch, int p) { return message(0xC0 | ch, p); }
    Track& control(int ch, int c, int v) { return message(0xB0 | ch, c, v); }
    Track& on(int ch, int note, int velocity) { return message(0x90 | ch, note, velocity); }
    Track& off(int ch, int note) { return message(0x80 | ch, note, 0); }
    Track& bend(int ch, int value) { return message(0xE0 | ch, value & 0x7F, (value >> 7) & 0x7F); }
    // The engine's marker message: F0 7D 00 marker F7.
    Track& marker(int m)
    {
        bytes.insert(bytes.end(), {0xF0, 0x04, 0x7D, 0x00, (uint8_t)m, 0xF7});
        return *this;
    }
    Track& tempo(uint32_t us)
    {
        bytes.insert(bytes.end(), {0xFF, 0x51, 0x03, (uint8_t)(us >> 16), (uint8_t)(us >> 8), (uint8_t)us});
        return *this;
    }
    Track& end()
    {
        bytes.insert(bytes.end(), {0xFF, 0x2F, 0x00});
        return *this;
    }
    std::vector<uint8_t> bytes;
};

void put_be32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back((uint8_t)(v >> shift));
}

std::vector<uint8_t> container(const Track& t)
{
    std::vector<uint8_t> out = {'M', 'I', 'D', 'I'};
    put_be32(out, (uint32_t)t.bytes.size() + 8);
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    put_be32(out, (uint32_t)t.bytes.size());
    out.insert(out.end(), t.bytes.begin(), t.bytes.end());
    return out;
}

// One voice up a major scale: program, volume, pan, a bend and three markers.
std::vector<uint8_t> scale()
{
    Track t;
    t.delta(0).marker(1).delta(0).program(0, 73).delta(0).control(0, 7, 100).delta(0).control(0, 10, 40);
    const int notes[8] = {60, 62, 64, 65, 67, 69, 71, 72};
    uint32_t rest = 0;
    for (int i = 0; i < 8; ++i) {
        if (i == 4) {
            t.delta(rest).marker(2);
            rest = 0;
        }
        t.delta(rest).on(0, notes[i], 90 + i).delta(200).off(0, notes[i]);
        rest = 40;
    }
    t.delta(rest).bend(0, 12288).delta(0).on(0, 72, 100).delta(480).off(0, 72).delta(0).bend(0, 8192);
    t.delta(0).marker(3).delta(240).end();
    return container(t);
}

// Three channels and the percussion channel at a faster tempo.
std::vector<uint8_t> band()
{
    Track t;
    t.delta(0).tempo(400000).delta(0).program(0, 0).delta(0).program(1, 32).delta(0).control(1, 7, 110);
    t.delta(0).program(2, 48).delta(0).control(2, 10, 100).delta(0).marker(1);
    const int chords[2][3] = {{60, 64, 67}, {57, 60, 65}};
    for (int bar = 0; bar < 2; ++bar) {
        const int* c = chords[bar];
        t.delta(0).on(0, c[0], 80).delta(0).on(0, c[1], 80).delta(0).on(0, c[2], 80);
        t.delta(0).on(1, c[0] - 24, 100).delta(0).on(2, c[2] + 12, 70);
        for (int beat = 0; beat < 4; ++beat) {
            t.delta(0).on(9, beat % 2 == 0 ? 36 : 38, 110).delta(120).off(9, beat % 2 == 0 ? 36 : 38);
            t.delta(0).on(9, 42, 70).delta(120).off(9, 42);
            t.delta(0).on(9, 42, 60).delta(240).off(9, 42);
        }
        t.delta(0).off(0, c[0]).delta(0).off(0, c[1]).delta(0).off(0, c[2]);
        t.delta(0).off(1, c[0] - 24).delta(0).off(2, c[2] + 12).delta(0).marker(2 + bar);
    }
    t.delta(480).end();
    return container(t);
}

}  // namespace

std::vector<std::string> OzRender_DemoNames(void)
{
    return {"scale", "band"};
}

std::vector<uint8_t> OzRender_Demo(const std::string& name)
{
    if (name == "scale") {
        return scale();
    }
    if (name == "band") {
        return band();
    }
    return {};
}

// The scale sounds as a plain sine wave on FM4: program 73 of both banks becomes a
// carrier alone (its modulator never starts: attack rate 0) with a quick attack, a
// held level and a short release, so each note measures cleanly.
std::vector<std::vector<uint8_t>> OzRender_DemoFm4Patches(const std::string& name)
{
    if (name != "scale") {
        return {};
    }
    // Tone bytes as the FM4 bank stores them (attack/decay and sustain/release inverted).
    const uint8_t tone[12] = {
        0x22, 0x00, 0xF0, 0xF0, 0x00,  // modulator: sustaining, x2, level 0, attack 0
        0x22, 0x08, 0x1F, 0xF3, 0xF8,  // carrier: sustaining, x2, attack 14, release 12
        0x01, 0x00,                    // additive, no countdown
    };
    std::vector<std::vector<uint8_t>> patches;
    for (int bank = 0; bank < 2; ++bank) {
        std::vector<uint8_t> m = {0xF0, 0x7D, 0x02, (uint8_t)(bank << 1), 73};
        for (int i = 0; i < 30; ++i) {
            const uint8_t b = i < 11 ? tone[i] : i == 29 ? tone[11] : 0;
            m.push_back((uint8_t)(b >> 4));
            m.push_back((uint8_t)(b & 15));
        }
        m.push_back(0xF7);
        patches.push_back(m);
    }
    return patches;
}
