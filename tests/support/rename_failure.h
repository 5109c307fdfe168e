// Simulates a crash between writing a file's replacement and renaming it over the
// file: while armed, every rename of the process fails with EIO after recording what
// the file about to be renamed held. An executable that calls these functions gets
// its own rename() and renameat(), which otherwise do the real work.
#pragma once

#include <string>
#include <vector>

struct VekRenameAttempt {
    std::string from;     // the name as passed
    std::string to;
    std::string content;  // what `from` held at the failed rename
};

// Arms (true) or disarms the failure and clears the record.
void VekTestRename_Fail(bool fail);
// The renames refused since the last arming.
const std::vector<VekRenameAttempt>& VekTestRename_Refused(void);
