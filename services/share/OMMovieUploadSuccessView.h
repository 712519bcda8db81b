#pragma once

#include <functional>
#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/View.h"

// The full-screen notice for a finished movie upload, made from its nib, shown in the
// shared alert window and closed with a callback.
class OMMovieUploadSuccessView : public ui::View {
public:
    OMMovieUploadSuccessView();
    std::string className() const override { return "OMMovieUploadSuccessView"; }

    // Registers the nib; safe to call more than once.
    static void registerNib();
    void awakeFromNib();
    void show();
    void close(ui::Control& sender);

    std::function<void()> closeBlock;
    const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }

private:
    std::shared_ptr<ui::Button> closeButton_;
};
