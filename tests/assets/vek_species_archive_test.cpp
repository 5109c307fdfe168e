/*
 * Checks reading of RXA archives at two levels: the parser that turns an RMAP directory into an
 * index, and the cache that opens archives on demand and hands out entry payloads. The parser
 * tests work on directory bytes in memory with a separately stated archive size, so large archives
 * need no real data. The cache tests put built archives behind a VFS, request entries by
 * directory, archive and entry number, and then look into the cache's slots to see whether a
 * failure left the archive open or closed. Errors are compared by code and exact message. Payloads
 * and kept indexes belong to the caller and must be freed.
 */
#include "assets/vek_species_archive.h"

#include "assets/support/classic_art_builder.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/iso_writer.h"
#include "platform/support/vfs_roots.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <cstdlib>
#include <string>

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

struct ParseResult {
    bool ok;
    int32_t code;
    std::string message;
    uint32_t count;
};

// Parses into an index and an error that are filled with junk beforehand, so the results show what
// the parser itself wrote. Success must reset the error to code 0 with an empty message, and
// failure must clear the entries pointer. With keep set, the index passes to the caller, who must
// free it; otherwise it is freed here, also after a failure.
ParseResult parse(const VekBytes& buffer, uint64_t archive_size, VekRxaIndex* keep = nullptr)
{
    // The entries pointer is a fake address. A failing parse that left it in place would have
    // VekRxaIndex_Free act on it, hence the null check below.
    VekRxaIndex index{(VekRxaIndexEntry*)1, 77, 5};
    VekFormatError error{-1, "untouched"};
    bool ok = VekRxaIndex_Parse(buffer.data(), buffer.size(), archive_size, &index, &error);
    ParseResult r{ok, error.code, error.message, index.count};
    if (!ok) { EXPECT_EQ(index.entries, nullptr); }
    if (keep) {
        *keep = index;
    } else {
        VekRxaIndex_Free(&index);
    }
    return r;
}

std::vector<VekRmapRecord> empty_records(int n)
{
    return std::vector<VekRmapRecord>((size_t)n, VekRmapRecord{"XACT", "E", 0});
}

TEST(RxaIndex, BoundaryTable)
{
    VekBytes no_rmap = VekRmap_Directory({});
    no_rmap[3] = 'Q';
    VekBytes odd = VekRmap_Directory({{"XACT", "A", 0}});
    // Offset 12 holds the directory size as a little-endian 32-bit number. Records are 16 bytes
    // each, so 8 cannot be a valid size.
    VekBytes_SetLe32(odd, 12, 8);
    VekBytes short_dir = VekRmap_Directory({{"XACT", "A", 0}});
    // Claims two records (32 bytes) while the buffer holds the header and one record. 16 + 32 = 48
    // exceeds the 32 bytes present, although it would fit the archive size of 64 given in the
    // table.
    VekBytes_SetLe32(short_dir, 12, 32);
    const VekBytes full = VekRmap_Directory(empty_records(4096));
    const VekBytes over = VekRmap_Directory(empty_records(4097));
    const VekBytes two = VekRmap_Directory({{"XACT", "A", 100}, {"XACT", "B", 50}});
    // Header, two directory records, then each payload behind its own 16-byte header: 16 + 32 + 16
    // + 100 + 16 + 50 = 230. An archive of 230 bytes passes and one of 229 fails on entry 1.
    const uint64_t two_end = 16 + 32 + 16 + 100 + 16 + 50;
    const VekBytes big = VekRmap_Directory({{"XACT", "BIG", (uint32_t)(64 * kMiB)}});
    const VekBytes bigger = VekRmap_Directory({{"XACT", "BIG", (uint32_t)(64 * kMiB + 1)}});
    struct Case {
        std::string what;
        VekBytes buffer;
        uint64_t archive_size;
        int32_t code;
        std::string message;
        uint32_t count;
    };
    // Limits are tested as pairs, the last accepted value and the first refused one. The archive
    // sizes of the oversized rows are large enough to hold all the entries, so that the limit
    // itself is what fails and not the check against the archive's end.
    const Case cases[] = {
        {"empty directory", VekRmap_Directory({}), 16, 0, "", 0},
        {"4096 entries", full, 16 + 65536 + 4096 * 16, 0, "", 4096},
        {"4097 entries", over, 16 + 65552 + 4097 * 16, 5, "RMAP contains too many entries", 0},
        {"64 MiB entry", big, 16 + 16 + 16 + 64 * kMiB, 0, "", 1},
        {"64 MiB + 1 entry", bigger, 16 + 16 + 16 + 64 * kMiB + 1, 7, "RMAP entry 0 exceeds 64 MiB", 0},
        {"ends at the archive's end", two, two_end, 0, "", 2},
        {"one byte short", two, two_end - 1, 8, "RMAP entry 1 extends beyond archive", 0},
        {"not a multiple of 16", odd, 64, 3, "RMAP directory size is not a multiple of 16", 0},
        {"directory past the buffer", short_dir, 64, 4, "RMAP directory is truncated", 0},
        {"no RMAP", no_rmap, 16, 2, "archive does not start with RMAP", 0},
        {"15-byte buffer", VekBytes(15, 0), 16, 1, "invalid RXA archive size", 0},
        {"archive of 15 bytes", VekRmap_Directory({}), 15, 1, "invalid RXA archive size", 0},
        {"archive of 256 MiB", VekRmap_Directory({}), 256 * kMiB, 0, "", 0},
        {"archive over 256 MiB", VekRmap_Directory({}), 256 * kMiB + 1, 1, "invalid RXA archive size", 0},
    };
    for (const Case& c : cases) {
        ParseResult r = parse(c.buffer, c.archive_size);
        EXPECT_EQ(r.ok, c.code == 0) << c.what;
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_EQ(r.message, c.message) << c.what;
        EXPECT_EQ(r.count, c.count) << c.what;
    }
    VekFormatError error{};
    VekRxaIndex index{};
    // A null buffer or a null index is reported as code 1, the same code as an invalid archive
    // size, while freeing a null index must simply do nothing.
    EXPECT_FALSE(VekRxaIndex_Parse(nullptr, 16, 16, &index, &error));
    EXPECT_EQ(error.code, 1);
    EXPECT_FALSE(VekRxaIndex_Parse(two.data(), two.size(), two_end, nullptr, &error));
    EXPECT_EQ(error.code, 1);
    VekRxaIndex_Free(nullptr);
}

