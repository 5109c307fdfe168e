// A VEK95 installation generated from the fixture builders, complete enough for the
// real program to play through: the installation's required entries, the frontend's
// common containers, the registration desk, concourse, tour desk, film room, computer and awards,
// the opening's films and title, the briefing, the officer's talk room, the debriefing and battle 1 with its first
// mission (made flyable), and the flight's text table, fonts, music bank and species archives. No game data:
// every picture is a few flat colours, every text a synthetic label.
#pragma once

#include <string>

// Writes the installation into `folder` (made when missing; files already there are
// replaced). False with the reason in `error` when a file cannot be written.
bool VekGeneratedInstall_Write(const std::string& folder, std::string* error);
