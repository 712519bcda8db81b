/*
 * Shows the album folder as a grid of square cells with a bar of Done and Original buttons below
 * it. reloadAlbum lists the folder off the main loop and listed turns the newest result into
 * slots: camera offers first, then the assets. layoutCells places only the cells of slots in view,
 * taking cells from a pool that recycle fills. Taps change the picker's selection or take a camera
 * shot, which is written on one serial queue and picked once a listing that includes it comes
 * back. Every deferred callback holds a weak copy of alive_ and does nothing once the controller
 * is gone.
 */
#include "platform/kits/picker/PhotoGridViewController.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Queue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/picker/ImagePicker.h"
#include "platform/kits/picker/VideoExport.h"
#include "platform/ui/Screen.h"

namespace picker {

namespace {

// The root view lays out the grid and the bar below it.
class GridRootView : public ui::View {
public:
    explicit GridRootView(std::function<void()> layout) : layout_(std::move(layout)) {}
    void layoutSubviews() override {
        if (layout_) layout_();
    }

private:
    std::function<void()> layout_;
};

// Scrolling places the cells that come into view.
class CollectionView : public ui::ScrollView {
public:
    explicit CollectionView(std::function<void()> scrolled) : scrolled_(std::move(scrolled)) {}
    std::string className() const override { return "CollectionView"; }
    // Both a change of bounds and a scroll place cells, so a resize shows the right cells without
    // any scrolling.
    void layoutSubviews() override {
        if (scrolled_) scrolled_();
    }

protected:
    void didScroll() override {
        if (scrolled_) scrolled_();
    }

private:
    std::function<void()> scrolled_;
};

// Layout runs again while frames change: unchanged ones are left alone.
void place(ui::View& v, const ui::Rect& r) {
    if (!(v.frame() == r)) v.setFrame(r);
}

ui::Color orDefault(const std::optional<ui::Color>& c, const ui::Color& fallback) { return c ? *c : fallback; }

// Shots are taken one after another, so two quick presses never choose the same free name
// or write the same part file.
foundation::SerialQueue& cameraQueue() {
    // Allocated once and never freed, so the queue stays valid for any task still on it.
    static auto* queue = new foundation::SerialQueue("picker.camera");
    return *queue;
}

// rfind from position 0 only matches at the start, e.g. "IMG_CAMERA_0002.jpg" matches and
// "X_IMG_CAMERA_0002.jpg" does not.
bool isCameraName(const std::string& name) {
    return name.rfind("IMG_CAMERA_", 0) == 0 || name.rfind("VID_CAMERA_", 0) == 0;
}

// What an interrupted shot left in the album folder: a recording's part file or a photo's
// temporary file. Run on the camera queue, where no shot of this client is under way.
void removeUnfinishedShots(const std::string& folder) {
    std::error_code ec;
    // With the error code, a folder that cannot be opened lists nothing instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // The size test keeps compare inside the name, e.g. "VID_CAMERA_0003.mp4.part" counts as
        // unfinished and a bare ".part" does not; ".tmp-" may appear anywhere in the name.
        const bool unfinished = (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) ||
                                name.find(".tmp-") != std::string::npos;
        std::error_code kind;
        // Only camera-named regular files are removed; a failed removal is left in `kind` and
        // ignored.
        if (isCameraName(name) && unfinished && entry.is_regular_file(kind)) std::filesystem::remove(entry.path(), kind);
    }
}

}  // namespace

// Callbacks hold a weak_ptr to this flag; once the controller is destroyed their lock fails and
// they return.
PhotoGridViewController::PhotoGridViewController() : alive_(std::make_shared<bool>(true)) {}

PhotoGridViewController::~PhotoGridViewController() = default;

ImagePickerController* PhotoGridViewController::picker() const {
    // Null when the controller is not inside an ImagePickerController; callers fall back to
    // defaults then.
    return dynamic_cast<ImagePickerController*>(navigationController());
}

