/*
 * Copies a set of global flight settings when constructed and writes the same set back when
 * destroyed. It changes nothing itself, so a case declares one before it touches the settings.
 * Nested keepers unwind correctly, the inner one restoring first.
 */
#include "game/cockpit/support/flight_settings_kept.h"

#include "game/cockpit/replay.h"
#include "game/cockpit/vek_inflight_volume.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_palette_cycle.h"
#include "game/render/rtsvga2.h"
#include "game/render/vek_render_detail.h"

// The initialisers follow the order of the members' declaration, which is the order C++ runs them
// in. A setting added here needs a member and a line in the destructor as well, or it is saved and
// never put back.
FlightSettingsKept::FlightSettingsKept()
    : cheating_(cheatingflag), unlimited_(inflight_unlimited), invulnerable_(inflight_invulnerable),
      collision_(inflight_collision), sound_flag_(soundvolflag), sound_(inflight_sound_vol), music_flag_(musicvolflag),
      music_(inflight_music_vol), speech_(inflight_speech_vol), spool_(replayspoolflag), gouraud_(gouraudflag),
      backdrop_(drawbackdropflag), debris_(drawdebrisflag), palette_cycle_(palette_cycle_user), detail_(detaillevel),
      ship_value_(shipdetailvalue), ship_polys_(shipdetailpolycnt), starship_(starshipdetail),
      markings_(drawmarkingsflag), stars_(stardetaillevel), hyper_(hyperspacedetail), explode_(starshipexplodetail)
{
}

// Restores by plain assignment to the globals, so nothing derived from a setting is recomputed
// here.
FlightSettingsKept::~FlightSettingsKept()
{
    cheatingflag = cheating_, inflight_unlimited = unlimited_, inflight_invulnerable = invulnerable_;
    inflight_collision = collision_, soundvolflag = sound_flag_, inflight_sound_vol = sound_;
    musicvolflag = music_flag_, inflight_music_vol = music_, inflight_speech_vol = speech_;
    replayspoolflag = spool_, gouraudflag = gouraud_, drawbackdropflag = backdrop_, drawdebrisflag = debris_;
    palette_cycle_user = palette_cycle_;
    detaillevel = detail_, shipdetailvalue = ship_value_, shipdetailpolycnt = ship_polys_;
    starshipdetail = starship_, drawmarkingsflag = markings_, stardetaillevel = stars_;
    hyperspacedetail = hyper_, starshipexplodetail = explode_;
}
