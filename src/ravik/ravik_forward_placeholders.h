// Operations of library modules that are not written yet but are already called by
// the modules below them. Each has a do-nothing stand-in in
// ravik_forward_placeholders.cpp; the owning module's header declares the same
// function when it arrives, and its entry here and there is deleted.
#pragma once

#include "ravik/xrect.h"

#include <cstdint>
