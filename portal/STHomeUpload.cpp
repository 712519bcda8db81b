#include "portal/STHomeUpload.h"

#include "common/ui/OMToast.h"

namespace portal {

STHomeUpload::STHomeUpload(portal::HomeAccess access) : access_(std::move(access)) {}

STHomeUpload::~STHomeUpload() = default;

// Not wired to the upload service yet: the page is never told of a stored file.
void STHomeUpload::slicingUpload(const nlohmann::json&) { OMToast::toast(std::string("上传失败")); }

}  // namespace portal
