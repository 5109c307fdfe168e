/*
 * Builds a table of file-system functions whose listings and allocations a test can steer from
 * another thread. The table's functions read settings that the VekPickerFakeFs_ calls write, all
 * under one mutex. A listing is logged and counted first, then held at the gate, then failed or
 * passed on to the platform. Reset has to run on the test's UI thread before the table is used,
 * because it records that thread.
 */
#include "ui/support/picker_fake_fs.h"

#include "platform/nimbra_fs.h"
#include "platform/nimbra_log.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

std::mutex s_mutex;
std::condition_variable s_changed;
bool s_blocking;
int s_releases;  // releases not yet used by a held listing
int s_started;
std::vector<std::string> s_listed;
std::thread::id s_ui_thread;
int s_ui_fail_index = -1;
int s_worker_allowed = -1;
bool s_fail_next_listing;
std::string s_fail_reason;

bool fake_enumerate(const char* path, NimbraEnumerateCallback callback, void* user)
{
    {
        std::unique_lock<std::mutex> lock(s_mutex);
        s_listed.push_back(path);
        ++s_started;
        // The gate and VekPickerFakeFs_WaitStarted wait on the same condition variable, so waking
        // a single waiter could wake the wrong one.
        s_changed.notify_all();
        if (s_blocking) {
            s_changed.wait(lock, [] { return !s_blocking || s_releases > 0; });
            // A release is used up only while the gate is closed; a listing let through by opening
            // the gate leaves the count alone.
            if (s_blocking) --s_releases;
        }
        if (s_fail_next_listing) {
            s_fail_next_listing = false;
            Nimbra_SetError("%s", s_fail_reason.c_str());
            return false;
        }
    }
    // Runs with the mutex let go: fake_reallocate locks it too, so a callback that allocates
    // through the table would otherwise deadlock.
    return Nimbra_EnumerateDirectory(path, callback, user);
}

void* fake_reallocate(void* block, size_t size)
{
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (std::this_thread::get_id() == s_ui_thread) {
            // Counts down and fires once: from 2, two allocations succeed, the third returns null
            // and leaves -1, which means off.
            if (s_ui_fail_index >= 0 && s_ui_fail_index-- == 0) return nullptr;
        } else if (s_worker_allowed >= 0) {
            // Stays at 0 once used up: from 2, two succeed and then each one fails until the
            // setting changes.
            if (s_worker_allowed == 0) return nullptr;
            --s_worker_allowed;
        }
    }
    return realloc(block, size);
}

const NimbraUiFilePickerFs s_table = {fake_enumerate, Nimbra_GetPathInfo, fake_reallocate};

} // namespace

const NimbraUiFilePickerFs* VekPickerFakeFs_Table(void) { return &s_table; }

void VekPickerFakeFs_Reset(void)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_blocking = false;
    s_releases = 0;
    s_started = 0;
    s_listed.clear();
    s_ui_thread = std::this_thread::get_id();
    s_ui_fail_index = -1;
    s_worker_allowed = -1;
    s_fail_next_listing = false;
    s_changed.notify_all();
}

void VekPickerFakeFs_FailNextListing(const char* reason)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_fail_next_listing = true;
    s_fail_reason = reason ? reason : "";
}

void VekPickerFakeFs_SetBlocking(bool blocking)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_blocking = blocking;
    s_changed.notify_all();
}

void VekPickerFakeFs_ReleaseOne(void)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    ++s_releases;
    s_changed.notify_all();
}

void VekPickerFakeFs_ReleaseAll(void)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_blocking = false;
    s_changed.notify_all();
}

bool VekPickerFakeFs_WaitStarted(int count)
{
    std::unique_lock<std::mutex> lock(s_mutex);
    // s_started counts from the last Reset, so count is a total and not a number of further
    // listings.
    return s_changed.wait_for(lock, std::chrono::seconds(30), [count] { return s_started >= count; });
}

std::vector<std::string> VekPickerFakeFs_Listed(void)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_listed;
}

void VekPickerFakeFs_FailUiAllocation(int index)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_ui_fail_index = index;
}

void VekPickerFakeFs_FailWorkerAllocationsAfter(int allowed)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_worker_allowed = allowed;
}
