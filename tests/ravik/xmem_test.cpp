/*
 * Exercises the handle allocator and the system pointer calls on top of a fake host. Handles run
 * from 1 to 32767 and come from a cursor that moves past each one taken; 0 means failure or no
 * block. The tests assert exact handle numbers, so each needs empty tables and the cursor at 1
 * when its body starts. Bytes are reached by locking a handle, and a lock that yields null is how
 * the tests see that a block is gone.
 */
#include "ravik/xmem.h"
#include "ravik/support/fake_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

class XmemTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a host.
    void SetUp() override { ASSERT_TRUE(host.install()); }
    FakeHost host;
};

// After three allocations the cursor stands at 4, so the freed 2 has to wait until the search has
// gone round the table.
TEST_F(XmemTest, AllocationIsNextFit)
{
    EXPECT_EQ(xmemhdl_Create_Handle(4), 1);
    EXPECT_EQ(xmemhdl_Alloc_Handle(4, 0), 2);
    EXPECT_EQ(xmemhdl_Alloc_Clear_Handle(4, 0), 3);
    xmemhdl_Free_Handle(2);
    EXPECT_EQ(xmemhdl_Create_Handle(4), 4);  // 2 is not reused yet
}

TEST_F(XmemTest, CursorWrapsAndFullTableFails)
{
    // Fill every slot; the last one taken is 32767.
    for (int expected = 1; expected <= 32767; ++expected) {
        RavikHandle h = xmemhdl_Create_Handle(1);
        // ASSERT rather than EXPECT, as one wrong number would otherwise be repeated for thousands
        // of slots.
        ASSERT_EQ(h, expected);
    }
    EXPECT_EQ(xmemhdl_Create_Handle(1), 0);  // full: cursor unchanged (back at 1)
    // The order of freeing does not matter: the search from 1 takes 1, then passes the used 2, 3
    // and 4 to reach 5.
    xmemhdl_Free_Handle(5);
    xmemhdl_Free_Handle(1);
    EXPECT_EQ(xmemhdl_Create_Handle(1), 1);  // the search starts at the cursor, 1
    EXPECT_EQ(xmemhdl_Create_Handle(1), 5);
    EXPECT_EQ(xmemhdl_Create_Handle(1), 0);
}

TEST_F(XmemTest, CursorAt32767TakesItThenWrapsToOne)
{
    for (int i = 1; i <= 32766; ++i) {
        ASSERT_EQ(xmemhdl_Create_Handle(1), i);
    }
    xmemhdl_Free_Handle(1);
    // Slot 1 is free, yet the cursor still points at 32767 and tries it first; the next search
    // wraps round to 1.
    EXPECT_EQ(xmemhdl_Create_Handle(1), 32767);
    EXPECT_EQ(xmemhdl_Create_Handle(1), 1);
}

TEST_F(XmemTest, InvalidHandlesAreHarmless)
{
    // 77 is in range but was not allocated in this test; the others lie outside 1..32767.
    for (RavikHandle h : {(RavikHandle)0, (RavikHandle)-1, (RavikHandle)-32768, (RavikHandle)77}) {
        EXPECT_EQ(xmemhdl_Lock_Handle(h), nullptr);
        EXPECT_EQ(xmemhdl_Get_Handle_Size(h), 0u);
        xmemhdl_Handle_Set(h, 1);
        xmemhdl_Handle_nSet(h, 1, 1);
        xmemhdl_Handle_Copy(h, h);
        xmemhdl_Handle_Copy_Portion(h, h, 1);
        xmemhdl_Free_Handle(h);
        xmemhdl_Unlock_Handle(h);
    }
    EXPECT_EQ(xmemhdl_Data_To_Handle(nullptr, 4), 0);
}

TEST_F(XmemTest, ResizeKeepsContentsUnderANewHandle)
{
    const char text[] = "0123456789";
    RavikHandle h = xmemhdl_Data_To_Handle(text, 10);
    ASSERT_EQ(h, 1);
    RavikHandle p = h;
    // A new size moves the data to another handle, written back through the pointer. Copies of the
    // old number, such as h, are dead afterwards.
    ASSERT_TRUE(xmemhdl_Resize_Handle(&p, 20));
    EXPECT_NE(p, h);
    EXPECT_EQ(xmemhdl_Lock_Handle(h), nullptr);
    EXPECT_EQ(xmemhdl_Get_Handle_Size(p), 20u);
    EXPECT_EQ(std::memcmp(xmemhdl_Lock_Handle(p), text, 10), 0);

    RavikHandle same = p;
    // An unchanged size keeps the handle, while size 0 below frees the block and writes 0 back.
    ASSERT_TRUE(xmemhdl_Resize_Handle(&same, 20));
    EXPECT_EQ(same, p);

    ASSERT_TRUE(xmemhdl_Resize_Handle(&same, 0));
    EXPECT_EQ(same, 0);
    EXPECT_EQ(xmemhdl_Lock_Handle(p), nullptr);

    RavikHandle fresh = 0;  // resizing nothing allocates
    ASSERT_TRUE(xmemhdl_Resize_Handle(&fresh, 3));
    EXPECT_EQ(xmemhdl_Get_Handle_Size(fresh), 3u);
    EXPECT_FALSE(xmemhdl_Resize_Handle(nullptr, 3));
}

