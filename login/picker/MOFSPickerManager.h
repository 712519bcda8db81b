#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "login/picker/MOFSAddressPickerView.h"
#include "login/picker/MOFSDatePicker.h"
#include "login/picker/MOFSPickerView.h"

// The one entry to the picker kit: one date picker, one list picker and one address
// picker, each made on first use and kept, and one operation per way of showing them.
// Each operation sets the sheet's texts and settings, shows it, and relays the choice to
// the caller's callbacks (any of which may be empty): through the manager a cancel always
// slides the sheet out, and a commit always does the picker's own work. Call on the main
// thread; search results arrive on the global queue.
class MOFSPickerManager {
public:
    using DateCommitBlock = MOFSDatePicker::CommitBlock;              // (date, seconds since 1970)
    using PickerCommitBlock = MOFSPickerView::CommitBlock;            // (chosen element)
    using AddressCommitBlock = MOFSAddressPickerView::CommitBlock;    // (address, zip codes)
    using CancelBlock = std::function<void()>;
    using SearchBlock = MOFSAddressPickerView::SearchBlock;           // (result text)
    using Title = std::optional<std::string>;                         // none empties its label

    // The single instance, made on the first call (safe against concurrent first calls).
    static MOFSPickerManager& shareManger();
    // The process uses shareManger(); a fresh manager serves tests.
    MOFSPickerManager() = default;

    const std::shared_ptr<MOFSDatePicker>& datePicker();
    void setDatePicker(std::shared_ptr<MOFSDatePicker> p) { datePicker_ = std::move(p); }
    const std::shared_ptr<MOFSPickerView>& pickView();
    void setPickView(std::shared_ptr<MOFSPickerView> p) { pickView_ = std::move(p); }
    const std::shared_ptr<MOFSAddressPickerView>& addressPicker();
    void setAddressPicker(std::shared_ptr<MOFSAddressPickerView> p) { addressPicker_ = std::move(p); }

    // Date operations: mode date where none is given, texts "取消"/"确定" where none are
    // given; a title not given stays as the last one set ("标题" at first); limits and first
    // date none where not given.
    void showDatePickerWithTag(long tag, DateCommitBlock commitBlock, CancelBlock cancelBlock);
    void showDatePickerWithTag(long tag, ui::DatePickerMode datePickerMode, DateCommitBlock commitBlock,
                               CancelBlock cancelBlock);
    void showDatePickerWithTag(long tag, Title title, Title cancelTitle, Title commitTitle,
                               ui::DatePickerMode datePickerMode, DateCommitBlock commitBlock, CancelBlock cancelBlock);
    void showDatePickerWithTag(long tag, std::optional<double> firstDate, std::optional<double> minDate,
                               std::optional<double> maxDate, ui::DatePickerMode datePickerMode,
                               DateCommitBlock commitBlock, CancelBlock cancelBlock);
    void showDatePickerWithTitle(Title title, Title cancelTitle, Title commitTitle, std::optional<double> firstDate,
                                 std::optional<double> minDate, std::optional<double> maxDate,
                                 ui::DatePickerMode datePickerMode, long tag, DateCommitBlock commitBlock,
                                 CancelBlock cancelBlock);

    // The list picker under `tag`, with the three bar texts.
    void showPickerViewWithDataArray(std::vector<std::string> dataArray, long tag, Title title, Title cancelTitle,
                                     Title commitTitle, PickerCommitBlock commitBlock, CancelBlock cancelBlock);

    // Address operations. The default address (names joined by "-") moves the wheels 0.1 s
    // after the search answers; the default zip code (zip codes joined by "-") as soon as it
    // answers. A default the tree does not hold leaves the wheels where they were.
    void showMOFSAddressPickerWithTitle(Title title, Title cancelTitle, Title commitTitle,
                                        AddressCommitBlock commitBlock, CancelBlock cancelBlock);
    void showMOFSAddressPickerWithDefaultAddress(const std::optional<std::string>& address, Title title,
                                                 Title cancelTitle, Title commitTitle, AddressCommitBlock commitBlock,
                                                 CancelBlock cancelBlock);
    void showMOFSAddressPickerWithDefaultZipcode(const std::optional<std::string>& zipcode, Title title,
                                                 Title cancelTitle, Title commitTitle, AddressCommitBlock commitBlock,
                                                 CancelBlock cancelBlock);
    // A commit leaves this sheet up; the caller hides it with
    // addressPicker()->hiddenWithAnimation() once it accepts the choice.
    void showNotAnimationHiddenMOFSAddressPickerWithDefaultAddress(const std::optional<std::string>& address,
                                                                   Title title, Title cancelTitle, Title commitTitle,
                                                                   AddressCommitBlock commitBlock,
                                                                   CancelBlock cancelBlock);

    // Searches of the address picker's tree; `block` runs on the global queue.
    void searchAddressByZipcode(const std::string& zipcode, SearchBlock block);  // zip codes -> names
    void searchZipCodeByAddress(const std::string& address, SearchBlock block);  // names -> zip codes
    void searchIndexByAddress(const std::string& address, SearchBlock block);    // names -> row indexes
    void searchIndexByZipCode(const std::string& zipcode, SearchBlock block);    // zip codes -> row indexes

private:
    void showDate(long tag, const Title* title, Title cancelTitle, Title commitTitle, std::optional<double> firstDate,
                  std::optional<double> minDate, std::optional<double> maxDate, ui::DatePickerMode mode,
                  DateCommitBlock commitBlock, CancelBlock cancelBlock);
    void setAddressTexts(Title title, Title cancelTitle, Title commitTitle);
    // Moves the wheels to the index path a search answers; `delay` seconds after it does.
    SearchBlock moveWheels(double delay);

    std::shared_ptr<MOFSDatePicker> datePicker_;
    std::shared_ptr<MOFSPickerView> pickView_;
    std::shared_ptr<MOFSAddressPickerView> addressPicker_;
};