double PhotoGridViewController::itemSide() const {
    const int columns = std::max(1, picker() ? picker()->columnNumber : 4);
    // Before the view is loaded, or while the grid has no width yet, the screen's width stands in.
    const double width = isViewLoaded() && grid_->bounds().width() > 0 ? grid_->bounds().width()
                                                                       : ui::mainScreenProfile().width;
    // There are columns + 1 margins, one before each column and one after the last; the side is at
    // least 1 so a narrow width never gives zero or a negative size.
    return std::max(1.0, (width - (columns + 1) * kItemMargin) / columns);
}

void PhotoGridViewController::viewDidLoad() {
    auto* p = picker();
    setTitle("相机胶卷");
    std::weak_ptr<bool> alive = alive_;
    auto root = std::make_shared<GridRootView>([this, alive] {
        if (alive.lock()) layoutRoot();
    });
    root->setBackgroundColor(ui::Color::white());
    setView(root);

    grid_ = std::make_shared<CollectionView>([this, alive] {
        if (alive.lock()) layoutCells();
    });
    grid_->setBackgroundColor(ui::Color::white());
    grid_->setClipsToBounds(true);
    root->addSubview(grid_);

    toolbar_ = std::make_shared<ui::View>();
    toolbar_->setBackgroundColor(ui::Color::rgb255(253, 253, 253));
    // A half-point separator along the top of the bar, as wide as the screen.
    auto line = std::make_shared<ui::View>(ui::Rect{0, 0, ui::mainScreenProfile().width, 0.5});
    line->setBackgroundColor(ui::Color::rgb255(222, 222, 222));
    toolbar_->addSubview(line);
    root->addSubview(toolbar_);

    done_ = ui::Button::create();
    done_->setTitle(std::string("完成"), ui::ControlStateNormal);
    done_->titleLabel()->setFont(ui::Font::systemFont(16));
    const ui::Color theme = ui::Color::rgb255(0x2c, 0xa6, 0xfb);
    done_->setTitleColor(p ? orDefault(p->oKButtonTitleColorNormal, theme) : theme, ui::ControlStateNormal);
    done_->setTitleColor(p ? orDefault(p->oKButtonTitleColorDisabled, ui::Color::lightGray()) : ui::Color::lightGray(),
                         ui::ControlStateDisabled);
    // Stays disabled until refreshSelection sees at least one selected asset.
    done_->setEnabled(false);
    done_->addTarget(
        [this, alive](ui::Control&) {
            if (!alive.lock()) return;
            if (auto* pk = picker()) pk->doneButtonClick();
        },
        ui::ControlEventTouchUpInside);
    toolbar_->addSubview(done_);

    original_ = ui::Button::create();
    original_->setTitle(std::string("原图"), ui::ControlStateNormal);
    original_->titleLabel()->setFont(ui::Font::systemFont(16));
    original_->setTitleColor(ui::Color::black(), ui::ControlStateNormal);
    if (p && p->photoOriginSelImage) original_->setImage(p->photoOriginSelImage, ui::ControlStateSelected);
    // Shown only when the picker allows both picking images and picking the original photo.
    original_->setHidden(!p || !p->allowPickingOriginalPhoto || !p->allowPickingImage);
    original_->addTarget(
        [this, alive](ui::Control&) {
            if (!alive.lock()) return;
            if (auto* pk = picker()) {
                pk->setSelectOriginalPhoto(!pk->isSelectOriginalPhoto());
                // Mirrors the picker's new state rather than flipping the button on its own, so
                // the two cannot disagree.
                original_->setSelected(pk->isSelectOriginalPhoto());
            }
        },
        ui::ControlEventTouchUpInside);
    toolbar_->addSubview(original_);

    auto cancel = ui::BarButtonItem::withTitle("取消", ui::BarButtonItemStyle::Plain, [this, alive](ui::BarButtonItem&) {
        if (!alive.lock()) return;
        if (auto* pk = picker()) pk->cancelButtonClick();
    });
    if (p && p->barItemTextColor) {
        cancel->setTintColor(p->barItemTextColor);
        ui::TextAttributes a;
        a.foregroundColor = p->barItemTextColor;
        cancel->setTitleTextAttributes(a, ui::ControlStateNormal);
    }
    navigationItem().setRightBarButtonItem(cancel);

    const auto& screen = ui::mainScreenProfile();
    // Thumbnails are asked for at the cell's side in device pixels, e.g. a 90-point side at scale
    // 2 gives 180.
    cache_ = std::make_unique<ThumbnailCache>(int(std::ceil(itemSide() * screen.scale)));
    if (p && (p->allowTakePicture || p->allowTakeVideo)) {
        const std::string folder = PhotoLibrary::shared().folder();
        // Queued before any shot of this controller can be, so the serial queue runs the cleanup
        // first.
        cameraQueue().async([folder] { removeUnfinishedShots(folder); });
    }
    reloadAlbum();
}

