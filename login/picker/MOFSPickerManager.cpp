/*
 * Implements the picker manager. Each show operation fetches one of three lazily created pickers
 * and writes the tool bar texts and settings onto it. It then shows the picker with callbacks that
 * wrap the caller's own, so an empty callback is skipped. Date operations all go through showDate
 * with their own defaults, and the list operation sets the tag before showing. Address operations
 * set texts and show the sheet; a non-empty default then starts a tree search, whose answer
 * moveWheels turns into per-wheel row selections scheduled on the run loop.
 */
#include "login/picker/MOFSPickerManager.h"

#include <cctype>

#include "platform/foundation/RunLoop.h"

namespace {

// The leading decimal integer of a text (after white space, an optional sign), 0 when
// there is none; -1, a row no wheel has, when it is too large for any wheel.
long integerValue(const std::string& s) {
    // Leading white space is skipped first, so "  12" reads as 12.
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    // The sign is noted before it is skipped; only '-' negates, so "-7" gives -7 and "+7" gives 7.
    bool negative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    long v = 0;
    // Reading stops at the first non-digit: "42abc" gives 42, and a text with no digits gives 0.
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        // Checked before each further digit: a value of at most 100000000, times 10 plus 9, is at
        // most 1000000009, inside a 32-bit long. So "1000000000" still reads whole, while
        // "1234567890" gives -1 at its tenth digit.
        if (v > 100000000) return -1;
        v = v * 10 + (s[i] - '0');
    }
    // The sign is applied only after all digits are read, so the guard above compares magnitudes.
    return negative ? -v : v;
}

}  // namespace

MOFSPickerManager& MOFSPickerManager::shareManger() {
    static MOFSPickerManager* instance = new MOFSPickerManager();  // never released
    return *instance;
}

const std::shared_ptr<MOFSDatePicker>& MOFSPickerManager::datePicker() {
    // Made on the first call and kept. The returned reference is to the member, so a later
    // setDatePicker changes what it refers to, and setting an empty pointer makes the next call
    // create a fresh picker.
    if (!datePicker_) datePicker_ = MOFSDatePicker::create();
    return datePicker_;
}

const std::shared_ptr<MOFSPickerView>& MOFSPickerManager::pickView() {
    // Same lazy creation as datePicker().
    if (!pickView_) pickView_ = MOFSPickerView::create();
    return pickView_;
}

const std::shared_ptr<MOFSAddressPickerView>& MOFSPickerManager::addressPicker() {
    if (!addressPicker_) addressPicker_ = MOFSAddressPickerView::create();
    return addressPicker_;
}

// ---- dates -------------------------------------------------------------------------

void MOFSPickerManager::showDate(long tag, const Title* title, Title cancelTitle, Title commitTitle,
                                 std::optional<double> firstDate, std::optional<double> minDate,
                                 std::optional<double> maxDate, ui::DatePickerMode mode, DateCommitBlock commitBlock,
                                 CancelBlock cancelBlock) {
    // Mode, limits and the cancel and commit texts are written on every call, so they never carry
    // over from an earlier showing; only the title can.
    auto& picker = datePicker();
    picker->setDatePickerMode(mode);
    picker->setMinimumDate(minDate);
    picker->setMaximumDate(maxDate);
    // A null `title` leaves the bar's title as it stands, while a Title with no value, given
    // through the pointer, empties the label.
    if (title) picker->toolBar()->setTitleBarTitle(*title);
    picker->toolBar()->setCancelBarTitle(std::move(cancelTitle));
    picker->toolBar()->setCommitBarTitle(std::move(commitTitle));
    // The wrappers take the caller's callbacks by move and test them at call time, so an empty
    // DateCommitBlock or CancelBlock is simply skipped.
    picker->showMOFSDatePickerViewWithTag(
        tag, firstDate,
        [commitBlock = std::move(commitBlock)](double date) {
            if (commitBlock) commitBlock(date);
        },
        [cancelBlock = std::move(cancelBlock)] {
            if (cancelBlock) cancelBlock();
        });
}

void MOFSPickerManager::showDatePickerWithTag(long tag, DateCommitBlock commitBlock, CancelBlock cancelBlock) {
    // Fixed defaults: no title change, the default cancel and commit texts, no first date or
    // limits, and date mode.
    showDate(tag, nullptr, "取消", "确定", std::nullopt, std::nullopt, std::nullopt, ui::DatePickerMode::Date,
             std::move(commitBlock), std::move(cancelBlock));
}

void MOFSPickerManager::showDatePickerWithTag(long tag, ui::DatePickerMode datePickerMode, DateCommitBlock commitBlock,
                                              CancelBlock cancelBlock) {
    showDate(tag, nullptr, "取消", "确定", std::nullopt, std::nullopt, std::nullopt, datePickerMode,
             std::move(commitBlock), std::move(cancelBlock));
}

