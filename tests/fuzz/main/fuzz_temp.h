// A fuzz target's own files go under TMPDIR (else /tmp). A run stopped on request ends
// without the target's clean-up, so the test command gives each run a TMPDIR of its
// own and removes it afterwards (tests/runner/fuzz_for.sh).
#pragma once

#include <cstdlib>
#include <string>

// The mkdtemp/mkstemp template "<TMPDIR>/<name>-XXXXXX".
inline std::string VekFuzz_TempTemplate(const char* name)
{
    const char* base = std::getenv("TMPDIR");
    return std::string(base && *base ? base : "/tmp") + "/" + name + "-XXXXXX";
}
