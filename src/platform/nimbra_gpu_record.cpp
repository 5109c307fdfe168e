/*
 * Keeps one callback with its user pointer and forwards records to it synchronously; with none
 * installed, they are dropped.
 */
#include "platform/nimbra_gpu_record.h"

namespace {

NimbraGpuRecorder s_recorder;
void* s_user;

} // namespace

void Nimbra_SetGpuRecorder(NimbraGpuRecorder recorder, void* user)
{
    s_recorder = recorder;
    s_user = recorder ? user : nullptr;
}

void Nimbra_GpuRecord(const NimbraGpuRecord* record)
{
    if (s_recorder && record) s_recorder(s_user, record);
}

bool Nimbra_GpuRecording(void) { return s_recorder != nullptr; }
