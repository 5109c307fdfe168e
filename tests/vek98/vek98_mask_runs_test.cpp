// The cockpit view mask's run reader: run lengths in one, two and three bytes, signs
// negated run by run, runs cut at the row, and the reading stopped at the end of the
// data.
#include "vek98/vek98_mask_runs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every row as "C10 O20" (covered or open, length), rows joined by " | "; "END" when
// the data ran out.
std::string read_all(const std::vector<uint8_t>& mask, int32_t width, int32_t rows)
{
    Vek98MaskRuns reader;
    Vek98MaskRuns_Begin(&reader, mask.data(), mask.size(), width);
    std::string out;
    for (int32_t r = 0; r < rows && Vek98MaskRuns_BeginRow(&reader); ++r) {
        if (r) out += " | ";
        Vek98MaskRun run;
        bool first = true;
        int32_t x = 0;
        while (Vek98MaskRuns_Next(&reader, &run)) {
            EXPECT_EQ(run.x, x);
            x += run.length;
            out += (first ? "" : " ") + std::string(run.covered ? "C" : "O") + std::to_string(run.length);
            first = false;
        }
    }
    if (Vek98MaskRuns_Ended(&reader)) out += " END";
    return out;
}

TEST(Vek98MaskRuns, RowsDecodeIntoRunsOfAlternatingSign)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> mask;
        int32_t width, rows;
        std::string expected;
    };
    const Case cases[] = {
        {"negative sign: covered first", {0xFF, 10, 20}, 30, 1, "C10 O20"},
        {"positive sign: open first", {0x01, 10, 20}, 30, 1, "O10 C20"},
        {"a zero byte and 5: 260", {0x01, 0, 5}, 300, 1, "O260 END"},
        {"two zero bytes and 129: 640", {0xFF, 0, 0, 129}, 640, 1, "C640"},
        {"two zero bytes and 0: 511", {0x01, 0, 0, 0, 0x01, 1}, 511, 2, "O511 | O1 END"},
        {"sign 1, runs 10, 300, 330 on 640", {0x01, 10, 0, 45, 0, 75}, 640, 1, "O10 C300 O330"},
        {"-128 negated stays -128", {0x80, 1, 1, 1}, 3, 1, "C1 C1 C1"},
        {"0 negated stays 0", {0x00, 1, 1}, 2, 1, "O1 O1"},
        {"the last run cut at the row", {0x01, 10, 50, 0x01, 5}, 30, 2, "O10 C20 | O5 END"},
        {"rows back to back", {0xFF, 4, 0x01, 2, 2}, 4, 2, "C4 | O2 C2"},
        {"data ending inside a run", {0x01, 10, 0}, 30, 1, "O10 END"},
        {"data ending before a row", {0x01, 30}, 30, 3, "O30 END"},
        {"a view of width 0", {0x01, 0x01}, 0, 2, " | "},
    };
    for (const Case& c : cases) EXPECT_EQ(read_all(c.mask, c.width, c.rows), c.expected) << c.name;
    // Nothing to read.
    Vek98MaskRuns reader;
    Vek98MaskRuns_Begin(&reader, nullptr, 0, 10);
    EXPECT_FALSE(Vek98MaskRuns_BeginRow(&reader));
    EXPECT_TRUE(Vek98MaskRuns_Ended(&reader));
}

} // namespace
