#pragma once

#include <functional>
#include <string>

// The installation's device identifiers, kept in the keychain (KeyChainStore) so that
// they outlive a reinstallation.
namespace session {

// The identifier of the student-and-teacher client: the stored one, or the vendor
// identifier, stored on first use.
std::string getUUIDst();
// The same for the parent client, under its own item.
std::string getUUIDvw();
// Where the vendor identifier comes from; an empty function restores the default, a
// UUID v4 made once per installation and kept in the application container.
void setVendorIdentifierProvider(std::function<std::string()> provider);
std::string vendorIdentifier();

}  // namespace session