void PhotoGridViewController::reloadAlbum() {
    auto* p = picker();
    const bool images = p ? p->allowPickingImage : true;
    const bool videos = p ? p->allowPickingVideo : true;
    const std::string folder = PhotoLibrary::shared().folder();
    std::weak_ptr<bool> alive = alive_;
    // Each request gets a larger number; listed uses it to ignore results that come back out of
    // order.
    const std::uint64_t listing = ++listingsAsked_;
    // Listing a folder costs as much as the album is large: it is read off the main loop.
    foundation::globalAsync([this, alive, folder, images, videos, listing] {
        std::vector<std::shared_ptr<Asset>> out;
        for (auto& a : PhotoLibrary::assetsIn(folder)) {
            // Image assets pass on the images flag and every other media type on the videos flag.
            if (a->mediaType == MediaType::Image ? images : videos) out.push_back(std::move(a));
        }
        foundation::post([this, alive, listing, out = std::move(out)]() mutable {
            if (alive.lock()) listed(listing, std::move(out));
        });
    });
}

void PhotoGridViewController::listed(std::uint64_t listing, std::vector<std::shared_ptr<Asset>> assets) {
    // Two quick shots: the first one's listing may come back after the second one's.
    if (listing < listingShown_) return;
    listingShown_ = listing;
    auto* p = picker();
    models_ = std::move(assets);
    slots_.clear();
    // Camera offers come first, so asset i sits at slot i plus the number of offers.
    if (p && p->allowTakePicture && p->allowPickingImage) slots_.push_back({AssetCell::Kind::TakePhoto, nullptr});
    if (p && p->allowTakeVideo && p->allowPickingVideo) slots_.push_back({AssetCell::Kind::TakeVideo, nullptr});
    for (const auto& a : models_) slots_.push_back({AssetCell::Kind::Item, a});
    loaded_ = true;
    // A new shot from the picker's camera is picked when there is room for it.
    std::erase_if(pendingSelect_, [&](const PendingShot& shot) {
        // A shot asked for after this listing started waits for its own; any other is settled
        // here, whether or not it was found or there was room.
        if (shot.listing > listing) return false;
        for (const auto& a : models_) {
            // A shot is selected only while the picker still has room; otherwise it just appears
            // in the grid.
            if (p && a->localIdentifier == shot.name && p->canSelectMore()) p->toggleSelection(a);
        }
        return true;
    });
    // Slot indexes now mean other assets, so every visible cell is reset and placed again.
    for (auto& [index, cell] : visible_) recycle(cell);
    visible_.clear();
    layoutCells();
    refreshSelection();
}

