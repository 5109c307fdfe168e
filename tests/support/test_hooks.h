// Hooks every test executable installs before its first test: modal boxes are
// recorded instead of shown, and log lines can be captured.
#pragma once

#include <string>
#include <vector>

struct VekTestBox {
    int kind;
    std::string title;
    std::string text;
};

// Boxes recorded since the last clear; the hook answers `VekTest_SetBoxAnswer`'s id.
std::vector<VekTestBox>& VekTest_Boxes(void);
void VekTest_ClearBoxes(void);
void VekTest_SetBoxAnswer(int id);
void VekTest_InstallBoxHook(void);
// Before each case (test_main.cpp): no boxes recorded, the answer -1 (closed without a
// button), and the box hook and log output installed again in case a case replaced them.
void VekTest_ResetHooks(void);

// Captures every SDL log line ("category: text") with its SDL priority while alive.
// Lines are also passed through to standard error when VEK_TEST_LOG is set.
struct VekTestLogLine {
    int priority;
    std::string text;
};
class VekTestLogCapture {
public:
    VekTestLogCapture();
    ~VekTestLogCapture();
    std::vector<VekTestLogLine> lines() const;
    bool contains(const std::string& fragment) const;
    size_t count(const std::string& fragment) const;
    void clear();
};
