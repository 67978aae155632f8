// Remdisk next to two NBD servers, in alternating rounds of one run: Remdisk serving an ISO
// image of random data to vantro-sim over TLS, and nbdkit (its file plugin) and qemu-nbd
// serving the same image over TLS with x509 credentials to nbdcopy (discarding the data),
// at the same request size and number of requests in flight. The simulator takes the
// answers the lean way (--lean-reads: disk, offset and size checked, data read into one
// buffer, nothing hashed), so it costs about what nbdcopy's null: sink costs; one more,
// untimed run per case checks every byte against the image (SHA-256).
//
// Prints each side's median MB/s and serving-side CPU seconds per GiB, and the ratios
// Remdisk / nbdkit of both; a table of all four cases follows the benchmark output.
// Remdisk's rate is the one the simulator measured for its reads, the NBD servers' is
// nbdcopy's wall time (which also holds its start and TLS handshake, some tens of ms).
//
// Needs nbdkit, qemu-nbd, nbdcopy and openssl (scripts/install-deps.sh bench).
// REMDISK_BENCH_MIB sets the image size (default 1024), REMDISK_BENCH_ROUNDS the rounds per
// side and case (default 3). REMDISK_BENCH_BASELINE=PATH adds another side in the same
// alternation: another Remdisk build (an earlier one, say) against the same simulator.
#include <benchmark/benchmark.h>

#include "process.h"
#include "sim_process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kNbdkit = "/usr/bin/nbdkit";
const char* const kQemuNbd = "/usr/bin/qemu-nbd";
const char* const kNbdcopy = "/usr/bin/nbdcopy";
const char* const kOpenssl = "/usr/bin/openssl";

vtest::RunOptions quietFor(int timeoutMs) {
    vtest::RunOptions o;
    o.timeoutMs = timeoutMs;
    return o;
}

int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

// The image (random bytes, so nothing can shortcut zeros) and the x509 files qemu-nbd and
// nbdcopy use: a CA and a server certificate it signed.
struct Setup {
    std::string dir, image, pki;
    long long bytes = 0;
    std::string error;

    Setup() {
        char tmpl[] = "/tmp/remdisk-vs-nbd-XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
        image = dir + "/random.iso";
        pki = dir + "/pki";
        mkdir(pki.c_str(), 0700);
        bytes = static_cast<long long>(envInt("REMDISK_BENCH_MIB", 1024)) << 20;
        writeImage();
        makeCertificates();
    }
    ~Setup() {
        vtest::run({"/bin/rm", "-rf", dir});
    }

