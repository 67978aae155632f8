// The kinds of values a setting holds, and how each is parsed from and written as text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ctlcfg {

enum class Kind { Ipv4, Ipv6, Mac, Bool, Enum, Int, Text, Secret };

struct EnumName {
    uint32_t value;
    const char* name;
    bool settable; // false: shown when the controller reports it, never written
};

struct ValueType {
    Kind kind;
    int64_t min = 0, max = 0;                  // Int: range; Text, Secret: length range
    const std::vector<EnumName>* names = nullptr; // Enum
};

// One value: numbers (Bool, Enum, Int) in n, IPv4 and MAC addresses in bytes, texts (an IPv6
// address too, as the controller keeps it: text) in text.
struct Value {
    uint64_t n = 0;
    std::vector<uint8_t> bytes;
    std::string text;
};

// Parses user text; false with what is allowed in `allowed`.
bool parseValue(const ValueType& t, const std::string& in, Value& out, std::string& allowed);
// Canonical text (what get prints and checkout writes, before any file quoting).
std::string formatValue(const ValueType& t, const Value& v);
// "one of: a, b", "1 to 4095", "IPv4 address a.b.c.d", ...
std::string describeType(const ValueType& t);
const char* kindName(Kind k);
bool sameValue(const ValueType& t, const Value& a, const Value& b);
// An enumeration value the tool may write (a name the controller only reports is not).
bool settableValue(const ValueType& t, const Value& v);

} // namespace ctlcfg
