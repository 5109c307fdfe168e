#include "platform/nimbra_gpu.h"

void Nimbra_GpuReleaseDetachedPasses(void) {}
