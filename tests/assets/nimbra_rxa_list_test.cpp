/*
 * Checks the reader that splits an RXA byte buffer into typed, named entries, and the VekPanel
 * calls that sit on the same entry type. The tests build their files in memory with the VekRxa
 * helpers, parse them, look entries up by type code and free the list again. Parsed payload
 * pointers lead into the caller's buffer, so that buffer has to stay alive and unmoved while a
 * list is in use. A refused file is expected to give an error code, a message and an emptied list.
 */
#include "assets/nimbra_rxa_list.h"

#include "assets/support/classic_art_builder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Packs the first character into the top byte, so "PANL" gives 0x50414E4C, the form in which the
// parser reports types. The uint8_t cast comes first because a negative char would otherwise widen
// with its upper bits set and spoil the bytes beside it.
uint32_t type_code(const char* four)
{
    return ((uint32_t)(uint8_t)four[0] << 24) | ((uint32_t)(uint8_t)four[1] << 16) | ((uint32_t)(uint8_t)four[2] << 8) |
           (uint32_t)(uint8_t)four[3];
}

// Payload lengths cycle through 0, 1 and 2 bytes, so headers are not tied to multiples of 16: with
// three entries they start at 0, 16 and 33, and the file ends at 51.
VekBytes entries(int count)
{
    std::vector<VekRxaItem> items;
    for (int i = 0; i < count; ++i) items.push_back({"DATA", "E" + std::to_string(i), VekBytes((size_t)(i % 3), 7)});
    return VekRxa_Flat(items);
}

