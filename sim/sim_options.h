// Command line of vantro-sim. Each endpoint is started by its own options.
#pragma once

#include "hshk/hshk_exchange.h"
#include "http/credential_response.h"
#include "medp/scenario.h"
#include "ipmi/fw_update.h"
#include "rmcp_plus_server.h"

#include <string>
#include <vector>

namespace sim {

struct SimOptions {
    int ipmiPort = -1;      // --ipmi-port N: serve IPMI (VM protocol) on 127.0.0.1:N, 0 = any free port
    std::string stateFile;  // --state FILE: controller state kept across runs
    int lanPort = -1;       // --lan-port N: the same controller over RMCP+ on UDP 127.0.0.1:N
    std::vector<rmcpplus::RmcpPlusServer::User> lanUsers; // --lan-user NAME:PASSWORD (repeatable)
    int httpsPort = -1;     // --https-port N: credential web server
    int vmPort = -1;        // --vm-port N: HSHK and MEDP
    bool once = false;      // end after one virtual media session (or one credential request)
    int timeoutSeconds = 0; // 0: no overall limit
    bool tempPasswordSet = false;
    CredentialConfig credentials;
    HshkConfig hshk;
    ScenarioConfig scenario;
    std::string certFile;   // --cert FILE --key FILE: serve this certificate (chain) and key
    std::string keyFile;
    bool virtualUsb = false; // --virtual-usb: present a real FAT loop device at phase 1
    std::string virtualUsbMount;     // --virtual-usb-mount DIR: the host mounts it there
    bool virtualUsbReadOnly = false; // --virtual-usb-read-only: ... read-only
    bool virtualUsbBusy = false;     // --virtual-usb-busy: ... and keeps that mount in use
    std::string virtualUsbQmp;       // --virtual-usb-qmp SOCKET: hot-plug it into a QEMU guest
    bool help = false;
    FwUpdateOptions fw;     // --fw-...: the firmware-update side (fw_update.h)
};

// False with a message for an unknown option, a missing or bad value.
bool parseSimOptions(const std::vector<std::string>& args, SimOptions& out, std::string& error);
const char* simUsage();

} // namespace sim
