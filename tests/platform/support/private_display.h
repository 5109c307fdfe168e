// An X server of the test's own, for a window test that needs a screen of a given
// size (the shared test display is 1920 x 1080): Xvfb on a free display number it
// picks itself, stopped again by its process id when the object goes.
#pragma once

#include <string>

class VekPrivateDisplay {
public:
    // Starts Xvfb with one screen of width x height at 24 bits and waits (at most ten
    // seconds) for it to name its display. Without `noreset` the server resets whenever
    // its last client leaves, as Xvfb does by default.
    VekPrivateDisplay(int width, int height, bool noreset = true);
    ~VekPrivateDisplay();
    VekPrivateDisplay(const VekPrivateDisplay&) = delete;
    VekPrivateDisplay& operator=(const VekPrivateDisplay&) = delete;

    // ":N" once the server runs; empty when it could not be started (error() says why).
    const std::string& name() const { return name_; }
    const std::string& error() const { return error_; }

private:
    int pid_ = -1;
    std::string name_;
    std::string error_;
};

// Points DISPLAY at a display for as long as it lives, then puts the old value back.
class VekDisplayVariable {
public:
    explicit VekDisplayVariable(const std::string& display);
    ~VekDisplayVariable();
    VekDisplayVariable(const VekDisplayVariable&) = delete;
    VekDisplayVariable& operator=(const VekDisplayVariable&) = delete;

private:
    bool had_ = false;
    std::string old_;
};
