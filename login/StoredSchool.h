#pragma once

#include <optional>
#include <string>

// The school the session store names: its code, name and routing, read and written as
// one. The request layer routes school-bound requests by the store, so a login writes
// the school it is sent for before the request goes, and puts back what was there when
// the login fails or is refused. Main thread.
struct StoredSchool {
    std::optional<std::string> siteCode;
    std::optional<std::string> school;
    bool isLocal = false;
    std::optional<std::string> localUrl;
    std::optional<std::string> localUrlVw;

    // What the session store holds now.
    static StoredSchool current();
    // Writes all five values into the session store.
    void store() const;

    bool operator==(const StoredSchool&) const = default;
};
