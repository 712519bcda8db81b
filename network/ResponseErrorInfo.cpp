/*
 * Builds error records and reads ones that may be absent: records come only from the factory, and
 * the two readers turn a null record into code 0 and no description instead of dereferencing it.
 */
#include "network/ResponseErrorInfo.h"

std::shared_ptr<ResponseErrorInfo> ResponseErrorInfo::createErrorInfoWithCode(std::int32_t code,
                                                                              std::string errorDescription) {
    return std::shared_ptr<ResponseErrorInfo>(new ResponseErrorInfo(code, std::move(errorDescription)));
}

std::int32_t ResponseErrorInfo::codeOf(const std::shared_ptr<ResponseErrorInfo>& error) {
    return error ? error->code() : 0;
}

std::optional<std::string> ResponseErrorInfo::descriptionOf(const std::shared_ptr<ResponseErrorInfo>& error) {
    if (!error) return std::nullopt;
    return error->errorDescription();
}
