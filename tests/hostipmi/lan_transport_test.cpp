// The RMCP+ client: its key exchange and packet protection against a session recorded from
// OpenIPMI's ipmi_sim (user "ipmiusr", password "test", cipher suite 3), and the LAN transport
// against the controller side in hostipmi (rmcp_plus_server) on a loopback UDP port, whose
// replies a test may forge, replay or withhold.
#include "lan_transport.h"
#include "rmcp_plus_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace rmcpplus;

// Reads two hex digits at a time; a trailing lone digit is ignored, and a non-hex pair makes
// std::stoul throw.
Bytes hex(const std::string& h) {
    Bytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoul(h.substr(i, 2), nullptr, 16)));
    return b;
}

// ---- Known answers: one session set-up and its first exchange, as ipmi_sim and our client did them ----

struct Recorded {
    RakpValues v;
    // Values of one recorded session set-up, fed unchanged to the RAKP functions below so their
    // outputs can be compared with the recorded codes.
    Recorded() {
        v.auth = kAuthRakpHmacSha1;
        v.consoleSessionId = getU32(hex("1d38418e").data());
        v.bmcSessionId = getU32(hex("02090000").data());
        v.consoleRandom = hex("51d310517cc1973b6741c6eee7462b00");
        v.bmcRandom = hex("ddea88eefa3e432fc125383d3922b0f9");
        v.bmcGuid = hex("a123456789abcdefa123456789abcdef");
        v.role = 0x14; // administrator, name-only lookup
        v.user = "ipmiusr";
    }
};

// paddedKey turns the password "test" into K_uid, from which the RAKP 2 and 3 codes come. The RAKP
// 4 check comes from the session integrity key derived with that same padded key.
TEST(RmcpPlusKnownAnswers, KeyExchangeMatchesIpmiSim) {
    Recorded r;
    const Bytes kuid = paddedKey({'t', 'e', 's', 't'});
    EXPECT_EQ(rakp2Code(r.v, kuid), hex("99919829a2ff88f8cb5918e85b5b49fbb9e21972")); // ipmi_sim's RAKP 2
    EXPECT_EQ(rakp3Code(r.v, kuid), hex("7e528ce4daed868a271a857b883de8da652c3481"));
    const Bytes sik = sessionIntegrityKey(r.v, kuid);
    EXPECT_EQ(rakp4Check(r.v, sik), hex("69b6f6c565b21be8a1c2563c")); // ipmi_sim's RAKP 4
    // A wrong password or K_g gives other codes.
    EXPECT_NE(rakp2Code(r.v, paddedKey({'t', 'e', 's', 'x'})), hex("99919829a2ff88f8cb5918e85b5b49fbb9e21972"));
    EXPECT_NE(rakp4Check(r.v, sessionIntegrityKey(r.v, paddedKey({1}))), hex("69b6f6c565b21be8a1c2563c"));
}

