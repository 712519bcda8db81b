#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Observable.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "portal/BaseViewController.h"

// Account activation: the student or staff number and the identity-card number are
// checked by the platform ("verifyAccount"); a known pair leads to the account set-up
// screen, pushed on this screen's navigation. Pushed by the province, city and school
// login screen. Main thread.
class STActivateViewController : public portal::BaseViewController {
public:
    STActivateViewController();
    std::string className() const override { return "STActivateViewController"; }

    // The screen's view with its fixed controls: the number field, the identity-card
    // field and the activate button (whose touch-up-inside runs submit).
    void loadView() override;
    void viewDidLoad() override;
    void bindEvent();
    void confirgSubView();
    // The activate button's action: checks, request, next screen.
    void submit(ui::Button& sender);

    // The controls are held by the view.
    std::shared_ptr<ui::TextField> userNoTextField() const { return userNoTextField_.lock(); }
    std::shared_ptr<ui::TextField> cartNoTextField() const { return cartNoTextField_.lock(); }
    std::shared_ptr<ui::Button> activateBtn() const { return activateBtn_.lock(); }

    // The fields' current texts (kept up to date by bindEvent); observable.
    const std::string& userNo() const { return userNo_; }
    void setUserNo(std::string v);
    const std::string& cartNo() const { return cartNo_; }
    void setCartNo(std::string v);
    foundation::Observable<std::string>& userNoObservable() { return userNoObservable_; }
    foundation::Observable<std::string>& cartNoObservable() { return cartNoObservable_; }

private:
    std::weak_ptr<ui::TextField> userNoTextField_, cartNoTextField_;
    std::weak_ptr<ui::Button> activateBtn_;
    std::string userNo_, cartNo_;
    foundation::Observable<std::string> userNoObservable_;
    foundation::Observable<std::string> cartNoObservable_;
};
