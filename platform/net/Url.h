#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace net {

// Percent-encodes everything but the unreserved characters (A-Z a-z 0-9 - . _ ~), so
// the result is safe as one path segment or one query key or value.
std::string percentEncode(std::string_view text);

// Query text of a parameter dictionary, keys in sorted order: texts as they are,
// numbers in decimal, booleans as 1/0, null as the bare key, arrays as key[]=v and
// nested objects as key[sub]=v.
std::string encodeQuery(const nlohmann::json& params);

// Joins a query to an address: directly after a trailing "?", with "&" when the address
// already has a query, else with "?". An empty query leaves the address as it is.
std::string appendQuery(const std::string& url, const std::string& query);

struct UrlParts {
    std::string scheme;  // lower case
    std::string host;
    int port = -1;       // -1: the scheme's default
    std::string path;
    std::optional<std::string> query;
};

// Parses an absolute address; nullopt when it is not one.
std::optional<UrlParts> parseUrl(std::string_view text);
// True for an absolute http or https address with a host.
bool isHttpUrl(std::string_view text);

}  // namespace net
