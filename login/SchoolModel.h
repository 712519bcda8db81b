#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// One school as the platform lists it: an entry of the school list or a school node of
// the region tree. Values are kept as they came (a number stays a number, a null stays
// a null); an absent key is nullopt.
class SchoolModel {
public:
    using Value = std::optional<nlohmann::json>;

    SchoolModel() = default;
    // Each of the eight fields from the key of the same name; none given: empty record.
    static std::shared_ptr<SchoolModel> initWithDictionary(const std::optional<nlohmann::json>& dict);

    const Value& full_name() const { return full_name_; }
    void setFull_name(Value v) { full_name_ = std::move(v); }
    const Value& regions_id() const { return regions_id_; }
    void setRegions_id(Value v) { regions_id_ = std::move(v); }
    const Value& site_code() const { return site_code_; }
    void setSite_code(Value v) { site_code_ = std::move(v); }
    const Value& site_id() const { return site_id_; }
    void setSite_id(Value v) { site_id_ = std::move(v); }
    const Value& is_local() const { return is_local_; }
    void setIs_local(Value v) { is_local_ = std::move(v); }
    const Value& url() const { return url_; }
    void setUrl(Value v) { url_ = std::move(v); }
    const Value& ver() const { return ver_; }
    void setVer(Value v) { ver_ = std::move(v); }
    const Value& url_vw() const { return url_vw_; }
    void setUrl_vw(Value v) { url_vw_ = std::move(v); }

    // The text form of a value: a text as it is, a number in decimal, a boolean as
    // "1" or "0"; absent, null, arrays and objects have none.
    static std::optional<std::string> textOf(const Value& v);
    // Whether a local flag names a school with its own deployment: absent, null, 0 and
    // "0" mean hosted on the platform.
    static bool isLocalFlag(const Value& v);

private:
    Value full_name_, regions_id_, site_code_, site_id_, is_local_, url_, ver_, url_vw_;
};