void PhotoGridViewController::layoutRoot() {
    const ui::Rect b = view()->bounds();
    const double bottom = view()->safeAreaInsets().bottom;
    const double barTop = std::max(0.0, b.height() - kToolbarHeight - bottom);
    // A translucent bar lies over this view rather than above it: the grid starts below it.
    double top = 0;
    if (auto* nav = navigationController(); nav && !nav->isNavigationBarHidden() && nav->navigationBar()->isTranslucent()) {
        const auto& bar = nav->navigationBar();
        // The bar's bottom in this view's coordinates, clamped so the grid's height never goes
        // below zero.
        top = std::clamp(bar->convertRectToView(bar->bounds(), view().get()).maxY(), 0.0, barTop);
    }
    place(*grid_, {0, top, b.width(), barTop - top});
    // The bar reaches down into the bottom safe area while its buttons keep to the top
    // kToolbarHeight.
    place(*toolbar_, {0, barTop, b.width(), kToolbarHeight + bottom});
    // The title's width plus 12 points of padding, never under 44; the title grows with the
    // selection count.
    const double doneWidth = std::max(44.0, std::ceil(done_->intrinsicContentSize().width) + 12);
    place(*done_, {b.width() - doneWidth - 12, 0, doneWidth, kToolbarHeight});
    place(*original_, {12, 0, 80, kToolbarHeight});
    layoutCells();
}

void PhotoGridViewController::layoutCells() {
    if (!grid_) return;
    const int columns = std::max(1, picker() ? picker()->columnNumber : 4);
    const double side = itemSide();
    const double step = side + kItemMargin;
    // Rounds up, e.g. 10 slots in 4 columns give 3 rows.
    const std::size_t rows = (slots_.size() + columns - 1) / columns;
    const double width = grid_->bounds().width();
    const ui::Size content{width, rows * step + kItemMargin};
    if (!(grid_->contentSize() == content)) grid_->setContentSize(content);
    const double top = grid_->contentOffset().y;
    const double height = grid_->bounds().height();
    // A row counts as visible once any part of it is in view; the first row is clamped at 0.
    const long firstRow = std::max(0L, long(std::floor((top - kItemMargin) / step)));
    const long lastRow = std::min(long(rows) - 1, long(std::floor((top + height) / step)));
    const std::size_t first = std::size_t(firstRow) * columns;
    // With no slots, rows is 0 and lastRow is -1, so the range is empty and every visible cell is
    // recycled below.
    const std::size_t end = lastRow < firstRow ? first : std::min(slots_.size(), std::size_t(lastRow + 1) * columns);

    // Cells that left the view go back to the pool.
    std::vector<std::pair<std::size_t, std::shared_ptr<AssetCell>>> kept;
    for (auto& entry : visible_) {
        if (entry.first >= first && entry.first < end)
            kept.push_back(entry);
        else
            recycle(entry.second);
    }
    visible_ = std::move(kept);
    // Cells already showing slot i keep their content and are only moved; the others come from the
    // pool or are created.
    for (std::size_t i = first; i < end; ++i) {
        auto found = std::find_if(visible_.begin(), visible_.end(), [i](const auto& e) { return e.first == i; });
        std::shared_ptr<AssetCell> cell;
        if (found != visible_.end()) {
            cell = found->second;
        } else {
            if (!pool_.empty()) {
                cell = pool_.back();
                pool_.pop_back();
            } else {
                cell = std::make_shared<AssetCell>();
            }
            std::weak_ptr<bool> alive = alive_;
            // Set again for every reuse, since a pooled cell may carry the handler of an earlier
            // controller.
            cell->onTap = [this, alive](AssetCell& c) {
                if (alive.lock()) tapped(c);
            };
            configure(*cell, slots_[i]);
            cell->setHidden(false);
            // Pooled cells stay subviews while hidden, so they are added only once.
            if (cell->superview() != grid_.get()) grid_->addSubview(cell);
            visible_.push_back({i, cell});
        }
        const double x = kItemMargin + double(i % columns) * step;
        // Row-major placement, e.g. slot 5 of 4 columns sits in column 1 of row 1.
        const double y = kItemMargin + double(i / columns) * step;
        // Without animation, a reused cell does not slide from its old place to its new one.
        ui::View::performWithoutAnimation([&] { place(*cell, {x, y, side, side}); });
    }
}

