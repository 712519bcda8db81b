#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace settings {

// The client's configuration: one JSON object file of text values, read once. Its path
// is $KELVO_SETTINGS, else <appHome>/settings.json; a missing file means every value
// takes its built-in default. A file that cannot be read as a JSON object is logged and
// ignored (defaults apply); a value of the wrong kind is logged and its default kept.
// A file (or folder) that another user owns or others may write is refused the same way.
//
// Keys (defaults in Settings.cpp):
//   jqHost, vwHost, baseHost, publicHost  service base addresses (http or https,
//                                         normalised to end in "/")
//   downloadPage                          update download page
//   staticPageHost                        static-page host of the fixed agreement pages
//                                         (http or https, no trailing "/")
//   supportQQ                             support chat account number
//   locationApiKey                        location kit key
//   pushAppId, pushAppKey, pushAppSecret  push kit
//   qqAppId, qqAppKey, wechatAppId, universalLink  share kits
//   secureStore                           "auto" (the Secret Service where one answers)
//                                         or "file"
class Settings {
public:
    static Settings& shared();
    // Tests: forget the shared settings so the next shared() reads the file again.
    static void resetShared();

    // Reads `path` (a missing file: defaults only).
    explicit Settings(std::string path);
    // The path shared() reads.
    static std::string defaultPath();

    const std::string& path() const { return path_; }

    // The value of a key (the file's, else the default); nullopt for an unknown key.
    std::optional<std::string> value(const std::string& key) const;
    // Tests and the desktop host: replace a value for this process (the file is not
    // written). Host values are checked like the file's; false when refused.
    bool set(const std::string& key, const std::string& value);

    std::string jqHost() const;      // J
    std::string vwHost() const;      // V, also the default base address
    std::string baseHost() const;    // B
    std::string publicHost() const;  // P
    // The four service hosts: the platform addresses the client (and its web bridge) trusts.
    std::vector<std::string> platformHosts() const;

    std::string downloadPage() const;
    std::string staticPageHost() const;
    std::string supportQQ() const;
    std::string locationApiKey() const;
    std::string pushAppId() const;
    std::string pushAppKey() const;
    std::string pushAppSecret() const;
    std::string qqAppId() const;
    std::string qqAppKey() const;
    std::string wechatAppId() const;
    std::string universalLink() const;

private:
    std::string get(const std::string& key) const;
    std::string path_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> values_;
};

}  // namespace settings
