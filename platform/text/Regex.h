#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text/Unicode.h"

namespace text {

// A regular expression in the phone platform's dialect (ICU). A pattern that does not
// compile is reported through ok()/error() and matches nothing; nothing is thrown.
// Compiled once, usable from any thread.
class Regex {
public:
    explicit Regex(std::string_view pattern, bool caseInsensitive = false);

    bool ok() const { return impl_ != nullptr; }
    const std::string& error() const { return error_; }

    // The expression matches the entire text (a "SELF MATCHES" predicate).
    bool matchesWhole(std::string_view utf8) const;
    // The expression matches somewhere in the text.
    bool search(std::string_view utf8) const;
    // The first match, in UTF-16 units.
    std::optional<Range> firstMatch(std::string_view utf8) const;

private:
    struct Impl;
    std::shared_ptr<const Impl> impl_;
    std::string error_;
};

}  // namespace text