std::vector<std::shared_ptr<AssetCell>> PhotoGridViewController::visibleCells() const {
    // visible_ is kept in the order cells were taken, so it is sorted by slot index here.
    std::vector<std::pair<std::size_t, std::shared_ptr<AssetCell>>> sorted = visible_;
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::shared_ptr<AssetCell>> out;
    for (auto& e : sorted) out.push_back(e.second);
    return out;
}

// Only cells in view are searched; an asset scrolled out of view gives null.
std::shared_ptr<AssetCell> PhotoGridViewController::cellForAsset(const std::string& localIdentifier) const {
    for (const auto& [index, cell] : visible_) {
        if (cell->asset() && cell->asset()->localIdentifier == localIdentifier) return cell;
    }
    return nullptr;
}

std::shared_ptr<AssetCell> PhotoGridViewController::cameraCell(AssetCell::Kind kind) const {
    for (const auto& [index, cell] : visible_) {
        if (cell->kind() == kind) return cell;
    }
    return nullptr;
}

bool PhotoGridViewController::thumbnailsSettled() const {
    if (!loaded_) return false;
    for (const auto& [index, cell] : visible_) {
        // Camera-offer cells have no thumbnail and do not hold this back; a grid with no item
        // cells in view is settled once listed.
        if (cell->kind() == AssetCell::Kind::Item && !cell->hasThumbnailAnswer()) return false;
    }
    return true;
}

void PhotoGridViewController::recycle(const std::shared_ptr<AssetCell>& cell) {
    // A thumbnail still asked for the old asset is cancelled before the cell shows nothing.
    if (cell->asset() && cache_) cache_->cancel(cell->asset()->localIdentifier);
    cell->setHidden(true);
    cell->showItem(nullptr);
    pool_.push_back(cell);
}

void PhotoGridViewController::configure(AssetCell& cell, const Slot& slot) {
    if (slot.kind != AssetCell::Kind::Item) {
        cell.showCameraOffer(slot.kind);
        return;
    }
    cell.showItem(slot.asset);
    decorate(cell);
    if (!cache_) return;
    auto show = [&cell](const Thumbnail& t) {
        cell.setThumbnail(t.image);
        cell.setDuration(t.duration);
    };
    // A cached thumbnail is shown at once, with no callback.
    if (auto hit = cache_->cached(*slot.asset)) {
        show(*hit);
        return;
    }
    // A weak reference, so a pending thumbnail does not keep a cell alive once it is gone.
    std::weak_ptr<AssetCell> weakCell = std::static_pointer_cast<AssetCell>(cell.shared_from_this());
    const std::string id = slot.asset->localIdentifier;
    cache_->request(slot.asset, [weakCell, id, show](const std::shared_ptr<const Thumbnail>& t) {
        auto c = weakCell.lock();
        // The cell may show another item by now.
        if (c && c->asset() && c->asset()->localIdentifier == id && t) show(*t);
    });
}

void PhotoGridViewController::decorate(AssetCell& cell) const {
    auto* p = picker();
    if (!p || cell.kind() != AssetCell::Kind::Item || !cell.asset()) return;
    const auto& selected = p->selectedAssets();
    int index = 0;
    for (std::size_t i = 0; i < selected.size(); ++i) {
        // The selection mark is the one-based place of the asset in the picker's selection, or 0
        // when it is not selected.
        if (selected[i]->localIdentifier == cell.asset()->localIdentifier) index = int(i) + 1;
    }
    const ui::Color theme = orDefault(p->iconThemeColor, ui::Color::rgb255(0x2c, 0xa6, 0xfb));
    cell.setSelection(index, p->showSelectBtn, p->showSelectedIndex, theme);
    // Only unselected cells are covered, and only while the picker can take no more.
    const bool covered = p->showPhotoCannotSelectLayer && index == 0 && !p->canSelectMore();
    cell.setCovered(covered, orDefault(p->cannotSelectLayerColor, ui::Color::white(1, 0.8)));
}