    void writeImage() {
        int fd = open(image.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        std::vector<uint64_t> chunk((1 << 20) / 8);
        uint64_t x = 0x9E3779B97F4A7C15ULL;
        for (long long done = 0; fd >= 0 && done < bytes; done += 1 << 20) {
            for (auto& w : chunk) {  // xorshift64
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                w = x;
            }
            if (write(fd, chunk.data(), 1 << 20) != 1 << 20) {
                error = "cannot write the image";
                break;
            }
        }
        if (fd >= 0)
            close(fd);
        else
            error = "cannot create the image";
    }

    void makeCertificates() {
        const std::string caKey = pki + "/ca-key.pem", ca = pki + "/ca-cert.pem";
        const std::string key = pki + "/server-key.pem", csr = pki + "/server.csr",
                          cert = pki + "/server-cert.pem", ext = pki + "/ext.cnf";
        FILE* f = std::fopen(ext.c_str(), "w");
        if (f) {
            std::fputs("subjectAltName=IP:127.0.0.1,DNS:localhost\n", f);
            std::fclose(f);
        }
        const std::vector<std::vector<std::string>> steps = {
            {kOpenssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", caKey, "-out", ca, "-days", "2",
             "-subj", "/CN=bench-ca"},
            {kOpenssl, "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=localhost"},
            {kOpenssl, "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", caKey, "-CAcreateserial", "-out", cert,
             "-days", "2", "-extfile", ext},
        };
        for (const auto& step : steps)
            if (vtest::run(step, quietFor(60000)).status != 0) {
                error = "openssl could not make the certificates";
                return;
            }
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

struct Round {
    bool ok = false;
    double seconds = 0;
    double serverCpu = 0;
    std::string failure;
};

// verify: the untimed run that checks every byte against the image.
Round remdiskRound(const Setup& s, int requestBytes, int depth, const std::string& program, bool verify = false) {
    Round r;
    // 2048-byte blocks: 64 KiB is one packet of 32 blocks, 1 MiB packets of up to 255.
    const int maxBlocks = std::min(255, requestBytes / 2048);
    std::vector<std::string> simArgs{VANTRO_SIM_BIN, "--https-port", "0", "--vm-port", "0", "--once", "--timeout",
                                     "600", "--read-size", std::to_string(requestBytes), "--max-blocks",
                                     std::to_string(maxBlocks), "--in-flight", std::to_string(depth), "--lean-reads"};
    if (verify) {
        simArgs.push_back("--expect-file");
        simArgs.push_back("cd=" + s.image);
    }
    std::unique_ptr<vtest::Process> sim = vtest::startServer(simArgs, "https port ", 120000);
    if (sim->port() == 0) {
        r.failure = "the simulator did not start";
        return r;
    }
    vtest::ProcessOptions quiet;
    quiet.discardOutput = true;
    quiet.env["REMDISK_KNOWN_CONTROLLERS"] = vtest::freshKnownControllersFile();
    vtest::Process client(
        {program, "-r", "127.0.0.1:" + std::to_string(sim->port()), "-u", "root", "-p", "simpass42", "-c", s.image},
        quiet);
    const int clientStatus = client.wait(600000);
    const int simStatus = sim->wait(30000);
    // "drive 0 cd: N bytes read in S s, R MB/s, verify ok|not checked, ..."
    const std::string& said = sim->output();
    const size_t at = said.find(" bytes read in ");
    if (clientStatus != 0 || simStatus != 0 || at == std::string::npos ||
        (verify && said.find("verify ok") == std::string::npos)) {
        r.failure = std::string(verify ? "verified " : "") + "Remdisk session failed: " + said;
        return r;
    }
    r.seconds = std::atof(said.c_str() + at + 15);
    r.serverCpu = client.cpuSeconds();
    r.ok = r.seconds > 0;
    return r;
}

// An NBD server on port serving the image read-only over TLS, as the argument vector.
using NbdServerArgs = std::vector<std::string> (*)(const Setup& s, int port);

std::vector<std::string> nbdkitArgs(const Setup& s, int port) {
    return {kNbdkit, "-f", "-r", "--tls=require", "--tls-certificates=" + s.pki, "-i", "127.0.0.1",
            "-p", std::to_string(port), "-e", "bench", "file", s.image};
}

std::vector<std::string> qemuNbdArgs(const Setup& s, int port) {
    return {kQemuNbd, "--read-only", "--format=raw", "--persistent", "--shared=1", "--bind=127.0.0.1",
            "--port=" + std::to_string(port), "--export-name=bench",
            "--object", "tls-creds-x509,id=tls0,dir=" + s.pki + ",endpoint=server,verify-peer=off",
            "--tls-creds=tls0", s.image};
}

Round nbdRound(const Setup& s, int requestBytes, int depth, NbdServerArgs serverArgs) {
    Round r;
    const int port = vtest::unusedLoopbackPort();
    vtest::Process server(serverArgs(s, port), vtest::mergedOutput());
    if (!vtest::waitForListener(port, 10000)) {
        r.failure = "the NBD server did not listen: " + server.output();
        return r;
    }
    const std::string uri = "nbds://127.0.0.1:" + std::to_string(port) + "/bench?tls-certificates=" + s.pki;
    auto start = std::chrono::steady_clock::now();
    const vtest::RunResult copy = vtest::run({kNbdcopy, "--connections=1", "--threads=1",
                                       "--request-size=" + std::to_string(requestBytes),
                                       "--requests=" + std::to_string(depth), "--no-extents", uri, "null:"},
                                             quietFor(600000));
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    server.stop();
    if (copy.status != 0) {
        r.failure = "nbdcopy failed (" + std::to_string(copy.status) + "): " + copy.err + server.output();
        return r;
    }
    r.serverCpu = server.cpuSeconds();
    r.ok = r.seconds > 0;
    return r;
}

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Side {
    std::vector<double> mbps, cpuPerGiB;
    void add(const Round& r, double bytes) {
        mbps.push_back(bytes / 1e6 / r.seconds);
        cpuPerGiB.push_back(r.serverCpu / (bytes / (1 << 30)));
    }
    double rate() const { return median(mbps); }
    double cpu() const { return median(cpuPerGiB); }
    std::string range() const {
        char text[96];
        std::snprintf(text, sizeof text, "%.0f MB/s (%.0f-%.0f), %.3f CPU-s/GiB (%.3f-%.3f)", rate(),
                      *std::min_element(mbps.begin(), mbps.end()), *std::max_element(mbps.begin(), mbps.end()), cpu(),
                      *std::min_element(cpuPerGiB.begin(), cpuPerGiB.end()),
                      *std::max_element(cpuPerGiB.begin(), cpuPerGiB.end()));
        return text;
    }
};

// One line per case for the table after the benchmark output.
struct CaseSummary {
    int request = 0, depth = 0;
    Side remdisk, nbdkit, qemu, base;
    bool withBase = false;
};
std::vector<CaseSummary>& summaries() {
    static std::vector<CaseSummary> all;
    return all;
}

void BM_RemdiskVsNbd(benchmark::State& state) {
    const int requestBytes = static_cast<int>(state.range(0));
    const int depth = static_cast<int>(state.range(1));
    for (const char* program : {kNbdkit, kQemuNbd, kNbdcopy, kOpenssl})
        if (access(program, X_OK) != 0) {
            state.SkipWithError("nbdkit, qemu-nbd, nbdcopy or openssl missing: scripts/install-deps.sh bench");
            return;
        }
    Setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    const int rounds = envInt("REMDISK_BENCH_ROUNDS", 3);
    const double bytes = static_cast<double>(s.bytes);
    const char* baseline = std::getenv("REMDISK_BENCH_BASELINE");
    const int sides = baseline && *baseline ? 4 : 3;
    CaseSummary c;
    c.request = requestBytes;
    c.depth = depth;
    c.withBase = sides == 4;
    for (auto _ : state) {
        // Every byte Remdisk serves is checked once, outside the timed rounds.
        Round verified = remdiskRound(s, requestBytes, depth, REMDISK_BIN, true);
        if (!verified.ok) {
            state.SkipWithError(verified.failure.c_str());
            return;
        }
        double seconds = 0;
        for (int i = 0; i < rounds; ++i) {
            // Rotating the order, so every side sees the same background load on average.
            for (int k = 0; k < sides; ++k) {
                const int side = (i + k) % sides;
                Round r = side == 0   ? remdiskRound(s, requestBytes, depth, REMDISK_BIN)
                          : side == 1 ? nbdRound(s, requestBytes, depth, nbdkitArgs)
                          : side == 2 ? nbdRound(s, requestBytes, depth, qemuNbdArgs)
                                      : remdiskRound(s, requestBytes, depth, baseline);
                if (!r.ok) {
                    state.SkipWithError(r.failure.c_str());
                    return;
                }
                (side == 0 ? c.remdisk : side == 1 ? c.nbdkit : side == 2 ? c.qemu : c.base).add(r, bytes);
                seconds += r.seconds;
            }
        }
        state.SetIterationTime(seconds);
    }
    state.counters["remdisk_MB_s"] = c.remdisk.rate();
    state.counters["nbdkit_MB_s"] = c.nbdkit.rate();
    state.counters["qemu_nbd_MB_s"] = c.qemu.rate();
    state.counters["remdisk_cpu_s_GiB"] = c.remdisk.cpu();
    state.counters["nbdkit_cpu_s_GiB"] = c.nbdkit.cpu();
    state.counters["qemu_nbd_cpu_s_GiB"] = c.qemu.cpu();
    state.counters["cpu_ratio_nbdkit"] = c.remdisk.cpu() / c.nbdkit.cpu();
    state.counters["rate_ratio_nbdkit"] = c.remdisk.rate() / c.nbdkit.rate();
    if (c.withBase) {
        state.counters["base_MB_s"] = c.base.rate();
        state.counters["base_cpu_s_GiB"] = c.base.cpu();
    }
    state.SetLabel("medians of " + std::to_string(rounds) + " rounds");
    summaries().push_back(c);
}
BENCHMARK(BM_RemdiskVsNbd)
    ->ArgNames({"request", "depth"})
    ->Args({64 * 1024, 1})
    ->Args({1024 * 1024, 1})
    ->Args({64 * 1024, 16})
    ->Args({1024 * 1024, 16})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void printSummary() {
    if (summaries().empty())
        return;
    std::printf("\nMedians per case (serving process CPU seconds per GiB; Remdisk / nbdkit ratios):\n");
    std::printf("%-24s %-50s %-50s %-50s %9s %10s\n", "case", "Remdisk", "nbdkit", "qemu-nbd", "CPU ratio",
                "MB/s ratio");
    for (const CaseSummary& c : summaries()) {
        char label[32];
        std::snprintf(label, sizeof label, "%d KiB, %s", c.request / 1024, c.depth == 1 ? "one at a time" : "16 in flight");
        if (c.depth != 1 && c.depth != 16)
            std::snprintf(label, sizeof label, "%d KiB, depth %d", c.request / 1024, c.depth);
        std::printf("%-24s %-50s %-50s %-50s %9.3f %10.3f\n", label, c.remdisk.range().c_str(), c.nbdkit.range().c_str(),
                    c.qemu.range().c_str(), c.remdisk.cpu() / c.nbdkit.cpu(), c.remdisk.rate() / c.nbdkit.rate());
        if (c.withBase)
            std::printf("%-24s baseline: %s\n", "", c.base.range().c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
