#pragma once

#include <string>

namespace foundation {

// The application container: $KELVO_HOME, else $XDG_DATA_HOME/kelvo, else
// ~/.local/share/kelvo (the home folder from $HOME, else from the user's password entry).
// Folders are created on first use.
std::string appHome();
// Tests point the container somewhere else; the stores read it when first created.
void setAppHome(const std::string& path);
std::string libraryDir();      // <home>/Library
std::string preferencesDir();  // <home>/Library/Preferences
std::string cachesDir();       // <home>/Library/Caches
std::string uploadScratchDir();  // <home>/Library/uploadFile (not created here)
std::string photoAlbumDir();   // <home>/Photos
// The secure store's folder: beside the container, outside it ("<home>.keychain"), so
// wiping the container (a reinstallation here) leaves it.
std::string secureStoreDir();
// Creates a folder and its parents (mode 0700 for the ones it makes).
bool makeDirs(const std::string& path);
// The home folder of the user running the client, from the password entry.
std::string passwordEntryHome();
// Why a container, store, lock or socket at `path` must not be used: it belongs to
// another user, or its group or others may write it (a link is judged with what it
// leads to). Empty when it is the user's own, or when nothing is there yet.
std::string foreignPathReason(const std::string& path);

}  // namespace foundation
