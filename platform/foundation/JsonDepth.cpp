/*
 * Depth checks and cutting for JSON, on parsed values and on raw text. The text walks skip string
 * contents and count only brackets and braces. They step over the character after each backslash,
 * so an escaped quote does not end a string.
 */
#include "platform/foundation/JsonDepth.h"

#include <utility>
#include <vector>

namespace foundation {

bool nestsDeeperThan(const nlohmann::json& value, int limit) {
    if (!value.is_structured()) return false;
    // An explicit stack of (node, depth) pairs replaces recursion. The root is depth 1, so [[1]]
    // is 2 deep and nests deeper than a limit of 1.
    std::vector<std::pair<const nlohmann::json*, int>> pending{{&value, 1}};
    while (!pending.empty()) {
        auto [v, depth] = pending.back();
        pending.pop_back();
        if (depth > limit) return true;
        for (const auto& child : *v) {
            if (child.is_structured()) pending.emplace_back(&child, depth + 1);
        }
    }
    return false;
}

bool textNestsDeeperThan(std::string_view json, int limit) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

std::string cutNestingDeeperThan(std::string_view json, int limit) {
    std::string out;
    out.reserve(json.size());
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            out += c;
            if (c == '\\' && i + 1 < json.size()) {
                out += json[++i];
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        // depth counts the containers already open. With limit 1, [1,[2,[3]]] becomes [1,null]:
        // the second "[" opens at depth 1, and the inner loop runs to its matching "]".
        if ((c == '[' || c == '{') && depth >= limit) {
            // Past its end, strings included, the container is one null.
            int inner = 0;
            bool skippedString = false;
            for (; i < json.size(); ++i) {
                const char d = json[i];
                if (skippedString) {
                    if (d == '\\') {
                        ++i;
                    } else if (d == '"') {
                        skippedString = false;
                    }
                } else if (d == '"') {
                    skippedString = true;
                } else if (d == '[' || d == '{') {
                    ++inner;
                } else if ((d == ']' || d == '}') && --inner == 0) {
                    // The break leaves i on the closing bracket; the outer loop's ++i then steps
                    // past it.
                    break;
                }
            }
            out += "null";
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            --depth;
        }
        out += c;
    }
    return out;
}

}  // namespace foundation
