/*
 * Builds the memory, fonts, picture and cockpit files that the panel code needs, then lets that
 * code load and draw for real. The constructor makes the world first, then the picture, then the
 * flight's handles. Load() stores the files, runs the panel loader and forces view 0, after which
 * the pixel accessors read the result from the picture. The handles and buffer pointers are
 * globals shared with the game, so the destructor frees and clears them.
 */
#include "game/cockpit/support/panel_rig.h"

#include "game/cockpit/panel.h"
#include "game/cockpit/panel_instruments.h"
#include "game/cockpit/vek_panel_view_buffers.h"
#include "game/cockpit/replay.h"
#include "game/flight/fediskio_memory.h"
#include "game/flight/support/fatal_capture.h"
#include "game/flight/support/flight_font.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/transfm2.h"
#include "game/render/support/raster_rig.h"
#include "game/render/vek_camera.h"
#include "game/render/xtrans2.h"
#include "ravik/support/classic_video.h"
#include "ravik/xmem.h"

#include <filesystem>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

PanelRig::PanelRig(uint16_t mode) : builder(mode == 19 ? 320 : 640), mode_(mode)
{
    RenderRigReset();
    // The world comes before the picture, and player() before the cockpit class is set, because
    // the class belongs to the player's spec and selects which cockpit files are loaded.
    cockpit = std::make_unique<CockpitRig>();
    cockpit->player();
    spec_data[CockpitRig::kSpec].cockpit_class = kCockpitClass;
    pstate.spec_word = CockpitRig::kSpec;
    picture = std::make_unique<RasterPicture>(mode);
    vek_InitFlightResolution();
    feinput_setupgraphics(3);
    const std::vector<uint8_t> palette = RasterTestPalette();
    std::memcpy(rtsvga2_vgapalette, palette.data(), 768);
    // Mode 19 is the 320-column picture; any other mode takes the 640-column fonts, just as the
    // builder was given 640 above.
    const bool wide = mode != 19;
    font_tiny = FlightFont_Build(wide ? FLIGHT_FONT_TINY64 : FLIGHT_FONT_TINY);
    font_micro = FlightFont_Build(wide ? FLIGHT_FONT_MICRO64 : FLIGHT_FONT_MICRO);
    // The flight's handles as its memory set-up makes them, so that the panel's
    // unlock and relock around its allocations finds them.
    const uint32_t screen = (uint32_t)picture->width() * picture->height();
    font1handle = xmemhdl_Alloc_Clear_Handle(FEDISKIO_FONT1_BYTES, 0);
    font2handle = xmemhdl_Alloc_Clear_Handle(FEDISKIO_FONT2_BYTES, 0);
    log1handle = xmemhdl_Alloc_Clear_Handle(screen, 0);
    // This block also has to hold the scan converter's data, so it gets the larger of the two
    // sizes when the screen alone would be too small.
    log2handle = xmemhdl_Alloc_Clear_Handle(screen < XTRANS2_DATA_BYTES ? (uint32_t)XTRANS2_DATA_BYTES : screen, 0);
    replaybufferhandle = xmemhdl_Alloc_Clear_Handle(FEDISKIO_REPLAYBUFFER_BYTES, 0);
    panelpartshandle = xmemhdl_Alloc_Clear_Handle(FEDISKIO_PANELPARTS_BYTES, 0);
    // The fonts go into the handles' memory, not just the vectors, so that the font pointers still
    // find them after an unlock and relock.
    std::memcpy(xmemhdl_Lock_Handle(font1handle), font_tiny.data(), font_tiny.size());
    std::memcpy(xmemhdl_Lock_Handle(font2handle), font_micro.data(), font_micro.size());
    // Kept before the relock below, which sets the flight's global pointers afresh; the destructor
    // puts this value back.
    saved_newbuf_ = newbuf;
    fediskio_RelockGlobals();
    logbuf2_selectbuffer(nullptr);
}

uint8_t* PanelRig::block(void) const { return xtransdataptr; }

// The order runs from users to owners: the panel lets go first, then the handles, then the
// pointers into them, and last the world and the picture.
PanelRig::~PanelRig()
{
    VekPanelViewBuffers_FreeAll();
    panel_Reset();
    for (RavikHandle* h : {&font1handle, &font2handle, &log1handle, &log2handle, &replaybufferhandle, &panelpartshandle}) {
        // A handle may already be zero if a case freed it, so only live ones are freed; zeroing
        // them marks them as gone for the next rig.
        if (*h) xmemhdl_Free_Handle(*h);
        *h = 0;
    }
    newbuf = saved_newbuf_;
    // These pointed into the blocks just freed and would otherwise dangle into the next case.
    loadbuffer = nullptr;
    replaybufferstart = nullptr;
    xtransdataptr = nullptr;
    logbuf2_selectbuffer(nullptr);
    fontptrtiny = fontptrmicro = nullptr;
    curfontptr = nullptr;
    // Reset by hand because the members' own destruction would run after the body, too late for
    // the render reset below, and would drop the picture before the cockpit.
    cockpit.reset();
    picture.reset();
    RenderRigReset();
    transfm2_screenyoffset = 0;
}

// For cases that expect the load to work: a fatal exit is printed and stops the whole test
// process. Cases about a failing load call LoadCatchingFatal() instead.
void PanelRig::Load(void)
{
    const std::string fatal = LoadCatchingFatal();
    if (!fatal.empty()) {
        std::fprintf(stderr, "cockpit load failed: %s\n", fatal.c_str());
        std::abort();
    }
}

void PanelRig::PutFiles(void)
{
    builder.Put(&storage, kCockpitClass);
    // Written after the builder's files, so an entry with the same name wins. A case can damage or
    // swap one file and leave the rest synthetic.
    for (const auto& [name, bytes] : replaced) storage.put(1, name, bytes);
}

std::string PanelRig::LoadCatchingFatal(void)
{
    // The files are written again on each load, so changes to builder or replaced since the last
    // one take effect.
    PutFiles();
    FatalCapture capture;
    const bool fatal = capture.run([] {
        panel_loadpaneldata();
        panel_forcenewviewdir(0);
    });
    // A fatal exit without a message becomes "fatal", so an empty string means only that the load
    // succeeded.
    return fatal ? (capture.message().empty() ? std::string("fatal") : capture.message()) : std::string();
}

uint8_t PanelRig::at(int x, int y) const { return picture->at(x, y); }
const uint8_t* PanelRig::pixels(void) const { return picture->pixels(); }
int PanelRig::width(void) const { return picture->width(); }
int PanelRig::height(void) const { return picture->height(); }
uint64_t PanelRig::hash(void) const { return picture->hash(); }

void PanelRig::WritePng(const std::string& name) const
{
    // The error code overload keeps a failed directory creation from throwing.
    std::error_code ec;
    std::filesystem::create_directories("test-output/cockpit", ec);
    ClassicWritePng("test-output/cockpit/cockpit-" + name + ".png", picture->pixels(), picture->width(),
                    picture->height(), picture->width(), rtsvga2_vgapalette);
}
