// The controller ctlcfg talks to: the local one through the kernel's IPMI device (no host
// given), or one on the LAN (RMCP+). Holds where the secrets come from, never the secrets.
#pragma once

#include <cstdint>
#include <string>

namespace ctlcfg {

struct Target {
    std::string host;              // -H: empty for the local controller
    uint16_t port = 0;             // 0: the IPMI LAN port 623
    std::string user;              // -U
    bool userGiven = false;
    bool passwordFromEnv = false;  // -E: IPMI_PASSWORD
    std::string passwordFile;      // --password-file
    int cipherSuite = -1;          // -C; -1: 17 where offered, else 3
    uint8_t privilege = 4;         // -L; administrator
    bool privilegeGiven = false;
    std::string kgFile;            // --kg-file
    bool kgFromEnv = false;        // -K: IPMI_KGKEY

    bool lan() const { return !host.empty(); }
};

} // namespace ctlcfg
