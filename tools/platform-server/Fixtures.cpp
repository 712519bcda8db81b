/*
 * Builds the standard data set the platform server starts from: schools, login accounts, an update
 * record, two HTML pages and one WeChat binding. The hand-written schools come first and the
 * entries from schoolList() follow. Accounts carry the same short school codes as the schools,
 * such as bjsz and szzx.
 */
#include "tools/platform-server/PlatformServer.h"
#include "tools/platform-server/SchoolList.h"

namespace platformserver {

Fixtures Fixtures::standard() {
    Fixtures f;
    f.schools = {
        {"北京市第四中学", "bjsz", "1001", "北京市", "北京市", false},
        {"北京师范大学附属实验中学", "bsdsy", "1002", "北京市", "北京市", false},
        {"上海中学", "shzx", "2001", "上海市", "上海市", false},
        {"杭州学军中学", "hzxj", "3001", "浙江省", "杭州市", false},
        {"南京外国语学校", "njwgy", "4001", "江苏省", "南京市", false},
        {"深圳中学", "szzx", "5001", "广东省", "深圳市", true},
        {"成都市第七中学", "cdqz", "6001", "四川省", "成都市", false},
        {"华中师范大学第一附属中学", "hsyfz", "7001", "湖北省", "武汉市", false},
    };
    // Appended after the eight hand-written schools, which therefore keep the first positions in
    // the list.
    for (auto& s : schoolList()) f.schools.push_back(std::move(s));
    // Each activated account has a token of the form tok-<user_id>-…, and two of them share the
    // password Kelvo#2023. The last entry has an empty account name, password and token.
    f.accounts = {
        {"bjsz2023001", "Kelvo#2023", "u1001", "2023001", "李明", "110101200801011234", "bjsz", 1, "tok-u1001-7f3a", "13800000001", "1"},
        {"bjszt001", "Teach#001", "u1002", "T001", "王芳", "110101198502023456", "bjsz", 2, "tok-u1002-91c2", "13800000002", "2"},
        {"bjszp001", "Parent#001", "u1003", "P001", "张伟", "110101198003035678", "bjsz", 5, "tok-u1003-5d0e", "13800000003", "1"},
        {"shzxt001", "Teach#002", "u2001", "T201", "周丽", "310101198704041234", "shzx", 2, "tok-u2001-a18b", "13800000004", "2"},
        {"szzx2023001", "Kelvo#2023", "u5001", "2023501", "陈静", "440301200805051234", "szzx", 1, "tok-u5001-c44d", "13800000005", "2"},
        // Not activated yet: no account name or password until settingAccount. Activation
        // (verifyAccount) takes user_no "2023099" with card_no "11010120080101999X"; the
        // set-up screen then names the account for user_id "u1099".
        {"", "", "u1099", "2023099", "赵磊", "11010120080101999X", "bjsz", 1, "", "13800000099", "1"},
    };
    f.update = {{"bulid_no", 1}, {"is_force", 0}, {"version_content", "1. 修复已知问题\n2. 优化登录体验"}};
    f.userAgreementHtml =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>用户协议</title></head>"
        "<body><h1>用户协议</h1><p>欢迎使用数字校园客户端。使用本应用即表示您同意遵守本协议。</p></body></html>";
    f.privacyPolicyHtml =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>隐私政策</title></head>"
        "<body><h1>隐私政策</h1><p>我们仅在提供服务所必需的范围内收集和使用您的个人信息。</p></body></html>";
    // Only the code wx-code-bound has an entry, and it maps to the account name bjsz2023001; any
    // other code finds no binding.
    f.wechatBound = {{"wx-code-bound", "bjsz2023001"}};
    return f;
}

}  // namespace platformserver
