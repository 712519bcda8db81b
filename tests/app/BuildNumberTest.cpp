#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "app/UpdateAnswer.h"

// This binary builds the application delegate as a client of version 107 would be built:
// the running build and the update check follow the version, whatever it is.
TEST(BuildNumber, FollowsTheVersionTheClientIsBuiltWith) {
    ASSERT_STREQ(AppDelegate::buildNumber(), "107");
    EXPECT_FALSE(app::updateOffer({{"bulid_no", 107}, {"is_force", 1}}, AppDelegate::buildNumber()));
    EXPECT_TRUE(app::updateOffer({{"bulid_no", 108}}, AppDelegate::buildNumber()));
}
