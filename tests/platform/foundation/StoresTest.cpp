#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/JsonDepth.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/StoreFile.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/SecureStore.h"
#include "tests/support/TestSupport.h"

using foundation::UserDefaults;
using security::SecureStore;

namespace {

unsigned modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

std::string dir() { return testsupport::makeTempDir("stores"); }

}  // namespace

TEST(UserDefaults, ValuesSurviveANewInstanceAndTheFileIsPrivate) {
    const std::string path = dir() + "/Preferences/kelvo.json";
    {
        UserDefaults d(path);
        d.setBool("isLoginForST", true);
        d.setString("schoolForST", "北京市第一中学");
        d.setInteger("count", 42);
        d.setDouble("ratio", 0.5);
        d.setObject("kelvoCookies", nlohmann::json::array({{{"name", "lm"}}}));
        d.setDate("when", 1700000000.25);
        d.setString("gone", "x");
        d.removeObjectForKey("gone");
        EXPECT_TRUE(d.synchronize());
    }
    UserDefaults again(path);
    EXPECT_TRUE(again.boolForKey("isLoginForST"));
    EXPECT_EQ(again.stringForKey("schoolForST"), "北京市第一中学");
    EXPECT_EQ(again.integerForKey("count"), 42);
    EXPECT_DOUBLE_EQ(again.doubleForKey("ratio"), 0.5);
    EXPECT_EQ(again.objectForKey("kelvoCookies")->at(0).at("name"), "lm");
    EXPECT_DOUBLE_EQ(*again.dateForKey("when"), 1700000000.25);
    EXPECT_FALSE(again.hasKey("gone"));
    EXPECT_FALSE(again.stringForKey("missing").has_value());
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST(UserDefaults, BooleanReadingFollowsThePlatform) {
    UserDefaults d(dir() + "/p.json");
    struct Case {
        nlohmann::json value;
        bool expected;
    } cases[] = {
        {true, true},   {false, false}, {1, true},     {0, false},    {2, true},      {0.0, false},
        {0.1, true},    {"YES", true},  {"yes", true}, {"true", true}, {"T", true},   {"1", true},
        {"  +007", true}, {"-0", false}, {"0", false}, {"NO", false},  {"false", false}, {"", false},
        {nlohmann::json::array(), false},
    };
    for (const auto& c : cases) {
        d.setObject("k", c.value);
        EXPECT_EQ(d.boolForKey("k"), c.expected) << c.value.dump();
    }
    EXPECT_FALSE(d.boolForKey("absent"));
}

TEST(UserDefaults, IntegerReadingOfStoredValues) {
    UserDefaults d(dir() + "/p.json");
    struct Case {
        nlohmann::json value;
        long long expected;
    } cases[] = {
        {42, 42},       {-7, -7},           {2.9, 2},           {true, 1},
        {" 12abc", 12}, {"x", 0},           {1e300, LLONG_MAX}, {-1e300, LLONG_MIN},
        {18446744073709551615ull, LLONG_MAX}, {nlohmann::json::object(), 0},
    };
    for (const auto& c : cases) {
        d.setObject("k", c.value);
        EXPECT_EQ(d.integerForKey("k"), c.expected) << c.value.dump();
    }
}

TEST(UserDefaults, InterruptedWriteLeavesThePreviousFileValid) {
    const std::string path = dir() + "/kelvo.json";
    {
        UserDefaults d(path);
        d.setString("a", "old");
    }
    foundation::testing::setInterruptBeforeRename(true);
    {
        UserDefaults d(path);
        d.setString("a", "new");
        EXPECT_FALSE(d.synchronize());
    }
    foundation::testing::setInterruptBeforeRename(false);
    UserDefaults after(path);
    EXPECT_EQ(after.stringForKey("a"), "old");
}

TEST(UserDefaults, CorruptFileIsSetAsideAndTheStoreStartsEmpty) {
    const std::string d = dir();
    const std::string path = d + "/kelvo.json";
    std::ofstream(path) << "{ not json";
    std::vector<std::string> lines;
    foundation::setLogSink([&](const std::string& l) { lines.push_back(l); });
    UserDefaults store(path);
    foundation::setLogSink(nullptr);
    EXPECT_FALSE(store.hasKey("anything"));
    EXPECT_EQ(foundation::readFile(path + ".corrupt"), "{ not json");
    ASSERT_EQ(lines.size(), 1u);
    store.setString("k", "v");
    EXPECT_EQ(foundation::readFile(path + ".corrupt"), "{ not json");  // never overwritten
}

TEST(Stores, DamagedOrUnreadableFilesAreSetAsideKeepingEarlierOnes) {
    // Each store, given a damaged file twice: both damaged copies are kept, and the
    // store starts empty and writes a fresh file.
    struct Case {
        const char* store;
        std::function<void(const std::string&)> open;
        std::function<void(const std::string&)> damage;
    };
    auto openDefaults = [](const std::string& p) {
        UserDefaults d(p);
        EXPECT_FALSE(d.hasKey("k"));
        d.setString("k", "v");
    };
    auto openSecure = [](const std::string& p) {
        SecureStore s(p);
        EXPECT_FALSE(s.get("svc", "k").has_value());
        EXPECT_TRUE(s.set("svc", "k", "v"));
    };
    auto garbage = [](const std::string& p) { std::ofstream(p, std::ios::trunc) << "{ not json"; };
    // A file that cannot be opened at all (root reads through permissions, not loops).
    auto unreadable = [](const std::string& p) {
        std::filesystem::remove(p);
        std::filesystem::create_symlink(std::filesystem::path(p).filename(), p);
    };
    // A FIFO would block a plain open for ever.
    auto fifo = [](const std::string& p) {
        std::filesystem::remove(p);
        ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
    };
    // Valid JSON, but more than a store file may hold.
    auto huge = [](const std::string& p) {
        std::ofstream(p, std::ios::trunc) << R"({"k":")" << std::string(foundation::StoreFile::kMaxBytes, 'a') << R"("})";
    };
    // Valid JSON nested 100,000 deep: writing it back would overflow the stack.
    auto deep = [](const std::string& p) {
        std::ofstream(p, std::ios::trunc) << R"({"k":)" << std::string(100000, '[') << std::string(100000, ']') << "}";
    };
    const Case cases[] = {
        {"defaults/garbage", openDefaults, garbage}, {"defaults/unreadable", openDefaults, unreadable},
        {"defaults/fifo", openDefaults, fifo},       {"defaults/huge", openDefaults, huge},
        {"defaults/deep", openDefaults, deep},       {"secure/garbage", openSecure, garbage},
        {"secure/unreadable", openSecure, unreadable}, {"secure/fifo", openSecure, fifo},
        {"secure/huge", openSecure, huge},           {"secure/deep", openSecure, deep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store);
        const std::string path = dir() + "/store.json";
        std::vector<std::string> lines;
        foundation::setLogSink([&](const std::string& l) { lines.push_back(l); });
        c.damage(path);
        c.open(path);
        c.damage(path);
        c.open(path);
        foundation::setLogSink(nullptr);
        EXPECT_EQ(lines.size(), 2u);
        EXPECT_TRUE(foundation::pathExists(path + ".corrupt"));
        EXPECT_TRUE(foundation::pathExists(path + ".corrupt-1"));
        EXPECT_TRUE(foundation::readFile(path).has_value());
    }
}

TEST(SecureStore, BytesRoundTripAcrossInstancesInAPrivateFile) {
    const std::string path = dir() + "/Keychain/items.json";
    const std::string bytes("\x00\xff\x10tok\xe4\xb8\xad", 8);
    {
        SecureStore s(path);
        EXPECT_TRUE(s.set("svc", "acct", bytes));
        EXPECT_TRUE(s.set("svc", "other", "2"));
        EXPECT_TRUE(s.remove("svc", "other"));
    }
    SecureStore again(path);
    EXPECT_EQ(again.get("svc", "acct"), bytes);
    EXPECT_FALSE(again.get("svc", "other").has_value());
    EXPECT_FALSE(again.get("nope", "acct").has_value());
    EXPECT_EQ(modeOf(path), 0600u);
    // Secrets never sit in the defaults file: the keychain file is its own.
    EXPECT_EQ(foundation::readFile(path)->find("tok"), std::string::npos);
}

TEST(SecureStore, FailedWriteStoresNothing) {
    const std::string path = dir() + "/items.json";
    SecureStore s(path);
    foundation::testing::setInterruptBeforeRename(true);
    EXPECT_FALSE(s.set("svc", "acct", "v"));
    foundation::testing::setInterruptBeforeRename(false);
    EXPECT_FALSE(s.get("svc", "acct").has_value());

    // A damaged service entry refuses the write instead of throwing, and stays as it was.
    const std::string damaged = dir() + "/damaged.json";
    std::ofstream(damaged) << R"({"svc": "oops"})";
    foundation::setLogSink([](const std::string&) {});
    SecureStore d(damaged);
    EXPECT_FALSE(d.set("svc", "acct", "v"));
    foundation::setLogSink(nullptr);
    EXPECT_TRUE(d.set("other", "acct", "v"));
    EXPECT_EQ(nlohmann::json::parse(*foundation::readFile(damaged)).at("svc"), "oops");
}

// A file nested past the bound is set aside, but a removal waiting in it (a null entry: a
// sign-out the desktop's keyring has yet to take) stays, and so does every item within the
// bound: only the containers past it go.
TEST(SecureStore, AFileNestedTooDeepKeepsWhatLiesWithinTheBound) {
    const std::string path = dir() + "/items.json";
    const std::string deep = "[\"]]\", " + std::string(100000, '[') + std::string(100000, ']') + "]";
    const std::string text = R"({"svc":{"kept":"6b6b","gone":null,"junk":)" + deep + R"(},"other":{"junk":)" + deep + "}}";
    std::vector<std::string> lines;
    foundation::setLogSink([&](const std::string& l) { lines.push_back(l); });
    struct Unhook {
        ~Unhook() { foundation::setLogSink(nullptr); }
    } unhook;
    std::ofstream(path) << text;
    {
        SecureStore s(path);
        EXPECT_EQ(s.get("svc", "kept"), "kk");
        EXPECT_FALSE(s.get("svc", "gone"));
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("nested too deep"), std::string::npos) << lines[0];
    // Kept in place at once, bounded: a second process reads it as it is.
    const auto file = foundation::readFile(path);
    ASSERT_TRUE(file);
    const auto kept = nlohmann::json::parse(*file);
    ASSERT_TRUE(kept["svc"].contains("gone"));
    EXPECT_TRUE(kept["svc"]["gone"].is_null());
    EXPECT_EQ(foundation::readFile(path + ".corrupt"), text);
    EXPECT_EQ(SecureStore(path).get("svc", "kept"), "kk");
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_FALSE(foundation::pathExists(path + ".corrupt-1"));
}

TEST(JsonDepth, ContainersPastTheBoundAreCutWhole) {
    const std::tuple<std::string, int, std::string> rows[] = {
        {"[[1],[[2]]]", 2, "[[1],[null]]"},
        {R"({"a":"[[{","b":{"c":{"d":1}}})", 2, R"({"a":"[[{","b":{"c":null}})"},
        {R"([["]\"[",[]],1])", 1, "[null,1]"},
        {"{}", 0, "null"},
        {"[[[", 1, "[null"},
    };
    for (const auto& [text, limit, cut] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(foundation::cutNestingDeeperThan(text, limit), cut);
        EXPECT_FALSE(foundation::textNestsDeeperThan(foundation::cutNestingDeeperThan(text, limit), limit));
    }
}

TEST(Log, RedactsSecretValuesAtAnyDepth) {
    nlohmann::json params = {
        {"user_code", "s001"},
        {"user_pwd", "hunter2"},
        {"password", "p@ss"},
        {"login_token", "tok-123"},
        {"code", "wx-code"},
        {"sign", "abcdef"},
        {"card_no", "110101199003070011"},
        {"nested", {{"Authorization", "OSS key:zq9secret"}, {"keep", "visible"}}},
        {"list", nlohmann::json::array({{{"token", "t2"}}})},
        {"pin", "8642"},
        {"verify_code", "975310"},
        {"privateKey", "pk-secret"},
        {"credential", {{"id", "cred-id"}}},
    };
    std::vector<std::string> lines;
    foundation::setLogSink([&](const std::string& l) { lines.push_back(l); });
    foundation::logf("params:%s", foundation::redactedDescription(params).c_str());
    foundation::setLogSink(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    for (const char* secret : {"hunter2", "p@ss", "tok-123", "wx-code", "abcdef", "110101199003070011", "zq9secret", "t2",
                               "8642", "975310", "pk-secret", "cred-id"}) {
        EXPECT_EQ(lines[0].find(secret), std::string::npos) << secret;
    }
    for (const char* plain : {"params:", "s001", "visible", "user_code"}) {
        EXPECT_NE(lines[0].find(plain), std::string::npos) << plain;
    }
}

TEST(Log, CookieTextKeepsNamesAndAttributesOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"lm=abc; tlm=def", "lm=<redacted>; tlm=<redacted>"},
        {"lm=abc; Path=/; Expires=Wed, 21 Oct 2026 07:28:00 GMT, tlm=x; HttpOnly",
         "lm=<redacted>; Path=/; Expires=Wed, 21 Oct 2026 07:28:00 GMT, tlm=<redacted>; HttpOnly"},
        // A comma inside a value is no date: the rest of the value goes too.
        {"lm=abc,def; Secure", "lm=<redacted>,<redacted>; Secure"},
        // A cookie sent without a name is only its value.
        {"s3cr3t; tlm=x", "<redacted>; tlm=<redacted>"},
        {"lm=a; ", "lm=<redacted>; "},
    };
    for (const auto& [in, expected] : cases) EXPECT_EQ(foundation::redactCookieText(in), expected) << in;
}

TEST(Log, SecretKeySpellings) {
    for (const char* key : {"password", "passwordForST", "user_pwd", "pwd", "login_token", "loginTokenForST", "loginToken",
                            "x-oss-security-token", "code", "auth_code", "sign", "Signature", "card_no", "idCardNo",
                            "Cookie", "Set-Cookie", "authorization", "JSESSIONID", "pin", "verify_code", "verifyCode",
                            "privateKey", "private_key", "credential", "credentials"}) {
        EXPECT_TRUE(foundation::isSecretKey(key)) << key;
    }
    for (const char* key : {"user_code", "site_code", "user_name", "userNameForST", "schoolForST", "cid", "msg", "state",
                            "pinyin", "shipping"}) {
        EXPECT_FALSE(foundation::isSecretKey(key)) << key;
    }
}

TEST(Log, SecretsLeftInPlainTextAreRedactedBeforeWriting) {
    const std::pair<const char*, const char*> cases[] = {
        {"GET /jq/x?action=gpl/portal&user_code=s1&user_pwd=hunter2&login_token=t0k",
         "GET /jq/x?action=gpl/portal&user_code=s1&user_pwd=<redacted>&login_token=<redacted>"},
        {R"(body {"code":"wx-1","msg":"ok","loginToken": "t\"k"})",
         R"(body {"code":"<redacted>","msg":"ok","loginToken": "<redacted>"})"},
        {"Cookie=lm; sign=abc def", "Cookie=<redacted>; sign=<redacted> def"},
        {"already user_pwd=<redacted> and failed: reason", "already user_pwd=<redacted> and failed: reason"},
    };
    std::vector<std::string> lines;
    foundation::setLogSink([&](const std::string& l) { lines.push_back(l); });
    for (const auto& c : cases) foundation::log(c.first);
    foundation::setLogSink(nullptr);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], cases[i].second);
}

