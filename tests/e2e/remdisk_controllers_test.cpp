// Remdisk against controllers that behave unlike vantro-sim's defaults, both as processes on
// loopback: TLS peers of every protocol version and vintage (a Python/GnuTLS controller that
// also checks the record framing it receives), and controllers that ask for far more data
// than they collect.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

// Sanitizer runtimes keep shadow memory and a quarantine of freed blocks: resident size says
// nothing about the program's own memory there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VANTRO_RSS_MEANINGFUL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VANTRO_RSS_MEANINGFUL 0
#endif
#endif
#ifndef VANTRO_RSS_MEANINGFUL
#define VANTRO_RSS_MEANINGFUL 1
#endif


namespace {

const char* const kPeer = VANTRO_SOURCE_DIR "/tests/e2e/legacy_controller_peer.py";

vtest::RunOptions limit(int ms = 90000) {
    vtest::RunOptions o;
    o.timeoutMs = ms;
    return o;
}

std::vector<std::string> remdisk(const std::string& server, std::vector<std::string> more) {
    std::vector<std::string> a{REMDISK_BIN, "-r", server, "-u", "root", "-p", "simpass42"};
    a.insert(a.end(), more.begin(), more.end());
    return vtest::withOwnKnownControllers(a);
}

// An RSA certificate, a 1024-bit DH group and a floppy image, made once for all peers.
struct PeerFiles {
    vtest::TempDir dir;
    std::string cert = dir.file("cert.pem");
    std::string key = dir.file("key.pem");
    std::string dh = dir.file("dh1024.pem");
    std::string floppy = dir.file("floppy.img");
    PeerFiles() {
        vtest::run({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                    "-out", cert, "-days", "2", "-subj", "/CN=legacy-controller"});
        vtest::run({"/usr/bin/openssl", "dhparam", "-out", dh, "1024"}, limit(60000));
        std::string data(2880 * 512, '\0');
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>((i * 2654435761u) >> 11);
        data[0] = '\xEB';  // a BPB: 18 sectors per track, 2 heads
        data[24] = 18;
        data[25] = 0;
        data[26] = 2;
        data[27] = 0;
        vtest::writeFile(floppy, data);
    }
};

PeerFiles& files() {
    static PeerFiles f;
    return f;
}

// The floppy image with block b holding the number b in every 4 bytes: any data out of
// place shows.
void writeNumberedImage(const std::string& path, uint32_t blocks) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::vector<uint32_t> block(128);
    for (uint32_t b = 0; b < blocks; ++b) {
        std::fill(block.begin(), block.end(), b);
        std::fwrite(block.data(), 4, block.size(), f);
    }
    std::fclose(f);
}

// vantro-sim on free loopback ports for one session.
struct Simulator {
    vtest::Process process;
    explicit Simulator(std::vector<std::string> options)
        : process([&] {
              std::vector<std::string> a{VANTRO_SIM_BIN, "--https-port", "0", "--vm-port", "0", "--once",
                                         "--timeout", "120"};
              a.insert(a.end(), options.begin(), options.end());
              return a;
          }(),
                  vtest::mergedOutput()) {
        process.waitForPort("https port ", 11000);
    }
    std::string server() { return "127.0.0.1:" + std::to_string(process.port()); }
};

} // namespace

// Each peer serves the credential request and the session over TLS of one kind, and reads
// the session record by record: "ok" means the whole medium was read and released, and
// every client header came alone in its record.
TEST(RemdiskControllers, EveryTlsVintageCarriesTheCredentialsAndTheSession) {
    PeerFiles& f = files();
    struct {
        const char* label;
        std::vector<std::string> options;
        const char* negotiated;  // in both "tls ..." lines of the peer
    } peers[] = {
        {"TLS 1.0", {"--tls", "1.0"}, "tls TLSv1 ECDHE-RSA-"},
        {"TLS 1.1", {"--tls", "1.1"}, "tls TLSv1.1 ECDHE-RSA-"},
        {"TLS 1.2", {"--tls", "1.2"}, "tls TLSv1.2 ECDHE-RSA-"},
        {"TLS 1.3", {"--tls", "1.3"}, "tls TLSv1.3 TLS_"},
        // Answers queued in bursts leave together, each header still alone in its record.
        {"TLS 1.2, 8 reads outstanding", {"--tls", "1.2", "--in-flight", "8"}, "tls TLSv1.2 ECDHE-RSA-"},
        {"DHE 1024", {"--tls", "1.2", "--dh", f.dh}, "tls TLSv1.2 DHE-RSA-"},
        {"no secure renegotiation", {"--gnutls", "NORMAL:-VERS-TLS1.3:%DISABLE_SAFE_RENEGOTIATION"},
         "safe-renegotiation=0"},
    };
    for (const auto& p : peers) {
        std::vector<std::string> argv{"/usr/bin/python3", "-W", "ignore", kPeer, "--cert", f.cert,
                                      "--key", f.key, "--image", f.floppy};
        argv.insert(argv.end(), p.options.begin(), p.options.end());
        vtest::Process peer(argv, vtest::mergedOutput());
        ASSERT_TRUE(peer.waitFor("\n", 10000)) << p.label << ": " << peer.output();
        const int httpsPort = peer.waitForPort("ports ", 1000);
        ASSERT_GT(httpsPort, 0) << p.label << ": " << peer.output();
        auto r = vtest::run(remdisk("127.0.0.1:" + std::to_string(httpsPort), {"-f", f.floppy}), limit());
        EXPECT_EQ(r.status, 0) << p.label << "\n" << r.out;
        EXPECT_NE(r.out.find("All Virtual Media Released.\nTerminating.\n"), std::string::npos)
            << p.label << "\n" << r.out;
        EXPECT_EQ(peer.wait(20000), 0) << p.label << "\n" << peer.output();
        const std::string& said = peer.output();
        EXPECT_NE(said.find("\nok\n"), std::string::npos) << p.label << "\n" << said;
        const size_t first = said.find(p.negotiated);
        EXPECT_NE(first, std::string::npos) << p.label << "\n" << said;
        EXPECT_NE(said.find(p.negotiated, first + 1), std::string::npos) << p.label << " (session)\n" << said;
    }
}

