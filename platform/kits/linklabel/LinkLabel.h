#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Label.h"

namespace linklabel {

class LinkLabel;

struct Link {
    ui::TextRange range;
    std::string url;
};

class LinkLabelDelegate {
public:
    virtual ~LinkLabelDelegate() = default;
    virtual void didSelectLinkWithURL(LinkLabel&, const std::string&) {}
};

// A label whose link ranges are drawn in the link style and answer taps: a tap on a
// link tells the delegate its address; a tap elsewhere passes on.
class LinkLabel : public ui::Label {
public:
    LinkLabel();
    explicit LinkLabel(const ui::Rect& frame);
    std::string className() const override { return "LinkLabel"; }

    void setDelegate(std::weak_ptr<LinkLabelDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<LinkLabelDelegate> delegate() const { return delegate_.lock(); }

    const ui::TextAttributes& linkAttributes() const { return linkAttributes_; }
    void setLinkAttributes(const ui::TextAttributes& a) { linkAttributes_ = a; }
    const ui::TextAttributes& activeLinkAttributes() const { return activeAttributes_; }
    void setActiveLinkAttributes(const ui::TextAttributes& a) { activeAttributes_ = a; }

    // Links over a range of the current text (UTF-16 units).
    Link addLinkToURL(const std::string& url, ui::TextRange range);
    const std::vector<Link>& links() const { return links_; }
    void removeAllLinks() { links_.clear(); }
    std::optional<Link> linkAtCharacterIndex(std::size_t index) const;
    std::optional<Link> linkAtPoint(ui::Point p) const;
    // The link being touched, if any.
    const std::optional<Link>& activeLink() const { return active_; }

    ui::AttributedString effectiveText() const override;
    void draw(graphics::Canvas& canvas, const ui::Rect& bounds) const override;
    bool handleTap(ui::Point p) override;
    void handleTouchDown(ui::Point p) override;

private:
    std::weak_ptr<LinkLabelDelegate> delegate_;
    ui::TextAttributes linkAttributes_;
    ui::TextAttributes activeAttributes_;
    std::vector<Link> links_;
    std::optional<Link> active_;
};

}  // namespace linklabel
