#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

// The scheme, host and port of an address, in the form "scheme://host:port" with the
// scheme and host in lower case and the port always written.
struct Origin {
    std::string scheme;
    std::string host;
    int port = 0;

    // Only http and https addresses with a host have an origin here.
    static std::optional<Origin> fromURL(std::string_view url);
    std::string toString() const;
    // The form pages see as location.origin (the default port left out).
    std::string serialized() const;
    bool operator==(const Origin&) const = default;
};

// True for an absolute http or https address with a host: the only kind of address
// that is loaded from outside input.
bool isWebURL(std::string_view url);

// A list of trusted origins. Empty means nothing is trusted.
class TrustedOrigins {
public:
    // Accepts an address or an origin text; false (and nothing added) when it has none.
    bool add(std::string_view url);
    void clear() { origins_.clear(); }
    bool contains(const Origin& origin) const;
    bool containsURL(std::string_view url) const;
    const std::vector<Origin>& origins() const { return origins_; }

private:
    std::vector<Origin> origins_;
};

}  // namespace web
