// A headless classic scene for sprite tests: the classic picture (ClassicVideo), a
// recording render sink, the resource, font and actor modules with the ANIM, DELT, CUST
// and RAW types, and a palette whose entries 0-36 are the 37 interface colours (so the
// interface remap is the identity). Resources are added as one container "sprites.rxa".
#pragma once

#include "ravik/support/classic_video.h"
#include "ravik/support/recording_sink.h"
#include "ravik/support/rxa_builder.h"
#include "ravik/xview.h"

#include <string>
#include <vector>

class SpriteRig {
public:
    SpriteRig();
    ~SpriteRig();
    bool ok() const { return ok_; }
    // Adds the container and opens it; false when it does not open.
    bool open(const RxaBuilder& container);
    // Fills the screen bitmap with one colour and maxes its clip.
    void clear_screen(uint8_t colour);
    std::vector<std::string> screen_rows(int x, int y, int width, int height) const;

    ClassicVideo video;
    RecordingSink sink;
    RavikView view{}; // current while the rig lives: view 0 covers the screen

private:
    bool ok_ = false;
};
