#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// The upload settings the page sends with "slicingUpload". The page's keys are the field
// names (siteURl ends in a lower-case l). A key the page leaves out reads as no text,
// false or 0; numbers given for texts keep their decimal text.
struct SlicingUploadConfig {
    std::optional<std::string> siteURl;                 // base address of the upload service
    std::optional<std::string> upload_server;           // path of the finish-chunk call
    std::optional<std::string> checkFile_server;        // path of the check-file call
    std::optional<std::string> checkChunk_server;       // path of the check-chunk call
    std::optional<std::string> complete_upload_server;  // path of the complete call
    bool isVideoSelect = false;   // the picker offers recording a video
    bool isCameraSelect = false;  // the picker offers taking a photo
    bool isFileSelect = false;    // kept; nothing reads it
    std::int64_t fileNumLimit = 0;  // most items picked at once in photo mode
    std::optional<std::string> upfileType;  // kept; nothing reads it
    double maxFileSingleSizeLimit = 0;  // bytes; largest original video file
    double chunkSize = 0;               // read and ignored: slices are always 524,288 bytes
    std::optional<std::string> column_key;  // passed through to the check-file call
    std::optional<std::string> uploadType;  // passed through to the check-file call
    std::optional<std::string> themeColor;  // hexadecimal picker theme colour

    // Null when the page's value is not an object.
    static std::shared_ptr<SlicingUploadConfig> fromJson(const nlohmann::json& dict);
};