TEST(RmcpPlusKnownAnswers, SessionPacketsOpenBothWays) {
    Recorded r;
    // Suite 3 keys come from the session integrity key. integrityLen() tells decodeDatagram how
    // many trailing bytes form the integrity code.
    const SessionKeys k = deriveSessionKeys(*findCipherSuite(3), sessionIntegrityKey(r.v, paddedKey({'t', 'e', 's', 't'})));
    // Set Session Privilege Level (administrator) and ipmi_sim's answer.
    const Bytes request = hex("0600ff0706c00209000001000000200" "0de1a63c72bfdbc88be78839e1d227a6edf12e5296726abdfe0d3db0c6f428b15"
                              "ffff0207218d212b13c1160e06de83ae");
    const Bytes reply = hex("0600ff0706c01d38418e01000000200085fe1e80175161662d8411d8c297eea29cd691b8628f8aa6e528c49f1ed64c45"
                            "ffff02070547d9f7fe84dd2789509694");
    Datagram d;
    std::string why;
    Bytes plain;
    IpmiMessage m;
    // The request and the reply open with the same key set, so one set serves both directions.
    ASSERT_TRUE(decodeDatagram(request.data(), request.size(), k.integrityLen(), d, why)) << why;
    ASSERT_TRUE(openPayload(k, d, plain, why)) << why;
    ASSERT_TRUE(decodeIpmiRequest(plain, m));
    EXPECT_EQ(m.cmd, hostipmi::cmd::kSetSessionPrivilegeLevel);
    EXPECT_EQ(m.data, Bytes{kPrivAdministrator});
    ASSERT_TRUE(decodeDatagram(reply.data(), reply.size(), k.integrityLen(), d, why)) << why;
    EXPECT_EQ(d.header.sessionId, r.v.consoleSessionId);
    ASSERT_TRUE(openPayload(k, d, plain, why)) << why;
    ASSERT_TRUE(decodeIpmiResponse(plain, m));
    EXPECT_EQ(m.data, (Bytes{0x00, kPrivAdministrator}));

    // One bit changed anywhere in the covered part or the code: refused.
    for (size_t i = kRmcpHeaderLen; i < reply.size(); ++i) {
        // Each copy flips the low bit of one byte from the end of the RMCP header onward. Either
        // decoding or opening must reject it, whichever catches it first.
        Bytes bad = reply;
        bad[i] ^= 0x01;
        Datagram bd;
        bool opened = decodeDatagram(bad.data(), bad.size(), k.integrityLen(), bd, why) && openPayload(k, bd, plain, why);
        EXPECT_FALSE(opened) << "byte " << i;
    }
    // Our own sealing opens the same way, at every payload length (pads of 0 to 3 bytes).
    for (size_t len = 7; len < 40; ++len) {
        // Lengths 7 to 39 cover every remainder modulo 4, so each pad length is sealed and opened
        // several times over.
        Bytes msg(len, 0x5A);
        Bytes sealed = sealPayload(k, 7, 9, msg);
        ASSERT_TRUE(decodeDatagram(sealed.data(), sealed.size(), k.integrityLen(), d, why)) << len << why;
        ASSERT_TRUE(openPayload(k, d, plain, why)) << len;
        EXPECT_EQ(plain, msg);
        // Whatever the payload length, the part between the RMCP header and the integrity code is
        // a multiple of four bytes.
        EXPECT_EQ((sealed.size() - kRmcpHeaderLen - k.integrityLen()) % 4, 0u);
    }
}

// ---- The transport against a controller that may misbehave ----

