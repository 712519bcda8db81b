#pragma once

#include "platform/foundation/UserDefaults.h"
#include "platform/kits/share/ShareConsent.h"
#include "platform/ui/View.h"

// A subview that notes, when the consent view holding it leaves the window, whether the
// consent had been uploaded and the flag set by then.
struct ConsentRemovalProbe : ui::View {
    bool removed = false, uploadedBefore = false, flagBefore = false;
    void didMoveToWindow() override {
        if (window() || removed) return;
        removed = true;
        uploadedBefore = share::ShareConsent::hasGrantedConsentBeenUploaded();
        flagBefore = foundation::UserDefaults::standard().boolForKey("JurisdictionNotice");
    }
};
