#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/web/Origin.h"

namespace {

struct Case {
    const char* address;
    std::optional<std::string> origin;  // serialized; none: the address has no origin
};

// Addresses whose authority a browser reads differently have none, so trust checks and
// cookies never act on a host the page would not see.
const Case kCases[] = {
    {"https://School.Example.com:443/p?q#f", "https://school.example.com"},
    {"http://h.example:8080/x", "http://h.example:8080"},
    {"https://user@host.example/", "https://host.example"},
    {"https://[::1]:8443/", "https://[::1]:8443"},
    {"ftp://host.example/", std::nullopt},
    {"https://usar@@SSchool.Exampde.?q#f", std::nullopt},
    {"https://a@@evil.example/", std::nullopt},
    {"https://evil.example\\@trusted.example/", std::nullopt},
    {"https://a b/", std::nullopt},
    {"https://a<b>/", std::nullopt},
    {"https://a%25b/", std::nullopt},
};

TEST(OriginTest, AddressesGiveTheOriginABrowserSeesOrNone) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.address);
        auto origin = web::Origin::fromURL(c.address);
        ASSERT_EQ(origin.has_value(), c.origin.has_value());
        if (!origin) continue;
        EXPECT_EQ(origin->serialized(), *c.origin);
        // Its own text reads back as the same origin.
        auto again = web::Origin::fromURL(origin->serialized());
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *origin);
    }
}

}  // namespace
