#include "portal/STHomeScan.h"

namespace portal {

struct STHomeScan::State {
    HomeAccess access;
};

STHomeScan::STHomeScan(HomeAccess access) : state_(std::make_shared<State>(State{std::move(access)})) {}
STHomeScan::~STHomeScan() = default;

}  // namespace portal

namespace portal {
// No camera yet: nothing is scanned and the page gets nothing.
void STHomeScan::scanQrCode() {}
}  // namespace portal
