/*
 * Builds an upload configuration from the page's JSON by reading each key with the uploadjson
 * field readers, so a missing or oddly typed setting becomes no text, false or 0 rather than an
 * error.
 */
#include "services/upload/SlicingUploadConfig.h"

#include "services/upload/UploadJson.h"

std::shared_ptr<SlicingUploadConfig> SlicingUploadConfig::fromJson(const nlohmann::json& dict) {
    // A non-object, such as an array or null, gives null rather than a configuration of defaults.
    if (!dict.is_object()) return nullptr;
    using namespace uploadjson;
    auto c = std::make_shared<SlicingUploadConfig>();
    c->siteURl = textField(dict, "siteURl");
    c->upload_server = textField(dict, "upload_server");
    c->checkFile_server = textField(dict, "checkFile_server");
    c->checkChunk_server = textField(dict, "checkChunk_server");
    c->complete_upload_server = textField(dict, "complete_upload_server");
    c->isVideoSelect = boolField(dict, "isVideoSelect");
    c->isCameraSelect = boolField(dict, "isCameraSelect");
    c->isFileSelect = boolField(dict, "isFileSelect");
    // A fractional value such as 3.7 is truncated to 3.
    c->fileNumLimit = int64Field(dict, "fileNumLimit");
    c->upfileType = textField(dict, "upfileType");
    c->maxFileSingleSizeLimit = doubleField(dict, "maxFileSingleSizeLimit");
    c->chunkSize = doubleField(dict, "chunkSize");
    c->column_key = textField(dict, "column_key");
    c->uploadType = textField(dict, "uploadType");
    c->themeColor = textField(dict, "themeColor");
    return c;
}