namespace {

// The two stores behind one interface: open a file, write a key, read a key.
struct StoreKind {
    const char* name;
    std::function<void(const std::string& path, const std::function<void(std::function<void(const std::string&)>)>&)> run;
    std::function<std::optional<std::string>(const std::string& path, const std::string& key)> read;
};

std::vector<StoreKind> storeKinds() {
    return {
        {"defaults",
         [](const std::string& p, const auto& body) {
             UserDefaults d(p);
             body([&](const std::string& k) { d.setString(k, "v"); });
         },
         [](const std::string& p, const std::string& k) { return UserDefaults(p).stringForKey(k); }},
        {"secure",
         [](const std::string& p, const auto& body) {
             SecureStore s(p);
             body([&](const std::string& k) { s.set("svc", k, "v"); });
         },
         [](const std::string& p, const std::string& k) { return SecureStore(p).get("svc", k); }},
    };
}

}  // namespace

TEST(Stores, LeftoversOfInterruptedWritesGoWhenTheStoreOpens) {
    for (const auto& kind : storeKinds()) {
        SCOPED_TRACE(kind.name);
        const std::string d = dir();
        const std::string path = d + "/store.json";
        kind.run(path, [](auto set) { set("before"); });
        foundation::testing::setInterruptBeforeRename(true);
        kind.run(path, [](auto set) { set("lost"); });
        foundation::testing::setInterruptBeforeRename(false);
        std::vector<std::string> leftovers;
        for (const auto& e : std::filesystem::directory_iterator(d)) {
            if (e.path().filename().string().rfind("store.json.tmp-", 0) == 0) leftovers.push_back(e.path());
        }
        ASSERT_EQ(leftovers.size(), 1u);
        EXPECT_EQ(modeOf(leftovers[0]), 0600u);  // never readable by others, even half-done
        std::ofstream(d + "/other.json.tmp-abcdef") << "someone else's";
        EXPECT_EQ(kind.read(path, "before"), "v");
        EXPECT_FALSE(kind.read(path, "lost").has_value());
        EXPECT_FALSE(foundation::pathExists(leftovers[0]));
        EXPECT_TRUE(foundation::pathExists(d + "/other.json.tmp-abcdef"));
    }
}