TEST(RxaIndex, EntriesFollowTheDirectory)
{
    const VekBytes dir = VekRmap_Directory({{"XACT", "SHIP0001", 100}, {"OPTM", "B", 0}, {"XACT", "C", 7}});
    VekRxaIndex index{};
    // 107 is the sum of the three payload sizes, 100 + 0 + 7, which makes the archive 219 bytes
    // long.
    ASSERT_TRUE(parse(dir, 16 + 48 + 3 * 16 + 107, &index).ok);
    ASSERT_EQ(index.count, 3u);
    EXPECT_EQ(index.archive_size, 16u + 48 + 48 + 107);
    EXPECT_EQ(index.entries[0].type, 0x58414354u) << "'X' most significant";
    EXPECT_STREQ(index.entries[0].name, "SHIP0001");
    EXPECT_EQ(index.entries[0].size, 100u);
    // Offsets point at the payload, past the entry's own header: 80 for the first, 80 + 100 + 16 =
    // 196 for the second. The second entry is empty but still has a header, so the third starts at
    // 212.
    EXPECT_EQ(index.entries[0].data_offset, 16u + 48 + 16);
    EXPECT_EQ(index.entries[1].data_offset, 16u + 48 + 16 + 100 + 16);
    EXPECT_EQ(index.entries[2].data_offset, 16u + 48 + 16 + 100 + 16 + 16);
    EXPECT_STREQ(index.entries[1].name, "B");
    // Freeing must also reset the fields, which keeps a second free or a later look at the index
    // harmless.
    VekRxaIndex_Free(&index);
    EXPECT_EQ(index.entries, nullptr);
    EXPECT_EQ(index.count, 0u);
}

