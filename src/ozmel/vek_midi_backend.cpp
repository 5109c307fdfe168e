/*
 * Keeps a table of factory pointers indexed by back-end kind and creates the configured back end
 * through it. Lookups go through factory_of, which gives null for kind 0, for kinds of 4 and above
 * and for empty slots.
 */
#include "ozmel/vek_midi_backend.h"

namespace {

constexpr uint32_t k_kinds = 4;
// Starts out all null, meaning unregistered. A factory must outlive its slot, since only its
// address is kept.
const VekMidiBackendFactory* s_factories[k_kinds];

const VekMidiBackendFactory* factory_of(uint32_t kind)
{
    if (kind == VEK_MIDI_BACKEND_NONE || kind >= k_kinds) {
        return nullptr;
    }
    return s_factories[kind];
}

}  // namespace

bool VekMidiBackend_Register(uint32_t kind, const VekMidiBackendFactory* factory)
{
    if (kind == VEK_MIDI_BACKEND_NONE || kind >= k_kinds) {
        return false;
    }
    s_factories[kind] = factory;
    return true;
}

bool VekMidiBackend_Available(uint32_t kind)
{
    if (kind == VEK_MIDI_BACKEND_NONE) {
        return true;
    }
    const VekMidiBackendFactory* f = factory_of(kind);
    return f != nullptr && f->available != nullptr && f->available();
}

OzmelMidiBackend* VekMidiBackend_Create(const VekAudioConfig* config)
{
    if (config == nullptr) {
        return nullptr;
    }
    const char* soundfont = config->soundfont_path;
    // An empty path counts as no path, so the factory is not called.
    if (config->midi_backend == VEK_MIDI_BACKEND_FLUIDSYNTH && (soundfont == nullptr || soundfont[0] == '\0')) {
        return nullptr;
    }
    const VekMidiBackendFactory* f = factory_of(config->midi_backend);
    if (f == nullptr || f->create == nullptr) {
        return nullptr;
    }
    return f->create(config);
}
