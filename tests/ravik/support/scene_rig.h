// A whole headless classic frontend for scene tests: the classic picture
// (ClassicVideo) plus resources, timer, polled input, cursor, fades, fonts, actors,
// sounds, input trees with every button type, dialogs and the view module, created in
// the application's order and destroyed in reverse. The library is left running.
#pragma once

#include "ravik/support/classic_video.h"

class SceneRig {
public:
    explicit SceneRig(const ClassicVideoOptions& options = ClassicVideoOptions());
    ~SceneRig();
    bool ok() const { return ok_; }

    ClassicVideo video;
    FakeHost& host() { return video.host; }
    // Advances the host clock by whole timer ticks.
    void ticks(int n);

private:
    bool ok_ = false;
};

// Pixels of the screen bitmap (not video), as rows of characters.
std::vector<std::string> SceneScreenRows(int x, int y, int w, int h);
