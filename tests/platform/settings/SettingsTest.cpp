/*
 * Checks how settings::Settings picks each value: a built-in default, unless a readable JSON
 * object at the given path gives a usable replacement. Each test writes its JSON into a fresh
 * temporary folder and builds a Settings from that path. Hosts gain a trailing slash, and a host
 * such as a javascript: address or plain words is refused. Non-string values, unknown keys and
 * unparsable files also leave the defaults. The shared instance reads its path from KELVO_SETTINGS
 * and must be rebuilt with resetShared after that variable changes. A file another user could
 * change is ignored entirely.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <fstream>

#include "platform/settings/Settings.h"
#include "tests/support/TestSupport.h"

namespace {

// Every call makes a new folder, so no test reads another's file. The stream is a temporary, so it
// is flushed and closed at the end of the statement, before the path is returned and read.
std::string writeFile(const std::string& text) {
    auto path = testsupport::makeTempDir("settings") + "/settings.json";
    std::ofstream(path) << text;
    return path;
}

TEST(SettingsTest, BuiltInValuesWithoutAFile) {
    settings::Settings s("/nonexistent/settings.json");
    EXPECT_EQ(s.pushAppId(), "Rk4TqWn7LpZx2VhYe9GmC3");
    EXPECT_EQ(s.pushAppKey(), "Tu5UiAa4AfH0zAd3AlXyP8");
    EXPECT_EQ(s.pushAppSecret(), "Ep4ZeGk7ExP0tDv3EpXlA3");
    EXPECT_EQ(s.locationApiKey(), "0c2288dcc087b063d3f9d99120602dcb");
    EXPECT_EQ(s.qqAppId(), "3049158827");
    EXPECT_EQ(s.qqAppKey(), "Kd1RtCz2QfUg5OnZ");
    EXPECT_EQ(s.wechatAppId(), "wx3c0e9f162ad47b85");
    for (const auto& host : s.platformHosts()) {
        EXPECT_EQ(host.rfind("https://", 0), 0u) << host;
        EXPECT_EQ(host.back(), '/') << host;
    }
    // The count proves the loop above checked four hosts and did not pass on an empty list.
    EXPECT_EQ(s.platformHosts().size(), 4u);
    EXPECT_FALSE(s.value("noSuchKey"));
}

TEST(SettingsTest, FileValuesReplaceDefaultsAndBadOnesAreIgnored) {
    // Each key probes one rule. jqHost is an address missing its slash, vwHost is a refused
    // scheme, baseHost is a number rather than a string, pushAppId is a plain value, and
    // somethingElse is a key Settings does not know.
    settings::Settings s(writeFile(R"J({
        "jqHost": "http://127.0.0.1:9000/jq",
        "vwHost": "javascript:alert(1)",
        "baseHost": 42,
        "pushAppId": "local-push",
        "somethingElse": "x"
    })J"));
    EXPECT_EQ(s.jqHost(), "http://127.0.0.1:9000/jq/");
    EXPECT_EQ(s.vwHost(), "https://vw.kelvo.cn/");
    EXPECT_EQ(s.baseHost(), "https://base.kelvo.cn/");
    EXPECT_EQ(s.pushAppId(), "local-push");
    // Unknown keys read from the file are dropped, not stored for value() to return.
    EXPECT_FALSE(s.value("somethingElse"));

    // set applies the same checks as the file: a valid address is stored and true is returned,
    // while a bad address or an unknown key returns false.
    EXPECT_TRUE(s.set("publicHost", "http://127.0.0.1:9000/public/"));
    EXPECT_EQ(s.publicHost(), "http://127.0.0.1:9000/public/");
    EXPECT_FALSE(s.set("publicHost", "not an address"));
    EXPECT_FALSE(s.set("unknown", "x"));
}

TEST(SettingsTest, BrokenFileFallsBackToDefaults) {
    // Malformed JSON, a top-level array instead of an object, and an empty file all count as
    // broken.
    for (const char* text : {"{not json", "[1,2]", ""}) {
        settings::Settings s(writeFile(text));
        EXPECT_EQ(s.jqHost(), "https://jq.kelvo.cn/") << text;
    }
}

TEST(SettingsTest, SharedReadsThePathFromTheEnvironment) {
    auto path = writeFile(R"({"vwHost": "http://127.0.0.1:1/vw/"})");
    // Overwrite flag 1 replaces any value already set; resetShared drops the cached instance so
    // that shared() reads the variable again.
    setenv("KELVO_SETTINGS", path.c_str(), 1);
    settings::Settings::resetShared();
    EXPECT_EQ(settings::Settings::shared().path(), path);
    EXPECT_EQ(settings::Settings::shared().vwHost(), "http://127.0.0.1:1/vw/");
    unsetenv("KELVO_SETTINGS");
    settings::Settings::resetShared();
    EXPECT_EQ(settings::Settings::defaultPath().find(std::getenv("KELVO_HOME")), 0u);
}

}  // namespace

namespace {

// A settings file that another user planted or may change names hosts of its own: refused,
// every value keeps its built-in default.
TEST(SettingsTest, AFileAnotherUserControlsIsRefused) {
    // spoil loosens the permissions or owner of the folder or file, and returns false when the
    // system call fails.
    struct Case {
        const char* name;
        std::function<bool(const std::string& folder, const std::string& file)> spoil;
    };
    const Case cases[] = {
        {"file others may write", [](const std::string&, const std::string& f) { return ::chmod(f.c_str(), 0666) == 0; }},
        {"file the group may write", [](const std::string&, const std::string& f) { return ::chmod(f.c_str(), 0620) == 0; }},
        {"folder others may write", [](const std::string& d, const std::string&) { return ::chmod(d.c_str(), 0777) == 0; }},
        {"another user's file", [](const std::string&, const std::string& f) { return ::chown(f.c_str(), 54321, 54321) == 0; }},
    };
    // The default is read from a Settings with no file, so the test does not hard-code it.
    const std::string defaultHost = settings::Settings("/nonexistent/settings.json").jqHost();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeFile(R"({"jqHost": "http://127.0.0.1:9000/planted"})");
        ::chmod(path.c_str(), 0600);
        // With mode 0600 the untouched file must be accepted, which proves that only the spoiling
        // step causes the refusal checked below.
        ASSERT_EQ(settings::Settings(path).jqHost(), "http://127.0.0.1:9000/planted/");
        const std::string folder = path.substr(0, path.rfind('/'));
        // chown to another uid only works with privileges, so that case is skipped when it fails.
        if (!c.spoil(folder, path)) continue;  // ownership needs root
        EXPECT_EQ(settings::Settings(path).jqHost(), defaultHost);
    }
}

}  // namespace
