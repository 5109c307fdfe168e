/*
 * Packs sprites into RGBA pages with a skyline that stores one height per pixel column. The build
 * sorts sprite indices by size, tries to plan all remaining sprites onto one page, and otherwise
 * searches for the longest prefix that fits; it then draws that run and goes on with the rest.
 * Planning only fills rectangles, whose id is the sprite's index, and this leads each position
 * back to its sprite. Pages gather in a local vector and reach the caller's build only when all of
 * them succeeded.
 */
#include "platform/nimbra_atlas.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const int64_t kMaxSide = 2147483647LL;

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8. As page_size is a multiple of 4 too,
// rounding cannot push a fitting page past it.
int32_t round_up4(int64_t v) { return (int32_t)((v + 3) / 4 * 4); }

struct Plan {
    int32_t width;
    int32_t height;
};

// Plans one page for sprites order[first .. first+count); fills rects. False when
// the run does not fit on a page of options->page_size.
bool plan_page(const NimbraAtlasSprite* sprites, const int32_t* order, int32_t count, int32_t padding,
               int32_t page_size, std::vector<NimbraAtlasRect>& rects, Plan* plan)
{
    rects.resize((size_t)count);
    uint64_t area = 0;
    // Starting at 64 makes 64 the narrowest width tried, which the minimum page_size allows.
    int64_t widest = 64;
    for (int32_t i = 0; i < count; ++i) {
        const NimbraAtlasSprite& s = sprites[order[i]];
        if (!s.pixels || s.width <= 0 || s.height <= 0) return false;
        int64_t pw = (int64_t)s.width + 2 * (int64_t)padding;
        int64_t ph = (int64_t)s.height + 2 * (int64_t)padding;
        if (pw > kMaxSide || ph > kMaxSide) return false;
        uint64_t a = (uint64_t)pw * (uint64_t)ph;
        if (area > UINT64_MAX - a) return false;
        area += a;
        widest = std::max(widest, pw);
        rects[(size_t)i] = NimbraAtlasRect{s.width, s.height, 0, 0, order[i]};
    }
    int64_t side = 1;
    // Finds the smallest power of two that holds the widest padded sprite: 100 gives 128.
    // Comparing with half of page_size stops before a doubling would pass the limit.
    while (side < widest) {
        if (side > page_size / 2) return false;
        side *= 2;
    }
    if (side > page_size) return false;
    while ((uint64_t)side * (uint64_t)side < area && page_size / 2 >= side) side *= 2;
    // Enough area does not mean the shapes fit, so a layout that comes out too tall is tried again
    // at twice the width until page_size forbids it.
    for (;;) {
        int32_t used = Nimbra_AtlasPackRects(rects.data(), count, (int32_t)side, padding);
        if (used >= 0 && used <= page_size) {
            int64_t right = 0;
            // x already includes the left padding. A sprite 10 wide at x 2 with padding 2 ends at
            // 14, which rounds up to a page width of 16.
            for (const NimbraAtlasRect& r : rects) right = std::max(right, (int64_t)r.x + r.width + padding);
            plan->width = round_up4(right);
            plan->height = round_up4(used);
            return true;
        }
        if (side * 2 > page_size) return false;
        side *= 2;
    }
}

// Walks the padded rectangle and maps each position to a source pixel. It checks no bounds: the
// caller must make sure that the whole border lies inside the destination.
void blit_extend(uint8_t* dst, int32_t dw, const uint8_t* src, int32_t sw, int32_t sh, int32_t x, int32_t y,
                 int32_t pad, int32_t mode)
{
    for (int32_t ty = -pad; ty < sh + pad; ++ty) {
        int32_t sy;
        if (mode == 0) {
            sy = std::clamp(ty, 0, sh - 1);
        } else {
            // The remainder of a negative number is negative in C++, hence the added sh: with sh
            // 4, row -1 gives -1, then 3, so the border above shows the last row.
            sy = ((ty % sh) + sh) % sh;
        }
        uint8_t* drow = dst + ((size_t)(y + ty) * (size_t)dw + (size_t)(x - pad)) * 4;
        const uint8_t* srow = src + (size_t)sy * (size_t)sw * 4;
        for (int32_t tx = -pad; tx < sw + pad; ++tx) {
            int32_t sx = mode == 0 ? std::clamp(tx, 0, sw - 1) : ((tx % sw) + sw) % sw;
            memcpy(drow + (size_t)(tx + pad) * 4, srow + (size_t)sx * 4, 4);
        }
    }
}

} // namespace

