#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

// The chooser's selection callback: name, school code, local flag, address, second
// address, site id, as the school list gave them (absent when the entry had none).
// The local flag comes as text: "0" for a school hosted on the platform (also when
// the list sent it absent, null or as the number 0), otherwise its text form.
using ChooseSchoolSelectedBlock = std::function<void(
    const std::optional<std::string>& aName, const std::optional<std::string>& aSiteCode,
    const std::optional<std::string>& isLocal, const std::optional<std::string>& url,
    const std::optional<std::string>& url_vw, const std::optional<std::string>& site_id)>;

// One row of the chooser: a school's six values as the list sent them.
struct DataModel {
    std::optional<nlohmann::json> aName, aSiteCode, isLocal, url, url_vw, site_id;
};
using DataModelRef = std::shared_ptr<DataModel>;

// The school chooser. The caller sets the selection callback, makes the chooser the root
// of a navigation controller and presents that. Loading it fetches the school list
// behind the loading overlay, stores the six content-delivery bases, and shows the
// schools grouped by pinyin initial with a section index; the search bar filters by
// initial, initials or part of a name. A row tap hands the school to the callback and
// closes the chooser; the back item closes it without a choice. Main thread.
class ChooseSchoolViewController : public ui::ViewController,
                                   public ui::TableViewDataSource,
                                   public ui::TableViewDelegate,
                                   public ui::SearchBarDelegate {
public:
    ChooseSchoolViewController();
    ~ChooseSchoolViewController() override;
    std::string className() const override { return "ChooseSchoolViewController"; }

    const ChooseSchoolSelectedBlock& selectedCellBlock() const { return selectedCellBlock_; }
    void setSelectedCellBlock(ChooseSchoolSelectedBlock b) { selectedCellBlock_ = std::move(b); }

    void viewDidLoad() override;
    // The loading overlay goes over the chooser once the chooser is in the window.
    void viewWillAppear(bool animated) override;

    // The search key of a name: "#", its first letter, ",#" and the name; with
    // `isQuanPin` one whole-pinyin entry per syllable comes first. Any thread.
    static std::string transformToPinyin(const std::optional<std::string>& name, bool isQuanPin);

    using Groups = std::vector<std::vector<DataModelRef>>;
    // The rows' search keys (flag NO), case-folded, group by group. A list's keys are
    // made once and serve every keystroke's pass over that list. Any thread.
    using SearchKeys = std::vector<std::vector<std::u32string>>;
    static SearchKeys searchKeys(const Groups& groups);
    // One filter pass: the groups with rows whose search key holds the text (case
    // ignored), in list order, and their titles. Any thread.
    static std::pair<Groups, std::vector<std::string>> filterGroups(const Groups& groups,
                                                                    const std::vector<std::string>& titles,
                                                                    const std::string& searchText);
    // The same pass over keys made by searchKeys(groups).
    static std::pair<Groups, std::vector<std::string>> filterGroups(const Groups& groups, const SearchKeys& keys,
                                                                    const std::vector<std::string>& titles,
                                                                    const std::string& searchText);

    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<ui::SearchBar>& searchBar() const { return searchBar_; }
    bool searchActive() const { return searchActive_; }
    const std::vector<std::string>& firstLetterArray() const { return firstLetterArray_; }
    const std::vector<std::vector<DataModelRef>>& sortedModelArr() const { return *sortedModelArr_; }
    const std::vector<std::string>& resultIndexData() const { return resultIndexData_; }
    const std::vector<std::vector<DataModelRef>>& resultData() const { return resultData_; }
    const std::vector<nlohmann::json>& totalDataArr() const { return totalDataArr_; }

    // Search bar.
    void searchBarTextDidChange(ui::SearchBar& bar, const std::string& text) override;
    // Table.
    long numberOfSectionsInTableView(ui::TableView&) override;
    long numberOfRowsInSection(ui::TableView&, long section) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, long section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, ui::IndexPath p) override;
    std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView&) override;
    long sectionForSectionIndexTitle(ui::TableView&, const std::string& title, long index) override;
    std::shared_ptr<ui::View> viewForHeaderInSection(ui::TableView&, long section) override;
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath p) override;
    void scrollViewWillBeginDragging(ui::ScrollView&) override;

    // The back item's action.
    void back();

private:
    void handleSchoolList(int status, const std::optional<nlohmann::json>& data);
    void startFilterPass(const std::string& text);
    // What the table was last reloaded with: the search results or the full list.
    const Groups& shownGroups() const;
    const std::vector<std::string>& shownTitles() const;
    DataModelRef rowAt(ui::IndexPath p) const;

    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::SearchBar> searchBar_;
    std::vector<std::vector<DataModelRef>> resultData_;
    std::vector<std::string> resultIndexData_;
    bool searchActive_ = false;
    std::vector<nlohmann::json> totalDataArr_;
    std::vector<std::string> firstLetterArray_;
    // Replaced whole, never changed in place: a filter pass reads its own snapshot.
    std::shared_ptr<const Groups> sortedModelArr_ = std::make_shared<const Groups>();
    // The search keys of sortedModelArr_, made off the main thread once the list is
    // installed (or by the first pass, should it come first); replaced with the list.
    struct SearchIndex {
        std::once_flag made;
        SearchKeys keys;
    };
    std::shared_ptr<SearchIndex> searchIndex_ = std::make_shared<SearchIndex>();
    ChooseSchoolSelectedBlock selectedCellBlock_;
    // The data source answers from the lists the table was last reloaded with, so
    // the table never reads a list that changed under it.
    bool showingResults_ = false;
    // Bumped by every text change: a pass that finishes for an older text is dropped.
    std::uint64_t passGeneration_ = 0;
    // The school list is asked for and has not answered; the overlay was laid for it.
    bool listPending_ = false;
    bool overlayLaid_ = false;
};
