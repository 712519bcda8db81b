#pragma once

#include <functional>
#include <string>

namespace share {

// The share foundation kit's privacy consent. The kit shares nothing until the user's
// granted consent has been uploaded; the upload is recorded in the application
// container, so it holds across launches. Main thread.
class ShareConsent {
public:
    // Uploads the consent status (granted or withdrawn) and records it; `result`, when
    // given, runs on the main queue with whether the status was recorded.
    static void uploadPrivacyPermissionStatus(bool granted, std::function<void(bool)> result = {});
    // True once a granted status has been uploaded, until a withdrawal is uploaded.
    static bool hasGrantedConsentBeenUploaded();

    // Where the record lives: <container>/Library/ShareSDK/privacy.json.
    static std::string recordPath();
    // Tests: forget what was read, so the next query reads the record again.
    static void resetForTesting();
};

}  // namespace share
