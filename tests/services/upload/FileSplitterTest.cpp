/*
 * Checks how OMFileStreamSeparation splits a file on disk into fixed slices, and how it handles
 * their ids, digests, read and write handles, progress and archived form. Also checks how
 * uploadjson and SlicingUploadConfig read values a page passes in. Files are made in fresh temp
 * folders from seeded random bytes and opened for reading, and their slices are read back and
 * joined to prove they cover the file exactly. Progress, archiving and the write mode are driven
 * through the same objects, and the value readers are checked against tables of inputs and
 * expected results.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <random>

#include "services/upload/OMFileStreamSeparation.h"
#include "services/upload/SlicingUploadConfig.h"
#include "services/upload/UploadJson.h"
#include "tests/support/TestSupport.h"

namespace {

// The same seed always gives the same bytes, and each byte is the low eight bits of one generator
// draw, so different seeds give different content and different digests.
std::string randomBytes(std::size_t n, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(rng());
    return out;
}

// Each call makes its own temp folder, so two files never share a path; the stream is a temporary
// that is flushed and closed at the end of the statement, so the file is complete when the path is
// returned.
std::string writeTemp(const std::string& bytes, const std::string& name = "f.bin") {
    std::string path = testsupport::makeTempDir("split") + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Runs the system md5sum tool as an independent reference and keeps the first 32 characters of its
// output, the hex digest; if the tool cannot be started or prints nothing, the result is empty.
std::string md5sumOf(const std::string& path) {
    std::string out;
    if (FILE* p = popen(("md5sum '" + path + "'").c_str(), "r")) {
        char buf[128] = {};
        if (fgets(buf, sizeof buf, p)) out.assign(buf, 32);
        pclose(p);
    }
    return out;
}

TEST(FileSplitter, FragmentsCoverTheFileInFixedSlicesWhateverTheSettingsSay) {
    struct Case {
        std::size_t size;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> fragments;  // offset, size
    };
    const std::uint64_t K = 524288;
    // Slices are 524,288 bytes: 1,048,577 bytes is two full slices plus one byte, so there are
    // three fragments at offsets 0, 524288 and 1048576, and an empty file has no fragments at all.
    const Case cases[] = {
        {0, {}},
        {1, {{0, 1}}},
        {524288, {{0, K}}},
        {524289, {{0, K}, {K, 1}}},
        {1048577, {{0, K}, {K, K}, {2 * K, 1}}},
    };
    auto config = std::make_shared<SlicingUploadConfig>();
    // The setting asks for slices of 1,000,000 bytes, yet the expected fragments stay at 524,288,
    // so the split does not follow chunkSize.
    config->chunkSize = 1000000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string bytes = randomBytes(c.size);
        auto s = OMFileStreamSeparation::initFileOperationAtPath(writeTemp(bytes), true, config);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->fileSize(), c.size);
        ASSERT_EQ(s->streamFragments().size(), c.fragments.size());
        std::string joined;
        for (std::size_t i = 0; i < c.fragments.size(); ++i) {
            const auto& f = s->streamFragments()[i];
            EXPECT_EQ(f.fragementOffset, c.fragments[i].first);
            EXPECT_EQ(f.fragmentSize, c.fragments[i].second);
            // A new fragment starts as not stored, with an id of 40 lowercase hex characters.
            EXPECT_FALSE(f.fragmentStatus);
            EXPECT_EQ(f.fragmentId.size(), 40u);
            EXPECT_EQ(f.fragmentId.find_first_not_of("0123456789abcdef"), std::string::npos);
            auto data = s->readDateOfFragment(&f);
            ASSERT_TRUE(data);
            joined += *data;
        }
        // Reading every fragment in order and joining the data must give back the file byte for
        // byte, so the slices neither overlap nor leave gaps.
        EXPECT_EQ(joined, bytes);
    }
}

TEST(FileSplitter, StreamingDigestMatchesMd5sumAndEachOpeningHasItsOwnIds) {
    const std::string path = writeTemp(randomBytes(3 * 524288 + 17, 3));
    // Two separate openings of the same file with no settings must agree on the content digest,
    // but each gets its own bizId and fragment ids.
    auto a = OMFileStreamSeparation::initFileOperationAtPath(path, true, nullptr);
    auto b = OMFileStreamSeparation::initFileOperationAtPath(path, true, nullptr);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->md5String());
    EXPECT_EQ(*a->md5String(), md5sumOf(path));
    EXPECT_EQ(a->md5String(), b->md5String());
    // The static digest helper reads the file without an opening and gives the same value.
    EXPECT_EQ(OMFileStreamSeparation::fileKeyMD5WithPath(path), a->md5String());
    EXPECT_NE(a->bizId(), b->bizId());
    EXPECT_EQ(a->bizId().size(), 36u);
    EXPECT_NE(a->streamFragments()[0].fragmentId, b->streamFragments()[0].fragmentId);
    EXPECT_EQ(a->fileName(), "f.bin");

    // A missing path gives no digest and no opening rather than an error.
    EXPECT_FALSE(OMFileStreamSeparation::fileKeyMD5WithPath(path + ".missing"));
    EXPECT_FALSE(OMFileStreamSeparation::initFileOperationAtPath(path + ".missing", true, nullptr));
}

TEST(FileSplitter, ProgressFollowsTheFirstFragmentNotStored) {
    const std::uint64_t K = 524288;
    struct Case {
        std::size_t size;
        std::vector<bool> stored;
        double rate;
        std::int64_t done;
    };
    // Progress counts the first fragment not stored as done, together with every fragment before
    // it. With {true, false, false} of three, the first unstored is index 1, so the rate is 2/3
    // and the done size is 2 × 524288. Four fragments of 3 × 524288 + 5 bytes with only the last
    // unstored give 1.0 and the whole size.
    const Case cases[] = {
        {3 * K, {false, false, false}, 1.0 / 3, std::int64_t(K)},
        {3 * K, {true, false, false}, 2.0 / 3, std::int64_t(2 * K)},
        {3 * K + 5, {true, true, true, false}, 1.0, std::int64_t(3 * K + 5)},
        {100, {false}, 1.0, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        auto s = OMFileStreamSeparation::initFileOperationAtPath(writeTemp(std::string(c.size, 'x')), true, nullptr);
        ASSERT_TRUE(s);
        // A fresh opening reports no progress before any fragment is marked or the status is set.
        EXPECT_EQ(s->progressRate(), 0);
        for (std::size_t i = 0; i < c.stored.size(); ++i) s->streamFragments()[i].fragmentStatus = c.stored[i];
        // The status is set after the flags are written, as every case does before it reads
        // progress.
        s->setFileStatus(4);
        EXPECT_DOUBLE_EQ(s->progressRate(), c.rate);
        EXPECT_EQ(s->uploadDateSize(), c.done);
    }
}

TEST(FileSplitter, HandlesAndKeyedCoding) {
    const std::string path = writeTemp(randomBytes(524289));
    auto s = OMFileStreamSeparation::initFileOperationAtPath(path, true, nullptr);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->readFileHandle() && s->readFileHandle()->isOpen());
    // A null fragment gives no data and also closes the read handle.
    EXPECT_FALSE(s->readDateOfFragment(nullptr));
    EXPECT_FALSE(s->readFileHandle()->isOpen());
    // A closed handle stays held and refuses reads.
    EXPECT_FALSE(s->readDateOfFragment(&s->streamFragments()[0]));

    s->streamFragments()[0].fragmentStatus = true;
    s->setFileStatus(7);
    // The coded form keeps the field names exactly as spelled, writes stored flags as 1 or 0 and
    // offsets as numbers; the second fragment of 524,289 bytes starts at 524288.
    auto archived = s->encodeWithCoder();
    EXPECT_EQ(archived["streamFragments"][0]["fragmentStatus"], 1);
    EXPECT_EQ(archived["streamFragments"][1]["fragementOffset"], 524288);
    const std::string archive = testsupport::makeTempDir("arch") + "/a.plist";
    ASSERT_TRUE(OMFileStreamSeparation::archerTheDictionary(archived, archive));
    auto back = OMFileStreamSeparation::unArcherThePlist(archive);
    ASSERT_TRUE(back);
    // Archiving to a file, reading it back and rebuilding must give an object that encodes to the
    // very same JSON and keeps status 7. With fragment 0 of two stored, its progress is (1 + 1) /
    // 2 = 1.0.
    auto r = OMFileStreamSeparation::initWithCoder(*back);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->encodeWithCoder(), archived);
    EXPECT_EQ(r->fileStatus(), 7u);
    EXPECT_DOUBLE_EQ(r->progressRate(), 1.0);
    EXPECT_TRUE(r->streamFragments()[0].fragmentStatus);
    EXPECT_FALSE(OMFileStreamSeparation::unArcherThePlist(archive + ".missing"));
    // A name that is not UTF-8 is archived with its bad bytes replaced, never a throw.
    nlohmann::json named = archived;
    // 0xff and 0xfe are not valid UTF-8; each is replaced by U+FFFD, whose UTF-8 form is EF BF BD.
    named["fileName"] = std::string("clip\xff\xfe.mp4");
    ASSERT_TRUE(OMFileStreamSeparation::archerTheDictionary(named, archive));
    auto replaced = OMFileStreamSeparation::unArcherThePlist(archive);
    ASSERT_TRUE(replaced);
    EXPECT_EQ((*replaced)["fileName"], "clip\xEF\xBF\xBD\xEF\xBF\xBD.mp4");

    // Write mode makes the file and writes through its own handle.
    const std::string out = testsupport::makeTempDir("w") + "/new.bin";
    // Opening with false is the write mode: the file need not exist beforehand, and no fragments
    // are made.
    auto w = OMFileStreamSeparation::initFileOperationAtPath(out, false, nullptr);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->streamFragments().empty());
    EXPECT_TRUE(w->writeData("hello"));
    // The write offset advances by the five bytes written.
    EXPECT_EQ(w->offsetInFile(), 5u);
    w->closeFile();
    // After closeFile, further writes fail and the file holds only what was written before.
    EXPECT_FALSE(w->writeData("more"));
    std::ifstream in(out);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello");
}

TEST(UploadValues, BooleansAreReadThePlatformWayAndNullIsFalse) {
    const std::pair<nlohmann::json, bool> cases[] = {
        {true, true},     {false, false},     {nullptr, false},  {1, true},        {0, false},
        {0.5, true},      {"YES", true},      {"yes", true},     {"true", true},   {" +0012", true},
        {"-7", true},     {"0", false},       {"no", false},     {"", false},      {"  000", false},
        {"False", false}, {nlohmann::json::array({1}), false},   {nlohmann::json::object(), false},
    };
    // Strings are read by their content: "YES", "yes" and "true" are true, while "False" and "no"
    // are false. A numeric string counts by its value after leading spaces and a sign, so " +0012"
    // and "-7" are true and "  000" is false. Arrays and objects are never true.
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value.dump());
        EXPECT_EQ(uploadjson::boolValue(value), expected);
    }
}

TEST(UploadValues, PageSettingsReadByName) {
    // Values are read by key whatever their JSON type: "9" becomes the number 9, "1" becomes true,
    // the number 12 becomes the string "12" and null becomes false. A key that is not given,
    // themeColor, stays empty.
    auto c = SlicingUploadConfig::fromJson({{"siteURl", "http://h/"}, {"fileNumLimit", "9"}, {"isVideoSelect", "1"},
                                            {"maxFileSingleSizeLimit", 1048576}, {"column_key", 12},
                                            {"isCameraSelect", nullptr}});
    ASSERT_TRUE(c);
    EXPECT_EQ(c->siteURl, "http://h/");
    EXPECT_EQ(c->fileNumLimit, 9);
    EXPECT_TRUE(c->isVideoSelect);
    EXPECT_FALSE(c->isCameraSelect);
    EXPECT_EQ(c->maxFileSingleSizeLimit, 1048576);
    EXPECT_EQ(c->column_key, "12");
    EXPECT_FALSE(c->themeColor);
    // Settings that are not a JSON object give no config at all.
    EXPECT_FALSE(SlicingUploadConfig::fromJson(nlohmann::json::array()));
}

// A limit the page gives as "nan" or "inf" must not turn the size check off.
TEST(UploadValues, PageNumbersThatAreNotFiniteReadAsAbsent) {
    // The inputs include strings that parse to non-finite numbers, among them the overflowing
    // "1e999", as well as real NaN and infinity values.
    const nlohmann::json values[] = {"nan", "NaN", "-nan", "inf", "-inf", "Infinity", "1e999", "-1e999",
                                     std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    for (const auto& value : values) {
        SCOPED_TRACE(value.dump());
        auto c = SlicingUploadConfig::fromJson({{"maxFileSingleSizeLimit", value}, {"fileNumLimit", value}, {"chunkSize", value}});
        ASSERT_TRUE(c);
        EXPECT_EQ(c->maxFileSingleSizeLimit, 0);
        EXPECT_EQ(c->fileNumLimit, 0);
        EXPECT_EQ(c->chunkSize, 0);
        // A non-finite number read as a flag is false; inputs that are not numbers are swapped for
        // 0 so the check stays about numbers.
        EXPECT_FALSE(uploadjson::boolValue(value.is_number() ? value : nlohmann::json(0)));
    }
    // A finite number given as a string is kept with its fraction, 1.5e6.
    auto finite = SlicingUploadConfig::fromJson({{"maxFileSingleSizeLimit", "1.5e6"}});
    EXPECT_EQ(finite->maxFileSingleSizeLimit, 1.5e6);
}

}  // namespace
