#include "portal/STHomeLongPressSave.h"

namespace portal {

struct STHomeLongPressSave::State {
    HomeAccess access;
};

STHomeLongPressSave::STHomeLongPressSave(HomeAccess access) : state_(std::make_shared<State>(State{std::move(access)})) {}
STHomeLongPressSave::~STHomeLongPressSave() = default;

}  // namespace portal

namespace portal {
void STHomeLongPressSave::setLongClickSaveImg(const nlohmann::json&) {}
void STHomeLongPressSave::attachTo(std::shared_ptr<web::WebView>) {}
bool STHomeLongPressSave::longClickSaveImgAble() const { return false; }
}  // namespace portal
