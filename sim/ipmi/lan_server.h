// The simulated controller's LAN port: RMCP+ (cipher suites 3 and 17) on UDP 127.0.0.1, in
// front of the same IPMI command table as the VM-protocol endpoint.
#pragma once

#include "ipmi/ipmi_dispatch.h"
#include "rmcp_plus_server.h"

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace sim {

class LanServer {
public:
    LanServer(IpmiDispatcher& dispatcher, std::vector<rmcpplus::RmcpPlusServer::User> users);
    ~LanServer();
    LanServer(const LanServer&) = delete;
    LanServer& operator=(const LanServer&) = delete;

    // Binds 127.0.0.1:port (0 picks a free port) and starts serving.
    bool start(uint16_t port, std::string& error);
    uint16_t port() const { return port_; }
    void stop();

private:
    void run();

    IpmiDispatcher& dispatcher_;
    rmcpplus::RmcpPlusServer server_;
    int fd_ = -1;
    int wakeFd_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::thread thread_;
};

// "NAME:PASSWORD" of --lan-user (an administrator); false with why.
bool parseLanUser(const std::string& text, rmcpplus::RmcpPlusServer::User& user, std::string& error);

} // namespace sim
