// A render sink that copies every record it is given, in order.
#pragma once

#include "ravik/ravik_render.h"

#include <string>
#include <vector>

struct RecordedSceneClock {
    uint32_t view_frame;
    float frame_progress;
    uint32_t frame_period_us;
};

class RecordingSink {
public:
    ~RecordingSink();  // uninstalls the sink if this one is installed

    RavikRenderSink table();
    bool install();
    void uninstall();
    void clear();

    std::vector<RavikRenderActor> actors;
    std::vector<RavikRenderDraw> draws;
    std::vector<RavikRenderFilm> films;
    std::vector<RavikRenderText> texts;
    std::vector<RavikRenderPaint> paints;
    std::vector<RavikRenderCursor> cursors;
    std::vector<RavikRenderFade> fades;
    std::vector<RecordedSceneClock> scene_clocks;
    // Slot names in call order ("actor", "draw", "film", "text", "paint", "cursor",
    // "fade", "scene_clock").
    std::vector<std::string> order;
    bool scene_transition = false;

private:
    bool installed_ = false;
};
