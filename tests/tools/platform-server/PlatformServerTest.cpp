/*
 * Tests the local platform server tool over HTTP with an httplib client. Each fixture test starts
 * a PlatformServer on a free port, with a static folder holding one file. It then sends requests
 * that name an action in the `start` parameter and checks the JSON envelopes, cookies, pictures,
 * pages, injected faults and the request record. gifFrames counts a GIF's frames by walking its
 * blocks, without decoding any pixels. A separate test starts a second server, both in this
 * process and as the built program, on a port already taken, and expects it to refuse.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <set>

#include <sys/wait.h>

#include "platform/graphics/Image.h"
#include "tests/support/TestSupport.h"
#include "tools/platform-server/PlatformServer.h"

using nlohmann::json;
using platformserver::Fault;
using platformserver::PlatformServer;

namespace {

// Frames of a GIF, counted by walking its blocks; -1 when the data is not a whole GIF.
int gifFrames(const std::string& gif) {
    // Past the end, at() returns -1, so every read is bounds-checked and truncated data stops the
    // walk instead of reading out of range.
    auto at = [&gif](std::size_t i) { return i < gif.size() ? int(static_cast<unsigned char>(gif[i])) : -1; };
    if (gif.compare(0, 6, "GIF89a") != 0 && gif.compare(0, 6, "GIF87a") != 0) return -1;
    // The signature and the screen descriptor take 13 bytes. Bit 0x80 of byte 10 means a global
    // colour table of 3 << (n + 1) bytes follows, where n is the low three bits; for example, n =
    // 1 gives 12 bytes.
    std::size_t i = 13;
    if (at(10) & 0x80) i += 3u << ((at(10) & 7) + 1);
    // Each sub-block starts with its length byte, and a zero length ends the chain. The lambda
    // returns false when the data ends before that zero byte.
    auto skipSubBlocks = [&] {
        while (at(i) > 0) i += std::size_t(at(i)) + 1;
        if (at(i) < 0) return false;
        ++i;
        return true;
    };
    int frames = 0;
    while (at(i) >= 0) {
        // 0x3B is the trailer, 0x21 an extension (label byte, then sub-blocks), and 0x2C an image
        // descriptor of 10 bytes, whose byte 9 flags a local colour table.
        int kind = at(i);
        if (kind == 0x3B) return frames;
        if (kind == 0x21) {
            i += 2;
            if (!skipSubBlocks()) return -1;
        } else if (kind == 0x2C) {
            int packed = at(i + 9);
            i += 10;
            if (packed & 0x80) i += 3u << ((packed & 7) + 1);
            ++i;  // the LZW code size
            if (!skipSubBlocks()) return -1;
            ++frames;
        } else {
            return -1;
        }
    }
    // Data that ends without a trailer is not a whole GIF.
    return -1;
}

class PlatformServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testsupport::makeTempDir("static");
        std::ofstream(dir + "/hello.txt") << "你好";
        // start() returns the bound port; a value of 0 or less means the server did not start.
        ASSERT_TRUE(server.setStaticDir(dir));
        ASSERT_GT(server.start(), 0);
        client = std::make_unique<httplib::Client>("127.0.0.1", server.port());
    }

    // Sends a GET with the params as its query. A missing response fails the test and gives null.
    // Parsing with exceptions off turns a body that is not JSON into a discarded value instead of
    // throwing.
    json call(const std::string& path, httplib::Params params, httplib::Headers* headers = nullptr) {
        auto res = client->Get(path.c_str(), params, httplib::Headers{});
        EXPECT_TRUE(res);
        if (!res) return nullptr;
        if (headers) *headers = res->headers;
        return json::parse(res->body, nullptr, false);
    }

    std::string dir;
    PlatformServer server;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(PlatformServerTest, LoginAnswersWithTheSessionRecordsAndCookies) {
    httplib::Headers headers;
    // A password login at school bjsz; the redirect URL in siteInfo carries the site code as its
    // `site` parameter.
    auto ok = call("/jq/bjsz/do", {{"action", "gpl/portal"}, {"start", "login4H5"}, {"user_code", "bjsz2023001"},
                                   {"user_pwd", "Kelvo#2023"}}, &headers);
    ASSERT_EQ(ok["code"], 200);
    const auto& data = ok["data"];
    for (const char* key : {"user", "siteInfo", "ssoinfo", "user_type", "login_token"}) EXPECT_TRUE(data.contains(key)) << key;
    EXPECT_EQ(data["siteInfo"]["redirect_url"], server.baseUrl() + "/portal/index.html?site=bjsz");
    std::string cookies;
    // A response can carry several Set-Cookie headers, so equal_range collects all of them before
    // the search for each cookie name.
    for (auto [it, end] = headers.equal_range("Set-Cookie"); it != end; ++it) cookies += it->second + "\n";
    EXPECT_NE(cookies.find("lm="), std::string::npos);
    EXPECT_NE(cookies.find("tlm="), std::string::npos);

    // The same account at another school, a wrong password, and a user of type 5.
    EXPECT_EQ(call("/jq/shzx/do", {{"start", "login4H5"}, {"user_code", "bjsz2023001"}, {"user_pwd", "Kelvo#2023"}})["code"], 300);
    // A wrong password gets this message in the envelope; the same account asked for at school
    // shzx, just above, gets code 300.
    EXPECT_EQ(call("/jq/bjsz/do", {{"start", "login4H5"}, {"user_code", "bjsz2023001"}, {"user_pwd", "x"}})["msg"],
              "账号或密码错误");
    auto parent = call("/jq/bjsz/do", {{"start", "login4H5"}, {"user_code", "bjszp001"}, {"user_pwd", "Parent#001"}});
    EXPECT_EQ(parent["data"]["user"]["user_type"], 5);

    // A token login with login_type 3 reuses the token from the first login and finds the same
    // user, while an unknown token gets code 300.
    auto token = call("/jq/bjsz/do", {{"start", "login4H5"}, {"login_token", data["login_token"]}, {"login_type", "3"}});
    EXPECT_EQ(token["data"]["user"]["user_id"], "u1001");
    EXPECT_EQ(call("/jq/bjsz/do", {{"start", "login4H5"}, {"login_token", "stale"}})["code"], 300);
}

TEST_F(PlatformServerTest, WechatActivationAndPushFlows) {
    // An auth code with no account bound to it gets code 8888 and the data needed to go on to
    // binding; the code "wx-code-bound" logs in with 200.
    auto unbound = call("/jq/bjsz/do", {{"start", "login4AppWeixin"}, {"code", "c1"}, {"type", "1"}});
    EXPECT_EQ(unbound["code"], 8888);
    for (const char* key : {"nick", "sign", "open_id", "union_id", "timestamp"}) EXPECT_TRUE(unbound["data"].contains(key));
    EXPECT_EQ(call("/jq/bjsz/do", {{"start", "login4AppWeixin"}, {"code", "wx-code-bound"}})["code"], 200);

    // Activation runs in order: verifyAccount finds the account by number and card, settingAccount
    // gives it a code and password, and the plain login below succeeds only because of that write.
    auto verify = call("/jq/bjsz/do", {{"start", "verifyAccount"}, {"user_no", "2023099"}, {"card_no", "11010120080101999X"}});
    EXPECT_EQ(verify["data"]["user_name"], "赵磊");
    EXPECT_EQ(call("/jq/bjsz/do", {{"start", "settingAccount"}, {"user_id", "u1099"}, {"user_code", "zhaolei"},
                                   {"user_pwd", "New#1"}})["code"], 200);
    EXPECT_EQ(call("/jq/bjsz/do", {{"start", "login"}, {"user_code", "zhaolei"}, {"user_pwd", "New#1"}})["code"], 200);

    // A push binding is recorded in the fixtures as client id to user id; without c_id the request
    // gets code 300.
    EXPECT_EQ(call("/jq/bjsz/do", {{"start", "bindGeTui"}, {"c_id", "cid-9"}, {"user_id", "u1001"}, {"dev_type", "1"}})["code"], 200);
    EXPECT_EQ(server.fixtures().pushBindings.at("cid-9"), "u1001");
    EXPECT_EQ(call("/jq/bjsz/do", {{"start", "bindGeTui"}, {"user_id", "u1001"}})["code"], 300);
}

TEST_F(PlatformServerTest, CatalogueDataAndPages) {
    // The site list holds one entry for each school in the fixtures.
    auto sites = call("/jq/do", {{"start", "cndSite"}});
    EXPECT_EQ(sites["data"]["list"].size(), server.fixtures().schools.size());
    for (const char* key : {"terminal_cdn", "jq_cdn", "base_cdn", "register_cdn", "zzjq_cdn", "vw_cdn"})
        EXPECT_TRUE(sites["data"].contains(key)) << key;
    // The search matches one school, marked local, whose url is the server's local URL for that
    // school.
    auto search = call("/jq/do", {{"start", "siteSearch"}, {"searchkey", "深圳"}});
    ASSERT_EQ(search["data"].size(), 1u);
    EXPECT_EQ(search["data"][0]["is_local"], "1");
    EXPECT_EQ(search["data"][0]["url"], server.localUrl("szzx"));

    auto tree = call("/vw/do", {{"start", "tree"}});
    EXPECT_EQ(tree["data"][0]["name"], "北京市");
    EXPECT_EQ(tree["data"][0]["children"][0]["children"].size(), 2u);

    // withFixtures edits the data the handlers read, so the next answer reflects the change; the
    // key "bulid_no" is used as the server spells it.
    server.withFixtures([](auto& f) { f.update = {{"bulid_no", 106}, {"is_force", 1}, {"version_content", "新版本"}}; });
    EXPECT_EQ(call("/base/do", {{"start", "appUpdateInfo"}})["data"]["bulid_no"], 106);
    EXPECT_EQ(call("/jq/do", {{"start", "getSetting4App"}, {"site_id", "2001"}})["data"]["name"], "上海中学");
    auto ads = call("/jq/do", {{"start", "listAd4App"}, {"resolution_pixel", "750*1334"}})["data"];
    EXPECT_EQ(ads, nlohmann::json::array({{{"img_url", server.baseUrl() + "/assets/ad.png"},
                                           {"link_url", server.baseUrl() + "/portal/index.html"}}}));
    // With the ads set to an empty object, the ad list answers with that empty object as its data.
    server.withFixtures([](auto& f) { f.ads = nlohmann::json::object(); });
    EXPECT_EQ(call("/jq/do", {{"start", "listAd4App"}})["data"], nlohmann::json::object());
    EXPECT_NE(call("/jq/do", {{"start", "agreement"}, {"type", "1"}})["data"].get<std::string>().find("用户协议"),
              std::string::npos);
    // An unknown action is answered inside the envelope with code 404; the HTTP status is not
    // checked here.
    EXPECT_EQ(call("/jq/do", {{"start", "nope"}})["code"], 404);

    auto portal = client->Get("/portal/index.html");
    ASSERT_TRUE(portal);
    EXPECT_NE(portal->body.find("<title>数字校园</title>"), std::string::npos);
    auto png = client->Get("/assets/logo.png");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->get_header_value("Content-Type"), "image/png");
    // Files from the folder given to setStaticDir are served under /static/ and byte for byte.
    auto file = client->Get("/static/hello.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->body, "你好");
}

TEST_F(PlatformServerTest, PicturesAreRealPicturesAndTheAdMayMove) {
    struct Case {
        const char* name;
        const char* type;
        int width, height;
    };
    const Case cases[] = {
        {"logo.png", "image/png", 120, 120},     {"head.png", "image/png", 80, 80},
        {"ad.png", "image/png", 750, 1334},      {"ad.gif", "image/gif", 375, 667},
        {"campus.jpg", "image/jpeg", 640, 400},  {"notice.png", "image/png", 300, 300},
        {"checkin-code.png", "image/png", 240, 240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto res = client->Get(std::string("/assets/") + c.name);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Type"), c.type);
        auto image = graphics::Image::fromData(res->body);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), c.width);
        EXPECT_EQ(image->pixelHeight(), c.height);
        // More than one colour: something is drawn on it.
        std::set<std::string> colours;
        // Samples every eighth of each side; for example, 120 x 120 steps by 15, giving 64 points.
        // Every size here is at least 8, so a step is never 0.
        for (int y = 0; y < c.height; y += c.height / 8) {
            for (int x = 0; x < c.width; x += c.width / 8) {
                auto p = image->pixelAt(x, y);
                // Channels are scaled to 0–255 and truncated, so nearly equal shades count as one
                // colour.
                colours.insert(std::to_string(int(p.red * 255)) + "," + std::to_string(int(p.green * 255)) + "," +
                               std::to_string(int(p.blue * 255)));
            }
        }
        EXPECT_GE(colours.size(), 2u);
    }
    // The animated ad holds 3 frames by block count, and an unknown asset gets HTTP 404.
    EXPECT_EQ(gifFrames(client->Get("/assets/ad.gif")->body), 3);
    EXPECT_EQ(client->Get("/assets/nothing.png")->status, 404);

    // The launch ad answer offers the animated ad when the fixtures say so.
    server.withFixtures([](auto& f) { f.adPicture = "ad.gif"; });
    auto ads = call("/jq/do", {{"start", "listAd4App"}})["data"];
    EXPECT_EQ(ads[0]["img_url"], server.baseUrl() + "/assets/ad.gif");
}

TEST_F(PlatformServerTest, TheSchoolsPagesNameTheSchoolAndEveryHandler) {
    auto portal = client->Get("/portal/index.html?site=bjsz");
    ASSERT_TRUE(portal);
    EXPECT_NE(portal->body.find("<h1 id=\"title\">北京市第四中学</h1>"), std::string::npos);
    // A name from the fixtures goes into the page as text, never as markup.
    server.withFixtures([](auto& f) { f.schools[0].fullName = "<b>四中</b>"; });
    EXPECT_NE(client->Get("/portal/index.html?site=bjsz")->body.find("&lt;b&gt;四中&lt;/b&gt;"), std::string::npos);
    // Without a site parameter the page keeps its default title.
    EXPECT_NE(client->Get("/portal/index.html")->body.find("<h1 id=\"title\">数字校园</h1>"), std::string::npos);

    struct Case {
        const char* path;
        std::vector<std::string> handlers;
    };
    const Case cases[] = {
        {"/portal/index.html",
         {"'getRequestUrl'", "'detectOnline'", "'jump2LoginPage'", "'logout'", "'getAppInfo'", "'scanQrCode'",
          "'quickLoginApp'", "'jump2OutlinkPage'", "'jump2OutlinkLandscapePage'", "'share'", "'linkShare'",
          "'changeStatusColor'", "'getBDLocation'", "'getWechatAuthCode'", "'setLongClickSaveImg'", "'slicingUpload'",
          "onGetBDLocation", "onSlicingUpload", "onQrResult2H5", "onWechatResult2H5"}},
        {"/portal/mini.html", {"'changeStatusColor'", "'closeOutLinkPage'"}},
        {"/portal/landscape.html", {"'backLastVC'"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto page = client->Get(c.path);
        ASSERT_TRUE(page);
        // The content type must match this exact string, with no space before charset.
        EXPECT_EQ(page->get_header_value("Content-Type"), "text/html;charset=UTF-8");
        for (const auto& h : c.handlers) EXPECT_NE(page->body.find(h), std::string::npos) << h;
    }
}

TEST_F(PlatformServerTest, FaultsAndTheRecord) {
    // Faults are keyed by action name, so the tree fault applies under /vw/do as well. times = 1
    // lets the envelope fault answer only once.
    server.setFault("cndSite", Fault::httpStatus(500));
    auto limited = Fault::envelope("500", nlohmann::json("忙"));
    limited.times = 1;
    server.setFault("tree", limited);
    EXPECT_EQ(client->Get("/jq/do?start=cndSite")->status, 500);
    EXPECT_EQ(call("/vw/do", {{"start", "tree"}}), (json{{"code", "500"}, {"msg", "忙"}}));
    EXPECT_EQ(call("/vw/do", {{"start", "tree"}})["code"], 200) << "spent after one answer";
    // Before its fault is set, the unknown action "drop" still gets an answer, so the failure
    // after setFault comes from dropConnection alone.
    EXPECT_TRUE(client->Get("/jq/do?start=drop"));  // before the fault is set
    server.setFault("drop", Fault::dropConnection());
    EXPECT_FALSE(client->Get("/jq/do?start=drop"));
    // clearFaults removes every fault, and cndSite answers with 200 again.
    server.clearFaults();
    EXPECT_EQ(client->Get("/jq/do?start=cndSite")->status, 200);

    // The record keeps requests in arrival order, so the first entry is the cndSite request with
    // status 500.
    auto record = server.requests();
    ASSERT_GE(record.size(), 5u);
    EXPECT_EQ(record[0].param("start"), "cndSite");
    EXPECT_EQ(record[0].path, "/jq/do");
    EXPECT_TRUE(record[0].header("host"));
    // clearRequests empties the record, which requestCount then reports as 0.
    server.clearRequests();
    EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace

namespace {

// A port in use is not shared: a second server there does not start, and the program ends
// with a message and a failure status instead of answering beside the first server.
TEST(PlatformServerPort, APortInUseIsNotSharedWithASecondServer) {
    PlatformServer first;
    // start() with no argument picks a free port; start(port) on a port already taken returns a
    // negative value.
    const int port = first.start();
    ASSERT_GT(port, 0);
    PlatformServer second;
    EXPECT_LT(second.start(port), 0);

    // The shell's own id is the program's after exec: a program that listens anyway is ended.
    const std::string command = "echo $$; exec " KELVO_PLATFORM_SERVER_PATH " --port " + std::to_string(port) + " 2>&1";
    FILE* out = ::popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string pid, said;
    char line[512];
    if (std::fgets(line, sizeof line, out)) pid = line;
    // Reads until end of output. If the program announces that it is listening, it is killed so
    // the test cannot hang, and the expectation on `said` below fails.
    while (std::fgets(line, sizeof line, out)) {
        said += line;
        if (said.find("platform server on") != std::string::npos) {
            ::kill(std::stoi(pid), SIGTERM);
            break;
        }
    }
    // pclose returns the exit status as waitpid reports it, which WIFEXITED and WEXITSTATUS then
    // decode.
    const int status = ::pclose(out);
    // The refused program must print exactly this one line and nothing else.
    EXPECT_EQ(said, "kelvo-platform-server: cannot listen on 127.0.0.1:" + std::to_string(port) +
                        ": the port is in use (another server is listening there)\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    // The first server still answers.
    httplib::Client client("127.0.0.1", port);
    // The refused second start must leave the first server answering on its port.
    EXPECT_TRUE(client.Get("/assets/ad.png"));
}

}  // namespace
