#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/Text.h"

// Colours from hexadecimal text or an integer, and back.

// "#1a2B3c", "0x1A2B3C", " 1a2b3c\n": red, green, blue from six hex digits (a "0X"
// and then a "#" may lead); anything else gives the clear colour.
ui::Color colorWithHexString(const std::string& hex);
ui::Color colorWithHexString(const std::string& hex, double alpha);
// Bits 16-23 red, 8-15 green, 0-7 blue; higher bits ignored.
ui::Color colorWithHex(std::int64_t hex);
ui::Color colorWithHex(std::int64_t hex, double alpha);
// "#" and the two-digit text of red, green and blue, each * 255 truncated.
std::string hexWithColor(const ui::Color& color);
// Two hexadecimal digits for 0..255 ("0A"); other values follow the same rule.
std::string ToHex(std::int32_t value);
