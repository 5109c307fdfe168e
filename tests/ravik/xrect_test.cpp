/*
 * Checks the 16-bit rectangle and polygon helpers: storage order, clipping, joining, alignment,
 * mirroring and moving. Most of them change their first rectangle in place, so tests either copy a
 * case before the call or chain calls and check each stage. For hit tests and overlap the right
 * and bottom edges lie outside the rectangle, but clipping a point may land on them. Arguments go
 * left, top, right, bottom, which is not the order in memory.
 */
#include "ravik/xrect.h"

#include <gtest/gtest.h>

namespace {

RavikRect R(int l, int t, int r, int b)
{
    RavikRect rect;
    xrect_Set_Rect(&rect, (int16_t)l, (int16_t)t, (int16_t)r, (int16_t)b);
    return rect;
}

// These are EXPECT checks, so one failing call still reports every edge that differs.
void expect_rect(const RavikRect& rect, int l, int t, int r, int b)
{
    EXPECT_EQ(rect.left, l);
    EXPECT_EQ(rect.top, t);
    EXPECT_EQ(rect.right, r);
    EXPECT_EQ(rect.bottom, b);
}

TEST(Xrect, SetStoresTopLeftBottomRight)
{
    RavikRect r = R(10, 20, 30, 40);
    // Checks by member name would not notice a changed layout, so the order is read as raw words.
    const int16_t* raw = reinterpret_cast<const int16_t*>(&r);
    EXPECT_EQ(raw[0], 20);
    EXPECT_EQ(raw[1], 10);
    EXPECT_EQ(raw[2], 40);
    EXPECT_EQ(raw[3], 30);
    // Point (30, 25) sits on the right edge and is outside; (29, 39) is the last point inside.
    EXPECT_EQ(xrect_Point_In_Rect(&r, 30, 25), 0);
    EXPECT_EQ(xrect_Point_In_Rect(&r, 29, 39), 1);
    EXPECT_EQ(xrect_Point_In_Rect(&r, 10, 20), 1);
    EXPECT_EQ(xrect_Point_In_Rect(&r, 9, 20), 0);
}

TEST(Xrect, ClipTable)
{
    // A clip that leaves nothing returns 0 and yields an empty rectangle, not an inverted one. In
    // the first case left becomes 20 and right would be 10, so right is raised to 20. Touching
    // edges, as in the third case, leave zero width and also return 0.
    struct Case {
        RavikRect a, b;
        int16_t result;
        int l, t, r, bt;
    } cases[] = {
        {R(0, 0, 10, 10), R(20, 20, 30, 30), 0, 20, 20, 20, 20},
        {R(0, 0, 10, 10), R(5, 5, 30, 30), 1, 5, 5, 10, 10},
        {R(0, 0, 10, 10), R(10, 0, 20, 10), 0, 10, 0, 10, 10},
        {R(-5, -5, 400, 300), R(0, 0, 320, 200), 1, 0, 0, 320, 200},
    };
    for (const Case& c : cases) {
        RavikRect a = c.a;
        EXPECT_EQ(xrect_Clip_Rect(&a, &c.b), c.result);
        expect_rect(a, c.l, c.t, c.r, c.bt);
    }
}

TEST(Xrect, EncloseEmptyAndSect)
{
    RavikRect empty = R(0, 0, 0, 0);
    RavikRect small = R(5, 5, 6, 6);
    RavikRect a = empty;
    // An empty rectangle adds nothing; if its corner at 0, 0 counted, the result would be 0, 0, 6,
    // 6.
    expect_rect(*xrect_Enclose_Rect(&a, &small), 5, 5, 6, 6);
    RavikRect b = R(0, 0, 4, 4);
    xrect_Enclose_Rect(&b, &empty);
    expect_rect(b, 0, 0, 4, 4);
    xrect_Enclose_Rect(&b, &small);
    expect_rect(b, 0, 0, 6, 6);

    RavikRect left = R(0, 0, 10, 10), right = R(10, 0, 20, 10), over = R(9, 9, 12, 12);
    EXPECT_EQ(xrect_Sect_Rect(&left, &right), 0);
    EXPECT_EQ(xrect_Sect_Rect(&left, &over), 1);
    EXPECT_EQ(xrect_Sect_Rect(&left, &empty), 0);
    EXPECT_EQ(xrect_Empty_Rect(&empty), 1);
    EXPECT_EQ(xrect_Empty_Rect(&left), 0);
}

TEST(Xrect, AllignModes)
{
    // Modes 0, 1 and 2 mean near edge, centre and far edge, chosen separately for each axis; mode
    // 3 leaves that axis alone. A size of 5 in 10 to 20 leaves 5 over, and half of that is 2, so
    // the centre starts at 12 and the far edge at 15.
    struct Case {
        uint8_t h, v;
        int l, t, r, b;
    } cases[] = {
        {0, 0, 10, 10, 15, 15}, {1, 1, 12, 12, 17, 17}, {2, 2, 15, 15, 20, 20}, {3, 1, 0, 12, 5, 17},
    };
    RavikRect ref = R(10, 10, 20, 20);
    for (const Case& c : cases) {
        RavikRect r = R(0, 0, 5, 5);
        EXPECT_EQ(xrect_Allign_Rect(&r, &ref, c.h, c.v), &r);
        expect_rect(r, c.l, c.t, c.r, c.b);
    }
    RavikRect odd = R(0, 0, 4, 4);
    RavikRect ref_odd = R(0, 0, 9, 9);
    xrect_Allign_Rect(&odd, &ref_odd, 1, 1);  // remainder of 5 goes right: left 2
    expect_rect(odd, 2, 2, 6, 6);
}

TEST(Xrect, FlipInsetOffsetOrigin)
{
    RavikRect ref = R(0, 0, 100, 50);
    RavikRect r = R(10, 5, 30, 15);
    xrect_Flip_Rect(&r, &ref, 1, 0);
    // Mirrored in a width of 100, the edges swap roles: left is 100 - 30 = 70 and right is 100 -
    // 10 = 90.
    expect_rect(r, 70, 5, 90, 15);
    xrect_Flip_Rect(&r, &ref, 0, 1);
    expect_rect(r, 70, 35, 90, 45);
    // A positive inset shrinks and a negative one grows: x loses 2 on both sides, y gains 1.
    xrect_Inset_Rect(&r, 2, -1);
    expect_rect(r, 72, 34, 88, 46);
    xrect_Offset_Rect(&r, -72, 6);
    expect_rect(r, 0, 40, 16, 52);
    xrect_Origin_Rect(&r);
    expect_rect(r, 0, 0, 16, 12);
    RavikRect wrap = R(32767, 0, 32767, 1);
    xrect_Offset_Rect(&wrap, 1, 0);
    EXPECT_EQ(wrap.left, -32768);  // 16-bit arithmetic wraps
}

TEST(Xrect, ClipPointIsInclusive)
{
    RavikRect screen = R(0, 0, 320, 200);
    int16_t x = 400, y = -3;
    xrect_Clip_Point_To_Rect(&screen, &x, &y);
    // The result 320 is the right edge itself, a point that xrect_Point_In_Rect would call
    // outside.
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 0);
}

TEST(Xrect, MaxClearCopyEqualPoly)
{
    RavikRect m;
    xrect_Max_Rect(&m);
    // The width of this rectangle is 65534, which does not fit in int16_t.
    expect_rect(m, -32767, -32767, 32767, 32767);
    RavikRect c;
    xrect_Copy_Rect(&c, &m);
    EXPECT_EQ(xrect_Equal_Rect(&c, &m), 1);
    xrect_Clear_Rect(&c);
    expect_rect(c, 0, 0, 0, 0);
    EXPECT_EQ(xrect_Equal_Rect(&c, &m), 0);

    RavikPoly p, q;
    xrect_Set_Poly(&p, 1, 2, 3, 4, 5, 6, 7, 8);
    EXPECT_EQ(p.x1, 1);
    EXPECT_EQ(p.y1, 2);
    EXPECT_EQ(p.x4, 7);
    EXPECT_EQ(p.y4, 8);
    // Arguments alternate x and y, but in memory x2 follows x1 directly.
    EXPECT_EQ(reinterpret_cast<const int16_t*>(&p)[1], 3);  // x of the second corner
    xrect_Copy_Poly(&q, &p);
    EXPECT_EQ(q.y3, 6);
}

} // namespace
