#include "session/DeviceIdentifier.h"

#include <mutex>

#include "platform/crypto/Crypto.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Paths.h"
#include "platform/text/Unicode.h"
#include "session/KeyChainStore.h"

namespace session {
namespace {

constexpr const char* kServiceSt = "com.kelvo.eplmvwst";
constexpr const char* kServiceVw = "com.kelvo.eplmvwp";

std::mutex& providerMutex() {
    static std::mutex m;
    return m;
}

std::function<std::string()>& provider() {
    static std::function<std::string()> p;
    return p;
}

// The host's stand-in for the vendor identifier: made once per installation and kept in
// the application container, so it changes when the container is wiped.
std::string installationIdentifier() {
    static std::mutex m;
    std::lock_guard lock(m);
    std::string path = foundation::libraryDir() + "/identifierForVendor";
    if (auto kept = foundation::readFile(path)) {
        std::string id = text::trim(*kept);
        if (id.size() == 36) return id;
    }
    std::string id = crypto::uuidV4();
    foundation::makeDirs(foundation::libraryDir());
    foundation::writeFileAtomically(path, id + "\n");
    return id;
}

// A run without the keyring (no session bus) reads the file store only: it keeps a copy of
// the keyring's identifier, or such a run would take the vendor identifier, which a
// reinstallation changes, and one installation would be two devices to the server. The
// identifier is sent to the server in the clear, so the copy gives nothing away.
std::string keptReadableWithoutKeyring(const char* service, std::string id) {
    const auto query = KeyChainStore::getKeychainQuery(service);
    security::SecureStore::shared().keepCopyInFile(query["service"].get<std::string>(),
                                                   query["account"].get<std::string>(), id);
    return id;
}

std::string identifierFor(const char* service) {
    if (auto stored = KeyChainStore::load(service); stored && !stored->empty())
        return keptReadableWithoutKeyring(service, *stored);
    std::string id = vendorIdentifier();
    // Where the keyring could not be read, it may hold an identifier all the same: that one
    // stays the device's once the keyring answers again.
    KeyChainStore::save(service, id, security::SecureStore::Write::Fallback);
    return keptReadableWithoutKeyring(service, id);
}

}  // namespace

void setVendorIdentifierProvider(std::function<std::string()> p) {
    std::lock_guard lock(providerMutex());
    provider() = std::move(p);
}

std::string vendorIdentifier() {
    std::function<std::string()> p;
    {
        std::lock_guard lock(providerMutex());
        p = provider();
    }
    return p ? p() : installationIdentifier();
}

std::string getUUIDst() { return identifierFor(kServiceSt); }

std::string getUUIDvw() { return identifierFor(kServiceVw); }

}  // namespace session
