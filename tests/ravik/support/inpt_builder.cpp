/*
 * Serialises trees of InptNode into the little-endian bytes of an INPT payload. InptBuild writes
 * the counts and hands each top node to InptAppendEntry, which calls itself for the children, so a
 * parent's bytes come before those of its subtree. The packed header comes from InptEncodeHeader
 * as a separate buffer, because its length is written in front of it. Counts and lengths are
 * 16-bit words.
 */
#include "ravik/support/inpt_builder.h"

#include "ravik/support/rxa_builder.h"

InptNode& InptNode::ext_word(int offset, int16_t value)
{
    // Index 0 of the extension is packed offset 27, so offset 29 gives index 2. A smaller offset
    // would wrap to a huge index.
    size_t at = size_t(offset - 27);
    // Only grows: bytes skipped over read as zero, and setting a lower offset later keeps the
    // higher ones.
    if (extension.size() < at + 2)
        extension.resize(at + 2, 0);
    extension[at] = uint8_t(uint16_t(value) & 0xFF);
    extension[at + 1] = uint8_t(uint16_t(value) >> 8);
    return *this;
}

InptNode& InptNode::ext_byte(int offset, uint8_t value)
{
    size_t at = size_t(offset - 27);
    if (extension.size() < at + 1)
        extension.resize(at + 1, 0);
    extension[at] = value;
    return *this;
}

std::vector<uint8_t> InptEncodeHeader(const InptNode& node)
{
    std::vector<uint8_t> h;
    // The type code little-endian: the last character first.
    std::string t = node.type;
    // Pads a short type with spaces, so that t[3] exists.
    t.resize(4, ' ');
    h.push_back(uint8_t(t[3]));
    h.push_back(uint8_t(t[2]));
    h.push_back(uint8_t(t[1]));
    h.push_back(uint8_t(t[0]));
    // Top goes before left here, unlike the argument order of frame().
    RxaPutLe16(h, uint16_t(node.top));
    RxaPutLe16(h, uint16_t(node.left));
    RxaPutLe16(h, uint16_t(node.bottom));
    RxaPutLe16(h, uint16_t(node.right));
    RxaPutLe16(h, uint16_t(node.z));
    RxaPutLe16(h, node.attributes);
    RxaPutLe16(h, node.flags);
    RxaPutLe16(h, uint16_t(node.id));
    h.push_back(node.mode);
    RxaPutLe32(h, uint32_t(node.data));
    // The type (4), eight words (16), mode (1) and data (4) put this word at offset 25.
    RxaPutLe16(h, node.extension.empty() ? 0 : 1);
    h.insert(h.end(), node.extension.begin(), node.extension.end());
    return h;
}

void InptAppendEntry(std::vector<uint8_t>& out, const InptNode& node)
{
    std::string name = node.name;
    // A name of eight or more characters fills the field and has no terminating zero.
    name.resize(8, '\0');
    out.insert(out.end(), name.begin(), name.end());
    std::vector<uint8_t> header = InptEncodeHeader(node);
    RxaPutLe16(out, uint16_t(header.size()));
    out.insert(out.end(), header.begin(), header.end());
    if (node.text.empty()) {
        RxaPutLe16(out, 0);
    } else {
        // Counts the zero too: "ab" is written with length 3.
        RxaPutLe16(out, uint16_t(node.text.size() + 1));
        out.insert(out.end(), node.text.begin(), node.text.end());
        out.push_back(0);
    }
    RxaPutLe16(out, uint16_t(node.children.size()));
    for (const InptNode& child : node.children)
        InptAppendEntry(out, child);
}

std::vector<uint8_t> InptBuild(const std::vector<std::vector<InptNode>>& trees)
{
    std::vector<uint8_t> out;
    RxaPutLe16(out, 0);
    RxaPutLe16(out, uint16_t(trees.size()));
    for (const auto& tree : trees) {
        RxaPutLe16(out, uint16_t(tree.size()));
        for (const InptNode& node : tree)
            InptAppendEntry(out, node);
    }
    return out;
}