// `title` is passed by address; showDate copies it into the bar before this parameter goes out of
// scope.
void MOFSPickerManager::showDatePickerWithTag(long tag, Title title, Title cancelTitle, Title commitTitle,
                                              ui::DatePickerMode datePickerMode, DateCommitBlock commitBlock,
                                              CancelBlock cancelBlock) {
    showDate(tag, &title, std::move(cancelTitle), std::move(commitTitle), std::nullopt, std::nullopt, std::nullopt,
             datePickerMode, std::move(commitBlock), std::move(cancelBlock));
}

// Keeps the bar's last title and the default texts, but forwards the first date and both limits.
void MOFSPickerManager::showDatePickerWithTag(long tag, std::optional<double> firstDate, std::optional<double> minDate,
                                              std::optional<double> maxDate, ui::DatePickerMode datePickerMode,
                                              DateCommitBlock commitBlock, CancelBlock cancelBlock) {
    showDate(tag, nullptr, "取消", "确定", firstDate, minDate, maxDate, datePickerMode, std::move(commitBlock),
             std::move(cancelBlock));
}

// The same as the title overload of showDatePickerWithTag plus a first date and limits; only the
// argument order differs, with `tag` after the mode.
void MOFSPickerManager::showDatePickerWithTitle(Title title, Title cancelTitle, Title commitTitle,
                                                std::optional<double> firstDate, std::optional<double> minDate,
                                                std::optional<double> maxDate, ui::DatePickerMode datePickerMode,
                                                long tag, DateCommitBlock commitBlock, CancelBlock cancelBlock) {
    showDate(tag, &title, std::move(cancelTitle), std::move(commitTitle), firstDate, minDate, maxDate, datePickerMode,
             std::move(commitBlock), std::move(cancelBlock));
}

// ---- the list ----------------------------------------------------------------------

void MOFSPickerManager::showPickerViewWithDataArray(std::vector<std::string> dataArray, long tag, Title title,
                                                    Title cancelTitle, Title commitTitle, PickerCommitBlock commitBlock,
                                                    CancelBlock cancelBlock) {
    // The tag is set before showing because showMOFSPickerViewWithDataArray reads it to find the
    // remembered row and to key the commit's record.
    auto& picker = pickView();
    picker->setShowTag(tag);
    // Unlike in the date operations, the title is always written here, so a Title with no value
    // empties the label.
    picker->toolBar()->setTitleBarTitle(std::move(title));
    picker->toolBar()->setCancelBarTitle(std::move(cancelTitle));
    picker->toolBar()->setCommitBarTitle(std::move(commitTitle));
    // Wrapped as in showDate: an empty callback is skipped.
    picker->showMOFSPickerViewWithDataArray(
        std::move(dataArray),
        [commitBlock = std::move(commitBlock)](const std::string& element) {
            if (commitBlock) commitBlock(element);
        },
        [cancelBlock = std::move(cancelBlock)] {
            if (cancelBlock) cancelBlock();
        });
}

// ---- addresses ---------------------------------------------------------------------

namespace {

// Overloaded on the callback type, so relay(commit) and relay(cancel) each pick the matching
// wrapper. Either returned function can be called even when `b` is empty.
MOFSAddressPickerView::CommitBlock relay(MOFSAddressPickerView::CommitBlock b) {
    return [b = std::move(b)](const std::string& address, const std::string& zipcode) {
        if (b) b(address, zipcode);
    };
}

MOFSAddressPickerView::CancelBlock relay(MOFSAddressPickerView::CancelBlock b) {
    return [b = std::move(b)] {
        if (b) b();
    };
}

}  // namespace

// Fetching through addressPicker() creates the picker on first use; all three texts are written on
// every address showing.
void MOFSPickerManager::setAddressTexts(Title title, Title cancelTitle, Title commitTitle) {
    auto& bar = addressPicker()->toolBar();
    bar->setTitleBarTitle(std::move(title));
    bar->setCancelBarTitle(std::move(cancelTitle));
    bar->setCommitBarTitle(std::move(commitTitle));
}

