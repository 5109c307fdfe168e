// Little-endian field codecs for the flight's stored records: a record is written and
// read field by field in its stored order, never by casting a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The caller sets p to a buffer with room for the whole record; the calls store at p and move it
// on by the field's size. Shifting the bytes out makes the stored order independent of the host:
// u16(0x1234) stores 0x34, then 0x12.
struct VekByteWriter {
    uint8_t* p;
    void u8(uint8_t v) { *p++ = v; }
    void i8(int8_t v) { *p++ = (uint8_t)v; }
    void u16(uint16_t v)
    {
        for (int i = 0; i < 2; ++i) *p++ = (uint8_t)(v >> (8 * i));
    }
    void i16(int16_t v) { u16((uint16_t)v); }
    void u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) *p++ = (uint8_t)(v >> (8 * i));
    }
    void i32(int32_t v) { u32((uint32_t)v); }
    void u64(uint64_t v)
    {
        for (int i = 0; i < 8; ++i) *p++ = (uint8_t)(v >> (8 * i));
    }
    void i64(int64_t v) { u64((uint64_t)v); }
    void bytes(const void* src, size_t n)
    {
        memcpy(p, src, n);
        p += n;
    }
    // Reserved bytes are written as 0.
    void zeros(size_t n)
    {
        memset(p, 0, n);
        p += n;
    }
};

// Reads back what VekByteWriter stored, so the calls must come in the same order and widths as the
// writes. The end of the buffer is not known here; the caller checks the record's length first.
struct VekByteReader {
    const uint8_t* p;
    uint8_t u8() { return *p++; }
    int8_t i8() { return (int8_t)*p++; }
    uint16_t u16()
    {
        uint16_t v = (uint16_t)(p[0] | (p[1] << 8));
        p += 2;
        return v;
    }
    int16_t i16() { return (int16_t)u16(); }
    uint32_t u32()
    {
        uint32_t v = 0;
        // The cast comes before the shift: a uint8_t promotes to int, where a top byte of 0x80 or
        // more would overflow at 24 bits.
        for (int i = 0; i < 4; ++i) v |= (uint32_t)p[i] << (8 * i);
        p += 4;
        return v;
    }
    int32_t i32() { return (int32_t)u32(); }
    uint64_t u64()
    {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= (uint64_t)p[i] << (8 * i);
        p += 8;
        return v;
    }
    int64_t i64() { return (int64_t)u64(); }
    void bytes(void* dst, size_t n)
    {
        memcpy(dst, p, n);
        p += n;
    }
    void skip(size_t n) { p += n; }
};
