#pragma once

#include <memory>
#include <string>

#include "platform/ui/TextField.h"

namespace ui {

class SearchBar;

enum class TextAutocapitalizationType { None, Words, Sentences, AllCharacters };

class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    // After every change the user makes to the text (not after setText).
    virtual void searchBarTextDidChange(SearchBar&, const std::string&) {}
};

// A search field on a grey bar (56 points high when sized to fit). Tests type into
// searchField() as into any text field.
class SearchBar : public View {
public:
    SearchBar();
    std::string className() const override { return "SearchBar"; }

    const std::string& text() const { return field_->text(); }
    void setText(const std::string& t) { field_->setText(t); }
    const std::string& placeholder() const { return field_->placeholder(); }
    void setPlaceholder(const std::string& p) { field_->setPlaceholder(p); }
    TextAutocapitalizationType autocapitalizationType() const { return autocap_; }
    void setAutocapitalizationType(TextAutocapitalizationType t) { autocap_ = t; }
    std::weak_ptr<SearchBarDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<SearchBarDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<TextField>& searchField() const { return field_; }

    static constexpr double kHeight = 56;
    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;

private:
    std::shared_ptr<TextField> field_;
    TextAutocapitalizationType autocap_ = TextAutocapitalizationType::Sentences;
    std::weak_ptr<SearchBarDelegate> delegate_;
};

}  // namespace ui
