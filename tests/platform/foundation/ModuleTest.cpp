// Modules are code: one planted where the client looks, or one that others could change, runs
// as the user. Planted copies of a small module in folders of every kind.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Module.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kOtherUid = 65534;  // nobody
constexpr gid_t kOtherGid = 65534;

int answerOf(void* symbol) { return symbol ? reinterpret_cast<int (*)()>(symbol)() : 0; }

// A fresh copy of the probe module (a file of its own, so the loader opens it anew) at
// `path`, with `mode`.
bool plant(const std::string& path, unsigned mode = 0755) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    if (!fs::copy_file(KELVO_PROBE_MODULE, path, fs::copy_options::overwrite_existing, ec)) return false;
    return ::chmod(path.c_str(), mode) == 0;
}

bool folder(const std::string& path, unsigned mode) {
    std::error_code ec;
    fs::create_directories(path, ec);
    return ::chmod(path.c_str(), mode) == 0;
}

// Handing a file to another user needs root; false here otherwise.
bool giveAway(const std::string& path) { return ::chown(path.c_str(), kOtherUid, kOtherGid) == 0; }

// Whether the group is the user's own private one (named as the user, no other member).
bool isOwnPrivateGroup(gid_t gid) {
    const passwd* user = ::getpwuid(::getuid());
    const group* g = ::getgrgid(gid);
    if (!user || !g || std::string(user->pw_name) != g->gr_name) return false;
    for (char** member = g->gr_mem; member && *member; ++member) {
        if (std::string(user->pw_name) != *member) return false;
    }
    return true;
}

// Hands the file to a group with members other than the user: root gives it to any group,
// anyone else to a group of their own that others share. False when there is none.
bool giveToOtherGroup(const std::string& path) {
    if (::getuid() == 0) return ::chown(path.c_str(), 0, kOtherGid) == 0;
    std::vector<gid_t> groups(std::max(0, ::getgroups(0, nullptr)));
    groups.resize(std::max(0, ::getgroups(int(groups.size()), groups.data())));
    groups.push_back(::getgid());
    for (gid_t gid : groups) {
        if (!isOwnPrivateGroup(gid) && ::chown(path.c_str(), uid_t(-1), gid) == 0) return true;
    }
    return false;
}

// Hands the file to the user's own private group, as Debian's umask of 002 makes files
// group-writable. False when the user's group is not a private one.
bool giveToOwnGroup(const std::string& path) {
    return isOwnPrivateGroup(::getgid()) && ::chown(path.c_str(), uid_t(-1), ::getgid()) == 0;
}

// What the probe program (no build-tree fallback, as the client) prints for `arguments`.
std::string probeSays(const std::string& program, const std::string& arguments) {
    const std::string command = "'" + program + "' " + arguments + " 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string out;
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), int(buffer.size()), pipe)) out += buffer.data();
    ::pclose(pipe);
    return out;
}

// What it prints loading the probe module.
std::string runProbe(const std::string& program, const std::string& buildPath) {
    return probeSays(program, "libkelvo_probe_module.so '" + buildPath + "'");
}

}  // namespace

