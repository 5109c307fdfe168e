// File-system services for the file picker's tests: the real folders underneath,
// with a gate that can hold every listing on the worker thread until the test lets
// it go, a log of the folders listed, and allocation failures on demand.
#pragma once

#include "ui/nimbra_ui_file_picker.h"

#include <string>
#include <vector>

// The table to hand to NimbraUiFilePicker_SetFs. Reset before each test (the calling
// thread counts as the UI thread from then on).
const NimbraUiFilePickerFs* VekPickerFakeFs_Table(void);
void VekPickerFakeFs_Reset(void);

// While blocking, every listing waits at the gate after it started until a release.
void VekPickerFakeFs_SetBlocking(bool blocking);
// Lets one held listing go (or, when none waits yet, the next one to arrive).
void VekPickerFakeFs_ReleaseOne(void);
// Opens the gate for good (blocking off) and lets every held listing go.
void VekPickerFakeFs_ReleaseAll(void);
// Waits until at least `count` listings have started; false after a generous bound
// (a hung worker, never a timing assertion).
bool VekPickerFakeFs_WaitStarted(int count);
// Folders listed so far, in order.
std::vector<std::string> VekPickerFakeFs_Listed(void);

// The next listing fails at once, leaving `reason` as the platform's error text.
void VekPickerFakeFs_FailNextListing(const char* reason);

// Allocation failures: on the UI thread the `index`-th allocation from now fails
// (0 = the next one; -1 none); on other threads every allocation after the first
// `allowed` ones from now fails (-1: none fail).
void VekPickerFakeFs_FailUiAllocation(int index);
void VekPickerFakeFs_FailWorkerAllocationsAfter(int allowed);
