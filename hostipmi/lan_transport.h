// The LAN transport: one IPMI v2.0 (RMCP+) session with a controller over UDP, opened at the
// first request (Get Channel Authentication Capabilities, Get Channel Cipher Suites, Open
// Session, RAKP 1-4, Set Session Privilege Level) and closed with Close Session. Every
// exchange is retransmitted within a bounded total time; replies are taken only from the
// controller's address, for this session, with a good integrity code, a fresh sequence number
// and the request's sequence and command; anything else is dropped.
#pragma once

#include "ipmi_transport.h"
#include "rmcp_plus_crypto.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace hostipmi {

// Final statuses of a LAN transport (the callers do not retry them).
constexpr uint32_t kLanLoginRefused = 0x2010; // the controller refused the login
constexpr uint32_t kLanUnreachable = 0x2011;  // no session: unreachable, or it stopped answering

constexpr int kLanDefaultTimeoutMs = 15000;
constexpr int kLanAutoSuite = -1;

struct LanTarget {
    std::string host;
    uint16_t port = rmcpplus::kDefaultPort;
    std::string user;
    rmcpplus::Bytes password, kg; // secrets: wiped when the target goes
    int cipherSuite = kLanAutoSuite;
    uint8_t privilege = rmcpplus::kPrivAdministrator;
    int timeoutMs = kLanDefaultTimeoutMs;

    LanTarget() = default;
    LanTarget(const LanTarget&) = default;
    LanTarget& operator=(const LanTarget&) = default;
    ~LanTarget() {
        rmcpplus::wipe(password);
        rmcpplus::wipe(kg);
    }
    // How messages name the controller: "host" or "host:port" off the default port.
    std::string where() const;
    // Empty when usable, else why not.
    std::string check() const;
};

class LanTransport : public Transport {
public:
    explicit LanTransport(const LanTarget& target);
    ~LanTransport() override; // Close Session
    LanTransport(const LanTransport&) = delete;
    LanTransport& operator=(const LanTransport&) = delete;

    Reply transact(const Request& request, int timeoutMs) override;
    uint8_t controllerAddress() override { return rmcpplus::kBmcAddress; }
    std::string lastError() const override { return error_; }

    // Closes the session if one is open (later requests open a new one).
    void close();

    struct Counters {
        unsigned requests = 0;  // IPMI requests, set-up included
        unsigned datagrams = 0; // sent, retransmissions included
        unsigned dropped = 0;   // received and refused
    };
    const Counters& counters() const { return counters_; }
    // The suite the session uses (0 before it is open).
    uint8_t cipherSuite() const { return suite_ ? suite_->id : 0; }

private:
    using Clock = std::chrono::steady_clock;
    using Accept = std::function<bool(const uint8_t*, size_t)>;

    bool openSocket();
    bool openSession();
    // Sends build()'s datagram, again at growing intervals, until accept() takes a received
    // one (true) or the deadline passes (false).
    bool exchange(const std::function<rmcpplus::Bytes()>& build, const Accept& accept, Clock::time_point deadline);
    // One IPMI request before the session (v1.5 header or RMCP+ session 0).
    bool presession(bool v15, uint8_t cmd, const rmcpplus::Bytes& data, rmcpplus::Bytes& reply,
                    Clock::time_point deadline);
    // The same in either header: some controllers answer only one before a session (ipmi_sim
    // Get Channel Cipher Suites only in v1.5). Two tries, or alternating until the deadline.
    bool presessionEither(uint8_t cmd, const rmcpplus::Bytes& data, rmcpplus::Bytes& reply, Clock::time_point deadline,
                          bool untilDeadline);
    // One IPMI request in the session; false when no acceptable reply came in time.
    bool inSession(uint8_t netfn, uint8_t lun, uint8_t cmd, const rmcpplus::Bytes& data, rmcpplus::Bytes& reply,
                   Clock::time_point deadline);
    bool chooseSuite(Clock::time_point deadline);
    bool silent(); // notes an unanswered set-up message; false
    bool keyExchange(Clock::time_point deadline);
    bool freshSequence(uint32_t seq);
    Reply fail(uint32_t status, const std::string& text, bool dead);

    LanTarget target_;
    std::string where_;
    int fd_ = -1;
    bool open_ = false, dead_ = false;
    uint32_t deadStatus_ = 0;
    std::string deadText_;
    std::string error_;
    const rmcpplus::CipherSuite* suite_ = nullptr;
    bool kgRequired_ = false; // the controller said it has a K_g
    bool silent_ = false;   // the set-up got no answer to a message
    bool v15_ = true;       // the header form the controller answers before a session
    bool answered_ = false; // the set-up got an answer at all
    uint32_t setupStatus_ = 0;
    uint32_t consoleId_ = 0, bmcId_ = 0;
    uint32_t outSeq_ = 0, inHighest_ = 0, inSeen_ = 0;
    uint8_t rqSeq_ = 0, tag_ = 0;
    rmcpplus::SessionKeys keys_;
    Counters counters_;
};

} // namespace hostipmi
