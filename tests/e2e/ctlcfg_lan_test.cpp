// ctlcfg over the LAN (RMCP+), end to end: against OpenIPMI's ipmi_sim, checked with ipmitool
// -I lanplus; vantro-sim's LAN port checked with ipmitool -C 3 and -C 17; refused logins and
// silent controllers. (The get/set/checkout/diff/commit/sel/sdr table runs over the LAN too:
// ctlcfg_tool_test.cpp, the "Lan" instances.)
#include "ipmi_sim_bmc.h"
#include "sim_process.h"
#include "test_support.h"
#include "udp_relay.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* kKg = "0123456789abcdefghij"; // ipmi_sim's K_g: 20 characters

struct LanRun {
    std::string user = "ipmiusr", password = "test";
    std::vector<std::string> extra; // options before the command
};

vtest::RunResult ctlcfgLan(int port, const LanRun& l, const std::vector<std::string>& args) {
    std::vector<std::string> argv{CTLCFG_BIN, "-H", "127.0.0.1:" + std::to_string(port), "-U", l.user, "-E"};
    argv.insert(argv.end(), l.extra.begin(), l.extra.end());
    argv.insert(argv.end(), args.begin(), args.end());
    vtest::RunOptions o;
    o.env["LD_LIBRARY_PATH"] = VANTRO_LIB_DIR;
    o.env["IPMI_PASSWORD"] = l.password;
    o.env["VANTRO_BMC"] = "127.0.0.1:" + std::to_string(vtest::unusedLoopbackPort()); // never used
    o.timeoutMs = 90000;
    return vtest::run(argv, o);
}

vtest::RunResult lanplus(int port, const std::vector<std::string>& args, const std::string& suite = "3",
                         const std::string& user = "ipmiusr", const std::string& password = "test",
                         const std::vector<std::string>& more = {}) {
    std::vector<std::string> argv{vtest::findProgram("ipmitool"), "-I", "lanplus", "-H", "127.0.0.1", "-p",
                                  std::to_string(port), "-U", user, "-P", password, "-C", suite};
    argv.insert(argv.end(), more.begin(), more.end());
    argv.insert(argv.end(), args.begin(), args.end());
    vtest::RunOptions o;
    o.timeoutMs = 30000;
    return vtest::run(argv, o);
}

std::string field(const std::string& text, const std::string& key) {
    size_t at = text.find("\n" + key);
    if (at == std::string::npos) return "";
    size_t colon = text.find(':', at), end = text.find('\n', colon);
    std::string v = text.substr(colon + 1, end - colon - 1);
    v.erase(0, v.find_first_not_of(' '));
    v.erase(v.find_last_not_of(" \r") + 1);
    return v;
}

class CtlcfgLanIpmiSim : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (vtest::findProgram("ipmi_sim").empty() || vtest::findProgram("ipmitool").empty()) return;
        bmc_ = new vtest::IpmiSimBmc();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (lanplus(bmc_->lanPort(), {"mc", "info"}).status != 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    static void TearDownTestSuite() {
        delete bmc_;
        bmc_ = nullptr;
    }
    void SetUp() override {
        if (bmc_ == nullptr) GTEST_SKIP() << "ipmi_sim or ipmitool is not installed (openipmi, ipmitool)";
    }
    static vtest::RunResult tool(const std::vector<std::string>& args) {
        return lanplus(bmc_->lanPort(), args);
    }
    static vtest::IpmiSimBmc* bmc_;
};
vtest::IpmiSimBmc* CtlcfgLanIpmiSim::bmc_ = nullptr;

