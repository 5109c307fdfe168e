// Synthetic containers of the concourse, the registration desk and the film room for
// both editions: the films, actors and pictures the rooms look up by name, each in
// plain flat colours so that pictures of the rooms can be told apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// "mainmenu.rxa" / "mm640.rxa".
std::vector<uint8_t> RoomData_MainMenu(bool vek98);
// "register.rxa" / "reg640.rxa" with the films "register" and "reg2".
std::vector<uint8_t> RoomData_Register(bool vek98);
// "filmview.rxa" with the film "filmview" of `length` frames.
std::vector<uint8_t> RoomData_FilmView(int16_t length);
// A pilot file of 3856 bytes: both halves the same record with this status and rank.
std::vector<uint8_t> RoomData_PilotFile(uint8_t status, uint8_t rank, int32_t score);
// "tourdesk.rxa" with the film "tourdesk": backdrop, desk, doors and the edition's
// buttons, and the label "title".
std::vector<uint8_t> RoomData_TourDesk(bool vek98);
// The training room's container ("train.rxa" / "train640.rxa"): a backdrop, the helmet,
// its button and the door, a help panel, the arrow and a light.
std::vector<uint8_t> RoomData_Train(bool vek98);
// "matrix.rxa" with the course flight "trnfly1", and a container with one cube shape
// (size word 470) named `name` (the course "OBSTRT" by default).
std::vector<uint8_t> RoomData_Matrix(void);
// The four combat flights "cmbtfly1" to "cmbtfly4".
std::vector<uint8_t> RoomData_CombatMatrix(void);
// "matrix.rxa" with the course flight and the four combat flights together.
std::vector<uint8_t> RoomData_Matrices(void);
// The blueprint room's container: a backdrop, the door and its back, the title, the
// arrow and the projector (11 images).
std::vector<uint8_t> RoomData_Blueprint(bool vek98);
std::vector<uint8_t> RoomData_Species(const char* name = "OBSTRT");
// The cube shape of the species container (size word 470).
std::vector<uint8_t> RoomData_CubeShape(void);
// "ship1.rxa": the first craft's lists ("ship1": name "Craft 0", blueprint shape "b0"
// with two description lines) and its cube shape "B0".
std::vector<uint8_t> RoomData_Craft(void);
// The combat chamber's container: a backdrop, the helmet, its button and the door, a
// help panel, the arrow and a light.
std::vector<uint8_t> RoomData_Combat(bool vek98);
// "battle<b+1>.rxa": the paragraph group "battle<b+1>" (title, description, galaxy
// image "galaxy<b>" with name and the rectangle, `missions` mission names) and the
// galaxy image, a w x h picture in its own colour.
std::vector<uint8_t> RoomData_Battle(int32_t b, int32_t missions, const char* rect, int16_t w, int16_t h);
// "computer.rxa" and the award container ("awards.rxa" / "awardshr.rxa") of an edition.
std::vector<uint8_t> RoomData_Computer(bool vek98);
std::vector<uint8_t> RoomData_Awards(bool vek98);

// "empire.rxa": the standard palette, the icons and cursors and the edition's fonts:
// every glyph a box, or with `lettered` the letters, digits and signs themselves, so
// that a player reads the rooms' labels and names (the generated installation's).
std::vector<uint8_t> RoomData_Empire(bool vek98, bool lettered = false);
// A lettered font of `height` rows (6, 8, 12, 18): ' ' to 'z', a 3 x 5 glyph shape
// below 8 rows (small letters as capitals), else 5 x 7 (doubled from 14 rows on); each
// glyph as wide as its ink.
std::vector<uint8_t> RoomData_LetteredFont(int16_t height);
// "vektext0.rxa": the frontend texts "T<n>" (0 to 266), text 262 longer than a button;
// with `course` also the training course lines (paragraph 3), with `credits` also the
// credits' text group (OpeningData_CreditsText), as an installation's container holds
// both.
std::vector<uint8_t> RoomData_Texts(const std::vector<std::string>& course = {},
                                    const std::vector<std::vector<std::string>>& credits = {});
// "veksfx.rxa": every effect the rooms play; "vekspch.rxa": the registration greeting.
// Each entry is 16 filler bytes (the sound player refuses them as damaged), or with
// `playable` a sound the rooms play (RoomData_RoomSound).
std::vector<uint8_t> RoomData_Sounds(bool playable = false);
std::vector<uint8_t> RoomData_Speech(bool playable = false);
// A Creative Voice 1.10 file as the rooms' sound player takes it: one plain 8-bit
// block of 40 samples at 11025 Hz, then the terminator.
std::vector<uint8_t> RoomData_RoomSound(void);
// A Creative Voice 1.20 file: one extended 8-bit mono block of 40 samples at 11025 Hz,
// then the terminator.
std::vector<uint8_t> RoomData_Voice(void);

struct ClassicVideoOptions;
// The library's picture for a room test: 320x200, or 640x480 with both surface sets.
ClassicVideoOptions RoomData_RigOptions(bool vek98);
