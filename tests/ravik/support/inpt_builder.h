// Writes INPT resources: a word not used, the number of trees, then per tree a counted
// list of node entries {8-byte name, header length, packed header, text length, text
// with its zero, children}. The packed header keeps the type code little-endian (the
// file holds "TPNI" for an "INPT" node). Builds payloads for RxaBuilder::add("INPT", ...).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct InptNode {
    std::string type = "INPT";  // four characters
    std::string name = "node";
    int16_t left = 0, top = 0, right = 0, bottom = 0;
    int16_t z = 0;
    uint16_t attributes = 0;
    uint16_t flags = 0x000B;  // visible, active, dirty
    int16_t id = 0;
    uint8_t mode = 2;
    int32_t data = 0;
    // Bytes from packed offset 27 on; the presence word at 25 is set when not empty.
    std::vector<uint8_t> extension;
    std::string text;  // written with its terminating zero; empty text has length 0
    std::vector<InptNode> children;

    InptNode& frame(int16_t l, int16_t t, int16_t r, int16_t b)
    {
        left = l, top = t, right = r, bottom = b;
        return *this;
    }
    // A little-endian word or a byte of the extension at its packed offset (27 or more).
    InptNode& ext_word(int offset, int16_t value);
    InptNode& ext_byte(int offset, uint8_t value);
};

std::vector<uint8_t> InptEncodeHeader(const InptNode& node);
std::vector<uint8_t> InptBuild(const std::vector<std::vector<InptNode>>& trees);
// One node entry (with its children) as it appears in a tree.
void InptAppendEntry(std::vector<uint8_t>& out, const InptNode& node);
