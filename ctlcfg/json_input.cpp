/*
 * Turns one JSON object of settings into file entries. Each member name is looked up with findKey,
 * textOf renders its scalar value as text, and parseValue checks and converts that text into the
 * entry's Value. Faults are collected per member instead of stopping at the first one. Unknown
 * keys become errors, or are listed in skippedUnknown when the caller passes that list.
 */
#include "json_input.h"

#include <nlohmann/json.hpp>

namespace ctlcfg {

namespace {

using nlohmann::json;

// The value's text form, or false when its JSON type cannot carry this setting's kind.
bool textOf(const ValueType& t, const json& v, std::string& text) {
    switch (v.type()) {
    case json::value_t::string: text = v.get<std::string>(); return true;
    case json::value_t::boolean:
        if (t.kind != Kind::Bool) return false;
        text = v.get<bool>() ? "true" : "false";
        return true;
    case json::value_t::number_unsigned:
    case json::value_t::number_integer:
        // Integers, and enumerations named by numbers (bit rates).
        if (t.kind != Kind::Int && t.kind != Kind::Enum) return false;
        // dump of an integer gives its plain decimal digits, so 9600 becomes "9600`, which
        // parseValue then reads as an Int or matches as an Enum name.
        text = v.dump();
        return true;
    // Floats, null, arrays and objects are refused, so no nested value is ever descended into.
    default: return false;
    }
}

} // namespace

bool parseJsonSettings(const std::string& text, const std::string& name, std::vector<FileEntry>& out,
                       std::vector<std::string>& errors, std::vector<std::string>* skippedUnknown) {
    out.clear();
    errors.clear();
    // Depth is bounded by refusing nesting: only scalars are values.
    json doc = json::parse(text, nullptr, false);
    // parse was called with exceptions off, so malformed input yields a discarded value instead of
    // throwing.
    if (doc.is_discarded()) {
        errors.push_back(name + ": not JSON");
        return false;
    }
    if (!doc.is_object()) {
        errors.push_back(name + ": expected one JSON object {\"key\": value, ...}");
        return false;
    }
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const Key* key = findKey(it.key());
        // With a skip list, unknown keys are set aside without counting as faults, so the result
        // can still be true.
        if (key == nullptr && skippedUnknown != nullptr) {
            skippedUnknown->push_back(it.key());
            continue;
        }
        if (key == nullptr) {
            errors.push_back(name + ": unknown setting \"" + it.key() + "\"");
            continue;
        }
        bool secret = key->type().kind == Kind::Secret;
        std::string valueText, allowed;
        FileEntry e{key, Value{}, "", 0};
        if (!textOf(key->type(), it.value(), valueText)) {
            errors.push_back(name + ": " + key->name + ": a JSON " + it.value().type_name() +
                             " is not allowed; expected " + describeType(key->type()));
            continue;
        }
        // The message quotes the rejected text, except for secrets, which never appear in errors.
        if (!parseValue(key->type(), valueText, e.value, allowed)) {
            errors.push_back(name + ": " + key->name + ": " +
                             (secret ? std::string("the value (secret, not shown)") : "\"" + valueText + "\"") +
                             " is not allowed; expected " + allowed);
            continue;
        }
        e.text = valueText;
        out.push_back(e);
    }
    // True only when no member faulted; out still holds every member that parsed, even when false
    // is returned.
    return errors.empty();
}

} // namespace ctlcfg
