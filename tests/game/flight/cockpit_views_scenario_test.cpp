// The cockpit's pilot views in a flight: the look keys, the high angle, the cockpit
// hidden and shown, the threat view and the cockpit redrawn, on both editions, with
// pictures under test-output/flight/cockpit-views.
#include "game/flight/support/flight_scenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Plays the cockpit-views scenario once per edition and compares its log with fixed expectations:
// the ordered view changes, then the hash on the last line. The two helpers put both sides into
// the log's text form. A second run with the same options must give the same hash.
std::string hash_line(uint64_t h)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "hash %016llx", (unsigned long long)h);
    return buf;
}

std::vector<std::string> views(const FlightScenarioResult& r)
{
    std::vector<std::string> out;
    for (const std::string& l : r.lines) {
        // Keeps the text from "view" to the end of the line, so "x view 2" gives "view 2"; lines
        // without the word are skipped.
        const size_t at = l.find(" view ");
        if (at != std::string::npos) out.push_back(l.substr(at + 1));
    }
    return out;
}

TEST(CockpitViewsScenario, TheViewKeysChangeThePilotViewAlikeOnBothEditions)
{
    const std::vector<std::string> expected = {"view 2", "view 6",  "view 4", "view 0",  "view 8", "view 10",
                                               "view 2", "view 0",  "view 19", "view 0", "view 20", "view 0",
                                               "view 16", "view 0"};
    const uint64_t vek98_golden = 0x3ad683c5123a9433ull;
    for (uint32_t edition : {0u, 1u}) {
        FlightScenarioOptions o;
        o.scenario = "cockpit-views";
        o.frames = FlightScenario_GoldenFrames(o.scenario);
        o.edition = edition;
        o.out = edition ? "test-output/flight/cockpit-views-vek98" : "test-output/flight/cockpit-views";
        o.png_every = 60;
        const FlightScenarioResult r = FlightScenario_Run(o);
        // Stops here on failure, because the checks below call back() on the lines, which must not
        // be empty.
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(views(r), expected) << "edition " << edition;
        // Edition 1 has its own golden hash above, while edition 0 takes the scenario's registered
        // one; the view list is shared.
        EXPECT_EQ(r.lines.back(), hash_line(edition ? vek98_golden : FlightScenario_Golden(o.scenario)))
            << "edition " << edition;
        if (edition == 0) { EXPECT_GE(r.files.size(), 9u) << "a picture every 60 frames and the last"; }
        const FlightScenarioResult again = FlightScenario_Run(o);
        EXPECT_EQ(again.hash, r.hash) << "deterministic";
    }
}

} // namespace
