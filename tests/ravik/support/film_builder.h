// Writes synthetic FILM resources: a header (version, length, object count) and the
// objects, each with its command stream, all little-endian. Streams are built command
// by command; `raw` appends arbitrary bytes so that tests can write corrupt streams.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

class FilmStream {
public:
    // A command with int16 parameters; the size word counts the whole command.
    FilmStream& cmd(int16_t opcode, std::initializer_list<int16_t> params = {});
    // A command whose parameters are bytes (the view's colour and fade commands).
    FilmStream& byte_cmd(int16_t opcode, std::initializer_list<uint8_t> params);
    // A command whose size word is given as is (for corrupt streams).
    FilmStream& sized_cmd(int16_t size, int16_t opcode, std::initializer_list<int16_t> params = {});
    FilmStream& raw(std::initializer_list<uint8_t> bytes);

    FilmStream& at(int16_t frame) { return cmd(3, {frame}); }
    FilmStream& end() { return cmd(2); }

    // Actor commands.
    FilmStream& pos(int16_t x, int16_t y, int16_t xf = 0, int16_t yf = 0) { return cmd(4, {x, y, xf, yf}); }
    FilmStream& speed(int16_t x, int16_t y, int16_t xf = 0, int16_t yf = 0) { return cmd(5, {x, y, xf, yf}); }
    FilmStream& zplane(int16_t z) { return cmd(6, {z}); }
    FilmStream& state(int16_t s, int16_t f = 0) { return cmd(7, {s, f}); }
    FilmStream& state_speed(int16_t s, int16_t f = 0) { return cmd(8, {s, f}); }
    FilmStream& user1(int16_t v) { return cmd(9, {v}); }
    FilmStream& user2(int16_t v) { return cmd(10, {v}); }
    FilmStream& frame(int16_t l, int16_t t, int16_t r, int16_t b) { return cmd(11, {l, t, r, b}); }
    FilmStream& frame_speed(int16_t l, int16_t t, int16_t r, int16_t b) { return cmd(12, {l, t, r, b}); }
    FilmStream& visible(int16_t v) { return cmd(13, {v}); }
    FilmStream& flip(int16_t x, int16_t y) { return cmd(14, {x, y}); }
    // Palette command.
    FilmStream& set_palette() { return cmd(15); }
    // View commands.
    FilmStream& colour(uint8_t first, uint8_t last, uint8_t r, uint8_t g, uint8_t b)
    {
        return byte_cmd(16, {first, last, r, g, b});
    }
    FilmStream& clear_palette() { return cmd(17); }
    FilmStream& fade(uint8_t wipe, uint8_t colour_type) { return byte_cmd(18, {wipe, 0, colour_type, 0}); }
    // Sound commands.
    FilmStream& start() { return cmd(19); }
    FilmStream& stop() { return cmd(20); }
    FilmStream& volume(int16_t v) { return cmd(21, {v}); }
    FilmStream& sound_fade(int16_t target, int16_t time) { return cmd(22, {target, time}); }
    FilmStream& keep(int16_t v) { return cmd(23, {v}); }
    FilmStream& speech(int16_t v) { return cmd(24, {v}); }
    FilmStream& play(int16_t start, int16_t vol, int16_t target, int16_t time)
    {
        return cmd(25, {start, vol, target, time});
    }
    FilmStream& play_pan(int16_t start, int16_t vol, int16_t target, int16_t time, int16_t pan, int16_t pan_target,
                         int16_t pan_time)
    {
        return cmd(28, {start, vol, target, time, pan, pan_target, pan_time});
    }

    std::vector<uint8_t> bytes;
};

class FilmBuilder {
public:
    FilmBuilder& version(int16_t v)
    {
        version_ = v;
        return *this;
    }
    FilmBuilder& length(int16_t frames)
    {
        length_ = frames;
        return *this;
    }
    // Writes this count instead of the number of objects added.
    FilmBuilder& count(int16_t n)
    {
        count_ = n;
        has_count_ = true;
        return *this;
    }
    // type: four characters in reading order ("RAW " with its blank); name: up to 8.
    FilmBuilder& object(const std::string& type, const std::string& name, int16_t kind, const FilmStream& stream);
    // Writes this stream length instead of the real one for the last object added.
    FilmBuilder& declared_length(int16_t n);

    std::vector<uint8_t> build() const;

private:
    struct Object {
        std::string type;
        std::string name;
        int16_t kind;
        std::vector<uint8_t> stream;
        bool has_declared;
        int16_t declared;
    };
    int16_t version_ = 4;
    int16_t length_ = 1;
    int16_t count_ = 0;
    bool has_count_ = false;
    std::vector<Object> objects_;
};
