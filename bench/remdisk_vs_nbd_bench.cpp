// Remdisk next to an NBD server, in alternating rounds of one run: Remdisk serving an ISO
// image of random data to vantro-sim over TLS, and qemu-nbd serving the same image over TLS
// with x509 credentials to nbdcopy (discarding the data), at the same request size and
// number of requests in flight. Prints each side's MB/s and serving-side CPU seconds per
// GiB, and their ratios (Remdisk / qemu-nbd). Remdisk's rate is the one the simulator
// measured for its reads, qemu-nbd's is nbdcopy's wall time.
//
// Needs qemu-nbd, nbdcopy and openssl (scripts/ensure-packages.sh qemu-utils libnbd-bin
// openssl). REMDISK_BENCH_MIB sets the image size (default 1024), REMDISK_BENCH_ROUNDS the
// rounds per side and case (default 3). REMDISK_BENCH_BASELINE=PATH adds a third side in the
// same alternation: another Remdisk build (an earlier one, say) against the same simulator.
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

Round remdiskRound(const Setup& s, int requestBytes, int depth, const std::string& program) {
    Round r;
    // 2048-byte blocks: 64 KiB is one packet of 32 blocks, 1 MiB packets of up to 255.
    const int maxBlocks = std::min(255, requestBytes / 2048);
    std::unique_ptr<vtest::Process> sim = vtest::startServer(
        {VANTRO_SIM_BIN, "--https-port", "0", "--vm-port", "0", "--once", "--timeout", "600", "--read-size",
         std::to_string(requestBytes), "--max-blocks", std::to_string(maxBlocks), "--in-flight",
         std::to_string(depth)},
        "https port ");
    if (sim->port() == 0) {
        r.failure = "the simulator did not start";
        return r;
    }
    vtest::ProcessOptions quiet;
    quiet.discardOutput = true;
    vtest::Process client(
        {program, "-r", "127.0.0.1:" + std::to_string(sim->port()), "-u", "root", "-p", "calvin", "-c", s.image},
        quiet);
    const int clientStatus = client.wait(600000);
    const int simStatus = sim->wait(30000);
    // "drive 0 cd: N bytes read in S s, R MB/s, ..."
    const std::string& said = sim->output();
    const size_t at = said.find(" bytes read in ");
    if (clientStatus != 0 || simStatus != 0 || at == std::string::npos) {
        r.failure = "Remdisk session failed: " + said;
        return r;
    }
    r.seconds = std::atof(said.c_str() + at + 15);
    r.serverCpu = client.cpuSeconds();
    r.ok = r.seconds > 0;
    return r;
}

Round nbdRound(const Setup& s, int requestBytes, int depth) {
    Round r;
    const int port = vtest::unusedLoopbackPort();
    vtest::Process server(
        {kQemuNbd, "--read-only", "--format=raw", "--persistent", "--shared=1", "--bind=127.0.0.1",
         "--port=" + std::to_string(port), "--export-name=bench",
         "--object", "tls-creds-x509,id=tls0,dir=" + s.pki + ",endpoint=server,verify-peer=off",
         "--tls-creds=tls0", s.image},
        vtest::mergedOutput());
    if (!vtest::waitForListener(port, 10000)) {
        r.failure = "qemu-nbd did not listen: " + server.output();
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

struct Side {
    std::vector<double> mbps, cpuPerGiB;
    double seconds = 0, cpu = 0, gib = 0;
    void add(const Round& r, double bytes) {
        mbps.push_back(bytes / 1e6 / r.seconds);
        cpuPerGiB.push_back(r.serverCpu / (bytes / (1 << 30)));
        seconds += r.seconds;
        cpu += r.serverCpu;
        gib += bytes / (1 << 30);
    }
    double rate(double bytesPerGiB) const { return gib * bytesPerGiB / 1e6 / seconds; }
    static std::string range(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        char text[64];
        std::snprintf(text, sizeof text, "%.2f-%.2f", v.front(), v.back());
        return text;
    }
};

void BM_RemdiskVsQemuNbd(benchmark::State& state) {
    const int requestBytes = static_cast<int>(state.range(0));
    const int depth = static_cast<int>(state.range(1));
    for (const char* program : {kQemuNbd, kNbdcopy, kOpenssl})
        if (access(program, X_OK) != 0) {
            state.SkipWithError("qemu-nbd, nbdcopy or openssl missing: scripts/ensure-packages.sh qemu-utils "
                                "libnbd-bin openssl");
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
    const int sides = baseline && *baseline ? 3 : 2;
    Side remdisk, nbd, base;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            // Rotating the order, so every side sees the same background load on average.
            for (int k = 0; k < sides; ++k) {
                const int side = (i + k) % sides;
                Round r = side == 0   ? remdiskRound(s, requestBytes, depth, REMDISK_BIN)
                          : side == 1 ? nbdRound(s, requestBytes, depth)
                                      : remdiskRound(s, requestBytes, depth, baseline);
                if (!r.ok) {
                    state.SkipWithError(r.failure.c_str());
                    return;
                }
                (side == 0 ? remdisk : side == 1 ? nbd : base).add(r, bytes);
            }
        }
        state.SetIterationTime(remdisk.seconds + nbd.seconds + base.seconds);
    }
    const double perGiB = 1 << 30;
    state.counters["remdisk_MB_s"] = remdisk.rate(perGiB);
    state.counters["nbd_MB_s"] = nbd.rate(perGiB);
    state.counters["remdisk_cpu_s_GiB"] = remdisk.cpu / remdisk.gib;
    state.counters["nbd_cpu_s_GiB"] = nbd.cpu / nbd.gib;
    state.counters["rate_ratio"] = remdisk.rate(perGiB) / nbd.rate(perGiB);
    state.counters["cpu_ratio"] = (remdisk.cpu / remdisk.gib) / (nbd.cpu / nbd.gib);
    std::string baseLabel;
    if (sides == 3) {
        state.counters["base_MB_s"] = base.rate(perGiB);
        state.counters["base_cpu_s_GiB"] = base.cpu / base.gib;
        baseLabel = "; baseline MB/s " + Side::range(base.mbps) + ", CPU-s/GiB " + Side::range(base.cpuPerGiB);
    }
    state.SetLabel("MB/s " + Side::range(remdisk.mbps) + " vs " + Side::range(nbd.mbps) + ", CPU-s/GiB " +
                   Side::range(remdisk.cpuPerGiB) + " vs " + Side::range(nbd.cpuPerGiB) + baseLabel);
}
BENCHMARK(BM_RemdiskVsQemuNbd)
    ->ArgNames({"request", "depth"})
    ->Args({64 * 1024, 1})
    ->Args({1024 * 1024, 1})
    ->Args({64 * 1024, 16})
    ->Args({1024 * 1024, 16})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
