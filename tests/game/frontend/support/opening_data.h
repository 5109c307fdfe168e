// Synthetic frontend data for the game's opening and its films: small FILM containers
// for the opening's films (with stream actors where the film table names a stream),
// the stream files, the title, logo and credits containers and the shipped film names.
// Every picture is a few coloured blocks; every name the installation would give is
// synthetic. All little-endian, built with the classic library's test builders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A stream file: the 16-byte header declaring `declared` frames (the int16 at byte 2),
// then each frame as a u32 length and its block data.
std::vector<uint8_t> OpeningStreamFile(int16_t declared, const std::vector<std::vector<uint8_t>>& frames);
// Block data of one 320x200 stream frame: every 8x8 block a run of one colour, the
// colour changing with the block's column and `seed`.
std::vector<uint8_t> OpeningStreamFrame(uint8_t seed);

// A FILM of `length` frames with one visible block actor (resource `picture`) and, with
// stream, a second actor carrying first film word 123 (the stream actor).
std::vector<uint8_t> OpeningFilm(int16_t length, const std::string& picture, bool stream);
// A DELT picture: a w x h block of one colour.
std::vector<uint8_t> OpeningBlock(int16_t w, int16_t h, uint8_t colour);

// The shipped film names file used by the tests: the second logo film "logo2_f" in
// "logo2.rxa", the opening film "opening" in "opening.rxa", the landing film "land_f".
extern const char* const kOpeningFilmNames;

// The credits' text: `paragraphs` paragraphs, each a heading and one to three names.
std::vector<std::vector<std::string>> OpeningData_CreditsText(int paragraphs = 2);

// Writes everything the opening needs under data_root (the frontend data: "resource/"
// and "astream/") and resource_root (the shipped names file). The credits text has
// `paragraphs` paragraphs; the logo film `logo_length` frames.
bool OpeningData_Write(const std::string& data_root, const std::string& resource_root, int paragraphs = 2,
                       int16_t logo_length = 310);
