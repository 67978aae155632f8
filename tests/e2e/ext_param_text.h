// Extended-configuration parameters as vantro-sim's state file holds them ("extcfg" lines),
// for tests that seed the simulator's groups.
#pragma once

#include <cstdio>
#include <string>

namespace vtest {

// An extended parameter: the 5-byte header (total length, then 1, FFh, FFh) and the data, in hex.
inline std::string extParamHex(const std::string& data) {
    const size_t total = data.size() + 5;
    const std::string p =
        std::string{static_cast<char>(total & 0xFF), static_cast<char>(total >> 8), 1, '\xFF', '\xFF'} + data;
    std::string hex;
    for (unsigned char c : p) {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", c);
        hex += b;
    }
    return hex;
}

// A text field with its length byte in front.
inline std::string counted(const std::string& t) { return std::string(1, static_cast<char>(t.size())) + t; }

} // namespace vtest
