// Icon files of the map room: four colour variants of every icon in four runs, each
// shape ended by 0xFF as the flight's shape loader splits them. Icon i is a box of the
// width and height the room lists for it: a border in the variant's colour and a body
// whose colour tells the icon apart (icon i of variant v: border MapIcons_Border(v),
// body MapIcons_Body(v, i)); the border colours are below 63. No GoogleTest in here.
#pragma once

#include <cstdint>
#include <vector>

// The whole file of the 320x200 set (66 icons) or the 640x480 set (64 icons).
std::vector<uint8_t> MapIcons_File(bool large);
// One icon shape (without the 0xFF that ends it in a file).
std::vector<uint8_t> MapIcons_Shape(int width, int height, uint8_t border, uint8_t body);
uint8_t MapIcons_Border(int variant);
uint8_t MapIcons_Body(int variant, int icon);
