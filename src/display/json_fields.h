#pragma once
// Reading the members of a JSON record written by another process: a missing or null member
// keeps the field's default, a member of the wrong kind makes the record invalid.
#include <cmath>
#include <map>
#include <string>

#include "util/json.h"

namespace display::fields {

class Reader {
public:
    explicit Reader(const util::ojson& obj) : obj_(obj) {}

    void text(const char* key, std::string& out) {
        if (const auto* v = member(key)) {
            if (v->is_string()) out = v->get<std::string>();
            else wrong(key);
        }
    }
    void flag(const char* key, bool& out) {
        if (const auto* v = member(key)) {
            if (v->is_boolean()) out = v->get<bool>();
            else wrong(key);
        }
    }
    template <class Int>
    void integer(const char* key, Int& out) {
        if (const auto* v = member(key)) {
            if (v->is_number_integer()) out = v->get<Int>();
            else if (v->is_number_float() && std::trunc(v->get<double>()) == v->get<double>())
                out = static_cast<Int>(v->get<double>());
            else wrong(key);
        }
    }
    void table(const char* key, std::map<std::string, std::string>& out) {
        if (const auto* v = member(key)) {
            if (!v->is_object()) return wrong(key);
            std::map<std::string, std::string> t;
            for (const auto& [k, x] : v->items()) {
                if (!x.is_string()) return wrong(key);
                t[k] = x.get<std::string>();
            }
            out = std::move(t);
        }
    }
    // The member itself (not null), for nested records and lists.
    const util::ojson* member(const char* key) const {
        auto it = obj_.find(key);
        if (it == obj_.end() || it->is_null()) return nullptr;
        return &*it;
    }
    void wrong(const char* key) {
        if (error_.empty()) error_ = std::string("member \"") + key + "\" has the wrong type";
    }
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

private:
    const util::ojson& obj_;
    std::string error_;
};

}  // namespace display::fields