// Six archives over a temporary installation; each test starts from a fresh cache.
class ArchiveCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        vfs_ = VekVfs_CreateRoots(tmp_);
        ASSERT_NE(vfs_, nullptr);
        VekOriginalArchiveCache_Init(&cache_, vfs_);
    }
    // The cache is released before the VFS through which its files were opened. A test may already
    // have released it, so releasing twice has to work.
    void TearDown() override
    {
        VekOriginalArchiveCache_Release(&cache_);
        NimbraVfs_Destroy(vfs_);
    }
    void write(const std::string& path, const VekBytes& bytes) { tmp_.writeBytes("data/" + path, bytes); }
    // The payload read, or "code: message".
    std::string read(uint16_t entry, uint8_t directory, uint8_t archive)
    {
        // Directory 0 is RES320 and 1 is RES640; archive numbers 0, 1 and 2 select SPECIES.RXA,
        // SPECIES2.RXA and SPECIES3.RXA.
        VekSpeciesArchiveLocation location{entry, directory, archive};
        uint8_t* bytes = (uint8_t*)1;
        size_t size = 99;
        VekFormatError error{-1, "untouched"};
        if (!VekOriginalArchiveCache_ReadEntry(&cache_, &location, &bytes, &size, &error)) {
            EXPECT_EQ(bytes, nullptr);
            EXPECT_EQ(size, 0u);
            return std::to_string(error.code) + ": " + error.message;
        }
        EXPECT_EQ(error.code, 0);
        EXPECT_NE(bytes, nullptr) << "an empty entry is still a buffer";
        std::string out((const char*)bytes, size);
        free(bytes);
        return out;
    }

    VekTempDir tmp_;
    NimbraVfs* vfs_ = nullptr;
    VekOriginalArchiveCache cache_{};
};

VekBytes text(const std::string& s) { return VekBytes(s.begin(), s.end()); }

TEST_F(ArchiveCache, ReadsEntriesOfEachSlot)
{
    write("RES320/SPECIES.RXA", VekSpeciesArchive_Build({{"XACT", "A", text("alpha")}, {"XACT", "E", {}},
                                                         {"OPTM", "C", text("gamma")}}));
    write("RES640/SPECIES3.RXA", VekSpeciesArchive_Build({{"XACT", "Z", text("zeta")}}));
    write("RES640/SPECIES.RXA", VekSpeciesArchive_Build({}));
    EXPECT_EQ(read(0, 0, 0), "alpha");
    EXPECT_EQ(read(2, 0, 0), "gamma");
    EXPECT_EQ(read(1, 0, 0), "") << "an empty entry";
    EXPECT_EQ(read(3, 0, 0), "2: RES320/SPECIES.RXA has no entry 3");
    EXPECT_EQ(read(0, 1, 2), "zeta");
    EXPECT_EQ(read(0, 1, 0), "2: RES640/SPECIES.RXA has no entry 0") << "an empty directory opens";
    // The request failed because the entry does not exist, but the archive itself was readable and
    // stays open in its slot.
    EXPECT_NE(cache_.slots[1][0].file, nullptr);
    // A missing archive breaks only its own slot, and is tried again next time.
    EXPECT_EQ(read(0, 1, 1), "10: cannot open RES640/SPECIES2.RXA");
    EXPECT_EQ(read(0, 1, 1), "10: cannot open RES640/SPECIES2.RXA");
    EXPECT_EQ(cache_.slots[1][1].file, nullptr);
    EXPECT_EQ(read(0, 0, 0), "alpha");
    write("RES640/SPECIES2.RXA", VekSpeciesArchive_Build({{"XACT", "N", text("now")}}));
    EXPECT_EQ(read(0, 1, 1), "now");
    EXPECT_STREQ(cache_.slots[1][1].path, "RES640/SPECIES2.RXA");

    VekOriginalArchiveCache_Release(&cache_);
    EXPECT_EQ(cache_.vfs, nullptr);
    EXPECT_EQ(cache_.slots[0][0].file, nullptr);
    EXPECT_EQ(cache_.slots[0][0].index.entries, nullptr);
    EXPECT_EQ(read(0, 0, 0), "1: invalid original archive request") << "a released cache has no VFS";
}

