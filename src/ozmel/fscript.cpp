#include "ozmel/fscript.h"

const char initData[] = "";

int32_t fscript_MsStartScript(const char*) { return 0; }
