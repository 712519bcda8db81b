#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"

namespace photos {

enum class AuthorizationStatus { NotDetermined, Restricted, Denied, Authorized };

// The device's photo library: a folder in the application container
// (foundation::photoAlbumDir()). Saving writes a new JPEG file there; the permission is
// the simulator's to set (tests, the desktop host's panel).
class PhotoAlbum {
public:
    static AuthorizationStatus authorizationStatus();
    static void setAuthorizationStatus(AuthorizationStatus status);

    // Saves the image as a new file; the completion runs on the main thread with the
    // error text, or nullopt on success. A null image, no permission or a failed write
    // is an error.
    static void saveImage(const std::shared_ptr<graphics::Image>& image,
                          std::function<void(const std::optional<std::string>& error)> completion);

    // The files in the album, oldest first.
    static std::vector<std::string> savedFiles();
};

}  // namespace photos
