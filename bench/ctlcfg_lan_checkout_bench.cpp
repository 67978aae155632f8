// One checkout over the LAN (RMCP+) against OpenIPMI's ipmi_sim: ctlcfg's (all its sections)
// beside FreeIPMI's `ipmi-config --checkout` of the matching sections (LAN, LAN channel, SOL,
// users 1-16), each run as a process through a UDP relay of this benchmark that counts the
// datagrams and, for the second set, holds every answer 5 ms (this machine's kernel has no
// netem; where it has, the relay's delay stands in for `tc qdisc ... netem delay 5ms` on a
// namespace's loopback). Per checkout it reports the sessions opened, the requests sent (client
// datagrams: on loopback nothing is lost, so a retransmission would show as a second over the
// request count) and the wall time. BM_CtlcfgOneSettingLan, ctlcfg reading one setting, shows
// what the session set-up costs.
#include "sim_process.h"
#include "test_support.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int udpSocket(uint16_t port = 0) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

uint16_t portOf(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// Client <-> relay port <-> controller port, answers held delayMs.
class Relay {
public:
    Relay(uint16_t controllerPort) : front_(udpSocket()), back_(udpSocket()) {
        sockaddr_in c{};
        c.sin_family = AF_INET;
        c.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        c.sin_port = htons(controllerPort);
        connect(back_, reinterpret_cast<sockaddr*>(&c), sizeof c);
        thread_ = std::thread([this] { run(); });
    }
    ~Relay() {
        stop_ = true;
        thread_.join();
        close(front_);
        close(back_);
    }
    uint16_t port() const { return portOf(front_); }
    std::atomic<int> delayMs{0};
    std::atomic<unsigned> requests{0}, sessions{0};

private:
    struct Held {
        Clock::time_point due;
        std::string data;
    };
    void run() {
        sockaddr_in client{};
        socklen_t clientLen = 0;
        std::deque<Held> held;
        char buf[4096];
        while (!stop_) {
            int wait = 50;
            if (!held.empty())
                wait = std::max<int>(0, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                             held.front().due - Clock::now()).count()));
            pollfd p[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
            poll(p, 2, wait);
            while (!held.empty() && held.front().due <= Clock::now()) {
                sendto(front_, held.front().data.data(), held.front().data.size(), 0,
                       reinterpret_cast<sockaddr*>(&client), clientLen);
                held.pop_front();
            }
            if (p[0].revents & POLLIN) {
                clientLen = sizeof client;
                ssize_t n = recvfrom(front_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&client), &clientLen);
                if (n > 0) {
                    ++requests;
                    if (n > 5 && buf[4] == 0x06 && (buf[5] & 0x3F) == 0x10) ++sessions; // Open Session Request
                    send(back_, buf, static_cast<size_t>(n), 0);
                }
            }
            if (p[1].revents & POLLIN) {
                ssize_t n = recv(back_, buf, sizeof buf, 0);
                if (n > 0) held.push_back({Clock::now() + std::chrono::milliseconds(delayMs.load()), std::string(buf, n)});
            }
        }
    }
    int front_, back_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Peer {
    vtest::TempDir dir;
    int vmPort = 0, lanPort = 0;
    std::unique_ptr<vtest::Process> sim;
    std::unique_ptr<Relay> relay;
    std::string skip;
    Peer() {
        if (vtest::findProgram("ipmi_sim").empty()) {
            skip = "ipmi_sim is not installed (Debian package openipmi)";
            return;
        }
        sim = vtest::startIpmiSim(dir.path(), &vmPort, "", &lanPort);
        relay.reset(new Relay(static_cast<uint16_t>(lanPort)));
        for (int i = 0; i < 100 && checkout("ctlcfg").status != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100)); // until it listens
    }
    vtest::RunResult checkout(const std::string& who) {
        const std::string where = "127.0.0.1:" + std::to_string(relay->port());
        vtest::RunOptions o;
        o.timeoutMs = 120000;
        if (who == "ctlcfg-one") { // the session set-up, the library's probe and one setting
            o.env["LD_LIBRARY_PATH"] = VANTRO_LIB_DIR;
            o.env["IPMI_PASSWORD"] = "test";
            return vtest::run({CTLCFG_BIN, "-H", where, "-U", "ipmiusr", "-E", "get", "lan.enabled"}, o);
        }
        if (who == "ctlcfg") {
            o.env["LD_LIBRARY_PATH"] = VANTRO_LIB_DIR;
            o.env["IPMI_PASSWORD"] = "test";
            return vtest::run({CTLCFG_BIN, "-H", where, "-U", "ipmiusr", "-E", "checkout", "-o", dir.file("c.cfg")}, o);
        }
        std::vector<std::string> argv{vtest::findProgram("ipmi-config"), "-D", "LAN_2_0", "-h", where, "-u", "ipmiusr",
                                      "-p", "test", "-l", "ADMIN", "-W", "opensesspriv", "--checkout",
                                      "-S", "Lan_Conf", "-S", "Lan_Channel", "-S", "SOL_Conf"};
        for (int u = 1; u <= 16; ++u) argv.insert(argv.end(), {"-S", "User" + std::to_string(u)});
        return vtest::run(argv, o);
    }
};

Peer& peer() {
    static Peer p;
    return p;
}

void checkoutBench(benchmark::State& state, const std::string& who) {
    Peer& p = peer();
    if (!p.skip.empty()) return state.SkipWithError(p.skip.c_str());
    if (who == "ipmi-config" && vtest::findProgram("ipmi-config").empty())
        return state.SkipWithError("ipmi-config is not installed (Debian package freeipmi-tools)");
    p.relay->delayMs = static_cast<int>(state.range(0));
    unsigned requests = 0, sessions = 0;
    for (auto _ : state) {
        const unsigned r0 = p.relay->requests, s0 = p.relay->sessions;
        vtest::RunResult r = p.checkout(who);
        // Both end with status 1 when some setting cannot be read on this BMC; what they read is
        // there (ipmi-config: every section asked for).
        const bool complete = who != "ipmi-config" ? r.status <= 1 : r.out.find("EndSection") != std::string::npos;
        if (!complete)
            return state.SkipWithError((who + " failed: " + r.err.substr(0, 200)).c_str());
        requests += p.relay->requests - r0;
        sessions += p.relay->sessions - s0;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["requests"] = requests / n;
    state.counters["round_trips"] = requests / n; // one answer each
    state.counters["sessions"] = sessions / n;
}

void BM_CtlcfgCheckoutLan(benchmark::State& s) { checkoutBench(s, "ctlcfg"); }
void BM_IpmiConfigCheckoutLan(benchmark::State& s) { checkoutBench(s, "ipmi-config"); }
void BM_CtlcfgOneSettingLan(benchmark::State& s) { checkoutBench(s, "ctlcfg-one"); }

BENCHMARK(BM_CtlcfgCheckoutLan)->ArgName("answer_delay_ms")->Arg(0)->Arg(5)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CtlcfgOneSettingLan)->ArgName("answer_delay_ms")->Arg(0)->Arg(5)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IpmiConfigCheckoutLan)->ArgName("answer_delay_ms")->Arg(0)->Arg(5)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