TEST_F(ArchiveCache, InvalidRequests)
{
    write("RES320/SPECIES.RXA", VekSpeciesArchive_Build({{"XACT", "A", text("alpha")}}));
    // Directory 2 and archive 3 are the first numbers outside the 2 by 3 slots, so these two lines
    // guard the array bounds.
    EXPECT_EQ(read(0, 2, 0), "1: invalid original archive request");
    EXPECT_EQ(read(0, 0, 3), "1: invalid original archive request");
    VekSpeciesArchiveLocation location{0, 0, 0};
    uint8_t* bytes = nullptr;
    size_t size = 0;
    VekFormatError error{};
    EXPECT_FALSE(VekOriginalArchiveCache_ReadEntry(nullptr, &location, &bytes, &size, &error));
    EXPECT_EQ(error.code, 1);
    EXPECT_FALSE(VekOriginalArchiveCache_ReadEntry(&cache_, nullptr, &bytes, &size, &error));
    EXPECT_EQ(error.code, 1);
    EXPECT_FALSE(VekOriginalArchiveCache_ReadEntry(&cache_, &location, nullptr, &size, &error));
    EXPECT_EQ(error.code, 1);
    EXPECT_FALSE(VekOriginalArchiveCache_ReadEntry(&cache_, &location, &bytes, nullptr, &error));
    EXPECT_EQ(error.code, 1);
    // The error pointer is the only optional argument: without it the request still succeeds and
    // the payload still has to be freed.
    EXPECT_TRUE(VekOriginalArchiveCache_ReadEntry(&cache_, &location, &bytes, &size, nullptr));
    free(bytes);
}

TEST_F(ArchiveCache, BadDirectoriesLeaveTheSlotClosed)
{
    VekBytes too_long = VekSpeciesArchive_Build({{"XACT", "A", text("alpha")}});
    // The file has 53 bytes, so the directory size becomes 38 and ends at 16 + 38 = 54, one byte
    // past the file. 38 is not a multiple of 16 either, but code 12 is expected because the
    // directory must be read before it can be parsed.
    VekBytes_SetLe32(too_long, 12, (uint32_t)too_long.size() - 15);
    VekBytes past_end = VekSpeciesArchive_Build({{"XACT", "A", text("alpha")}});
    past_end.pop_back();
    VekBytes not_rmap = VekSpeciesArchive_Build({{"XACT", "A", text("alpha")}});
    not_rmap[0] = 'X';
    struct Case {
        std::string what;
        VekBytes file;
        std::string result;
    };
    const Case cases[] = {
        {"15 bytes", VekBytes(15, 0), "12: cannot read RES320/SPECIES.RXA RMAP"},
        {"directory longer than the file", too_long, "12: cannot read RES320/SPECIES.RXA RMAP"},
        {"entry past the end", past_end, "8: RMAP entry 0 extends beyond archive"},
        {"no RMAP", not_rmap, "2: archive does not start with RMAP"},
    };
    // Every case rewrites the same file. This works only because a failed open leaves the slot
    // empty; a slot kept open would answer from the earlier archive.
    for (const Case& c : cases) {
        write("RES320/SPECIES.RXA", c.file);
        EXPECT_EQ(read(0, 0, 0), c.result) << c.what;
        EXPECT_EQ(cache_.slots[0][0].file, nullptr) << c.what;
        EXPECT_EQ(cache_.slots[0][0].index.entries, nullptr) << c.what;
    }
    write("RES320/SPECIES.RXA", VekSpeciesArchive_Build({{"XACT", "A", text("alpha")}}));
    EXPECT_EQ(read(0, 0, 0), "alpha") << "the next request tries again";
}

