#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// How deep JSON nests, asked before a value is parsed or kept: stores and the web bridge
// refuse values deeper than they can take.
namespace foundation {

// True when `value` holds containers nested more than `limit` deep (the value itself
// counts as one). Walks without recursion, so any depth is safe to ask about.
bool nestsDeeperThan(const nlohmann::json& value, int limit);
// The same question about JSON text, before it is parsed.
bool textNestsDeeperThan(std::string_view json, int limit);
// JSON text with every container that would open more than `limit` deep written as null
// instead, whole; the rest as it stands. Walks without recursion.
std::string cutNestingDeeperThan(std::string_view json, int limit);

}  // namespace foundation
