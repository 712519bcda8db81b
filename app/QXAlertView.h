#pragma once

#include "platform/ui/AlertController.h"

// The forced-update alert: a tap on its button reaches the delegate, but the alert stays.
class QXAlertView : public ui::TaggedAlertView {
public:
    using ui::TaggedAlertView::TaggedAlertView;
    std::string className() const override { return "QXAlertView"; }
    void dismissWithClickedButtonIndex(long, bool) override {}
};
