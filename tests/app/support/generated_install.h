// Installations generated from the fixture builders, complete enough for the real
// program to play through: the installation's required entries, the frontend's common
// containers, every room the concourse leads to (registration desk, tour desk, film
// room, training room, combat chamber, blueprint room, computer and awards), the
// opening's films and title, the briefing with its map room and both officers' talks,
// the debriefing and battle 1 with its first mission (the first battle: craft that
// fight in front of the pilot), and the flight's text table, fonts, music bank and
// species archives. The VEK98 installation holds the VEK98 rooms (640 x 480) and the
// VEK98 marks, and its craft as one small OPT model; the program finds that model
// through a models list in its resources. No game data: every picture is a few flat
// colours, every text a synthetic label.
#pragma once

#include <string>

// Writes the VEK95 installation into `folder` (made when missing; files already there are
// replaced). The folder is written whole or not at all: a failure leaves nothing of it
// (nor the parents made for it) behind. False with the reason in `error` when a file
// cannot be written.
bool VekGeneratedInstall_Write(const std::string& folder, std::string* error);
// The same for the VEK98 installation.
bool VekGeneratedInstall_WriteVek98(const std::string& folder, std::string* error);
// The program's resources for the VEK98 installation, as `--resource-root` takes them:
// every entry of the shipped resources at `shipped` linked into `folder`, and beside
// the shipped flight catalogue the VEK98 models list naming the installation's model
// for every species the generated flight draws.
bool VekGeneratedInstall_WriteResources(const std::string& folder, const std::string& shipped, std::string* error);
// Both VEK98 folders: put in place together, or neither when either cannot be written.
bool VekGeneratedInstall_WriteVek98WithResources(const std::string& folder, const std::string& resources,
                                                 const std::string& shipped, std::string* error);
