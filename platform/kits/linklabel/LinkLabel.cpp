/*
 * Draws the label's text with each link's range restyled by the link attributes, plus the active
 * attributes for the link being touched, and maps a point to a character index and then to the
 * link over it. A touch-down records the touched link so the next draw highlights it; a tap clears
 * that record and, when it lands on a link, hands the link's address to the delegate.
 */
#include "platform/kits/linklabel/LinkLabel.h"

namespace linklabel {

LinkLabel::LinkLabel() {
    setUserInteractionEnabled(true);
    linkAttributes_.foregroundColor = ui::Color::systemBlue();
    linkAttributes_.underline = true;
    activeAttributes_.foregroundColor = ui::Color::rgba(0.6, 0, 0);
}

LinkLabel::LinkLabel(const ui::Rect& frame) : LinkLabel() { setFrame(frame); }

Link LinkLabel::addLinkToURL(const std::string& url, ui::TextRange range) {
    Link l{range, url};
    links_.push_back(l);
    return l;
}

std::optional<Link> LinkLabel::linkAtCharacterIndex(std::size_t index) const {
    // Searches from the last added link back, so where ranges overlap the newest link answers.
    for (auto it = links_.rbegin(); it != links_.rend(); ++it) {
        if (it->range.contains(index)) return *it;
    }
    return std::nullopt;
}

std::optional<Link> LinkLabel::linkAtPoint(ui::Point p) const {
    std::size_t i = ui::characterIndexAt(effectiveText(), textStyle(), bounds(), p);
    if (i == ui::kNotFound) return std::nullopt;
    return linkAtCharacterIndex(i);
}

ui::AttributedString LinkLabel::effectiveText() const {
    ui::AttributedString s = attributedText();
    for (const auto& l : links_) {
        // A link whose range location is kNotFound is neither styled nor marked as a link.
        if (l.range.location == ui::kNotFound) continue;
        ui::TextAttributes a = linkAttributes_;
        // The active link is matched by range and address together, so two links over one range
        // with different addresses are told apart.
        if (active_ && active_->range == l.range && active_->url == l.url) a.merge(activeAttributes_);
        a.link = l.url;
        s.addAttributes(a, l.range);
    }
    return s;
}

void LinkLabel::draw(graphics::Canvas& canvas, const ui::Rect& bounds) const {
    ui::drawText(canvas, effectiveText(), textStyle(), bounds, true);
}

void LinkLabel::handleTouchDown(ui::Point p) { active_ = linkAtPoint(p); }

bool LinkLabel::handleTap(ui::Point p) {
    auto link = linkAtPoint(p);
    // The highlight is cleared before the delegate runs, whether or not the tap hit a link.
    active_.reset();
    if (!link) return false;
    // Holds a strong reference to the label for the delegate call, so a delegate that drops its
    // own reference does not destroy the label mid-call.
    auto keep = weak_from_this().lock();
    if (auto d = delegate_.lock()) d->didSelectLinkWithURL(*this, link->url);
    return true;
}

}  // namespace linklabel
