// The firmware-update state as text pairs, for the simulator's state file.
#include "ipmi/fw_update.h"

#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {

// Two lowercase hex digits per byte, so {1, 40, 0, 12} becomes "0128000c".
std::string hex(const uint8_t* p, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

// All or nothing: the text must be exactly 2n digits and every pair must decode, or p stays as it
// was. Bytes go to a buffer first so a bad late pair leaves no half-written field. n may be at
// most 16.
void unhex(const std::map<std::string, std::string>& pairs, const char* key, uint8_t* p,
           size_t n) {
    auto it = pairs.find(key);
    if (it == pairs.end() || it->second.size() != 2 * n)
        return;
    uint8_t out[16];
    for (size_t i = 0; i < n; ++i) {
        const std::string byte = it->second.substr(2 * i, 2);
        char* end = nullptr;
        const long v = std::strtol(byte.c_str(), &end, 16);
        // strtol would accept a sign or leading space in the two-character slice, so those are
        // refused here.
        if (*end || byte[0] == '-' || byte[0] == '+' || byte[0] == ' ')
            return;
        out[i] = static_cast<uint8_t>(v);
    }
    for (size_t i = 0; i < n; ++i)
        p[i] = out[i];
}

// Reads a whole decimal value no greater than max. Missing, empty, partly numeric or negative text
// leaves out unchanged. T may be bool, with max 1.
template <typename T>
void number(const std::map<std::string, std::string>& pairs, const std::string& key, T* out,
            unsigned long max) {
    auto it = pairs.find(key);
    if (it == pairs.end() || it->second.empty())
        return;
    char* end = nullptr;
    const unsigned long v = std::strtoul(it->second.c_str(), &end, 10);
    // The whole value, so a NUL inside it is no end of the number.
    if (end == it->second.c_str() + it->second.size() && v <= max && it->second[0] != '-')
        *out = static_cast<T>(v);
}

// Only values from 0 up to, but not including, 1e12 are taken. NaN fails v >= 0.
void seconds(const std::map<std::string, std::string>& pairs, const std::string& key, double* out) {
    auto it = pairs.find(key);
    if (it == pairs.end() || it->second.empty())
        return;
    char* end = nullptr;
    const double v = std::strtod(it->second.c_str(), &end);
    if (end == it->second.c_str() + it->second.size() && v >= 0 && v < 1e12)
        *out = v;
}

} // namespace

// Writes into the map without clearing it. Times keep three decimals, so a round trip holds them
// to the millisecond.
void fw_state_to_pairs(const FwState& s, std::map<std::string, std::string>* pairs) {
    auto& p = *pairs;
    char t[64];
    p["phase"] = std::to_string(s.phase);
    p["current"] = hex(s.current, 4);
    p["standby"] = hex(s.standby, 4);
    p["bootloader"] = hex(s.bootloader, 8);
    p["pending"] = hex(s.pending, 4);
    p["pending-bootloader"] = hex(s.pendingBootloader, 8);
    p["pending-has-bootloader"] = s.pendingHasBootloader ? "1" : "0";
    p["rollback-pending"] = s.rollbackPending ? "1" : "0";
    std::snprintf(t, sizeof t, "%.3f", s.flashStart);
    p["flash-start"] = t;
    std::snprintf(t, sizeof t, "%.3f", s.rebootUntil);
    p["reboot-until"] = t;
    p["image-mib"] = std::to_string(s.imageSizeMiB);
    p["image-status"] = hex(s.imageStatus, 2);
    p["fail-status"] = std::to_string(s.failStatus);
    p["resets"] = std::to_string(s.resets);
    for (const auto& r : s.received)
        p["received-" + r.first] = std::to_string(r.second);
}

// Each field starts as in base and is overwritten only by a readable pair. The phase is capped at
// FW_REBOOTING, the highest FwPhase.
FwState fw_state_from_pairs(const std::map<std::string, std::string>& p, const FwState& base) {
    FwState s = base;
    number(p, "phase", &s.phase, FW_REBOOTING);
    unhex(p, "current", s.current, 4);
    unhex(p, "standby", s.standby, 4);
    unhex(p, "bootloader", s.bootloader, 8);
    unhex(p, "pending", s.pending, 4);
    unhex(p, "pending-bootloader", s.pendingBootloader, 8);
    number(p, "pending-has-bootloader", &s.pendingHasBootloader, 1);
    number(p, "rollback-pending", &s.rollbackPending, 1);
    seconds(p, "flash-start", &s.flashStart);
    seconds(p, "reboot-until", &s.rebootUntil);
    number(p, "image-mib", &s.imageSizeMiB, 255);
    unhex(p, "image-status", s.imageStatus, 2);
    number(p, "fail-status", &s.failStatus, 255);
    number(p, "resets", &s.resets, 0xFFFFFFFFul);
    const std::string received = "received-";
    // Any key with text after "received-" becomes a count, and an unreadable count is stored as 0
    // rather than skipped.
    for (const auto& kv : p) {
        if (kv.first.compare(0, received.size(), received) != 0 || kv.first.size() == received.size())
            continue;
        unsigned count = 0;
        number(p, kv.first, &count, 0xFFFFFFFFul);
        s.received[kv.first.substr(received.size())] = count;
    }
    return s;
}

} // namespace sim
