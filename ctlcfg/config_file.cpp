/*
 * Reads and writes the "key = value" text of a settings file. parseConfigFile walks the content
 * line by line, trims each line, skips blank and "#" lines, looks each name up with findKey,
 * unquotes text-like values with unquote and converts them with parseValue. Each bad line adds one
 * message to errors, prefixed with the file name and line number. fileValue produces the matching
 * form: quoted and escaped for texts, secrets and IPv6 addresses, formatValue's form for the rest,
 * so its output parses back through unquote.
 */
#include "config_file.h"

#include <cstdio>
#include <sstream>

namespace ctlcfg {

namespace {

// Strips blanks, tabs and carriage returns at both ends, so files with CRLF line ends parse too;
// an all-blank string gives "".
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A quoted value: false when it is not one whole quoted string.
bool unquote(const std::string& q, std::string& out) {
    out.clear();
    if (q.size() < 2 || q.front() != '"' || q.back() != '"') return false;
    for (size_t i = 1; i + 1 < q.size(); ++i) {
        char c = q[i];
        if (c == '"') return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash needs a character after it that is not the closing quote, so a text whose
        // last quote is escaped, like "a\", is rejected.
        if (i + 2 >= q.size()) return false;
        char e = q[++i];
        if (e == '"' || e == '\\') {
            out += e;
        } else if (e == 'x' && i + 3 < q.size() && hexValue(q[i + 1]) >= 0 && hexValue(q[i + 2]) >= 0) {
            // \xNN takes exactly two hex digits of either case, e.g. \x41 adds 'A'; i then moves
            // past both digits.
            out += static_cast<char>(hexValue(q[i + 1]) << 4 | hexValue(q[i + 2]));
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

std::string fileValue(const ValueType& t, const Value& v) {
    // IPv6 addresses too: "" is the one way to write none.
    if (t.kind != Kind::Text && t.kind != Kind::Secret && t.kind != Kind::Ipv6) return formatValue(t, v);
    std::string o = "\"";
    for (unsigned char c : v.text) {
        if (c == '"' || c == '\\') {
            o += '\\';
            o += static_cast<char>(c);
        } else if (c < 0x20 || c > 0x7E) {
            char b[8];
            // Bytes outside printable ASCII become \x with two lowercase hex digits, e.g. a tab
            // becomes \x09, which unquote reads back as the same byte.
            std::snprintf(b, sizeof b, "\\x%02x", c);
            o += b;
        } else {
            o += static_cast<char>(c);
        }
    }
    return o + "\"";
}

bool parseConfigFile(const std::string& content, const std::string& fileName, std::vector<FileEntry>& out,
                     std::vector<std::string>& errors, std::vector<std::string>* skippedUnknown) {
    out.clear();
    errors.clear();
    std::istringstream in(content);
    std::string raw;
    // lineNo counts every line, blank and comment lines too, so each message names the line as an
    // editor shows it.
    int lineNo = 0;
    auto bad = [&](const std::string& msg) { errors.push_back(fileName + ":" + std::to_string(lineNo) + ": " + msg); };
    while (std::getline(in, raw)) {
        ++lineNo;
        std::string line = trim(raw);
        // Only a line whose first non-blank character is '#' is a comment; a '#' after a value
        // belongs to the value.
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            bad("expected \"key = value\"");
            continue;
        }
        std::string name = trim(line.substr(0, eq)), valueText = trim(line.substr(eq + 1));
        const Key* key = findKey(name);
        // An unknown name is only noted when the caller passed skippedUnknown; otherwise it is an
        // error for that line.
        if (key == nullptr) {
            if (skippedUnknown != nullptr)
                skippedUnknown->push_back(name);
            else
                bad("unknown setting \"" + name + "\"");
            continue;
        }
        bool duplicate = false;
        // The first line for a key stays in out; every later line for the same key is an error.
        for (const FileEntry& e : out) duplicate = duplicate || e.key == key;
        if (duplicate) {
            bad(name + " is given twice");
            continue;
        }
        // Quotes are only removed for text, secret and IPv6 values that start with '"'; a plain
        // value keeps its inner blanks but loses those at either end through trim.
        Kind kind = key->type().kind;
        // Texts may be quoted (escapes, or blanks at either end) or written plainly.
        if ((kind == Kind::Text || kind == Kind::Secret || kind == Kind::Ipv6) && !valueText.empty() &&
            valueText.front() == '"') {
            std::string plain;
            if (!unquote(valueText, plain)) {
                bad(name + ": a quoted text ends with its closing quote (\\\" \\\\ \\xNN escapes inside)");
                continue;
            }
            valueText = plain;
        }
        FileEntry e{key, Value{}, valueText, lineNo};
        std::string allowed;
        if (!parseValue(key->type(), valueText, e.value, allowed)) {
            bool secret = kind == Kind::Secret;
            bad(name + ": " + (secret ? std::string("the value (secret, not shown)") : "\"" + valueText + "\"") +
                " is not allowed; expected " + allowed);
            continue;
        }
        out.push_back(e);
    }
    // The result is false whenever any message was recorded, even if other lines parsed.
    return errors.empty();
}

} // namespace ctlcfg