void PhotoGridViewController::refreshSelection() {
    for (auto& [index, cell] : visible_) decorate(*cell);
    auto* p = picker();
    if (!p || !done_) return;
    const std::size_t n = p->selectedAssets().size();
    done_->setTitle(n ? "完成(" + std::to_string(n) + ")" : std::string("完成"), ui::ControlStateNormal);
    done_->setEnabled(n > 0);
    // The Done title's width changed, so the bar is laid out again.
    if (isViewLoaded()) layoutRoot();
}

void PhotoGridViewController::tapped(AssetCell& cell) {
    auto* p = picker();
    if (!p) return;
    switch (cell.kind()) {
    case AssetCell::Kind::TakePhoto: takeWithCamera(false); return;
    case AssetCell::Kind::TakeVideo: takeWithCamera(true); return;
    case AssetCell::Kind::Item:
        if (!cell.asset()) return;
        // A one-item picker without select marks would show no sign of a tap: the tap picks
        // the item, as the system's own picker does.
        if (!p->showSelectBtn && p->maxImagesCount == 1) {
            p->pickAndFinish({cell.asset()});
            return;
        }
        p->toggleSelection(cell.asset());
        return;
    }
}

void PhotoGridViewController::takeWithCamera(bool video) {
    // Without a picture from the picker's camera no shot is made and nothing is reloaded.
    auto image = ImagePickerController::cameraImage();
    if (!image) {
        foundation::log("picker: no camera picture");
        return;
    }
    const std::string folder = PhotoLibrary::shared().folder();
    std::weak_ptr<bool> alive = alive_;
    // Encoding the shot costs as much as the picture is large: it is done off the main loop.
    cameraQueue().async([this, alive, image, folder, video] {
        foundation::makeDirs(folder);
        // Names sort after older shots, so the new one comes last in the album.
        std::string name;
        // Takes the lowest number with neither the file nor its part file present; when all 10000
        // are taken, `name` stays empty and the shot fails.
        for (int n = 0; n < 10000 && name.empty(); ++n) {
            char buf[64];
            std::snprintf(buf, sizeof buf, video ? "VID_CAMERA_%04d.mp4" : "IMG_CAMERA_%04d.jpg", n);
            std::error_code ec;
            // exists with an error code gives false on error, so a name that cannot be checked
            // counts as free.
            if (!std::filesystem::exists(folder + "/" + buf, ec) &&
                !std::filesystem::exists(folder + "/" + buf + ".part", ec))
                name = buf;
        }
        bool ok = !name.empty();
        const std::string path = folder + "/" + name;
        if (ok && video) {
            // Written under a name the album does not list, then moved in whole.
            const std::string part = path + ".part";
            ok = VideoExporter::recordStill(*image, part, 2).ok;
            std::error_code ec;
            // The part file is renamed only after recording succeeded; a failed rename fails the
            // shot.
            if (ok) std::filesystem::rename(part, path, ec);
            ok = ok && !ec;
        } else if (ok) {
            ok = foundation::writeFileAtomically(path, image->encodeJPEG(92));
        }
        foundation::post([this, alive, ok, name] {
            // A failed shot only leaves nothing new to select; the album is not reloaded.
            if (!alive.lock() || !ok) return;
            // listingsAsked_ + 1 is the number reloadAlbum takes next, so only that listing or a
            // later one, which include the new file, selects it.
            pendingSelect_.push_back({name, listingsAsked_ + 1});
            reloadAlbum();
        });
    });
}

}  // namespace picker