class FakeController {
public:
    // Two users share one password but have different privileges. The server offers suites 3 and
    // 17, plus an optional K_g that the refused-login cases set.
    explicit FakeController(Bytes kg = {})
        : server_({{"admin", {'s', 'e', 'c', 'r', 'e', 't'}, kPrivAdministrator},
                   {"oper", {'s', 'e', 'c', 'r', 'e', 't'}, kPrivOperator}},
                  {3, 17}, std::move(kg)) {
        // Binding loopback with port 0 lets the system pick a free port, which getsockname then
        // reads back. The thread starts only after port_ is set.
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    // run rechecks stop_ after each poll, which waits at most 50 ms, so join returns shortly. The
    // socket is closed only after the thread has finished with it.
    ~FakeController() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    uint16_t port() const { return port_; }
    // The lock is needed because server_ is also used by the receiving thread.
    size_t activeSessions() {
        std::lock_guard<std::mutex> l(mu_);
        return server_.activeSessions();
    }
    // Installed under the same lock that handle runs under, so a new tamper applies from the next
    // datagram on. The datagrams it returns, possibly none, are what goes back to the client.
    void setTamper(std::function<std::vector<Bytes>(const RmcpPlusServer::Outgoing&)> t) {
        std::lock_guard<std::mutex> l(mu_);
        server_.tamper = std::move(t);
    }
    // Incremented on the receiving thread once per request the handler sees, retransmissions
    // included. It is atomic because the tests read it from their own thread.
    std::atomic<int> deviceIdRequests{0};

private:
    // Each datagram is handed to server_.handle with the lock held. Command 01h of the App netfn
    // answers completion 00h with data 42h; anything else answers C1h. Every datagram handle
    // returns goes back to the sender.
    void run() {
        uint8_t buf[2048];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // A time-out or error just loops, so stop_ is rechecked at least every 50 ms.
            if (poll(&p, 1, 50) != 1) continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0) continue;
            std::lock_guard<std::mutex> l(mu_);
            for (const Bytes& d : server_.handle(buf, static_cast<size_t>(n), [this](const IpmiMessage& m) -> Bytes {
                     if (m.netfn == hostipmi::netfn::kApp && m.cmd == hostipmi::cmd::kGetDeviceId) {
                         ++deviceIdRequests;
                         return {0x00, 0x42};
                     }
                     return {0xC1};
                 }))
                sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }
    std::mutex mu_;
    RmcpPlusServer server_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The user and password match the server's "admin" entry.
hostipmi::LanTarget targetFor(const FakeController& c, int suite = hostipmi::kLanAutoSuite) {
    hostipmi::LanTarget t;
    t.host = "127.0.0.1";
    t.port = c.port();
    t.user = "admin";
    t.password = {'s', 'e', 'c', 'r', 'e', 't'};
    t.cipherSuite = suite;
    t.timeoutMs = 3000;
    return t;
}

hostipmi::Reply deviceId(hostipmi::LanTransport& t) {
    hostipmi::Request r;
    r.netfn = hostipmi::netfn::kApp;
    r.cmd = 0x01;
    // Command 01h of the App netfn, the one the fake controller answers with 42h.
    return t.transact(r, 3200);
}

// Each transport lives only inside the inner block; leaving it must close the session, which the
// count falling back to 0 checks. The auto choice must settle on suite 17.
TEST(LanTransport, BothSuitesCarryRequestsAndCloseTheSession) {
    FakeController c;
    for (int suite : {hostipmi::kLanAutoSuite, 3, 17}) {
        {
            hostipmi::LanTransport t(targetFor(c, suite));
            hostipmi::Reply r = deviceId(t);
            ASSERT_EQ(r.status, hostipmi::kOk) << t.lastError();
            EXPECT_EQ(r.data, Bytes{0x42});
            EXPECT_EQ(t.cipherSuite(), suite == hostipmi::kLanAutoSuite ? 17 : suite);
            EXPECT_EQ(c.activeSessions(), 1u);
        }
        EXPECT_EQ(c.activeSessions(), 0u) << "Close Session when the transport goes";
    }
}

// Before the true reply the controller's side sends a forged one that must be dropped: with a
// bad integrity code, an old sequence number, or a sequence number already used.
TEST(LanTransport, ForgedAndReplayedRepliesAreDropped) {
    struct Case {
        const char* name;
        std::function<std::vector<Bytes>(const RmcpPlusServer::Outgoing&)> tamper;
    };
    // After tampering starts, each reply goes out together with a forged datagram. In the replay
    // case the forged copy comes second, so it is still waiting when the next call begins; this is
    // why each case makes two calls.
    const Case cases[] = {
        {"bad integrity code",
         [](const RmcpPlusServer::Outgoing& o) {
             Bytes forged = o.sealReply({0x00, 0x66}, o.sequence);
             forged.back() ^= 0x01;
             return std::vector<Bytes>{forged, o.datagram};
         }},
        {"old sequence number",
         [](const RmcpPlusServer::Outgoing& o) {
             return std::vector<Bytes>{o.sealReply({0x00, 0x66}, o.sequence - 1), o.datagram};
         }},
        {"sequence number replayed",
         [](const RmcpPlusServer::Outgoing& o) {
             return std::vector<Bytes>{o.datagram, o.sealReply({0x00, 0x66}, o.sequence)};
         }},
    };
    for (const Case& k : cases) {
        // A fresh controller per case. The first call goes untampered, so the session exists
        // before the forgeries start.
        FakeController c;
        hostipmi::LanTransport t(targetFor(c));
        ASSERT_EQ(deviceId(t).status, hostipmi::kOk) << t.lastError(); // the session is up
        c.setTamper(k.tamper);
        for (int i = 0; i < 2; ++i) {
            hostipmi::Reply r = deviceId(t);
            EXPECT_EQ(r.status, hostipmi::kOk) << k.name;
            EXPECT_EQ(r.data, Bytes{0x42}) << k.name;
        }
        EXPECT_GE(t.counters().dropped, 1u) << k.name;
    }
}

TEST(LanTransport, AControllerThatStopsAnsweringFailsTheCallThenEveryCall) {
    FakeController c;
    hostipmi::LanTransport t(targetFor(c));
    ASSERT_EQ(deviceId(t).status, hostipmi::kOk) << t.lastError();
    // From here the controller still receives each request but sends nothing back.
    c.setTamper([](const RmcpPlusServer::Outgoing&) { return std::vector<Bytes>{}; });
    auto start = std::chrono::steady_clock::now();
    hostipmi::Reply r = deviceId(t);
    EXPECT_EQ(r.status, hostipmi::kTimeout); // the callers' time-out status
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    EXPECT_NE(t.lastError().find("controller 127.0.0.1:" + std::to_string(c.port()) + " stopped answering"),
              std::string::npos)
        << t.lastError();
    // The counter includes the first, answered request, so reaching 2 needs at least one more
    // request during the timed-out call.
    EXPECT_GE(c.deviceIdRequests.load(), 2) << "retransmitted within the time";
    start = std::chrono::steady_clock::now();
    // After one timed-out call the transport answers at once with kLanUnreachable, within 500 ms,
    // without waiting on the controller again.
    EXPECT_EQ(deviceId(t).status, hostipmi::kLanUnreachable); // final: the callers do not retry it
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

// An empty message means the login must succeed. The default target asks for administrator, as the
// refusal for "oper" shows; the case after it passes by asking for operator instead.
TEST(LanTransport, RefusedLoginsSayWhy) {
    struct Case {
        const char* name;
        std::function<void(hostipmi::LanTarget&)> change;
        Bytes controllerKg;
        std::string message;
    };
    const Case cases[] = {
        {"wrong password", [](hostipmi::LanTarget& t) { t.password = {'x'}; }, {}, "wrong password for user \"admin\""},
        {"unknown user", [](hostipmi::LanTarget& t) { t.user = "mallory"; }, {},
         "the controller does not know user \"mallory\""},
        {"wrong K_g", [](hostipmi::LanTarget& t) { t.kg = {'k', '2'}; }, {'k', '1'}, "wrong K_g key"},
        {"K_g missing", [](hostipmi::LanTarget&) {}, {'k', '1'}, "the controller requires a K_g key"},
        {"right K_g", [](hostipmi::LanTarget& t) { t.kg = {'k', '1'}; }, {'k', '1'}, ""},
        {"privilege refused", [](hostipmi::LanTarget& t) { t.user = "oper"; }, {},
         "privilege level administrator is not allowed for user \"oper\""},
        {"privilege granted", [](hostipmi::LanTarget& t) { t.user = "oper"; t.privilege = kPrivOperator; }, {}, ""},
        {"suite not offered", [](hostipmi::LanTarget& t) { t.cipherSuite = 2; }, {}, "does not offer cipher suite 2"},
    };
    for (const Case& k : cases) {
        // The controller gets the case's K_g; with an empty one, logins without K_g succeed, as
        // the other cases show.
        FakeController c(k.controllerKg);
        hostipmi::LanTarget target = targetFor(c);
        k.change(target);
        hostipmi::LanTransport t(target);
        hostipmi::Reply r = deviceId(t);
        if (k.message.empty()) {
            EXPECT_EQ(r.status, hostipmi::kOk) << k.name << ": " << t.lastError();
            continue;
        }
        EXPECT_EQ(r.status, hostipmi::kLanLoginRefused) << k.name;
        EXPECT_NE(t.lastError().find(k.message), std::string::npos) << k.name << ": " << t.lastError();
        // A refused login is not retried: the next call fails the same way.
        EXPECT_EQ(deviceId(t).status, hostipmi::kLanLoginRefused) << "no second attempt";
    }
}

} // namespace