// Which way the session's records are made, as the level-1 trace says: sealed by Remdisk
// itself where OpenSSL hands over the send keys (AES-GCM with TLS 1.2 or 1.3; this kernel has
// no tls module, so it refuses them, and REMDISK_KTLS=off does not ask it), by OpenSSL for
// older versions. Either way the peer reads every record and each header alone in its own.
TEST(RemdiskControllers, TheSendPathFollowsTheCipherAndTheKernelTlsSwitch) {
    PeerFiles& f = files();
    struct {
        const char* label;
        const char* tls;
        const char* ktls;      // REMDISK_KTLS, or null
        const char* expected;  // in the trace
        const char* absent;    // not in it
    } cases[] = {
        {"TLS 1.3", "1.3", nullptr, "records are sealed in user space", "made by OpenSSL"},
        {"TLS 1.2", "1.2", nullptr, "records are sealed in user space", "made by OpenSSL"},
        {"TLS 1.0", "1.0", nullptr, "records are made by OpenSSL in user space", "sealed"},
        {"TLS 1.3, REMDISK_KTLS=off", "1.3", "off", "Starting send and recv threads", "the kernel's TLS"},
    };
    for (const auto& c : cases) {
        vtest::Process peer({"/usr/bin/python3", "-W", "ignore", kPeer, "--cert", f.cert, "--key", f.key, "--image",
                             f.floppy, "--tls", c.tls},
                            vtest::mergedOutput());
        ASSERT_TRUE(peer.waitFor("\n", 10000)) << c.label << ": " << peer.output();
        const int httpsPort = peer.waitForPort("ports ", 1000);
        ASSERT_GT(httpsPort, 0) << c.label << ": " << peer.output();
        vtest::TempDir dir;
        const std::string trace = dir.file("trace.txt");
        vtest::RunOptions options = limit();
        if (c.ktls)
            options.env["REMDISK_KTLS"] = c.ktls;
        auto r = vtest::run(remdisk("127.0.0.1:" + std::to_string(httpsPort), {"-D", "1", "-N", trace, "-f", f.floppy}),
                            options);
        EXPECT_EQ(r.status, 0) << c.label << "\n" << r.out;
        EXPECT_EQ(peer.wait(20000), 0) << c.label << "\n" << peer.output();
        EXPECT_NE(peer.output().find("\nok\n"), std::string::npos) << c.label << "\n" << peer.output();
        const std::string text = vtest::readFile(trace);
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.label << "\n" << text;
        EXPECT_EQ(text.find(c.absent), std::string::npos) << c.label << "\n" << text;
    }
}

