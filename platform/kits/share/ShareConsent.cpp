/*
 * Keeps the share kit's consent flag in a small JSON file and in a process-wide cache. The first
 * query reads the file through readRecord and caches the answer, whether true or false. An upload
 * writes the file atomically and updates the cache only when the write succeeded, so a failed
 * write leaves the earlier answer in force. resetForTesting empties the cache so that the next
 * query reads the file again.
 */
#include "platform/kits/share/ShareConsent.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"

namespace share {
namespace {

// A record larger than this is not ours.
constexpr std::size_t kMaxRecordBytes = 4096;

std::optional<bool>& cached() {
    static std::optional<bool> granted;
    return granted;
}

bool readRecord() {
    auto path = ShareConsent::recordPath();
    auto bytes = foundation::readFile(path);
    if (!bytes) return false;
    // A missing file counts as not granted and is left in place. A record that is oversized,
    // unparsable or wrongly shaped is logged, moved aside and also counts as not granted.
    if (bytes->size() <= kMaxRecordBytes) {
        // With exceptions turned off, bad JSON yields a discarded value, which fails is_object
        // below instead of throwing.
        auto record = nlohmann::json::parse(*bytes, nullptr, false);
        if (record.is_object() && record.contains("granted") && record["granted"].is_boolean())
            return record["granted"].template get<bool>();
    }
    foundation::log("share consent: the record is damaged and set aside");
    foundation::setFileAside(path);
    return false;
}

}  // namespace

std::string ShareConsent::recordPath() { return foundation::libraryDir() + "/ShareSDK/privacy.json"; }

void ShareConsent::uploadPrivacyPermissionStatus(bool granted, std::function<void(bool)> result) {
    // The directory must exist before the atomic write can place the file in it.
    foundation::makeDirs(foundation::libraryDir() + "/ShareSDK");
    bool ok = foundation::writeFileAtomically(recordPath(), nlohmann::json{{"granted", granted}}.dump());
    if (ok) cached() = granted;
    else foundation::log("share consent: the status could not be recorded");
    if (result) foundation::post([result, ok] { result(ok); });
}

bool ShareConsent::hasGrantedConsentBeenUploaded() {
    if (!cached()) cached() = readRecord();
    return *cached();
}

void ShareConsent::resetForTesting() { cached().reset(); }

}  // namespace share
