// Standard IPMI configuration the controller keeps for its LAN and serial channels, users and
// chassis: LAN configuration parameters, channel access, user access per channel, channel
// security keys (K_g), chassis status and control. Held in memory for the simulator's run.
#include "ipmi/ipmi_dispatch.h"

namespace sim {

namespace {

constexpr uint8_t kChassis = 0x00, kApp = 0x06, kTransport = 0x0C;
constexpr uint8_t kParamRevision = 0x11, kParamNotSupported = 0x80;
constexpr uint8_t kParamCommunity = 16, kParamDestType = 18, kParamDestAddress = 19;
constexpr uint8_t kParamCipherCount = 22, kParamCipherIds = 23, kParamCipherPrivileges = 24;
constexpr uint8_t kParamReadOnly = 0x82;
constexpr size_t kCipherPrivilegeSize = 9; // a reserved byte, then 16 entries of 4 bits
constexpr uint8_t kDestinations = 4; // alert destinations 1 to 4 (0 is the volatile one)
constexpr size_t kKeyLen = 20;

using vmcodec::Response;

// Parameters kept per set selector (the alert destinations); the others under selector 0.
bool perSelector(uint8_t param) { return param == kParamDestType || param == kParamDestAddress; }

// What a new controller answers for a parameter nobody has written: the community "public"
// and empty alert destinations; nothing for the rest (80h).
bool defaultLanParam(uint8_t param, uint8_t selector, Bytes& out) {
    if (param == kParamCommunity) {
        const char kPublic[] = "public";
        out.assign(18, 0);
        std::copy(kPublic, kPublic + 6, out.begin());
        return true;
    }
    if (param == kParamDestType && selector <= kDestinations) {
        out = {selector, 0x00, 0x03, 0x03};
        return true;
    }
    if (param == kParamDestAddress && selector <= kDestinations) {
        out.assign(13, 0); // selector, address format, gateway, IPv4 address, MAC address
        out[0] = selector;
        return true;
    }
    // The cipher suites of its RMCP+ port (3 and 17), both up to administrator.
    if (param == kParamCipherCount) {
        out = {2};
        return true;
    }
    if (param == kParamCipherIds) {
        out = {0x00, 3, 17};
        return true;
    }
    if (param == kParamCipherPrivileges) {
        out.assign(kCipherPrivilegeSize, 0);
        out[1] = 0x44;
        return true;
    }
    return false;
}

// System boot options: 0 set in progress, 3 service partition scan, 4 boot info acknowledge,
// 5 boot flags; their sizes, and what a new controller holds.
struct BootParam {
    uint8_t selector;
    Bytes initial;
};
const BootParam kBootParams[] = {
    {0, {0x00}}, {3, {0x00}}, {4, {0x00, 0x00}}, {5, {0x00, 0x00, 0x00, 0x00, 0x00}},
};
// System information parameter 240, the IPv6 alert destinations: blocks of text by item (the
// destination). Block 0 holds the length (+3) and the first 11 characters; a destination
// nobody wrote reads as empty.
constexpr uint8_t kSysInfoIpv6Destinations = 240;
constexpr size_t kSysInfoMinSet = 2; // the parameter's set and block selectors

const BootParam* bootParam(uint8_t selector) {
    for (const BootParam& p : kBootParams)
        if (p.selector == selector) return &p;
    return nullptr;
}

} // namespace

void addConfigCommands(IpmiDispatcher& d) {
    d.add(kTransport, 0x01, [](IpmiContext& c, Response& r) { // Set LAN Configuration Parameters
        const Bytes& q = c.req.data;
        if (q.size() < 3) {
            r.cc = cc::kLengthInvalid;
            return;
        }
        uint8_t param = q[1], selector = perSelector(param) ? q[2] : 0;
        if (perSelector(param) && selector > kDestinations) {
            r.cc = cc::kOutOfRange;
            return;
        }
        if (param == kParamCipherCount || param == kParamCipherIds) {
            r.cc = kParamReadOnly;
            return;
        }
        if (param == kParamCipherPrivileges && q.size() != 2 + kCipherPrivilegeSize) {
            r.cc = cc::kLengthInvalid;
            return;
        }
        c.state.lanParams[{param, selector}] = Bytes(q.begin() + 2, q.end());
    });
    d.add(kTransport, 0x02, [](IpmiContext& c, Response& r) { // Get LAN Configuration Parameters
        const Bytes& q = c.req.data;
        if (q.size() != 4) {
            r.cc = cc::kLengthInvalid;
            return;
        }
        uint8_t param = q[1], selector = perSelector(param) ? q[2] : 0;
        auto it = c.state.lanParams.find({param, selector});
        Bytes value;
        if (it != c.state.lanParams.end()) {
            value = it->second;
        } else if (!defaultLanParam(param, selector, value)) {
            r.cc = kParamNotSupported;
            return;
        }
        r.data = {kParamRevision};
        r.data.insert(r.data.end(), value.begin(), value.end());
    });
    d.add(kApp, 0x40, [](IpmiContext& c, Response& r) { // Set Channel Access
        const Bytes& q = c.req.data;
        if (q.size() != 3) {
            r.cc = cc::kLengthInvalid;
            return;
        }
        Bytes& a = c.state.channelAccess[q[0] & 0x0F];
        a.resize(2, 0);
        if ((q[1] & 0xC0) != 0) a[0] = q[1] & 0x3F;
        if ((q[2] & 0xC0) != 0) a[1] = q[2] & 0x0F;
    });
    d.add(kApp, 0x41, [](IpmiContext& c, Response& r) { // Get Channel Access
        const Bytes& q = c.req.data;
        if (q.size() != 2) {
            r.cc = cc::kLengthInvalid;
            return;
        }
        auto it = c.state.channelAccess.find(q[0] & 0x0F);
        r.data = it != c.state.channelAccess.end() ? it->second : Bytes{0x02, 0x04}; // always available, alerts on, admin
    });
    d.add(kApp, 0x43, [](IpmiContext& c, Response& r) { // Set User Access
        const Bytes& q = c.req.data;
        if (q.size() < 3) {
            r.cc = cc::kLengthInvalid;
            return;
        }
        uint8_t& a = c.state.userAccess[{static_cast<uint8_t>(q[0] & 0x0F), static_cast<uint8_t>(q[1] & 0x3F)}];
        if (q[0] & 0x80) a = static_cast<uint8_t>((a & 0x0F) | (q[0] & 0x70));
        a = static_cast<uint8_t>((a & 0x70) | (q[2] & 0x0F));
    });
    d.add(kApp, 0x44, [](IpmiContext& c, Response& r) { // Get User Access
        const Bytes& q = c.req.data;
        if (q.size() != 2) {
            r.cc = cc::kLengthInvalid;
            return;
        }
        auto it = c.state.userAccess.find({static_cast<uint8_t>(q[0] & 0x0F), static_cast<uint8_t>(q[1] & 0x3F)});
        r.data = {0x10, 0x01, 0x01, it != c.state.userAccess.end() ? it->second : static_cast<uint8_t>(0x0F)};
    });
    d.add(kApp, 0x56, [](IpmiContext& c, Response& r) { // Set Channel Security Keys
        const Bytes& q = c.req.data;
        if (q.size() < 3 || (q[1] == 1 && q.size() != 3 + kKeyLen)) {
            r.cc = cc::kLengthInvalid;
            return;
        }
        Bytes& key = c.state.channelKeys[q[2]];
        key.resize(kKeyLen, 0);
        if (q[1] == 1) key.assign(q.begin() + 3, q.end());
        r.data = {0x00}; // unlocked
        if (q[1] == 0) r.data.insert(r.data.end(), key.begin(), key.end());
    });
    d.add(kChassis, 0x01, [](IpmiContext& c, Response& r) { // Get Chassis Status
        r.data = {static_cast<uint8_t>((c.state.powerOn ? 0x01 : 0x00) | (c.state.restorePolicy << 5)), 0x00, 0x00};
    });
    d.add(kChassis, 0x02, [](IpmiContext& c, Response& r) { // Chassis Control
        if (c.req.data.size() != 1 || c.req.data[0] > 5) {
            r.cc = cc::kInvalidField;
            return;
        }
        uint8_t control = c.req.data[0];
        c.state.powerOn = control != 0 && control != 5; // off and soft-off end with the power off
    });
    d.add(kChassis, 0x06, [](IpmiContext& c, Response& r) { // Set Power Restore Policy
        if (c.req.data.size() != 1 || (c.req.data[0] & 0x07) > 3) {
            r.cc = cc::kInvalidField;
            return;
        }
        if ((c.req.data[0] & 0x07) != 3) c.state.restorePolicy = c.req.data[0] & 0x07;
        r.data = {0x07}; // all three policies supported
    });
    d.add(kApp, 0x58, [](IpmiContext& c, Response& r) { // Set System Info Parameters
        const Bytes& q = c.req.data;
        if (q.size() < 1 + kSysInfoMinSet) {
            r.cc = cc::kLengthInvalid;
            return;
        }
        if (q[0] != kSysInfoIpv6Destinations) {
            r.cc = kParamNotSupported;
            return;
        }
        c.state.sysInfo[{q[0], q[1], q[2]}] = Bytes(q.begin() + 1, q.end());
    });
    d.add(kApp, 0x59, [](IpmiContext& c, Response& r) { // Get System Info Parameters
        const Bytes& q = c.req.data;
        if (q.size() != 4) {
            r.cc = cc::kLengthInvalid;
            return;
        }
        if (q[1] != kSysInfoIpv6Destinations) {
            r.cc = kParamNotSupported;
            return;
        }
        auto it = c.state.sysInfo.find({q[1], q[2], q[3]});
        r.data = {kParamRevision};
        if (it != c.state.sysInfo.end())
            r.data.insert(r.data.end(), it->second.begin(), it->second.end());
        else if (q[2] == 0)
            r.data.insert(r.data.end(), {0x00, q[3], 0x00, 0x03, 0x00, 0x00, 0x00}); // no text
        else
            r.cc = cc::kNotPresent;
    });
    d.add(kChassis, 0x08, [](IpmiContext& c, Response& r) { // Set System Boot Options
        const Bytes& q = c.req.data;
        const BootParam* p = q.empty() ? nullptr : bootParam(q[0] & 0x7F);
        if (p == nullptr) {
            r.cc = q.empty() ? cc::kLengthInvalid : kParamNotSupported;
            return;
        }
        if (q.size() != 1 + p->initial.size()) {
            r.cc = cc::kLengthInvalid;
            return;
        }
        c.state.bootParams[p->selector] = Bytes(q.begin() + 1, q.end());
    });
    d.add(kChassis, 0x09, [](IpmiContext& c, Response& r) { // Get System Boot Options
        const Bytes& q = c.req.data;
        if (q.size() != 3) {
            r.cc = cc::kLengthInvalid;
            return;
        }
        const BootParam* p = bootParam(q[0] & 0x7F);
        if (p == nullptr) {
            r.cc = kParamNotSupported;
            return;
        }
        auto it = c.state.bootParams.find(p->selector);
        const Bytes& value = it != c.state.bootParams.end() ? it->second : p->initial;
        r.data = {0x01, p->selector}; // parameter version 1, the parameter valid
        r.data.insert(r.data.end(), value.begin(), value.end());
    });
}

} // namespace sim
