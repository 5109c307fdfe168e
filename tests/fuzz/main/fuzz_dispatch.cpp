// The one fuzz executable: every target of tests/fuzz/ is linked into it, each with its
// entry points renamed (VekFuzz_<name>_TestOneInput, VekFuzz_<name>_Initialize), and
// bin/<name> is a link to it. The name the executable was started by picks the target,
// so each target runs, keeps its corpus and restarts itself (libFuzzer's -fork, -merge)
// exactly as a separate executable would. Linking once instead of once per target is
// what keeps the cold build short.
#include "fuzz/main/fuzz_targets.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const VekFuzzTarget* s_target = nullptr;

const char* BaseName(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

} // namespace

const VekFuzzTarget* VekFuzz_FindTarget(const char* name)
{
    for (size_t i = 0; i < kVekFuzzTargetCount; ++i) {
        if (strcmp(kVekFuzzTargets[i].name, name) == 0) return &kVekFuzzTargets[i];
    }
    return nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const char* name = (*argc > 0 && (*argv)[0]) ? BaseName((*argv)[0]) : "";
    s_target = VekFuzz_FindTarget(name);
    if (!s_target) {
        fprintf(stderr, "fuzz: no target named '%s'; start it as one of:\n", name);
        for (size_t i = 0; i < kVekFuzzTargetCount; ++i) fprintf(stderr, "  %s\n", kVekFuzzTargets[i].name);
        exit(2);
    }
    return s_target->initialize ? s_target->initialize(argc, argv) : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return s_target->test_one_input(data, size);
}
