#pragma once

// Messages the login screens show for their checks, in the order the checks run.
namespace login::text {

inline constexpr const char* kNoNetwork = "没有网络连接...";
inline constexpr const char* kNoSchool = "请选择学校";
inline constexpr const char* kNoAccount = "请输入您的账号";
inline constexpr const char* kNoPassword = "请输入您的密码";
inline constexpr const char* kNoAgreement = "请勾选已阅读同意《用户协议》和《隐私政策》";
inline constexpr const char* kWechatNoSchool = "请先选择学校";
inline constexpr const char* kAuthFailed = "授权失败";
inline constexpr const char* kLoggingIn = "登录中";
// What a failed request shows when its error carries no text of its own.
inline constexpr const char* kRequestFailed = "请求错误";
inline constexpr const char* kAgreementSentence = "登录即代表您已阅读同意《用户协议》和《隐私政策》";

}  // namespace login::text