// Tries every x and takes the one whose tallest covered column is lowest. With width 64, padding 1
// and two 30x10 rectangles, each needs 32x12: the first lands at (1, 1) and raises columns 0 to 31
// to 12, the second finds height 0 at x 32 and lands at (33, 1), and the result is 12.
int32_t Nimbra_AtlasPackRects(NimbraAtlasRect* rects, int32_t count, int32_t atlas_width, int32_t padding)
{
    if (!rects || count < 0 || padding < 0 || atlas_width <= 0) return -1;
    if (count == 0) return 0;
    std::vector<int64_t> columns((size_t)atlas_width, 0);
    int64_t top = 0;
    for (int32_t i = 0; i < count; ++i) {
        NimbraAtlasRect& r = rects[i];
        if (r.width <= 0 || r.height <= 0) return -1;
        int64_t pw = (int64_t)r.width + 2 * (int64_t)padding;
        int64_t ph = (int64_t)r.height + 2 * (int64_t)padding;
        // A rectangle wider than the atlas would leave the search below without a candidate, and
        // best_x at -1.
        if (pw > kMaxSide || ph > kMaxSide || pw > atlas_width) return -1;
        int64_t best_x = -1;
        int64_t best_h = 0;
        for (int64_t x = 0; x + pw <= atlas_width; ++x) {
            int64_t h = 0;
            for (int64_t k = x; k < x + pw; ++k) h = std::max(h, columns[(size_t)k]);
            if (best_x < 0 || h < best_h) {
                best_x = x;
                best_h = h;
            }
        }
        if (best_h + ph > kMaxSide) return -1;
        r.x = (int32_t)(best_x + padding);
        r.y = (int32_t)(best_h + padding);
        // The whole span rises to the new top, so gaps under the rectangle are not used again.
        for (int64_t k = best_x; k < best_x + pw; ++k) columns[(size_t)k] = best_h + ph;
        top = std::max(top, best_h + ph);
    }
    return (int32_t)top;
}

int32_t Nimbra_AtlasBlitRgba8(uint8_t* destination, int32_t destination_width, int32_t destination_height,
                              const uint8_t* sprite, int32_t sprite_width, int32_t sprite_height, int32_t x,
                              int32_t y, int32_t padding, int32_t edge_mode)
{
    if (!destination || !sprite || destination_width <= 0 || destination_height <= 0 || sprite_width <= 0 ||
        sprite_height <= 0 || padding < 0 || (edge_mode != 0 && edge_mode != 1))
        return 0;
    // The sums are made in 64 bits so that large coordinates cannot wrap around and pass the test.
    if (x < padding || y < padding || (int64_t)x + sprite_width + padding > destination_width ||
        (int64_t)y + sprite_height + padding > destination_height)
        return 0;
    blit_extend(destination, destination_width, sprite, sprite_width, sprite_height, x, y, padding, edge_mode);
    return 1;
}

void Nimbra_AtlasBuildFree(NimbraAtlasBuild* build)
{
    if (!build) return;
    for (int32_t i = 0; i < build->page_count; ++i) free(build->pages[i].pixels);
    free(build->pages);
    // Resetting both fields makes a second call on the same build harmless.
    build->pages = nullptr;
    build->page_count = 0;
}

