// The upload service's answers (check-file, check-chunk, finish and complete calls) and
// the page's upload settings, read the loose way the upload manager reads them.

#include "fuzz/FuzzSupport.h"
#include "services/upload/SlicingUploadConfig.h"
#include "services/upload/UploadJson.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto answer = uploadjson::decode(fuzz::text(data, size));
    if (!answer) return 0;
    for (const char* key : {"isUploaded", "isError", "host", "uploadId", "filePath", "authorization", "date"}) {
        (void)uploadjson::boolField(*answer, key);
        (void)uploadjson::textField(*answer, key);
        (void)uploadjson::int64Field(*answer, key);
        (void)uploadjson::doubleField(*answer, key);
    }
    (void)uploadjson::boolValue(*answer);
    (void)SlicingUploadConfig::fromJson(*answer);
    return 0;
}
