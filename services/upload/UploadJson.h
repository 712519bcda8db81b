#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Reading the loosely typed values of the page's settings and the upload service's answers.
namespace uploadjson {

// A boolean read the platform's way: true, a non-zero number, or a text that begins
// (after blanks, a sign and zeros) with Y, y, T, t or a digit 1 to 9. Anything else,
// null included, is false.
bool boolValue(const nlohmann::json& value);
// The member's boolean; false when missing.
bool boolField(const nlohmann::json& object, const char* key);
// Texts as they are, numbers and booleans as their text; other values: none.
std::optional<std::string> textField(const nlohmann::json& object, const char* key);
// Numbers, or texts read as numbers; 0 when missing or not finite ("nan", "inf").
std::int64_t int64Field(const nlohmann::json& object, const char* key);
double doubleField(const nlohmann::json& object, const char* key);

// Decodes an answer body (a top-level fragment allowed); none when it is not JSON or
// nests deeper than the limit.
std::optional<nlohmann::json> decode(std::string_view body);

}  // namespace uploadjson
