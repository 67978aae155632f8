/*
 * Parses, formats, compares and describes setting values by the kind in their ValueType.
 * parseValue turns text into a Value: bytes for IPv4 and MAC, n for booleans, enumerations and
 * integers, and text for IPv6, text and secrets. formatValue turns a Value back into text, and
 * sameValue compares two Values of one type. describeType gives the wording parseValue returns as
 * allowed. settableValue separates enumeration values that may be written from ones that may only
 * be shown.
 */
#include "setting_types.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>

namespace ctlcfg {

namespace {

// At most ten digits keeps v below 10^10, so the multiply cannot overflow uint64_t before the max
// check; "4294967295" passes the length test and is then held against max.
bool parseDecimal(const std::string& s, uint64_t max, uint64_t& out) {
    if (s.empty() || s.size() > 10) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > max) return false;
    out = v;
    return true;
}

bool parseIpv4(const std::string& s, std::vector<uint8_t>& out) {
    out.clear();
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        size_t end = s.find('.', start);
        // The first three parts must end at a dot and the last must not: "1.2.3" fails at its
        // third part, and "1.2.3.4.5" fails at the fourth because a dot follows it.
        if ((i < 3) != (end != std::string::npos)) return false;
        std::string part = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
        uint64_t v = 0;
        // Leading zeros are accepted, so "010" reads as 10, not as octal; an empty part fails
        // inside parseDecimal.
        if (part.size() > 3 || !parseDecimal(part, 255, v)) return false;
        out.push_back(static_cast<uint8_t>(v));
        start = end + 1;
    }
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parseMac(const std::string& s, std::vector<uint8_t>& out) {
    out.clear();
    // Exactly 17 characters are needed, six hex pairs and five colons as in "00:1a:2b:3c:4d:5e",
    // so dashes or a dropped leading zero fail.
    if (s.size() != 17) return false;
    for (size_t i = 0; i < 6; ++i) {
        int hi = hexDigit(s[3 * i]), lo = hexDigit(s[3 * i + 1]);
        if (hi < 0 || lo < 0 || (i < 5 && s[3 * i + 2] != ':')) return false;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

bool printableAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

} // namespace

const char* kindName(Kind k) {
    switch (k) {
    case Kind::Ipv4: return "ipv4";
    case Kind::Ipv6: return "ipv6";
    case Kind::Mac: return "mac";
    case Kind::Bool: return "bool";
    case Kind::Enum: return "enum";
    case Kind::Int: return "int";
    case Kind::Text: return "text";
    case Kind::Secret: return "secret";
    }
    return "?";
}

std::string describeType(const ValueType& t) {
    switch (t.kind) {
    case Kind::Ipv4: return "an IPv4 address (a.b.c.d, each 0 to 255)";
    case Kind::Ipv6: return "an IPv6 address (empty: none)";
    case Kind::Mac: return "a MAC address (six hex pairs joined by colons)";
    case Kind::Bool: return "true or false";
    case Kind::Enum: {
        std::string s = "one of:";
        const char* sep = " ";
        // Only names marked settable are listed.
        for (const EnumName& e : *t.names) {
            if (!e.settable) continue;
            s += sep;
            s += e.name;
            sep = ", ";
        }
        return s;
    }
    case Kind::Int: return "a whole number from " + std::to_string(t.min) + " to " + std::to_string(t.max);
    case Kind::Text:
    case Kind::Secret:
        // min 0 and max 16 give "at most 16 printable ASCII characters"; min 8 and max 20 give "8
        // to 20 printable ASCII characters".
        return (t.min > 0 ? std::to_string(t.min) + " to " : "at most ") + std::to_string(t.max) +
               " printable ASCII characters";
    }
    return "";
}

bool parseValue(const ValueType& t, const std::string& in, Value& out, std::string& allowed) {
    out = Value{};
    // allowed is filled before parsing, so it is set however the parse ends.
    allowed = describeType(t);
    switch (t.kind) {
    case Kind::Ipv4: return parseIpv4(in, out.bytes);
    case Kind::Ipv6: {
        in6_addr a{};
        // Empty text is accepted and stands for no address.
        if (!in.empty() && inet_pton(AF_INET6, in.c_str(), &a) != 1) return false;
        out.text = in;
        return true;
    }
    case Kind::Mac: return parseMac(in, out.bytes);
    case Kind::Bool:
        // Each boolean has four spellings; formatValue writes back only true or false.
        if (in == "true" || in == "yes" || in == "on" || in == "1") out.n = 1;
        else if (in == "false" || in == "no" || in == "off" || in == "0") out.n = 0;
        else return false;
        return true;
    case Kind::Enum:
        // Names are matched exactly, including names not marked settable; settableValue tells
        // those apart.
        for (const EnumName& e : *t.names)
            if (in == e.name) {
                out.n = e.value;
                return true;
            }
        return false;
    case Kind::Int: {
        // A leading minus is refused, so only values from 0 up can parse.
        bool negative = !in.empty() && in[0] == '-';
        uint64_t v = 0;
        if (negative || !parseDecimal(in, static_cast<uint64_t>(t.max), v)) return false;
        // v has at most ten digits, so the cast to int64_t keeps its value.
        if (static_cast<int64_t>(v) < t.min) return false;
        out.n = v;
        return true;
    }
    case Kind::Text:
    case Kind::Secret:
        if (static_cast<int64_t>(in.size()) < t.min || static_cast<int64_t>(in.size()) > t.max ||
            !printableAscii(in))
            return false;
        out.text = in;
        return true;
    }
    return false;
}

std::string formatValue(const ValueType& t, const Value& v) {
    char buf[64];
    switch (t.kind) {
    case Kind::Ipv4:
        // A Value whose byte count is wrong formats as empty text.
        if (v.bytes.size() != 4) return "";
        std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", v.bytes[0], v.bytes[1], v.bytes[2], v.bytes[3]);
        return buf;
    case Kind::Mac:
        if (v.bytes.size() != 6) return "";
        std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", v.bytes[0], v.bytes[1], v.bytes[2],
                      v.bytes[3], v.bytes[4], v.bytes[5]);
        return buf;
    case Kind::Bool: return v.n ? "true" : "false";
    case Kind::Enum:
        for (const EnumName& e : *t.names)
            if (e.value == v.n) return e.name;
        // A value the table does not name: shown as a number, which no parse accepts.
        return "unknown-" + std::to_string(v.n);
    case Kind::Int: return std::to_string(v.n);
    case Kind::Ipv6:
    case Kind::Text:
    case Kind::Secret: return v.text;
    }
    return "";
}

bool sameValue(const ValueType& t, const Value& a, const Value& b) {
    switch (t.kind) {
    case Kind::Ipv4:
    case Kind::Mac: return a.bytes == b.bytes;
    case Kind::Ipv6: {
        // One address may be written in several ways ("2001:DB8::1", "2001:db8:0::1").
        in6_addr x{}, y{};
        // Texts that both parse are compared as 16 address bytes; if either does not parse, as
        // with the empty text meaning none, the texts themselves are compared.
        if (inet_pton(AF_INET6, a.text.c_str(), &x) == 1 && inet_pton(AF_INET6, b.text.c_str(), &y) == 1)
            return std::memcmp(&x, &y, sizeof x) == 0;
        return a.text == b.text;
    }
    case Kind::Text:
    case Kind::Secret: return a.text == b.text;
    // Any nonzero n counts as true.
    case Kind::Bool: return (a.n != 0) == (b.n != 0);
    default: return a.n == b.n;
    }
}

// Kinds other than enumerations are always settable; an enumeration value missing from the table
// is not settable.
bool settableValue(const ValueType& t, const Value& v) {
    if (t.kind != Kind::Enum) return true;
    for (const EnumName& e : *t.names)
        if (e.value == v.n) return e.settable;
    return false;
}

} // namespace ctlcfg
