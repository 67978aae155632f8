// JSON output without a library: strings are escaped here (quote, backslash, control
// characters and every byte above 7Fh as \u00XX, so any controller text stays valid JSON).
#pragma once

#include <cstdio>
#include <string>

namespace ctlcfg {

inline std::string jsonString(const std::string& s) {
    std::string o = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            o += '\\';
            o += static_cast<char>(c);
        } else if (c < 0x20 || c > 0x7E) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            o += b;
        } else {
            o += static_cast<char>(c);
        }
    }
    return o + "\"";
}

} // namespace ctlcfg