TEST(Stores, TwoProcessesWritingSideBySideLoseNoKey) {
    constexpr int kRounds = 40;
    for (const auto& kind : storeKinds()) {
        SCOPED_TRACE(kind.name);
        const std::string path = dir() + "/store.json";
        std::vector<pid_t> children;
        for (const char* prefix : {"a", "b"}) {
            pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                // Each copy opens the store once and keeps writing, as a running client does.
                kind.run(path, [&](auto set) {
                    for (int i = 0; i < kRounds; ++i) set(prefix + std::to_string(i));
                });
                ::_exit(0);
            }
            children.push_back(pid);
        }
        for (pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        int missing = 0;
        for (const char* prefix : {"a", "b"}) {
            for (int i = 0; i < kRounds; ++i) missing += !kind.read(path, prefix + std::to_string(i)).has_value();
        }
        EXPECT_EQ(missing, 0);
    }
}

TEST(UserDefaults, FileIsCompactAndDeepValuesAreRefused) {
    const std::string path = dir() + "/kelvo.json";
    UserDefaults d(path);
    d.setObject("nested", {{"a", {{"b", {1, 2, {{"c", "x"}}}}}}});
    // Pretty-printing grows with the square of the nesting depth.
    EXPECT_EQ(*foundation::readFile(path), R"({"nested":{"a":{"b":[1,2,{"c":"x"}]}}})");

    nlohmann::json deep = 1;
    for (int i = 0; i < foundation::StoreFile::kMaxDepth + 10; ++i) deep = nlohmann::json::array({std::move(deep)});
    std::vector<std::string> lines;
    foundation::setLogSink([&](const std::string& l) { lines.push_back(l); });
    d.setObject("deep", deep);
    foundation::setLogSink(nullptr);
    EXPECT_FALSE(d.hasKey("deep"));
    EXPECT_EQ(lines.size(), 1u);
    d.setString("after", "ok");
    EXPECT_EQ(UserDefaults(path).stringForKey("after"), "ok");
    EXPECT_FALSE(UserDefaults(path).hasKey("deep"));
}