TEST_F(CtlcfgLanIpmiSim, GetLanEqualsIpmitoolLanplusAndASetIsSeenAndTheSessionCloses) {
    ASSERT_EQ(tool({"lan", "set", "1", "ipsrc", "static"}).status, 0);
    ASSERT_EQ(tool({"lan", "set", "1", "ipaddr", "192.0.2.77"}).status, 0);
    ASSERT_EQ(tool({"lan", "set", "1", "netmask", "255.255.254.0"}).status, 0);
    const std::string before = field("\n" + tool({"session", "info", "active"}).out, "active sessions");

    vtest::RunResult r = ctlcfgLan(bmc_->lanPort(), LanRun{}, {"get", "lan"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string lan = "\n" + tool({"lan", "print", "1"}).out;
    const struct {
        const char* ours;
        const char* theirs;
    } pairs[] = {{"lan.ip_address = ", "IP Address  "}, {"lan.netmask = ", "Subnet Mask"},
                 {"lan.gateway = ", "Default Gateway IP"}, {"lan.mac_address = ", "MAC Address"}};
    for (const auto& p : pairs) {
        std::string want = p.ours + field(lan, p.theirs) + "\n";
        EXPECT_NE(r.out.find(want), std::string::npos) << want << r.out << lan;
    }
    EXPECT_NE(r.out.find("lan.ip_address = 192.0.2.77\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("lan.ip_source = static\n"), std::string::npos) << r.out;

    vtest::RunResult set = ctlcfgLan(bmc_->lanPort(), LanRun{}, {"set", "lan.ip_address=198.51.100.7"});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(field("\n" + tool({"lan", "print", "1"}).out, "IP Address  "), "198.51.100.7");
    // Every run closed its session.
    EXPECT_EQ(field("\n" + tool({"session", "info", "active"}).out, "active sessions"), before);
}

// Each refusal has its own words, names the controller, and ends the run (status 1) quickly.
// (This ipmi_sim grants every user any privilege level: a refused level is shown against the
// simulator side in hostipmi_tests.)
TEST_F(CtlcfgLanIpmiSim, RefusedLoginsSayWhy) {
    const std::string where = "127.0.0.1:" + std::to_string(bmc_->lanPort());
    struct Case {
        const char* name;
        LanRun run;
        std::string message;
    };
    LanRun wrongPassword, unknownUser;
    wrongPassword.password = "tset";
    unknownUser.user = "nobody";
    const Case cases[] = {
        {"wrong password", wrongPassword, where + ": login refused: wrong password for user \"ipmiusr\""},
        {"unknown user", unknownUser, where + ": login refused: the controller does not know user \"nobody\""},
    };
    for (const Case& c : cases) {
        auto start = std::chrono::steady_clock::now();
        vtest::RunResult r = ctlcfgLan(bmc_->lanPort(), c.run, {"get", "lan.ip_address"});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ":\n" << r.err;
        EXPECT_EQ(r.err.find("tset"), std::string::npos) << "the password is never shown";
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.name;
    }
}

// A controller with a K_g: without one, or with another, the login is refused in those words.
// (This ipmi_sim refuses its own configured key too, at RAKP 4, to ipmitool -k and FreeIPMI
// alike: the accepted key is shown against the simulator side in hostipmi_tests.)
TEST(CtlcfgLanKg, MissingOrWrongKgSaySo) {
    if (vtest::findProgram("ipmi_sim").empty() || vtest::findProgram("ipmitool").empty())
        GTEST_SKIP() << "ipmi_sim or ipmitool is not installed (openipmi, ipmitool)";
    vtest::IpmiSimBmc bmc("", std::string("    bmc_key \"") + kKg + "\"\n");
    vtest::TempDir dir;
    vtest::writeFile(dir.file("kg"), "0x" + std::string(40, '7') + "\n");
    LanRun wrongKg, noKg;
    wrongKg.extra = {"--kg-file", dir.file("kg")};
    const std::string where = "127.0.0.1:" + std::to_string(bmc.lanPort());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    vtest::RunResult r;
    while ((r = ctlcfgLan(bmc.lanPort(), noKg, {"get", "lan.ip_source"})).err.find("login refused") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // until ipmi_sim listens
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(where + ": login refused: the controller requires a K_g key (two-key login)"),
              std::string::npos)
        << r.err;
    r = ctlcfgLan(bmc.lanPort(), wrongKg, {"get", "lan.ip_source"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(where + ": login refused: wrong K_g key (two-key login)"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("7777"), std::string::npos) << "the key is never shown";
}

// A controller that answers the session set-up and then stops: the run fails (status 1)
// within the 15 s bound and the retries of the configuration library, saying so; it never hangs.
TEST_F(CtlcfgLanIpmiSim, AControllerThatStopsAfterTheSetUpFailsTheRun) {
    vtest::UdpRelay relay(static_cast<uint16_t>(bmc_->lanPort()));
    relay.silentAfter = 14; // the set-up (11 with ipmi_sim) and a few requests
    auto start = std::chrono::steady_clock::now();
    vtest::RunResult r = ctlcfgLan(relay.port(), LanRun{}, {"get", "lan", "user"});
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(relay.sessions.load(), 1u);
    EXPECT_NE(r.err.find("controller 127.0.0.1:" + std::to_string(relay.port()) + " stopped answering"),
              std::string::npos)
        << r.err;
    EXPECT_LT(took, std::chrono::seconds(30)) << "15 s, the library's retry pause, then the end";
}

// Nothing answers on the port: the run fails within the 15 s bound and names the controller.
TEST(CtlcfgLan, NoAnswerFailsWithin15Seconds) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0); // bound, never read: every datagram is lost
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    auto start = std::chrono::steady_clock::now();
    vtest::RunResult r = ctlcfgLan(port, LanRun{}, {"get", "lan"});
    auto took = std::chrono::steady_clock::now() - start;
    close(fd);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no answer from controller 127.0.0.1:" + std::to_string(port) + " within 15 s"),
              std::string::npos)
        << r.err;
    EXPECT_LT(took, std::chrono::seconds(20)) << "15 s, then every later request fails at once";
    EXPECT_GE(took, std::chrono::seconds(14));
}

TEST(CtlcfgLan, OptionsWithoutAControllerOrPasswordAreUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"-U", "admin", "get", "lan"}, "need -H"},
        {{"-H", "127.0.0.1", "get", "lan"}, "-H needs -U USER"},
        {{"-H", "127.0.0.1", "-U", "a", "get", "lan"}, "no password for a@127.0.0.1"},
        {{"-H", "127.0.0.1", "-U", "a", "-E", "get", "lan"}, "IPMI_PASSWORD is not set"},
        {{"-H", "127.0.0.1:99999", "-U", "a", "get", "lan"}, "is not a port number"},
        {{"-H", "127.0.0.1", "-U", "a", "-C", "9", "--password-file", "/dev/null", "get", "lan"},
         "cipher suite 9 is not supported"},
        {{"-H", "127.0.0.1", "-U", "a", "-L", "root", "get", "lan"}, "user, operator or administrator"},
        {{"-H", "127.0.0.1", "-U", "a", "--password-file", "/nonexistent", "get", "lan"}, "/nonexistent"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{CTLCFG_BIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        vtest::RunOptions o;
        o.env["LD_LIBRARY_PATH"] = VANTRO_LIB_DIR;
        vtest::RunResult r = vtest::run(argv, o); // standard input is not a terminal
        EXPECT_EQ(r.status, 2) << c.message << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// vantro-sim's LAN port, judged by ipmitool: both suites, the extended groups through raw.
TEST(VantroSimLan, IpmitoolLanplusAcceptsSuites3And17) {
    if (vtest::findProgram("ipmitool").empty()) GTEST_SKIP() << "ipmitool is not installed";
    std::vector<std::string> args = vtest::simIpmiArgs(VANTRO_SIM_BIN);
    args.insert(args.end(), {"--lan-port", "0", "--lan-user", "admin:simpass42", "--lan-user", "ops:other-pass"});
    auto sim = vtest::startServer(args, "ipmi port ");
    const int port = sim->waitForPort("lan port ");
    ASSERT_GT(port, 0) << sim->output();
    for (const char* suite : {"3", "17"}) {
        vtest::RunResult r = lanplus(port, {"mc", "info"}, suite, "admin", "simpass42");
        EXPECT_EQ(r.status, 0) << suite << ": " << r.err;
        EXPECT_NE(r.out.find("Device ID"), std::string::npos) << r.out;
        r = lanplus(port, {"mc", "info"}, suite, "ops", "other-pass");
        EXPECT_EQ(r.status, 0) << suite << " (second user): " << r.err;
        r = lanplus(port, {"mc", "info"}, suite, "admin", "wrong");
        EXPECT_NE(r.status, 0) << suite << ": a wrong password is refused";
    }
    EXPECT_NE(lanplus(port, {"mc", "info"}, "2", "admin", "simpass42").status, 0) << "only suites 3 and 17";

    // ctlcfg with the debug trace on: the password shows nowhere, neither the trace nor the output.
    vtest::TempDir dir;
    LanRun ops;
    ops.user = "ops";
    ops.password = "other-pass";
    ops.extra = {"-C", "17", "-D", "1", "--trace", dir.file("trace.txt")};
    vtest::RunResult r = ctlcfgLan(port, ops, {"get", "rac.info", "lan.ip_address"});
    EXPECT_NE(vtest::readFile(dir.file("trace.txt")).find("HSTIPM"), std::string::npos) << "the trace was written";
    for (const std::string& where : {r.out, r.err, vtest::readFile(dir.file("trace.txt"))})
        EXPECT_EQ(where.find("other-pass"), std::string::npos) << where;
}

} // namespace
