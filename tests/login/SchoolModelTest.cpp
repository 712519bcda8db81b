/*
 * Tests SchoolModel: fields keep the JSON value given, whatever its type, while isLocalFlag and
 * textOf read one flag value as a boolean and as text, and textOf writes fractions with a decimal
 * point even under a comma-decimal locale.
 */
#include <gtest/gtest.h>

#include "login/SchoolModel.h"
#include "tests/support/TestSupport.h"

using nlohmann::json;

TEST(SchoolModel, FieldsAsTheyCameAndTheLocalFlagRead) {
    auto m = SchoolModel::initWithDictionary(json{{"full_name", "北京市第一中学"}, {"site_code", "bjyz"},
                                                  {"is_local", 0}, {"url", nullptr}, {"ver", 3}, {"other", "x"}});
    EXPECT_EQ(m->full_name(), json("北京市第一中学"));
    EXPECT_EQ(m->is_local(), json(0));  // a number stays a number
    EXPECT_EQ(m->url(), json(nullptr));  // a null stays a null
    EXPECT_EQ(m->url_vw(), std::nullopt);  // missing
    EXPECT_EQ(SchoolModel::textOf(m->is_local()), "0");
    EXPECT_EQ(SchoolModel::textOf(m->ver()), "3");
    // An absent dictionary, or a JSON array instead of an object, still yields a model whose
    // fields read as absent.
    EXPECT_EQ(SchoolModel::initWithDictionary(std::nullopt)->full_name(), std::nullopt);
    EXPECT_EQ(SchoolModel::initWithDictionary(json::array())->site_code(), std::nullopt);

    // Absent and null give not-local with no text; numbers and booleans are local unless zero or
    // false and print as 0, 1 or the number; strings are local unless "0", even when empty, and
    // keep their text.
    struct Case {
        SchoolModel::Value flag;
        bool local;
        std::optional<std::string> text;
    } cases[] = {
        {std::nullopt, false, std::nullopt}, {json(nullptr), false, std::nullopt},
        {json(0), false, "0"},               {json("0"), false, "0"},
        {json(1), true, "1"},                {json("1"), true, "1"},
        {json(1.0), true, "1"},              {json(2.5), true, "2.5"},
        {json(false), false, "0"},           {json(true), true, "1"},
        {json(""), true, ""},                {json("yes"), true, "yes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag ? c.flag->dump() : "absent");
        EXPECT_EQ(SchoolModel::isLocalFlag(c.flag), c.local);
        EXPECT_EQ(SchoolModel::textOf(c.flag), c.text);
    }
}

TEST(SchoolModel, AFractionKeepsItsDecimalPointUnderACommaLocale) {
    // The test only proves anything while a comma-decimal locale is active, so it is skipped when
    // none can be built.
    testsupport::CommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << "no comma-decimal locale can be made here (localedef or de_DE sources missing)";
    const std::pair<json, std::string> rows[] = {
        {json(2.5), "2.5"}, {json(-0.125), "-0.125"}, {json(1e20), "1e+20"}, {json(0.1), "0.1"}, {json(3.0), "3"},
    };
    for (const auto& [value, text] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(SchoolModel::textOf(value), text);
    }
}