TEST(UserDefaults, AValueThatWouldMakeTheFileTooLargeIsNotStored) {
    const std::string path = dir() + "/kelvo.json";
    UserDefaults d(path);
    d.setString("small", "kept");
    foundation::setLogSink([](const std::string&) {});
    d.setString("big", std::string(foundation::StoreFile::kMaxBytes, 'a'));
    foundation::setLogSink(nullptr);
    EXPECT_FALSE(d.hasKey("big"));
    EXPECT_EQ(d.stringForKey("small"), "kept");
    d.setString("later", "ok");
    UserDefaults again(path);
    EXPECT_EQ(again.stringForKey("small"), "kept");
    EXPECT_EQ(again.stringForKey("later"), "ok");
}

TEST(Log, EverySecretFormatIsRedactedBeforeWriting) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"password" : "x1"})", R"({"password" : "<redacted>"})"},
        {"{\n  \"user_pwd\": \"x2\",\n  \"user_code\": \"s1\"\n}", "{\n  \"user_pwd\": \"<redacted>\",\n  \"user_code\": \"s1\"\n}"},
        {R"(form user_pwd="a b" next=1)", R"(form user_pwd="<redacted>" next=1)"},
        {"Authorization: Bearer x3.y", "Authorization: <redacted>"},
        {"GET /a\r\nCookie: lm=x4; tlm=y\r\nHost: h", "GET /a\r\nCookie: <redacted>\r\nHost: h"},
        {"Set-Cookie: lm=x5; Path=/; HttpOnly", "Set-Cookie: <redacted>"},
        {"password: x6 then", "password: <redacted> then"},
        {"password = x7&a=1", "password = <redacted>&a=1"},
        {R"({"data":"{\"login_token\":\"x8\",\"ok\":1}"})", R"({"data":"{\"login_token\":\"<redacted>\",\"ok\":1}"})"},
        {R"(msg {"code": 200, "token":"x9"})", R"(msg {"code": <redacted>, "token":"<redacted>"})"},
        {"status code: 404 ok", "status code: <redacted> ok"},
        // Key and colon on separate lines; the value on the next line.
        {"{\n  \"password\"\n  : \"y1\"\n}", "{\n  \"password\"\n  : \"<redacted>\"\n}"},
        {"{\"password\":\n  \"y1b\"}", "{\"password\":\n  \"<redacted>\"}"},
        {"{'user_pwd': 'y2', 'user_code': 's1'}", "{'user_pwd': '<redacted>', 'user_code': 's1'}"},
        {R"({"pass\u0077ord":"y3"})", R"({"pass\u0077ord":"<redacted>"})"},
        {"GET /a?next=%2Fb%3Fpassword%3Dy4%26a%3D1", "GET /a?next=%2Fb%3Fpassword%3D<redacted>%26a%3D1"},
        {"GET /a?next=%252Fb%253Fcode%253Dy5%2526a%253D1", "GET /a?next=%252Fb%253Fcode%253D<redacted>%2526a%253D1"},
        {R"({"pin":123456,"ok":1})", R"({"pin":<redacted>,"ok":1})"},
        {R"({"token":["y6","y7"],"ok":1})", R"({"token":<redacted>,"ok":1})"},
        {R"({"credential":{"id":"y8","key":"y9"},"ok":1})", R"({"credential":<redacted>,"ok":1})"},
        {"{\n    \"user_pwd\" = y10;\n    \"user_code\" = s1;\n}", "{\n    \"user_pwd\" = <redacted>;\n    \"user_code\" = s1;\n}"},
        {"bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl done",
         "bearer <redacted> done"},
    };
    std::vector<std::string> lines;
    foundation::setLogSink([&](const std::string& l) { lines.push_back(l); });
    for (const auto& c : cases) foundation::log(c.first);
    foundation::setLogSink(nullptr);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], cases[i].second) << cases[i].first;
}