// Before an entry is served its own header is read again; a changed header fails the
// request while the archive stays open.
TEST_F(ArchiveCache, HeaderChangedAfterOpen)
{
    // A filler entry keeps the checked header well away from what the first reads
    // brought into the file's read buffer.
    const VekBytes original = VekSpeciesArchive_Build(
        {{"XACT", "A", text("alpha")}, {"FILL", "F", VekBytes(40000, 0)}, {"XACT", "B", text("beta")}});
    write("RES320/SPECIES.RXA", original);
    // This first read opens the archive and stores its index. The changes below touch only the
    // file, so the index keeps the old description of entry 2.
    ASSERT_EQ(read(0, 0, 0), "alpha");
    const size_t header_b = 16 + 48 + 16 + 5 + 16 + 40000;  // RMAP, directory, entries A and F
    struct Case {
        std::string what;
        size_t at;
        uint8_t value;
    };
    // Within an entry header the type is at 0, the name at 4 to 11 and the length at 12. Byte 11
    // lies far behind the one-letter name, so the whole name field has to be compared, not just
    // the text up to its end. The length changes from 4 to 5.
    const Case cases[] = {
        {"name", header_b + 4, 'Q'},
        {"name padding", header_b + 11, 'Q'},
        {"type", header_b + 0, 'Y'},
        {"length", header_b + 12, 5},
    };
    for (const Case& c : cases) {
        VekBytes changed = original;
        changed[c.at] = c.value;
        // Mode r+b overwrites the existing file in place, without emptying or replacing it, so the
        // handle the cache already holds sees the new bytes.
        FILE* f = fopen(tmp_.at("data/RES320/SPECIES.RXA").c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(changed.data(), 1, changed.size(), f), changed.size());
        fclose(f);
        EXPECT_EQ(read(2, 0, 0), "3: RES320/SPECIES.RXA entry 2 no longer matches its RMAP") << c.what;
        EXPECT_NE(cache_.slots[0][0].file, nullptr) << c.what;
        // The header of entry 0 was not changed, so the failure for entry 2 must not affect it.
        EXPECT_EQ(read(0, 0, 0), "alpha") << c.what;
    }
    FILE* f = fopen(tmp_.at("data/RES320/SPECIES.RXA").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    fwrite(original.data(), 1, original.size(), f);
    fclose(f);
    EXPECT_EQ(read(2, 0, 0), "beta");
}

// An archive on a disc image that loses its tail after it was mounted: reads past the
// cut fail although the file's recorded size promised the bytes, which no check of
// the directory can foresee.
class ArchiveOnDisc : public ::testing::Test {
protected:
    // Mounts the complete image first and then cuts it so that only the first kept bytes of the
    // archive remain. The archive starts at its extent number times the 2048-byte sector size. A
    // failed ASSERT leaves only this helper, not the calling test.
    void mount(const VekBytes& archive, size_t kept)
    {
        VekIsoWriter iso;
        int dir = iso.addDir(0, "RES320");
        int file = iso.addFile(dir, "SPECIES.RXA;1", archive);
        std::vector<uint8_t> image = iso.build();
        tmp_.writeBytes("disc.iso", image);
        vfs_ = VekVfs_CreateRoots(tmp_);
        ASSERT_NE(vfs_, nullptr);
        ASSERT_TRUE(NimbraVfs_SetDiscRoot(vfs_, 0, tmp_.at("disc.iso").c_str())) << Nimbra_GetError();
        ASSERT_EQ(truncate(tmp_.at("disc.iso").c_str(), (off_t)((size_t)iso.extentOf(file) * 2048 + kept)), 0);
        VekOriginalArchiveCache_Init(&cache_, vfs_);
    }
    void TearDown() override
    {
        VekOriginalArchiveCache_Release(&cache_);
        NimbraVfs_Destroy(vfs_);
    }
    // Returns just the error, where code 0 means success, and frees the payload because these
    // tests do not look at it.
    VekFormatError read(uint16_t entry)
    {
        VekSpeciesArchiveLocation location{entry, 0, 0};
        uint8_t* bytes = nullptr;
        size_t size = 0;
        VekFormatError error{};
        if (VekOriginalArchiveCache_ReadEntry(&cache_, &location, &bytes, &size, &error)) free(bytes);
        return error;
    }
    VekTempDir tmp_;
    NimbraVfs* vfs_ = nullptr;
    VekOriginalArchiveCache cache_{};
};

TEST_F(ArchiveOnDisc, DirectoryReadFailureHasACode)
{
    // The header announces a directory of two records; only its header is on the disc.
    mount(VekSpeciesArchive_Build({{"XACT", "A", text("a")}, {"XACT", "B", text("b")}}), 16 + 8);
    // 24 bytes remain of the 48 that header and directory take, so opening fails and the slot must
    // end up closed.
    VekFormatError error = read(0);
    EXPECT_EQ(error.code, 12);
    EXPECT_STREQ(error.message, "cannot read RES320/SPECIES.RXA RMAP");
    EXPECT_EQ(cache_.slots[0][0].file, nullptr);
}

TEST_F(ArchiveOnDisc, ShortPayloadRead)
{
    VekBytes archive = VekSpeciesArchive_Build({{"XACT", "A", text("alpha")}, {"XACT", "B", text("beta")}});
    // Dropping two bytes cuts "beta" in half but leaves its header and the whole of entry 0
    // intact. Opening and the header check therefore pass, and only the payload read comes up
    // short. The archive stays open afterwards.
    mount(archive, archive.size() - 2);
    EXPECT_EQ(read(0).code, 0);
    VekFormatError error = read(1);
    EXPECT_EQ(error.code, 5);
    EXPECT_STREQ(error.message, "short read in RES320/SPECIES.RXA entry 1");
    EXPECT_NE(cache_.slots[0][0].file, nullptr);
}

} // namespace
