/*
 * Implements the address sheet. The picker is its own data source and delegate and reads a shared,
 * immutable tree through three selected indexes. province(), city() and area() clamp those indexes
 * on every read, so a stale selection never reads past a list. Commit joins the selected levels
 * into "-" texts. A search holds its own pointer to the tree and runs on the global queue, or
 * waits in getDataCompleteBlock_ until setDataArr or setIsGettingData release it.
 */
#include "login/picker/MOFSAddressPickerView.h"

#include <algorithm>

#include "platform/foundation/Queue.h"
#include "platform/foundation/RunLoop.h"

namespace {

template <class Record>
std::string returned(const std::shared_ptr<Record>& r, const std::string& valueName) {
    if (valueName == "name") return MOFSAddressPickerView::fieldText(r->name);
    if (valueName == "zipcode") return MOFSAddressPickerView::fieldText(r->zipcode);
    // "index" and any other value name return the record's position text, or empty text when it is
    // unset.
    return r->index.value_or("");
}

template <class Record>
std::shared_ptr<Record> at(const std::vector<std::shared_ptr<Record>>& list, long i) {
    // An empty list has no record, because std::clamp needs low <= high.
    if (list.empty()) return nullptr;
    // An index out of range is pulled in: -1 reads row 0, and 7 in a list of 3 reads row 2.
    return list[std::size_t(std::clamp(i, 0L, long(list.size()) - 1))];
}

}  // namespace

std::shared_ptr<MOFSAddressPickerView> MOFSAddressPickerView::create() { return initWithFrame({}); }

std::shared_ptr<MOFSAddressPickerView> MOFSAddressPickerView::initWithFrame(const ui::Rect& frame) {
    auto p = std::make_shared<MOFSAddressPickerView>(frame);
    // Both are set after make_shared because they receive the shared pointer itself.
    p->setDataSource(p);
    p->setDelegate(p);
    p->initContainerView();
    return p;
}

MOFSAddressPickerView::MOFSAddressPickerView(const ui::Rect& frame)
    : ui::PickerView(MOFSPickerSheet::wheelFrame(frame)), semaphore_(std::make_unique<std::counting_semaphore<1>>(1)) {
    initToolBar();
    setBackgroundColor(ui::Color::white());
    initBgView();
}

void MOFSAddressPickerView::setNumberOfSection(long n) {
    // For example 0 or 5 stores 3.
    numberOfSection_ = n >= 1 && n <= 3 ? n : 3;
    // The weak pointer lets a picker released before the loop turn go without being reloaded.
    foundation::post([weak = weak_from_this()] {
        if (auto self = weak.lock()) static_cast<MOFSAddressPickerView&>(*self).reloadAllComponents();
    });
}

void MOFSAddressPickerView::setDataArr(Tree tree) {
    // A new shared tree rather than an in-place change, so searches still holding the old pointer
    // keep reading the old tree.
    dataArr_ = std::make_shared<const Tree>(std::move(tree));
    clampSelection();
    runParkedSearches();
}

void MOFSAddressPickerView::setIsGettingData(bool g) {
    isGettingData_ = g;
    runParkedSearches();
}

void MOFSAddressPickerView::clampSelection() {
    // An empty list sets 0. Otherwise the index is clamped, e.g. province 5 among 3 becomes 2.
    auto fit = [](long& i, std::size_t n) { i = n == 0 ? 0 : std::clamp(i, 0L, long(n) - 1); };
    fit(selectedIndex_province_, dataArr_->size());
    // Each level is clamped after its parent, so it is measured against the parent's new list.
    auto p = province();
    fit(selectedIndex_city_, p ? p->list.size() : 0);
    auto c = city();
    fit(selectedIndex_area_, c ? c->list.size() : 0);
}

std::shared_ptr<AddressModel> MOFSAddressPickerView::province() const { return at(*dataArr_, selectedIndex_province_); }

std::shared_ptr<CityModel> MOFSAddressPickerView::city() const {
    auto p = province();
    return p ? at(p->list, selectedIndex_city_) : nullptr;
}

std::shared_ptr<DistrictModel> MOFSAddressPickerView::area() const {
    auto c = city();
    return c ? at(c->list, selectedIndex_area_) : nullptr;
}

// ---- the sheet ---------------------------------------------------------------------

void MOFSAddressPickerView::showMOFSAddressPickerCommitBlock(CommitBlock commitBlock, CancelBlock cancelBlock) {
    show(true, std::move(commitBlock), std::move(cancelBlock));
}

void MOFSAddressPickerView::showNotAnimationHiddenMOFSAddressPickerCommitBlock(CommitBlock commitBlock,
                                                                             CancelBlock cancelBlock) {
    show(false, std::move(commitBlock), std::move(cancelBlock));
}

