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
#include "udp_relay.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

struct Peer {
    vtest::TempDir dir;
    int vmPort = 0, lanPort = 0;
    std::unique_ptr<vtest::Process> sim;
    std::unique_ptr<vtest::UdpRelay> relay;
    std::string skip;
    Peer() {
        if (vtest::findProgram("ipmi_sim").empty()) {
            skip = "ipmi_sim is not installed (Debian package openipmi)";
            return;
        }
        sim = vtest::startIpmiSim(dir.path(), &vmPort, "", &lanPort);
        relay.reset(new vtest::UdpRelay(static_cast<uint16_t>(lanPort)));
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