// The view is captured weakly, so a search that answers after the picker was replaced and released
// moves nothing and does not keep it alive.
MOFSPickerManager::SearchBlock MOFSPickerManager::moveWheels(double delay) {
    std::weak_ptr<MOFSAddressPickerView> weak = addressPicker();
    return [weak, delay](const std::string& result) {
        // Any result containing the text "error" leaves every wheel where it was.
        if (result.find("error") != std::string::npos) return;
        auto parts = MOFSAddressPickerView::splitKey(result);
        // Each part moves the wheel of its own level: parts 3, 0 and 12 select row 3 of wheel 0,
        // row 0 of wheel 1 and row 12 of wheel 2. A part with no digits selects row 0, and a
        // too-large one asks for row -1.
        for (std::size_t level = 0; level < parts.size(); ++level) {
            long row = integerValue(parts[level]);
            auto select = [weak, row, level] {
                if (auto picker = weak.lock()) picker->selectRow(row, long(level), false);
            };
            // Each level's selection is handed to the run loop separately. A positive delay waits
            // that many seconds; zero or less posts it without a wait.
            if (delay > 0) {
                foundation::after(delay, select);
            } else {
                foundation::post(select);
            }
        }
    };
}

void MOFSPickerManager::showMOFSAddressPickerWithTitle(Title title, Title cancelTitle, Title commitTitle,
                                                       AddressCommitBlock commitBlock, CancelBlock cancelBlock) {
    // Every address operation sets the texts first, then shows the sheet with relayed copies of
    // the caller's callbacks.
    setAddressTexts(std::move(title), std::move(cancelTitle), std::move(commitTitle));
    addressPicker()->showMOFSAddressPickerCommitBlock(relay(std::move(commitBlock)), relay(std::move(cancelBlock)));
}

void MOFSPickerManager::showMOFSAddressPickerWithDefaultAddress(const std::optional<std::string>& address, Title title,
                                                                Title cancelTitle, Title commitTitle,
                                                                AddressCommitBlock commitBlock,
                                                                CancelBlock cancelBlock) {
    setAddressTexts(std::move(title), std::move(cancelTitle), std::move(commitTitle));
    addressPicker()->showMOFSAddressPickerCommitBlock(relay(std::move(commitBlock)), relay(std::move(cancelBlock)));
    // The search starts only after the sheet is shown, and only for a present, non-empty address;
    // its answer moves the wheels 0.1 s after it arrives.
    if (address && !address->empty()) searchIndexByAddress(*address, moveWheels(0.1));
}

void MOFSPickerManager::showMOFSAddressPickerWithDefaultZipcode(const std::optional<std::string>& zipcode, Title title,
                                                                Title cancelTitle, Title commitTitle,
                                                                AddressCommitBlock commitBlock,
                                                                CancelBlock cancelBlock) {
    setAddressTexts(std::move(title), std::move(cancelTitle), std::move(commitTitle));
    addressPicker()->showMOFSAddressPickerCommitBlock(relay(std::move(commitBlock)), relay(std::move(cancelBlock)));
    // The zip code search moves the wheels with no added delay.
    if (zipcode && !zipcode->empty()) searchIndexByZipCode(*zipcode, moveWheels(0));
}

void MOFSPickerManager::showNotAnimationHiddenMOFSAddressPickerWithDefaultAddress(
    const std::optional<std::string>& address, Title title, Title cancelTitle, Title commitTitle,
    AddressCommitBlock commitBlock, CancelBlock cancelBlock) {
    setAddressTexts(std::move(title), std::move(cancelTitle), std::move(commitTitle));
    // Only the show call differs from showMOFSAddressPickerWithDefaultAddress; the search and its
    // 0.1 s delay are the same.
    addressPicker()->showNotAnimationHiddenMOFSAddressPickerCommitBlock(relay(std::move(commitBlock)),
                                                                        relay(std::move(cancelBlock)));
    if (address && !address->empty()) searchIndexByAddress(*address, moveWheels(0.1));
}

// ---- searches ----------------------------------------------------------------------

namespace {

// The same empty-callback guard as relay, for search results.
MOFSAddressPickerView::SearchBlock relaySearch(MOFSPickerManager::SearchBlock b) {
    return [b = std::move(b)](const std::string& result) {
        if (b) b(result);
    };
}

}  // namespace

// The four searches differ only in the type code handed to searchType. The address picker does the
// lookup and calls the relayed block with its result text.
void MOFSPickerManager::searchAddressByZipcode(const std::string& zipcode, SearchBlock block) {
    addressPicker()->searchType(0, zipcode, relaySearch(std::move(block)));
}

void MOFSPickerManager::searchZipCodeByAddress(const std::string& address, SearchBlock block) {
    addressPicker()->searchType(1, address, relaySearch(std::move(block)));
}

void MOFSPickerManager::searchIndexByAddress(const std::string& address, SearchBlock block) {
    addressPicker()->searchType(2, address, relaySearch(std::move(block)));
}

void MOFSPickerManager::searchIndexByZipCode(const std::string& zipcode, SearchBlock block) {
    addressPicker()->searchType(3, zipcode, relaySearch(std::move(block)));
}
