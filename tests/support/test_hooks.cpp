/*
 * Keeps the recorded boxes and log lines in state shared by the whole program. Installing the
 * hooks routes message boxes to record_box and SDL's log to log_output; log lines are stored just
 * while a capture lives, counted by s_capture_depth. One mutex guards the depth and the lines
 * together, so a thread may log while a capture starts, reads or ends.
 */
#include "support/test_hooks.h"

#include "platform/nimbra_log.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::vector<VekTestBox> s_boxes;
int s_answer = -1;
std::mutex s_log_mutex;
std::vector<VekTestLogLine> s_log_lines;
int s_capture_depth;

int record_box(void*, int32_t kind, const char* title, const char* text)
{
    s_boxes.push_back({kind, title ? title : "", text ? text : ""});
    return s_answer;
}

void log_output(void*, int, SDL_LogPriority priority, const char* message)
{
    {
        // The lock ends with this block, before the line is printed.
        std::lock_guard<std::mutex> lock(s_log_mutex);
        if (s_capture_depth > 0) s_log_lines.push_back({(int)priority, message ? message : ""});
    }
    if (getenv("VEK_TEST_LOG")) fprintf(stderr, "[log %d] %s\n", (int)priority, message ? message : "");
}

} // namespace

std::vector<VekTestBox>& VekTest_Boxes(void) { return s_boxes; }
void VekTest_ClearBoxes(void) { s_boxes.clear(); }
void VekTest_SetBoxAnswer(int id) { s_answer = id; }

void VekTest_InstallBoxHook(void)
{
    Nimbra_SetMessageBoxHook(record_box, nullptr);
    SDL_LogSetOutputFunction(log_output, nullptr);
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_VERBOSE);
}

void VekTest_ResetHooks(void)
{
    s_boxes.clear();
    s_answer = -1;
    VekTest_InstallBoxHook();
}

VekTestLogCapture::VekTestLogCapture()
{
    std::lock_guard<std::mutex> lock(s_log_mutex);
    // Captures may nest and share one list: the outermost (depth 0 to 1) empties it, an inner one
    // keeps what is there.
    if (s_capture_depth++ == 0) s_log_lines.clear();
}

VekTestLogCapture::~VekTestLogCapture()
{
    std::lock_guard<std::mutex> lock(s_log_mutex);
    // The lines stay stored; the next outermost capture clears them.
    --s_capture_depth;
}

std::vector<VekTestLogLine> VekTestLogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(s_log_mutex);
    return s_log_lines;
}

bool VekTestLogCapture::contains(const std::string& fragment) const { return count(fragment) > 0; }

size_t VekTestLogCapture::count(const std::string& fragment) const
{
    std::lock_guard<std::mutex> lock(s_log_mutex);
    size_t n = 0;
    for (const auto& l : s_log_lines)
        if (l.text.find(fragment) != std::string::npos) ++n;
    return n;
}

void VekTestLogCapture::clear()
{
    std::lock_guard<std::mutex> lock(s_log_mutex);
    s_log_lines.clear();
}
