#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <vector>

#include "login/picker/AddressModel.h"
#include "login/picker/MOFSPickerSheet.h"
#include "platform/ui/PickerView.h"

// A wheel sheet for one place in a tree of up to three levels (province, city, area). It
// hands the chosen names and zip codes, each joined by "-", to the commit callback, and
// searches the same tree by names or zip codes. The picker loads no data: its caller puts
// the tree into `dataArr`, keeping each record's `index` equal to its position among its
// siblings. Create it with `create()` (empty frame: the default 216-point wheel) or
// `initWithFrame`.
//
// Threads: everything runs on the main thread except the searches, which run and answer
// on the global queue. A search reads the tree as it was when the search was queued, so
// replacing the tree meanwhile is safe.
class MOFSAddressPickerView : public ui::PickerView,
                              public ui::PickerViewDataSource,
                              public ui::PickerViewDelegate,
                              public MOFSSheetPicker<MOFSAddressPickerView> {
public:
    // (address text, zip-code text), each one value per level joined by "-".
    using CommitBlock = std::function<void(const std::string& address, const std::string& zipcode)>;
    using CancelBlock = std::function<void()>;
    using SearchBlock = std::function<void(const std::string& result)>;
    using Tree = std::vector<std::shared_ptr<AddressModel>>;

    static std::shared_ptr<MOFSAddressPickerView> create();
    static std::shared_ptr<MOFSAddressPickerView> initWithFrame(const ui::Rect& frame);
    // Use create() or initWithFrame(); the picker must be held by a shared_ptr.
    explicit MOFSAddressPickerView(const ui::Rect& frame);
    std::string className() const override { return "MOFSAddressPickerView"; }

    // Levels shown: 1 to 3; any other value stores 3. Queues a reload of every wheel on
    // the main loop, so a tree set in the same turn is reloaded once, with the new tree.
    long numberOfSection() const { return numberOfSection_; }
    void setNumberOfSection(long n);
    // The tree: level-1 records in wheel order. Replacing it brings the selection back
    // into the new lists (it does not reload the wheels), and runs a search that was
    // waiting for data.
    const Tree& dataArr() const { return *dataArr_; }
    void setDataArr(Tree tree);

    long selectedIndex_province() const { return selectedIndex_province_; }
    long selectedIndex_city() const { return selectedIndex_city_; }
    long selectedIndex_area() const { return selectedIndex_area_; }
    void setSelectedIndex_province(long i) { selectedIndex_province_ = i; }
    void setSelectedIndex_city(long i) { selectedIndex_city_ = i; }
    void setSelectedIndex_area(long i) { selectedIndex_area_ = i; }

    // Set while data are being loaded; searches made meanwhile wait for the data.
    bool isGettingData() const { return isGettingData_; }
    void setIsGettingData(bool g);
    // Searches parked until the data are complete (see searchType).
    const std::function<void()>& getDataCompleteBlock() const { return getDataCompleteBlock_; }
    void setGetDataCompleteBlock(std::function<void()> b) { getDataCompleteBlock_ = std::move(b); }
    // The search lock (count 1); it covers only the start of a search.
    std::counting_semaphore<1>& semaphore() { return *semaphore_; }
    bool isSection() const { return isSection_; }
    void setIsSection(bool s) { isSection_ = s; }
    long showTag() const { return showTag_; }
    void setShowTag(long t) { showTag_ = t; }

    // Shows the sheet; a commit slides it out first. Cancel always slides it out, then
    // calls `cancelBlock` when given. Without a commit callback a commit does nothing.
    void showMOFSAddressPickerCommitBlock(CommitBlock commitBlock, CancelBlock cancelBlock);
    // The same, but a commit leaves the sheet up: the caller hides it with
    // hiddenWithAnimation() once it accepts the choice.
    void showNotAnimationHiddenMOFSAddressPickerCommitBlock(CommitBlock commitBlock, CancelBlock cancelBlock);

    // Selects a row as a program would: lower levels go back to their first rows and are
    // reloaded. A component the wheel does not show, or a row outside its list, is ignored.
    void selectRow(long row, long component, bool animated);

    // Type 0: zip codes -> names; 2: names -> row indexes; 3: zip codes -> row indexes;
    // 1 and any other: names -> zip codes. The key and the result hold one value per level
    // joined by "-". `block` runs on the global queue with the result, or with "error0"
    // (more than three levels) to "error3" (no match at that level); an empty key gives
    // an empty text. While the tree is empty or data are being loaded, the search waits
    // and runs when the data arrive.
    void searchType(long type, const std::string& key, SearchBlock block);
    // The search proper on the current tree: match `type` ("name" or "zipcode") level by
    // level, return the `valueName` fields ("name", "zipcode" or "index").
    std::string searchByKey(const std::string& key, const std::string& valueName, const std::string& type) const;
    // The first record of the list whose field `type` equals `key` exactly, or null.
    template <class Record>
    static std::shared_ptr<Record> searchModelInArr(const std::vector<std::shared_ptr<Record>>& arr,
                                                    const std::string& key, const std::string& type);

    // Wheel data source and delegate (the wheel's own questions stay reachable).
    using ui::PickerView::numberOfRowsInComponent;
    using ui::PickerView::titleForRow;
    using ui::PickerView::viewForRow;
    long numberOfComponentsInPickerView(ui::PickerView&) override;
    long numberOfRowsInComponent(ui::PickerView&, long component) override;
    std::optional<double> rowHeightForComponent(ui::PickerView&, long) override { return 44; }
    std::optional<std::string> titleForRow(ui::PickerView&, long row, long component) override;
    std::shared_ptr<ui::View> viewForRow(ui::PickerView&, long row, long component,
                                         std::shared_ptr<ui::View> reusing) override;
    void didSelectRow(ui::PickerView&, long row, long component) override;

    // A record field as text: a text as it stands, a number in decimal, anything else
    // (absent, null) as an empty text.
    static std::string fieldText(const std::optional<nlohmann::json>& v);
    // A key or result cut at every "-", empty parts kept.
    static std::vector<std::string> splitKey(const std::string& key);

private:
    void show(bool hidesOnCommit, CommitBlock commitBlock, CancelBlock cancelBlock);
    void commit(bool hidesOnCommit, const CommitBlock& commitBlock);
    // The selected records, read within the current lists; null where a level has none.
    std::shared_ptr<AddressModel> province() const;
    std::shared_ptr<CityModel> city() const;
    std::shared_ptr<DistrictModel> area() const;
    void clampSelection();
    void runParkedSearches();
    static std::string search(const Tree& tree, const std::string& key, const std::string& valueName,
                              const std::string& type);

    long selectedIndex_province_ = 0, selectedIndex_city_ = 0, selectedIndex_area_ = 0;
    bool isGettingData_ = false;
    std::function<void()> getDataCompleteBlock_;
    std::unique_ptr<std::counting_semaphore<1>> semaphore_;
    bool isSection_ = false;
    long showTag_ = 0;
    long numberOfSection_ = 0;
    std::shared_ptr<const Tree> dataArr_ = std::make_shared<Tree>();
};

template <class Record>
std::shared_ptr<Record> MOFSAddressPickerView::searchModelInArr(const std::vector<std::shared_ptr<Record>>& arr,
                                                                const std::string& key, const std::string& type) {
    for (const auto& r : arr) {
        if (!r) continue;
        const auto& field = type == "zipcode" ? r->zipcode : r->name;
        // Text equality only: a number or an absent field never equals a key.
        if (field && field->is_string() && field->template get_ref<const std::string&>() == key) return r;
    }
    return nullptr;
}