int32_t Nimbra_AtlasBuildRgba8(NimbraAtlasSprite* sprites, int32_t count, const NimbraAtlasOptions* options,
                               NimbraAtlasBuild* out_build)
{
    if (!out_build) return 0;
    out_build->pages = nullptr;
    out_build->page_count = 0;
    if (count <= 0 || !sprites || !options || options->padding < 0 || options->page_size < 64 ||
        options->page_size % 4 != 0 || options->max_pages < 0)
        return 0;
    const int32_t padding = options->padding;
    const int32_t page_size = options->page_size;

    std::vector<int32_t> order((size_t)count);
    for (int32_t i = 0; i < count; ++i) order[(size_t)i] = i;
    // Longer side first, then larger area: 10x40 goes before 30x30. The stable sort keeps equal
    // sprites in input order, so the same input gives the same layout.
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        const NimbraAtlasSprite& sa = sprites[a];
        const NimbraAtlasSprite& sb = sprites[b];
        int32_t la = std::max(sa.width, sa.height), lb = std::max(sb.width, sb.height);
        if (la != lb) return la > lb;
        return (int64_t)sa.width * sa.height > (int64_t)sb.width * sb.height;
    });

    std::vector<NimbraAtlasPage> pages;
    std::vector<NimbraAtlasRect> rects;
    bool ok = true;
    int32_t first = 0;
    while (ok && first < count) {
        int32_t rest = count - first;
        Plan plan{};
        int32_t run = rest;
        if (!plan_page(sprites, order.data() + first, rest, padding, page_size, rects, &plan)) {
            // The remaining sprites need at least one page after this one. With max_pages 2 and
            // one page made, 1 + 1 reaches the limit and the build fails at once.
            bool last_allowed = options->max_pages > 0 && (int32_t)pages.size() + 1 >= options->max_pages;
            if (last_allowed || rest == 1) {
                ok = false;
                break;
            }
            // Longest prefix of the rest that fits on one page.
            int32_t lo = 1, hi = rest - 1, best = 0;
            // Binary search over the prefix length, starting below rest because the full run has
            // just failed. For rest 8 it tries 4, then 6 if 4 fits, then 5 if 6 does not.
            while (lo <= hi) {
                int32_t mid = lo + (hi - lo) / 2;
                Plan p{};
                if (plan_page(sprites, order.data() + first, mid, padding, page_size, rects, &p)) {
                    best = mid;
                    lo = mid + 1;
                } else {
                    hi = mid - 1;
                }
            }
            // Planned once more because rects holds the last length tried, which need not be the
            // best one.
            if (best == 0 || !plan_page(sprites, order.data() + first, best, padding, page_size, rects, &plan)) {
                ok = false;
                break;
            }
            run = best;
        }
        uint64_t bytes = (uint64_t)plan.width * (uint64_t)plan.height * 4u;
        // Zeroed memory leaves the area between sprites transparent black.
        uint8_t* pixels = (uint8_t*)calloc(1, bytes ? (size_t)bytes : 1);
        if (!pixels) {
            ok = false;
            break;
        }
        int32_t page_index = (int32_t)pages.size();
        pages.push_back(NimbraAtlasPage{pixels, (uint32_t)plan.width, (uint32_t)plan.height});
        for (int32_t i = 0; i < run; ++i) {
            const NimbraAtlasRect& r = rects[(size_t)i];
            NimbraAtlasSprite& s = sprites[r.id];
            blit_extend(pixels, plan.width, s.pixels, s.width, s.height, r.x, r.y, padding, 0);
            s.x = r.x;
            s.y = r.y;
            s.page = page_index;
        }
        first += run;
    }
    if (!ok) {
        for (NimbraAtlasPage& p : pages) free(p.pixels);
        return 0;
    }
    out_build->pages = (NimbraAtlasPage*)malloc(pages.size() * sizeof(NimbraAtlasPage));
    if (!out_build->pages) {
        for (NimbraAtlasPage& p : pages) free(p.pixels);
        return 0;
    }
    // Hands the pixel buffers over to the build; from here Nimbra_AtlasBuildFree releases them.
    memcpy(out_build->pages, pages.data(), pages.size() * sizeof(NimbraAtlasPage));
    out_build->page_count = (int32_t)pages.size();
    return 1;
}
