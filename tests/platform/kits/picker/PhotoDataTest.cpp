/*
 * Checks that ImageManager::getOriginalPhotoData hands back content whose bytes stay as read even
 * after the file on disk is cut or rewritten, and that only a readable file gives content. The
 * originalData helper turns the asynchronous callback into a return value by running the main loop
 * until an answer arrives. Cases run in a loop under SCOPED_TRACE, so a failure names its case.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/foundation/RunLoop.h"
#include "platform/kits/picker/ImagePicker.h"
#include "tests/support/TestSupport.h"

namespace {

// Seeding mt19937 makes each case's content repeatable and different from the other cases; each
// byte keeps only the low 8 bits of a 32-bit draw.
std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(rng());
    return out;
}

std::shared_ptr<picker::FileContent> originalData(const std::string& path) {
    auto asset = std::make_shared<picker::Asset>();
    asset->path = path;
    // The optional tells "no answer yet" apart from an answer that is itself null, so the wait
    // below stops on either.
    std::optional<std::shared_ptr<picker::FileContent>> answer;
    picker::ImageManager::getOriginalPhotoData(asset, [&](std::shared_ptr<picker::FileContent> c) { answer = c; });
    EXPECT_TRUE(foundation::MainLoop::shared().runUntil([&] { return answer.has_value(); }, 30));
    // On a timeout the EXPECT above has already failed, and nullptr makes the caller's check fail
    // too, rather than dereference.
    return answer.value_or(nullptr);
}

// The album's files belong to the user, who may change them while an upload copies one: what
// was handed on stays what was read.
TEST(PhotoDataTest, AnOriginalCutOrRewrittenAfterItWasReadKeepsTheBytesHandedOn) {
    foundation::MainLoop::shared().useRealClock();
    const std::string dir = testsupport::makeTempDir("album");
    struct Case {
        const char* name;
        std::size_t size;
        bool truncate;  // else rewritten shorter in place
    };
    const Case cases[] = {
        {"a photo cut to nothing", 3u << 20, true},
        {"a large original cut to one byte", 9u << 20, true},
        {"a photo rewritten shorter in place", 1u << 20, false},
    };
    unsigned seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/IMG_0001.jpg";
        // Pre-increment gives the cases seeds 2, 3 and 4.
        const std::string bytes = randomBytes(c.size, ++seed);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        auto data = originalData(path);
        ASSERT_TRUE(data);
        if (c.truncate) {
            // Files over 4 MiB are cut to one byte and the rest to zero: the 9 MiB case goes to 1
            // and the 3 MiB case to 0.
            ASSERT_EQ(::truncate(path.c_str(), c.size > (4u << 20) ? 1 : 0), 0);
        } else {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << "short";
        }
        // Every byte is touched, as the upload's copy would.
        ASSERT_EQ(data->size(), bytes.size());
        EXPECT_TRUE(data->view() == bytes);
    }
}

TEST(PhotoDataTest, WhatIsNoReadableFileGivesNoData) {
    foundation::MainLoop::shared().useRealClock();
    const std::string dir = testsupport::makeTempDir("album");
    const std::string empty = dir + "/empty.jpg";
    std::ofstream(empty, std::ios::binary).flush();
    struct Case {
        const char* name;
        std::string path;
        bool gives;
        std::size_t size;
    };
    const Case cases[] = {
        {"missing", dir + "/none.jpg", false, 0},
        {"a folder", dir, false, 0},
        {"an empty file", empty, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto data = originalData(c.path);
        // Only the empty regular file gives content, and that content has size 0; a missing path
        // and a folder give null.
        EXPECT_EQ(data != nullptr, c.gives);
        if (data) {
            EXPECT_EQ(data->size(), c.size);
        }
    }
}

}  // namespace