VekBytes concat(VekBytes a, const VekBytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(RxaList, EdgeTable)
{
    struct Case {
        std::string what;
        VekBytes bytes;
        int32_t code;
        std::string message;
        uint32_t count;
    };
    // A declared length has to be compared without 32-bit wrap-around: 16 + 0xFFFFFFFF would wrap
    // to 15 and seem to fit into the 16-byte file of the last row.
    const Case cases[] = {
        {"one empty entry", VekRxa_Header("PANL", "A", 0), 0, "", 1},
        {"15 bytes", VekBytes(15, 0), 20, "invalid RXA size", 0},
        {"empty", VekBytes(), 20, "invalid RXA size", 0},
        {"payload past the end", concat(VekRxa_Header("PANL", "A", 8), VekBytes(4, 1)), 22, "RXA entry 0 is truncated", 0},
        {"second payload past the end",
         concat(concat(VekRxa_Header("PANL", "A", 1), {9}), concat(VekRxa_Header("MASK", "B", 2), {1})), 22,
         "RXA entry 1 is truncated", 0},
        {"15 trailing bytes", concat(VekRxa_Header("PANL", "A", 0), VekBytes(15, 0)), 21, "truncated RXA entry header",
         0},
        {"1 trailing byte", concat(entries(3), VekBytes(1, 0)), 21, "truncated RXA entry header", 0},
        {"64 entries", entries(64), 0, "", 64},
        {"65 entries", entries(65), 23, "RXA has too many entries", 0},
        {"length field of 4 GiB - 1", VekRxa_Header("PANL", "A", 0xFFFFFFFFu), 22, "RXA entry 0 is truncated", 0},
    };
    for (const Case& c : cases) {
        // Both outputs start with junk so that a parse which leaves them alone is noticed. Success
        // has to reset the error to 0 and an empty message; failure has to replace the pointer 1,
        // which the free at the end of the loop would otherwise receive.
        NimbraRxaList list{(NimbraRxaEntry*)1, 99};
        VekFormatError error{-1, "untouched"};
        bool ok = NimbraRxa_Parse(c.bytes.data(), c.bytes.size(), &list, &error);
        EXPECT_EQ(ok, c.code == 0) << c.what;
        EXPECT_EQ(error.code, c.code) << c.what;
        EXPECT_EQ(error.message, c.message) << c.what;
        EXPECT_EQ(list.count, c.count) << c.what;
        if (!ok) { EXPECT_EQ(list.entries, nullptr) << c.what; }
        NimbraRxa_Free(&list);
    }
}

TEST(RxaList, FieldsPointIntoTheBuffer)
{
    // With 16-byte headers the entries start at 0, 19 and 35 and their payloads at 16, 35 and 51,
    // in a file of 52 bytes. The empty second payload therefore points at the third header.
    VekBytes file = VekRxa_Flat({{"PANL", "FRONT", {1, 2, 3}}, {"MASK", "FRONTMSK", {}}, {"PLTT", "12345678", {9}}});
    NimbraRxaList list{};
    VekFormatError error{};
    ASSERT_TRUE(NimbraRxa_Parse(file.data(), file.size(), &list, &error)) << error.message;
    ASSERT_EQ(list.count, 3u);
    EXPECT_EQ(list.entries[0].type, type_code("PANL"));
    EXPECT_STREQ(list.entries[0].name, "FRONT");
    EXPECT_EQ(list.entries[0].payload, file.data() + 16);
    EXPECT_EQ(list.entries[0].size, 3u);
    EXPECT_EQ(list.entries[1].payload, file.data() + 35);
    EXPECT_EQ(list.entries[1].size, 0u);
    EXPECT_STREQ(list.entries[2].name, "12345678") << "all 8 name bytes, then a NUL";
    EXPECT_EQ(list.entries[2].payload, file.data() + file.size() - 1);
    // The result is the address of an element in the list's own array, so it must not be used
    // after the list is freed.
    EXPECT_EQ(NimbraRxa_Find(&list, type_code("MASK")), &list.entries[1]);
    EXPECT_EQ(NimbraRxa_Find(&list, type_code("XACT")), nullptr);
    NimbraRxa_Free(&list);
    EXPECT_EQ(list.entries, nullptr);
    EXPECT_EQ(list.count, 0u);

    // A payload of exactly 16 bytes of header points at the end of the buffer.
    VekBytes lone = VekRxa_Header("PANL", "A", 0);
    ASSERT_TRUE(NimbraRxa_Parse(lone.data(), lone.size(), &list, nullptr));
    EXPECT_EQ(list.entries[0].payload, lone.data() + 16);
    NimbraRxa_Free(&list);
}

// An ambiguous file offers none of the doubled type.
TEST(RxaList, FindRefusesADoubledType)
{
    VekBytes file = VekRxa_Flat({{"PANL", "A", {1}}, {"MASK", "M1", {2}}, {"MASK", "M2", {3}}});
    VekPanel panel{};
    ASSERT_TRUE(VekPanel_Parse(file.data(), file.size(), &panel, nullptr));
    EXPECT_EQ(panel.count, 3u);
    EXPECT_EQ(VekPanel_Find(&panel, type_code("MASK")), nullptr);
    EXPECT_EQ(VekPanel_Find(&panel, type_code("PANL")), &panel.entries[0]);
    VekPanel_Free(&panel);
    EXPECT_EQ(panel.entries, nullptr);

    EXPECT_EQ(NimbraRxa_Find(nullptr, type_code("PANL")), nullptr);
    NimbraRxaList empty{};
    EXPECT_EQ(NimbraRxa_Find(&empty, 0), nullptr);
    EXPECT_EQ(VekPanel_Find(nullptr, 0), nullptr);
    NimbraRxa_Free(nullptr);
    VekPanel_Free(nullptr);
}

TEST(RxaList, BadArguments)
{
    VekBytes file = VekRxa_Header("PANL", "A", 0);
    VekFormatError error{};
    EXPECT_FALSE(NimbraRxa_Parse(file.data(), file.size(), nullptr, &error));
    EXPECT_EQ(error.code, 20);
    NimbraRxaList list{};
    // The length 16 would be enough for one header, so the refusal has to come from the null
    // pointer itself.
    EXPECT_FALSE(NimbraRxa_Parse(nullptr, 16, &list, &error));
    EXPECT_EQ(error.code, 20);
    // Over 64 MiB is refused before a byte is read.
    EXPECT_FALSE(NimbraRxa_Parse(file.data(), 64u * 1024 * 1024 + 1, &list, &error));
    EXPECT_EQ(error.code, 20);
    EXPECT_FALSE(NimbraRxa_Parse(file.data(), 15, &list, nullptr)) << "no error record";
    VekPanel panel{(NimbraRxaEntry*)1, 5};
    EXPECT_FALSE(VekPanel_Parse(file.data(), 15, &panel, &error));
    EXPECT_EQ(panel.entries, nullptr) << "a failed parse leaves the panel zeroed";
    EXPECT_EQ(panel.count, 0u);
    EXPECT_FALSE(VekPanel_Parse(file.data(), file.size(), nullptr, &error));
    EXPECT_EQ(error.code, 20);
}

} // namespace
