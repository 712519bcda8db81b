/*
 * Builds share parameters, keeps the platform registration, and sends share requests through
 * consent and registration checks to the process-wide simulator. share() fails a request at once
 * when consent is missing or registerPlatforms has not run. Otherwise it records the request and
 * either answers it with the simulator's standing state or queues its handler until answer() is
 * called. Every report goes through report(), which posts the handler to the main run loop with an
 * empty user-data object, so a handler never runs inside the call that triggered it.
 */
#include "platform/kits/share/ShareKit.h"

#include "platform/foundation/RunLoop.h"
#include "platform/kits/share/ShareConsent.h"

namespace share {

void setupShareParamsByText(ShareParameters& p, const std::string& text, std::vector<ShareImage> images,
                            const std::string& url, const std::string& title, unsigned type) {
    // Resetting first clears any fields of another form left over from an earlier use of the same
    // parameters.
    p = {};
    p.form = ShareParameters::Form::General;
    p.text = text;
    p.images = std::move(images);
    p.url = url;
    p.title = title;
    p.contentType = type;
}

void setupWeChatParamsByText(ShareParameters& p, const std::string& text, const std::string& title,
                             const std::string& url, std::optional<ShareImage> thumbImage,
                             std::optional<ShareImage> image, const std::string& sourceFileExtension,
                             const std::string& sourceFileData, unsigned type, unsigned platformSubType) {
    p = {};
    p.form = ShareParameters::Form::WeChat;
    p.text = text;
    p.title = title;
    p.url = url;
    p.thumbImage = std::move(thumbImage);
    // The WeChat form carries at most one image.
    if (image) p.images.push_back(std::move(*image));
    p.sourceFileExtension = sourceFileExtension;
    p.sourceFileData = sourceFileData;
    p.contentType = type;
    p.platformSubType = platformSubType;
}

void setupQQParamsByText(ShareParameters& p, const std::string& text, const std::string& title,
                         const std::string& url, const std::string& audioFlashURL, const std::string& videoFlashURL,
                         std::optional<ShareImage> thumbImage, std::vector<ShareImage> images, unsigned type,
                         unsigned platformSubType) {
    p = {};
    p.form = ShareParameters::Form::QQ;
    p.text = text;
    p.title = title;
    p.url = url;
    p.audioFlashURL = audioFlashURL;
    p.videoFlashURL = videoFlashURL;
    p.thumbImage = std::move(thumbImage);
    p.images = std::move(images);
    p.contentType = type;
    p.platformSubType = platformSubType;
}

void Registrar::setupQQWithAppId(const std::string& appId, const std::string& appKey, bool enableUniversalLink,
                                 const std::string& universalLink) {
    r_.qqAppId = appId;
    r_.qqAppKey = appKey;
    r_.qqUniversalLinkEnabled = enableUniversalLink;
    r_.qqUniversalLink = universalLink;
}

void Registrar::setupWeChatWithAppId(const std::string& appId, const std::string& appSecret,
                                     const std::string& universalLink) {
    r_.wechatAppId = appId;
    r_.wechatAppSecret = appSecret;
    r_.wechatUniversalLink = universalLink;
}

namespace {
Registration& reg() {
    static Registration r;
    return r;
}

void report(StateChangedHandler handler, unsigned state, std::optional<ShareError> error) {
    // A null handler means nothing is posted. Otherwise the handler is moved into the posted
    // closure, which keeps it alive until the main loop runs it.
    if (!handler) return;
    foundation::post([handler = std::move(handler), state, error = std::move(error)] {
        handler(state, nlohmann::json::object(), error);
    });
}

ShareError errorWithMessage(int code, const std::string& message) {
    ShareError e;
    e.code = code;
    e.userInfo["error_message"] = message;
    return e;
}
}  // namespace

void ShareKit::registerPlatforms(const std::function<void(Registrar&)>& importHandler) {
    // The registrar writes straight into the shared registration, so whatever importHandler sets
    // remains after this call.
    Registrar registrar(reg());
    if (importHandler) importHandler(registrar);
    // Registration counts as done even when no handler is given, and that flag alone lets share()
    // proceed.
    reg().registered = true;
}

const Registration& ShareKit::registration() { return reg(); }

void ShareKit::share(unsigned platformType, ShareParameters params, StateChangedHandler handler) {
    // Consent is checked before registration, so a call that is both unconsented and unregistered
    // reports code 100, not 101. Neither kind of rejected call is recorded in requests_.
    if (!ShareConsent::hasGrantedConsentBeenUploaded()) {
        report(std::move(handler), ResponseStateFail, errorWithMessage(100, "隐私协议未授权，请先同意隐私协议"));
        return;
    }
    if (!reg().registered) {
        report(std::move(handler), ResponseStateFail, errorWithMessage(101, "平台未注册"));
        return;
    }
    auto& sim = ShareSimulator::shared();
    // Every request that passes both checks is recorded, including a request that a standing state
    // answers at once.
    sim.requests_.push_back({platformType, std::move(params)});
    if (sim.standing_) {
        const unsigned state = *sim.standing_;
        std::optional<ShareError> error;
        // Only the failure state carries an error, with code 200; begin, success and cancel report
        // no error.
        if (state == ResponseStateFail) error = errorWithMessage(200, "分享失败");
        report(std::move(handler), state, std::move(error));
        return;
    }
    sim.pending_.push_back({std::move(handler)});
}

ShareSimulator& ShareSimulator::shared() {
    // The simulator is allocated once and never destroyed, so it stays usable while other statics
    // are destroyed at exit.
    static ShareSimulator* s = new ShareSimulator;
    return *s;
}

bool ShareSimulator::answer(unsigned state, const std::string& errorMessage) {
    // Pending handlers are answered oldest first. When none are waiting, the call returns false
    // and does nothing.
    if (pending_.empty()) return false;
    auto p = std::move(pending_.front());
    pending_.erase(pending_.begin());
    std::optional<ShareError> error;
    if (state == ResponseStateFail) {
        error = ShareError{};
        error->code = 200;
        // Unlike the standing path, the message is set only when one was given, so a failure can
        // carry code 200 with no message.
        if (!errorMessage.empty()) error->userInfo["error_message"] = errorMessage;
    }
    report(std::move(p.handler), state, std::move(error));
    return true;
}

void ShareSimulator::reset() {
    // Clearing pending_ drops the waiting handlers without ever calling them.
    requests_.clear();
    pending_.clear();
    standing_.reset();
}

}  // namespace share