void MOFSAddressPickerView::show(bool hidesOnCommit, CommitBlock commitBlock, CancelBlock cancelBlock) {
    // numberOfSection_ starts at 0, so a sheet shown without a setting gets three levels.
    if (numberOfSection_ < 1) setNumberOfSection(3);
    showWithAnimation();
    // A cancel always takes the sheet away, with or without the caller's callback.
    putCancelBlock(std::move(cancelBlock));
    auto weak = weakSelf();
    // The callback holds the picker weakly, so the toolbar does not keep it alive.
    toolBar()->setCommitBlock([weak, hidesOnCommit, commitBlock = std::move(commitBlock)] {
        if (auto self = weak.lock()) self->commit(hidesOnCommit, commitBlock);
    });
}

void MOFSAddressPickerView::commit(bool hidesOnCommit, const CommitBlock& commitBlock) {
    if (!commitBlock) return;
    if (hidesOnCommit) hiddenWithAnimation();
    auto p = province();
    // An empty tree calls nothing; with hidesOnCommit the sheet is already sliding out.
    if (!p) return;
    auto c = city();
    auto a = area();
    // The depth is capped by both the setting and the data. For example, with three levels set and
    // a city whose area list is empty, `a` is null and two levels are reported.
    long levels = numberOfSection_ == 1 || !c ? 1 : (numberOfSection_ == 2 || !a ? 2 : 3);
    // A missing field adds empty text but still takes a separator, so three records without zip
    // codes give "--".
    std::string address = fieldText(p->name), zipcode = fieldText(p->zipcode);
    if (levels >= 2) {
        address += "-" + fieldText(c->name);
        zipcode += "-" + fieldText(c->zipcode);
    }
    if (levels == 3) {
        address += "-" + fieldText(a->name);
        zipcode += "-" + fieldText(a->zipcode);
    }
    commitBlock(address, zipcode);
}

std::vector<std::string> MOFSAddressPickerView::splitKey(const std::string& key) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Empty parts are kept: "a--b" gives "a", "", "b" and "a-" gives "a", "".
    for (;;) {
        auto pos = key.find('-', start);
        parts.push_back(key.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos) return parts;
        start = pos + 1;
    }
}

std::string MOFSAddressPickerView::fieldText(const std::optional<nlohmann::json>& v) {
    if (!v) return "";
    if (v->is_string()) return v->get<std::string>();
    // Numbers print in decimal without quotes, e.g. 1.5 gives "1.5".
    if (v->is_number()) return v->dump();
    return "";
}

// ---- the wheel ---------------------------------------------------------------------

long MOFSAddressPickerView::numberOfComponentsInPickerView(ui::PickerView&) { return numberOfSection_; }

long MOFSAddressPickerView::numberOfRowsInComponent(ui::PickerView&, long component) {
    // An empty tree gives every wheel zero rows.
    if (dataArr_->empty()) return 0;
    if (component == 0) return long(dataArr_->size());
    if (component == 1) {
        auto p = province();
        return p ? long(p->list.size()) : 0;
    }
    if (component == 2) {
        auto c = city();
        return c ? long(c->list.size()) : 0;
    }
    return 0;
}

std::optional<std::string> MOFSAddressPickerView::titleForRow(ui::PickerView&, long row, long component) {
    // A row outside the list or a null record shows as empty text.
    auto nameAt = [row](const auto& list) -> std::string {
        return row >= 0 && row < long(list.size()) && list[std::size_t(row)] ? fieldText(list[std::size_t(row)]->name)
                                                                             : "";
    };
    if (component == 0) return nameAt(*dataArr_);
    if (component == 1) {
        auto p = province();
        return p ? nameAt(p->list) : "";
    }
    if (component == 2) {
        auto c = city();
        return c ? nameAt(c->list) : "";
    }
    // A component beyond the third has no title.
    return std::nullopt;
}

std::shared_ptr<ui::View> MOFSAddressPickerView::viewForRow(ui::PickerView& picker, long row, long component,
                                                            std::shared_ptr<ui::View>) {
    return MOFSPickerSheet::rowLabel(titleForRow(picker, row, component).value_or(""));
}