TEST(Module, OnlyModulesNoOneElseCanChangeAreLoaded) {
    const std::string base = testsupport::makeTempDir("modules");
    ASSERT_TRUE(folder(base, 0755));
    struct Row {
        const char* name;
        // Makes the case under `dir`; answers the module's path, or empty when it cannot be
        // made here (ownership needs root).
        std::function<std::string(const std::string& dir)> make;
        bool loads;
    };
    const Row rows[] = {
        {"the user's module in the user's folder",
         [](const std::string& d) { return plant(d + "/libm.so") ? d + "/libm.so" : ""; }, true},
        {"a module the group may read",
         [](const std::string& d) { return plant(d + "/libm.so", 0644) ? d + "/libm.so" : ""; }, true},
        {"a folder others can write",
         [](const std::string& d) { return plant(d + "/libm.so") && folder(d, 0777) ? d + "/libm.so" : ""; }, false},
        {"a module others can write (666)",
         [](const std::string& d) { return plant(d + "/libm.so", 0666) ? d + "/libm.so" : ""; }, false},
        {"a folder further up that others can write",
         [](const std::string& d) {
             return plant(d + "/a/b/libm.so") && folder(d + "/a", 0777) ? d + "/a/b/libm.so" : "";
         },
         false},
        {"a sticky folder further up that others can write (as /tmp)",
         [](const std::string& d) {
             return plant(d + "/a/b/libm.so") && folder(d + "/a", 01777) ? d + "/a/b/libm.so" : "";
         },
         true},
        {"the user's link to a module in a folder others can write",
         [](const std::string& d) {
             return plant(d + "/open/libm.so") && folder(d + "/open", 0777) &&
                            ::symlink((d + "/open/libm.so").c_str(), (d + "/libm.so").c_str()) == 0
                        ? d + "/libm.so"
                        : "";
         },
         false},
        {"another user's module",
         [](const std::string& d) { return plant(d + "/libm.so") && giveAway(d + "/libm.so") ? d + "/libm.so" : ""; },
         false},
        {"another user's folder",
         [](const std::string& d) { return plant(d + "/libm.so") && giveAway(d) ? d + "/libm.so" : ""; }, false},
        {"a module another group may write",
         [](const std::string& d) {
             return plant(d + "/libm.so", 0775) && giveToOtherGroup(d + "/libm.so") ? d + "/libm.so" : "";
         },
         false},
        {"a folder another group may write",
         [](const std::string& d) {
             return plant(d + "/libm.so") && folder(d, 0775) && giveToOtherGroup(d) ? d + "/libm.so" : "";
         },
         false},
        {"a module the user's own private group may write",
         [](const std::string& d) {
             return plant(d + "/libm.so", 0775) && giveToOwnGroup(d + "/libm.so") ? d + "/libm.so" : "";
         },
         true},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string dir = base + "/case" + std::to_string(n++);
        ASSERT_TRUE(folder(dir, 0755));
        const std::string path = row.make(dir);
        if (path.empty()) {
            std::printf("  (skipped here: %s needs root, a group the user shares or a private group)\n", row.name);
            continue;
        }
        const std::string problem = foundation::moduleTrustProblem(path);
        EXPECT_EQ(problem.empty(), row.loads) << problem;
        std::string error;
        // This test program may load from a build path; the check holds there too.
        void* symbol = foundation::moduleSymbol("libkelvo_no_such_module.so", path.c_str(), "kelvo_probe_answer", &error);
        EXPECT_EQ(answerOf(symbol), row.loads ? 42 : 0) << error;
        if (!row.loads) {
            EXPECT_NE(error.find("not loaded"), std::string::npos) << error;
        }
    }
}

// The client loads modules from beside itself only: copied away from them it loads none,
// whatever path the build compiled in.
TEST(Module, AProgramWithoutTheBuildTreeLoadsOnlyWhatIsBesideIt) {
    EXPECT_EQ(runProbe(KELVO_MODULE_PROBE, KELVO_PROBE_MODULE).rfind("not loaded", 0), 0u)
        << "the build path was used";

    const std::string dir = testsupport::makeTempDir("installed");
    ASSERT_TRUE(folder(dir, 0755));
    const std::string program = dir + "/kelvo_module_probe";
    ASSERT_TRUE(fs::copy_file(KELVO_MODULE_PROBE, program));
    EXPECT_EQ(runProbe(program, KELVO_PROBE_MODULE).rfind("not loaded", 0), 0u) << "copied away, it used the build path";

    ASSERT_TRUE(plant(dir + "/libkelvo_probe_module.so"));
    EXPECT_EQ(runProbe(program, "/nonexistent"), "loaded 42\n");

    // Beside it, but others may change it.
    ASSERT_EQ(::chmod((dir + "/libkelvo_probe_module.so").c_str(), 0666), 0);
    const std::string refused = runProbe(program, "/nonexistent");
    EXPECT_EQ(refused.rfind("not loaded", 0), 0u) << refused;
    EXPECT_NE(refused.find("can be written by others"), std::string::npos) << refused;
}

// A helper program is found as modules are: the client starts one only from beside itself,
// and only one no one else could have put or changed there.
TEST(Module, AProgramWithoutTheBuildTreeStartsOnlyAHelperBesideIt) {
    // This test program may take one from where the build put it.
    EXPECT_EQ(foundation::trustedProgramPath("kelvo-no-such-helper", KELVO_MODULE_PROBE), KELVO_MODULE_PROBE);
    auto find = [](const std::string& program, const std::string& buildPath) {
        return probeSays(program, "program kelvo-probe-helper '" + buildPath + "'");
    };
    const std::string built = find(KELVO_MODULE_PROBE, KELVO_MODULE_PROBE);
    EXPECT_EQ(built.rfind("not found", 0), 0u) << "the build path was used: " << built;

    const std::string dir = testsupport::makeTempDir("helper-beside");
    ASSERT_TRUE(folder(dir, 0755));
    const std::string program = dir + "/kelvo_module_probe";
    ASSERT_TRUE(fs::copy_file(KELVO_MODULE_PROBE, program));
    const std::string helper = dir + "/kelvo-probe-helper";
    ASSERT_TRUE(plant(helper, 0755));
    EXPECT_EQ(find(program, "/nonexistent"), "found " + helper + "\n");
    ASSERT_EQ(::chmod(helper.c_str(), 0777), 0);
    const std::string refused = find(program, "/nonexistent");
    EXPECT_EQ(refused.rfind("not found", 0), 0u) << refused;
    EXPECT_NE(refused.find("can be written by others"), std::string::npos) << refused;
}
