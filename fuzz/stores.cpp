// The key-value stores read whatever file they find: user defaults and the secure store.
// The first byte picks the store; the rest is the file. Every store must open, answer
// and take a write afterwards without crashing, whatever the file held.

#include "fuzz/FuzzSupport.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/SecureStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string path = fuzz::cleanDir("store") + "/store.json";
    fuzz::writeFile(path, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    if (data[0] & 1) {
        security::SecureStore store(path);
        (void)store.get("service", "account");
        store.set("service", "account", "bytes");
        store.remove("service", "other");
    } else {
        foundation::UserDefaults defaults(path);
        for (const char* key : {"isLogin", "siteCode", "redirect_url", "a"}) {
            (void)defaults.objectForKey(key);
            (void)defaults.boolForKey(key);
            (void)defaults.integerForKey(key);
            (void)defaults.doubleForKey(key);
            (void)defaults.stringForKey(key);
            (void)defaults.dateForKey(key);
        }
        defaults.setString("siteCode", "s");
        defaults.removeObjectForKey("a");
        // A second reader of what the first one wrote.
        foundation::UserDefaults again(path);
        (void)again.stringForKey("siteCode");
    }
    return 0;
}