void MOFSAddressPickerView::didSelectRow(ui::PickerView&, long row, long component) {
    // A user turn resets the lower levels to their first rows and reloads their wheels, so they
    // show the new parent's children. selectRow(0, …) skips itself when the new list is empty, and
    // the indexes are already 0.
    if (component == 0) {
        selectedIndex_province_ = row;
        selectedIndex_city_ = 0;
        selectedIndex_area_ = 0;
        if (numberOfSection_ >= 2) {
            reloadComponent(1);
            selectRow(0, 1, false);
        }
        if (numberOfSection_ == 3) {
            reloadComponent(2);
            selectRow(0, 2, false);
        }
    } else if (component == 1) {
        selectedIndex_city_ = row;
        selectedIndex_area_ = 0;
        if (numberOfSection_ == 3) {
            reloadComponent(2);
            selectRow(0, 2, false);
        }
    } else if (component == 2) {
        selectedIndex_area_ = row;
    }
}

void MOFSAddressPickerView::selectRow(long row, long component, bool animated) {
    if (component < 0 || component >= numberOfComponents()) return;
    // The range check uses the wheel's own row count, which comes from this data source.
    if (row < 0 || row >= ui::PickerView::numberOfRowsInComponent(component)) return;
    ui::PickerView::selectRow(row, component, animated);
    // This mirrors didSelectRow, so the indexes follow a selection made in code as well.
    if (component == 0) {
        selectedIndex_province_ = row;
        selectedIndex_city_ = 0;
        selectedIndex_area_ = 0;
        if (numberOfSection_ >= 2) reloadComponent(1);
        if (numberOfSection_ == 3) reloadComponent(2);
    } else if (component == 1) {
        selectedIndex_city_ = row;
        selectedIndex_area_ = 0;
        if (numberOfSection_ == 3) reloadComponent(2);
    } else {
        selectedIndex_area_ = row;
    }
}

// ---- searching ---------------------------------------------------------------------

void MOFSAddressPickerView::searchType(long type, const std::string& key, SearchBlock block) {
    // Other callers of searchType wait only while this search is set up, never while it runs.
    semaphore_->acquire();
    std::string valueName, matched;
    switch (type) {
        case 0: matched = "zipcode", valueName = "name"; break;
        case 2: matched = "name", valueName = "index"; break;
        case 3: matched = "zipcode", valueName = "index"; break;
        // Type 1 takes this default branch.
        default: matched = "name", valueName = "zipcode"; break;
    }
    auto weak = weakSelf();
    // The tree is read when queue() runs, so a parked search sees the data that released it.
    auto queue = [weak, key, valueName, matched, block] {
        auto self = weak.lock();
        if (!self || !block) return;
        // The copied shared pointer keeps that tree alive for the background search even if
        // setDataArr replaces it.
        foundation::globalAsync([tree = self->dataArr_, key, valueName, matched, block] {
            block(search(*tree, key, valueName, matched));
        });
    };
    if (!isGettingData_ && !dataArr_->empty()) {
        queue();
    } else {
        // Parked until data arrive; earlier parked searches still run, in order. The lock
        // is not kept meanwhile, or every later search would wait for ever.
        auto before = std::move(getDataCompleteBlock_);
        // Each park wraps the earlier chain, so searches A then B run as A, then B.
        getDataCompleteBlock_ = [before = std::move(before), queue] {
            if (before) before();
            queue();
        };
    }
    semaphore_->release();
}

void MOFSAddressPickerView::runParkedSearches() {
    // While data are loading or the tree is empty, the chain stays parked.
    if (isGettingData_ || dataArr_->empty() || !getDataCompleteBlock_) return;
    // The chain is taken out and cleared before it runs, so it runs once and a later call finds
    // nothing.
    auto parked = std::move(getDataCompleteBlock_);
    getDataCompleteBlock_ = nullptr;
    parked();
}

std::string MOFSAddressPickerView::searchByKey(const std::string& key, const std::string& valueName,
                                               const std::string& type) const {
    // This runs on the calling thread against the current tree.
    return search(*dataArr_, key, valueName, type);
}

std::string MOFSAddressPickerView::search(const Tree& tree, const std::string& key, const std::string& valueName,
                                          const std::string& type) {
    if (key.empty()) return "";
    auto parts = splitKey(key);
    // For example "a-b-c-d" gives "error0".
    if (parts.size() > 3) return "error0";
    // Levels are matched in order and each match's children are searched next. For example, with
    // type "name" and valueName "zipcode", key "P-C" returns P's zip code, "-", then C's. Any miss
    // drops the partial text, so "P-X" gives "error2".
    auto p = searchModelInArr(tree, parts[0], type);
    if (!p) return "error1";
    std::string out = returned(p, valueName);
    if (parts.size() == 1) return out;
    auto c = searchModelInArr(p->list, parts[1], type);
    if (!c) return "error2";
    out += "-" + returned(c, valueName);
    if (parts.size() == 2) return out;
    auto a = searchModelInArr(c->list, parts[2], type);
    if (!a) return "error3";
    return out + "-" + returned(a, valueName);
}
