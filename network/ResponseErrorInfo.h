#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// The error record of a failed server call.
class ResponseErrorInfo {
public:
    static std::shared_ptr<ResponseErrorInfo> createErrorInfoWithCode(std::int32_t code, std::string errorDescription);

    std::int32_t code() const { return code_; }
    std::int32_t errorCode() const { return code_; }
    const std::string& errorDescription() const { return errorDescription_; }

    // A status-1 answer may come without a record (a JSON answer that is not an object);
    // these read such an absent record safely: code 0, no description.
    static std::int32_t codeOf(const std::shared_ptr<ResponseErrorInfo>& error);
    static std::optional<std::string> descriptionOf(const std::shared_ptr<ResponseErrorInfo>& error);

private:
    ResponseErrorInfo(std::int32_t code, std::string description)
        : code_(code), errorDescription_(std::move(description)) {}
    std::int32_t code_;
    std::string errorDescription_;
};

// The answer of every server call, called exactly once, on the main thread:
// status 200 or 8888 with the envelope's "data", or 1 with data null. The error record
// is null on 200 and 8888, and also on a status-1 answer whose body was JSON but not an
// object: read it through ResponseErrorInfo::codeOf / descriptionOf when unsure.
using RequestResponseBlock = std::function<void(std::int32_t status, const nlohmann::json& data,
                                                const std::shared_ptr<ResponseErrorInfo>& error)>;
