#pragma once

#include <optional>
#include <string>

// Transient feedback on the key window: a toast that fades by itself and a loading
// overlay that blocks touches until dismissed. Class-level operations only; what they
// show is found again in the key window by view class and tag.
class OMToast {
public:
    static constexpr int kToastTag = 232;
    static constexpr int kLoadingTag = 888;

    static void toast(const std::optional<std::string>& text);
    static void toast(const std::optional<std::string>& text, double delay);
    // Queued on the main loop; fades every toast.
    static void dismissToast();
    static void loading(const std::optional<std::string>& text);
    // Queued on the main loop; fades every overlay and gives touches back.
    static void dismiss();

    OMToast() = delete;
};
