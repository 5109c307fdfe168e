// The flight's switches, detail levels and volumes as a case found them, put back when
// the keeper goes: the in-flight options and visit cases set them, and a flight started
// by a later case in the same process takes them as they stand. No GoogleTest in here.
#pragma once

#include <cstdint>

class FlightSettingsKept {
public:
    FlightSettingsKept();
    ~FlightSettingsKept();
    FlightSettingsKept(const FlightSettingsKept&) = delete;
    FlightSettingsKept& operator=(const FlightSettingsKept&) = delete;

private:
    uint8_t cheating_, unlimited_, invulnerable_, collision_, sound_flag_, sound_, music_flag_, music_, speech_,
        spool_, gouraud_, backdrop_, debris_, palette_cycle_;
    uint16_t detail_;
    int16_t ship_value_, ship_polys_, starship_, markings_, stars_, hyper_, explode_;
};
