// The controller's side of RMCP+ for test peers (vantro-sim --lan-port, the client's tests):
// pre-session capabilities and cipher suites, Open Session, RAKP 1-4, then session packets
// checked and answered through a handler, Set Session Privilege Level and Close Session.
// It answers datagrams; the caller owns the socket.
#pragma once

#include "rmcp_plus_crypto.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace rmcpplus {

class RmcpPlusServer {
public:
    struct User {
        std::string name;
        Bytes password;
        uint8_t maxPrivilege = kPrivAdministrator;
    };
    // Answers one IPMI request of a session: the response data, completion code first.
    using Handler = std::function<Bytes(const IpmiMessage& request)>;

    RmcpPlusServer(std::vector<User> users, std::vector<uint8_t> suites = {3, 17}, Bytes kg = {});
    ~RmcpPlusServer();

    // The datagrams to send back for one received datagram (none for anything dropped).
    std::vector<Bytes> handle(const uint8_t* p, size_t n, const Handler& handler);

    size_t activeSessions() const;

    // Tests: what the server sends in a session is also given to this hook, which returns
    // the datagrams actually sent (to add forged or replayed ones). sealReply seals other
    // response data for the same request with a chosen sequence number.
    struct Outgoing {
        Bytes datagram;
        uint32_t sequence;
        std::function<Bytes(const Bytes& data, uint32_t sequence)> sealReply;
    };
    std::function<std::vector<Bytes>(const Outgoing&)> tamper;

private:
    struct Session;
    std::vector<Bytes> presession(const Datagram& d, const Bytes& message);
    Bytes openSession(const Bytes& payload);
    Bytes rakp1(const Bytes& payload);
    Bytes rakp3(const Bytes& payload);
    std::vector<Bytes> inSession(const Datagram& d, const Handler& handler);
    const User* findUser(const std::string& name) const;

    std::vector<User> users_;
    std::vector<uint8_t> suites_;
    Bytes kg_;
    Bytes guid_;
    std::map<uint32_t, Session> sessions_; // by the controller's session id
};

} // namespace rmcpplus
