#pragma once

#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

// The pop-up's delegate; the pop-up sends it nothing.
class UMSXMPrivacyViewDelegate {
public:
    virtual ~UMSXMPrivacyViewDelegate() = default;
};

// The sensitive-data pop-up: over a dimmed backdrop, a white card with a green header
// band (title and illustration), a paragraph, the five kinds of sensitive data
// collected, a divider and an orange closing paragraph; a close image below the card is
// its one control and removes it. It asks nothing and stores nothing. Main thread.
class UMSXMPrivacyView : public ui::View {
public:
    // Lays a new pop-up over the key window and builds it; `privacy` is not read. With
    // no key window the pop-up has an empty frame and is shown nowhere.
    static std::shared_ptr<UMSXMPrivacyView> showPrivacy(const std::shared_ptr<void>& privacy,
                                                         const std::shared_ptr<UMSXMPrivacyViewDelegate>& delegate);

    explicit UMSXMPrivacyView(const ui::Rect& frame);
    std::string className() const override { return "UMSXMPrivacyView"; }

    void initSubviews();
    void onHide();
    void onClose();
    // Ends the process at once, status 0.
    void onAbort();
    // The pop animation of the first paragraph: scales 0.8, 1.1, 0.9, 1 over 0.3 s.
    void addPopupAnimation();

    std::shared_ptr<UMSXMPrivacyViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UMSXMPrivacyViewDelegate>& d) { delegate_ = d; }

    // Views are made on first use and added to their parent (the card and the close
    // image to the pop-up, the rest to the card).
    const std::shared_ptr<ui::View>& centerView();
    const std::shared_ptr<ui::View>& topView();
    const std::shared_ptr<ui::Label>& titleLabel();
    const std::shared_ptr<ui::ImageView>& imgView();
    const std::shared_ptr<ui::Label>& textView();
    const std::shared_ptr<ui::View>& pointView(int item);   // 1..5
    const std::shared_ptr<ui::Label>& titleView(int item);  // 1..5
    const std::shared_ptr<ui::View>& lineView();
    const std::shared_ptr<ui::Label>& textView2();
    const std::shared_ptr<ui::ImageView>& closeView();

    // Backdrop and card keep every tap from the views beneath.
    bool handleTap(ui::Point p) override;

private:
    // A design length scaled to the key window's width now.
    static double S(double d);
    std::weak_ptr<UMSXMPrivacyViewDelegate> delegate_;
    std::shared_ptr<ui::View> centerView_, topView_;
    std::shared_ptr<ui::Label> titleLabel_, textView_, textView2_;
    std::shared_ptr<ui::ImageView> imgView_, closeView_;
    std::shared_ptr<ui::View> pointViews_[5];
    std::shared_ptr<ui::Label> titleViews_[5];
    std::shared_ptr<ui::View> lineView_;
};