// A controller that asks for the whole medium at once (0x7FFFFFFF blocks) or for 600 reads
// of 255 blocks, and collects nothing for seconds: Remdisk holds back instead of queueing
// every answer, then delivers all of it, right and in order.
TEST(RemdiskControllers, AControllerThatDoesNotCollectItsDataKeepsRemdiskSmall) {
    vtest::TempDir dir;
    const std::string floppy = dir.file("big.img");
    writeNumberedImage(floppy, 160u * 2048u);  // 160 MiB
    const std::string iso = dir.file("small.iso");
    writeNumberedImage(iso, 8u * 2048u);       // 8 MiB; 600 reads of 510 KiB go round it
    const long limitKb = 64 * 1024;
    struct {
        const char* label;
        std::vector<std::string> sim;
        std::vector<std::string> media;
        const char* check;
    } cases[] = {
        {"one read of 0x7FFFFFFF blocks",
         {"--expect-file", "floppy=" + floppy, "--huge-read", "--collect-pause", "2000", "--max-blocks", "64"},
         {"-f", floppy},
         "huge read ok"},
        {"600 reads of 255 blocks",
         {"--expect-file", "cd=" + iso, "--flood-reads", "600", "--read-size", "522240", "--max-blocks", "255",
          "--collect-pause", "2000"},
         {"-c", iso},
         "read flood ok"},
    };
    for (const auto& c : cases) {
        Simulator sim(c.sim);
        vtest::Process client(remdisk(sim.server(), c.media), vtest::mergedOutput());
        EXPECT_EQ(client.wait(90000), 0) << c.label << "\n" << client.output();
        EXPECT_NE(client.output().find("All Virtual Media Released."), std::string::npos)
            << c.label << "\n" << client.output();
        if (VANTRO_RSS_MEANINGFUL) {
            EXPECT_LE(client.peakResidentKb(), limitKb) << c.label;
        }
        EXPECT_GT(client.peakResidentKb(), 0) << c.label;
        EXPECT_EQ(sim.process.wait(30000), 0) << c.label << "\n" << sim.process.output();
        EXPECT_NE(sim.process.output().find(std::string("verify ok, ") + c.check + ", released"),
                  std::string::npos)
            << c.label << "\n" << sim.process.output();
    }
}

// A controller that floods reads for a disk nobody mapped and never collects a refusal:
// Remdisk's refusals wait for room like its read data, so TCP pushes back on the controller
// and Remdisk's memory stays small (read from /proc while it runs); then the controller
// goes away and Remdisk ends.
TEST(RemdiskControllers, AControllerFloodingRefusedReadsItNeverCollectsKeepsRemdiskSmall) {
    vtest::TempDir dir;
    const std::string iso = dir.file("small.iso");
    writeNumberedImage(iso, 2048u);
    const long limitKb = 64 * 1024;
    Simulator sim({"--flood-refused", "2000000"});
    vtest::Process client(remdisk(sim.server(), {"-c", iso}), vtest::mergedOutput());
    const std::string status = "/proc/" + std::to_string(client.pid()) + "/status";
    auto kbOf = [](const std::string& text, const char* field) {
        size_t at = text.find(field);
        return at == std::string::npos ? 0L : std::atol(text.c_str() + at + std::strlen(field));
    };
    long peakKb = 0, mostRssKb = 0;
    // Sampled until the simulator has sent all or says that the client held back (both
    // lines end its flood), at most for a minute.
    for (int i = 0; i < 300; ++i) {
        std::string text = vtest::readFile(status);
        peakKb = std::max(peakKb, kbOf(text, "VmHWM:"));
        mostRssKb = std::max(mostRssKb, kbOf(text, "VmRSS:"));
        if (sim.process.waitFor("medp: client held back", 200) ||
            sim.process.output().find("refused reads sent") != std::string::npos)
            break;
    }
    peakKb = std::max(peakKb, kbOf(vtest::readFile(status), "VmHWM:"));
    EXPECT_GT(peakKb, 0) << client.output();
    if (VANTRO_RSS_MEANINGFUL) {
        EXPECT_LE(peakKb, limitKb) << "VmRSS up to " << mostRssKb << " KiB";
    }
    EXPECT_EQ(sim.process.wait(30000), 0) << sim.process.output();
    EXPECT_NE(sim.process.output().find("refused flood held back"), std::string::npos) << sim.process.output();
    // The controller closed the connection: Remdisk notices and ends by itself.
    client.wait(30000);
    EXPECT_FALSE(client.timedOut()) << client.output();
    if (VANTRO_RSS_MEANINGFUL) {
        EXPECT_LE(client.peakResidentKb(), limitKb);
    }
}

// While Remdisk waits for room behind answers nobody collects, an interrupt still ends it
// promptly and cleanly. (Its suite name puts it among the thread tests of the
// ThreadSanitizer build.)
TEST(RemdiskBlockedSession, AnInterruptEndsASessionBlockedOnAFullQueue) {
    vtest::TempDir dir;
    const std::string iso = dir.file("small.iso");
    writeNumberedImage(iso, 8u * 2048u);
    Simulator sim({"--flood-reads", "600", "--read-size", "522240", "--max-blocks", "255", "--collect-pause",
                   "60000"});
    vtest::Process client(remdisk(sim.server(), {"-c", iso}), vtest::mergedOutput());
    ASSERT_TRUE(client.waitFor(" Success.\n", 20000)) << client.output();
    // The answers pile up until the queue is full and TCP pushes back.
    ASSERT_FALSE(client.waitFor("Terminating", 1500)) << client.output();
    client.signal(SIGINT);
    EXPECT_EQ(client.wait(8000), 0) << client.output();
    EXPECT_NE(client.output().find("\nTerminating"), std::string::npos) << client.output();
}
