// Linked into every test executable, fuzz target, benchmark and tool built on the
// test support or the flight harness: before main runs, the tables through which the
// lower layers call up are installed as the program installs them at start-up, so the
// game runs against the real shell, VEK98 layer, services and asset pipeline.
#include "app/vek_layers.h"

namespace {

const bool s_layers_installed = (VekLayers_Install(), true);

} // namespace
