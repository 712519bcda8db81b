#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/kits/picker/AssetCell.h"
#include "platform/kits/picker/ThumbnailCache.h"
#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace picker {

class ImagePickerController;

// The picker's grid: the album's items of the picker's mode in its columns, after the
// camera offers, with the done button in a bar below. Only the cells in view exist (they
// are reused while scrolling), and their thumbnails come from a cache decoded off the
// main thread, so a large album opens at once and holds no full picture.
//
// Main thread only. The album folder is listed on a background queue when the view loads;
// the grid fills in when the listing arrives.
class PhotoGridViewController : public ui::ViewController {
public:
    PhotoGridViewController();
    ~PhotoGridViewController() override;
    std::string className() const override { return "PhotoGridViewController"; }

    static constexpr double kItemMargin = 5;
    static constexpr double kToolbarHeight = 50;

    void viewDidLoad() override;

    // Whether the album listing has arrived.
    bool isAlbumLoaded() const { return loaded_; }
    // The items in the grid, in order (camera offers not included).
    const std::vector<std::shared_ptr<Asset>>& models() const { return models_; }
    // Lists the album folder again (after a photo was taken).
    void reloadAlbum();

    // Cells in view now, and the one showing an item or an offer (null when out of view).
    std::vector<std::shared_ptr<AssetCell>> visibleCells() const;
    std::shared_ptr<AssetCell> cellForAsset(const std::string& localIdentifier) const;
    std::shared_ptr<AssetCell> cameraCell(AssetCell::Kind kind) const;
    // Whether every item cell in view shows what its thumbnail request answered.
    bool thumbnailsSettled() const;

    const std::shared_ptr<ui::ScrollView>& collectionView() const { return grid_; }
    const std::shared_ptr<ui::Button>& doneButton() const { return done_; }
    const std::shared_ptr<ui::Button>& originalPhotoButton() const { return original_; }
    ThumbnailCache* thumbnails() const { return cache_.get(); }
    // The side of a square cell, in points.
    double itemSide() const;

    // Re-reads the selection into the cells in view and the done button.
    void refreshSelection();
    // Places the cells of the items in view (called on layout and on scrolling).
    void layoutCells();

private:
    struct Slot {
        AssetCell::Kind kind;
        std::shared_ptr<Asset> asset;
    };
    ImagePickerController* picker() const;
    void layoutRoot();
    void listed(std::uint64_t listing, std::vector<std::shared_ptr<Asset>> assets);
    void configure(AssetCell& cell, const Slot& slot);
    void decorate(AssetCell& cell) const;
    void tapped(AssetCell& cell);
    // The camera's picture as a new photo, or as a short video, added to the album.
    void takeWithCamera(bool video);
    void recycle(const std::shared_ptr<AssetCell>& cell);

    std::vector<Slot> slots_;
    std::vector<std::shared_ptr<Asset>> models_;
    bool loaded_ = false;
    // Listings run side by side: one asked for later is never replaced by an older one.
    std::uint64_t listingsAsked_ = 0;
    std::uint64_t listingShown_ = 0;
    // New camera shots, each picked by the first listing asked for after it was written.
    struct PendingShot {
        std::string name;
        std::uint64_t listing;
    };
    std::vector<PendingShot> pendingSelect_;
    std::shared_ptr<ui::ScrollView> grid_;
    std::shared_ptr<ui::View> toolbar_;
    std::shared_ptr<ui::Button> done_;
    std::shared_ptr<ui::Button> original_;
    // Cells in view by slot index; cells waiting for reuse.
    std::vector<std::pair<std::size_t, std::shared_ptr<AssetCell>>> visible_;
    std::vector<std::shared_ptr<AssetCell>> pool_;
    std::unique_ptr<ThumbnailCache> cache_;
    std::shared_ptr<bool> alive_;
};

}  // namespace picker
