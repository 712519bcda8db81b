// Linked into the test programs whose outside pictures (web pictures, launch ads, a page's
// bytes) must decode: they decode in the media helper, as the client installs it at start.

#include <gtest/gtest.h>

#include "platform/kits/picker/OutsidePictures.h"

namespace {

struct OutsidePictureDecoder : ::testing::Environment {
    void SetUp() override { picker::installOutsidePictureDecoder(); }
};

[[maybe_unused]] auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new OutsidePictureDecoder);

}  // namespace