TEST_F(XmemTest, FillsAndCopiesRespectSizes)
{
    RavikHandle a = xmemhdl_Alloc_Clear_Handle(4, 0);
    RavikHandle b = xmemhdl_Create_Handle(8);
    xmemhdl_Handle_Set(b, 0x55);
    xmemhdl_Handle_nSet(a, 0x11, 5);  // larger than the block: nothing
    EXPECT_EQ(((uint8_t*)xmemhdl_Lock_Handle(a))[0], 0);
    // Bytes 0 and 1 become 0x11; byte 2 keeps the 0 of the clear allocation.
    xmemhdl_Handle_nSet(a, 0x11, 2);
    EXPECT_EQ(((uint8_t*)xmemhdl_Lock_Handle(a))[1], 0x11);
    EXPECT_EQ(((uint8_t*)xmemhdl_Lock_Handle(a))[2], 0);
    xmemhdl_Handle_Copy_Portion(a, b, 6);  // a holds only 4: nothing
    EXPECT_EQ(((uint8_t*)xmemhdl_Lock_Handle(a))[3], 0);
    xmemhdl_Handle_Copy(a, b);  // min(4, 8)
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(((uint8_t*)xmemhdl_Lock_Handle(a))[i], 0x55);
    }
    xmemhdl_Handle_Set(a, 0x22);
    // Changes bytes 0..2 of b, so byte 3 still holds 0x55 from the first fill.
    xmemhdl_Handle_Copy_Portion(b, a, 3);
    EXPECT_EQ(((uint8_t*)xmemhdl_Lock_Handle(b))[2], 0x22);
    EXPECT_EQ(((uint8_t*)xmemhdl_Lock_Handle(b))[3], 0x55);
}

TEST_F(XmemTest, SystemPointers)
{
    uint8_t* p = (uint8_t*)xmemptr_Alloc_System_Pointer(4);
    ASSERT_NE(p, nullptr);
    // A plain allocation arrives filled with 0xA3, so callers that need zeros must use the clear
    // variant.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p[i], 0xA3);
    xmemptr_Free_System_Pointer(p);

    uint8_t* z = (uint8_t*)xmemptr_Alloc_Clear_System_Pointer(16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(z[i], 0);
    xmemptr_Free_System_Pointer(z);

    // A size above 16 bits wraps (and is logged): 65537 allocates one byte.
    uint8_t* w = (uint8_t*)xmemptr_Alloc_System_Pointer(65537);
    ASSERT_NE(w, nullptr);
    // 65537 - 65536 = 1, so w[0] is the only byte that may be read.
    EXPECT_EQ(w[0], 0xA3);
    EXPECT_TRUE(host.log_contains("system pointer of 65537 bytes taken as 1 bytes"));
    xmemptr_Free_System_Pointer(w);
    xmemptr_Free_System_Pointer(nullptr);

    char* s = xmemptr_Duplicate_String("pilot");
    EXPECT_STREQ(s, "pilot");
    xmemptr_Free_System_Pointer(s);
    EXPECT_EQ(xmemptr_Duplicate_String(nullptr), nullptr);
    xmemcom_Add_Memory_Callback(nullptr);
    xmemcom_Free_Memory_Callback();
}

TEST_F(XmemTest, ResetForgetsAndCloseFrees)
{
    RavikHandle h = xmemhdl_Create_Handle(16);
    // Fetch the pointer before the reset, since the handle no longer leads to the block
    // afterwards.
    void* block = xmemhdl_Lock_Handle(h);
    xmemhdl_ResetHandleTables();
    EXPECT_EQ(xmemhdl_Lock_Handle(h), nullptr);
    EXPECT_EQ(xmemhdl_Create_Handle(1), 1);
    std::free(block);  // forgotten, not freed: the owner frees it
    xmem_Close_Memory();
    EXPECT_EQ(xmemhdl_Lock_Handle(1), nullptr);
    EXPECT_EQ(xmemhdl_Create_Handle(1), 1);
}

} // namespace