namespace {

constexpr uid_t kOtherUid = 54321;

// A file or folder handed to another user; false when this process may not (not root).
bool giveAway(const std::string& path) { return ::lchown(path.c_str(), kOtherUid, kOtherUid) == 0; }

bool fileWithMode(const std::string& path, unsigned mode) {
    return foundation::writeFileAtomically(path, "{}", 0600) && ::chmod(path.c_str(), mode) == 0;
}

}  // namespace

TEST(Paths, WithoutHomeTheContainerIsInThePasswordEntrysHome) {
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    for (const char* name : {"KELVO_HOME", "XDG_DATA_HOME", "HOME"}) {
        const char* v = std::getenv(name);
        saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
        ::unsetenv(name);
    }
    const std::string home = foundation::appHome();
    for (const auto& s : saved) {
        if (s.value) ::setenv(s.name, s.value->c_str(), 1);
    }
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(home, std::string(entry->pw_dir) + "/.local/share/kelvo");
}

TEST(Paths, WhatAnotherUserControlsIsNamed) {
    const std::string base = dir();
    struct Case {
        const char* name;
        std::function<bool(const std::string& path)> make;  // false: cannot be made here
        bool refused;
    };
    const Case cases[] = {
        {"nothing there yet", [](const std::string&) { return true; }, false},
        {"own private file", [](const std::string& p) { return fileWithMode(p, 0600); }, false},
        {"own private folder", [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0; }, false},
        {"own file others may read", [](const std::string& p) { return fileWithMode(p, 0644); }, false},
        {"file the group may write", [](const std::string& p) { return fileWithMode(p, 0620); }, true},
        {"file others may write", [](const std::string& p) { return fileWithMode(p, 0606); }, true},
        {"folder others may write",
         [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0 && ::chmod(p.c_str(), 01777) == 0; }, true},
        {"another user's file",
         [](const std::string& p) { return fileWithMode(p, 0600) && giveAway(p); }, true},
        {"another user's folder", [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0 && giveAway(p); }, true},
        {"own link to another user's file",
         [](const std::string& p) {
             return fileWithMode(p + ".target", 0600) && giveAway(p + ".target") &&
                    ::symlink((p + ".target").c_str(), p.c_str()) == 0;
         },
         true},
        // Judged by what it leads to once that is made; a store sets it aside.
        {"own link that leads nowhere yet",
         [](const std::string& p) { return ::symlink((p + ".gone").c_str(), p.c_str()) == 0; }, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = base + "/p" + std::to_string(n++);
        if (!c.make(path)) continue;  // ownership cases need root
        EXPECT_EQ(!foundation::foreignPathReason(path).empty(), c.refused) << foundation::foreignPathReason(path);
    }
}

// A store whose file, lock or folder another user controls is neither read nor written,
// and is left as it was.
TEST(Stores, AStoreThatAnotherUserControlsIsRefused) {
    struct Case {
        const char* name;
        std::function<bool(const std::string& folder, const std::string& file)> spoil;
    };
    const Case cases[] = {
        {"file others may write", [](const std::string&, const std::string& f) { return ::chmod(f.c_str(), 0666) == 0; }},
        {"file the group may write", [](const std::string&, const std::string& f) { return ::chmod(f.c_str(), 0660) == 0; }},
        {"folder others may write", [](const std::string& d, const std::string&) { return ::chmod(d.c_str(), 0777) == 0; }},
        {"another user's file", [](const std::string&, const std::string& f) { return giveAway(f); }},
        {"another user's lock", [](const std::string&, const std::string& f) { return giveAway(f + ".lock"); }},
        {"another user's folder", [](const std::string& d, const std::string&) { return giveAway(d); }},
    };
    std::vector<std::string> logged;
    foundation::setLogSink([&](const std::string& l) { logged.push_back(l); });
    for (const auto& kind : storeKinds()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
            const std::string folder = dir() + "/store";
            const std::string file = folder + "/items.json";
            kind.run(file, [](const auto& set) { set("planted"); });
            ASSERT_EQ(kind.read(file, "planted"), "v");
            const auto before = foundation::readFile(file);
            if (!c.spoil(folder, file)) continue;  // ownership cases need root
            logged.clear();
            EXPECT_EQ(kind.read(file, "planted"), std::nullopt);
            kind.run(file, [](const auto& set) { set("mine"); });
            EXPECT_EQ(foundation::readFile(file), before) << "the file is left as it was";
            bool named = false;
            for (const auto& l : logged) named |= l.find("refused") != std::string::npos;
            EXPECT_TRUE(named) << "the refusal is logged";
        }
    }
    foundation::setLogSink(nullptr);
}
