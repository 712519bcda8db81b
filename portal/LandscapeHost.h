#pragma once

namespace portal {

// The application's landscape flag. The application delegate serves it; while it is set
// the application supports landscape right only, otherwise portrait only.
class LandscapeHost {
public:
    virtual ~LandscapeHost() = default;
    virtual void setLandscapeScreen(bool landscapeScreen) = 0;
    virtual bool isLandscape() const = 0;
};

// The application's delegate when it serves the flag, else null.
LandscapeHost* landscapeHost();

// The orientation mask the application answers for a flag value.
unsigned supportedOrientationsForLandscape(bool landscape);

}  // namespace portal
