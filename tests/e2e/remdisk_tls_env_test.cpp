// Remdisk against vantro-sim with the password and the certificate checks taken from the
// environment: REMDISK_PASSWORD, REMDISK_TLS_FINGERPRINT and REMDISK_TLS_CA. The simulator
// serves certificates made here with the openssl program, signed by a CA made here.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Limit in milliseconds for each remdisk run, passed as timeoutMs.
const int kRunMs = 60000;
const char* const kWrongPin = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// Tries three fixed paths in order. An empty result makes Pki leave ok false, so every test skips.
std::string openssl() {
    for (const char* p : {"/usr/bin/openssl", "/usr/local/bin/openssl", "/bin/openssl"})
        if (vtest::fileExists(p))
            return p;
    return "";
}

// A test CA, a second CA that signed nothing of the simulator's, and two simulator
// certificates signed by the first: one for 127.0.0.1 and localhost, one for another name.
struct Pki {
    // Declared first because members are initialised in declaration order, and every path below is
    // made with dir.file.
    vtest::TempDir dir;
    std::string ca = dir.file("ca.pem");
    std::string otherCa = dir.file("other-ca.pem");
    std::string simCert = dir.file("sim.pem");
    std::string simKey = dir.file("sim.key");
    std::string namedCert = dir.file("named.pem");
    std::string namedKey = dir.file("named.key");
    // Holds 95 characters: 32 bytes as 64 hex digits joined by 31 colons. The constructor takes
    // exactly 95, which drops the trailing newline of openssl's output.
    std::string simFingerprint;  // "AB:CD:..." as openssl prints it
    bool ok = false;

    // The first CA must exist before makeLeaf, which signs with ca and ca.key; the && chain stops
    // at the first failing openssl call.
    Pki() {
        const std::string bin = openssl();
        if (bin.empty())
            return;
        ok = makeCa(bin, ca, dir.file("ca.key"), "Remdisk Test CA") &&
             makeCa(bin, otherCa, dir.file("other-ca.key"), "Other Test CA") &&
             makeLeaf(bin, simCert, simKey, "IP:127.0.0.1,DNS:localhost") &&
             makeLeaf(bin, namedCert, namedKey, "DNS:controller.example");
        if (!ok)
            return;
        // The fingerprint is the text after the first '=' in openssl's output line; a non-zero
        // status or no '=' leaves ok false.
        auto r = vtest::run({bin, "x509", "-in", simCert, "-noout", "-fingerprint", "-sha256"});
        size_t eq = r.out.find('=');
        ok = r.status == 0 && eq != std::string::npos;
        if (ok)
            simFingerprint = r.out.substr(eq + 1, 95);
    }

    // Makes a self-signed P-256 certificate valid for two days. The critical CA:TRUE and
    // keyCertSign extensions let it sign leaves and serve as a trust anchor.
    bool makeCa(const std::string& bin, const std::string& cert, const std::string& key, const std::string& cn) {
        return vtest::run({bin, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                           "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=" + cn, "-addext",
                           "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"})
                   .status == 0;
    }

    // Writes an extension file, creates a key and request, then signs it with the first CA. Only
    // the subjectAltName carries the host names: both leaves have CN vantro-sim. The serial is the
    // length of the certificate path; sim.pem and named.pem in one directory differ by two
    // characters, so the two serials differ.
    bool makeLeaf(const std::string& bin, const std::string& cert, const std::string& key, const std::string& san) {
        const std::string csr = cert + ".csr", ext = cert + ".ext";
        vtest::writeFile(ext, "subjectAltName=" + san + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        return vtest::run({bin, "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                           "-keyout", key, "-out", csr, "-subj", "/CN=vantro-sim"})
                       .status == 0 &&
               vtest::run({bin, "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", dir.file("ca.key"), "-set_serial",
                           std::to_string(cert.size()), "-days", "2", "-out", cert, "-extfile", ext})
                       .status == 0;
    }
};

// Built on the first call and then shared by every test in the process, so the openssl work runs
// once.
Pki& pki() {
    static Pki p;
    return p;
}

// Has to be a macro: GTEST_SKIP returns from the function it is written in, so it must expand
// inside the test body. do/while(0) makes it one statement.
#define REQUIRE_PKI()                                                          \
    do {                                                                       \
        if (!pki().ok)                                                         \
            GTEST_SKIP() << "the openssl program could not make certificates"; \
    } while (0)

// vantro-sim serving one virtual media session with the given certificate.
struct Simulator {
    vtest::Process process;
    // Port 0 for both listeners lets the simulator choose free ports. --once suits one remdisk run
    // per simulator, so each run below starts its own. Extra options go after the certificate
    // options.
    Simulator(const std::string& cert, const std::string& key, std::vector<std::string> options)
        : process([&] {
              std::vector<std::string> a{VANTRO_SIM_BIN, "--https-port", "0", "--vm-port", "0", "--once",
                                         "--timeout", "50", "--cert", cert, "--key", key};
              a.insert(a.end(), options.begin(), options.end());
              return a;
          }(),
                  vtest::mergedOutput()) {
        // Blocks for up to 11000 ms until the simulator prints its HTTPS port, so port() is valid
        // once construction returns.
        process.waitForPort("https port ", 11000);
    }
    int port() { return process.port(); }
};

struct Media {
    vtest::TempDir dir;
    std::string iso = dir.file("cd.iso");
    // 64 blocks of 2048 bytes, 131072 bytes in all.
    Media() { vtest::writeFile(iso, std::string(64 * 2048, 'v')); }
};

vtest::RunResult remdisk(const std::string& host, int port, std::vector<std::string> more,
                         const std::map<std::string, std::string>& env) {
    // Built once and shared by every remdisk run.
    static Media media;
    std::vector<std::string> a{REMDISK_BIN, "-r", host + ":" + std::to_string(port), "-u", "root"};
    a.insert(a.end(), more.begin(), more.end());
    // The image option goes last, after the caller's extra options.
    a.push_back("-c");
    a.push_back(media.iso);
    vtest::RunOptions o;
    o.timeoutMs = kRunMs;
    // The caller's variables are copied first. emplace never replaces an existing key, so in the
    // loop below only the variables the caller did not name are set empty. For example,
    // {"REMDISK_PASSWORD", "x"} keeps x while the two TLS variables become empty.
    o.env = env;
    // The tests name every variable they want; one in the caller's environment must not leak in.
    for (const char* v : {"REMDISK_PASSWORD", "REMDISK_TLS_FINGERPRINT", "REMDISK_TLS_CA"})
        o.env.emplace(v, "");
    // Also emplace, so a caller that names its own known-controllers file keeps it; otherwise each
    // run gets a fresh file and records from earlier runs cannot affect it.
    o.env.emplace("REMDISK_KNOWN_CONTROLLERS", vtest::freshKnownControllersFile());
    return vtest::run(a, o);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Checks both ends of the run. The simulator must exit 0 within 20 s, which its --once mode allows
// after one session. EXPECT rather than ASSERT so that all four failures are reported together.
void expectCompleted(const vtest::RunResult& r, Simulator& sim, const std::string& label) {
    EXPECT_EQ(r.status, 0) << label << "\n" << r.out;
    EXPECT_TRUE(has(r.out, " Login success.")) << label << "\n" << r.out;
    EXPECT_EQ(sim.process.wait(20000), 0) << label << "\n" << sim.process.output();
    EXPECT_TRUE(has(sim.process.output(), "account ok")) << label << "\n" << sim.process.output();
}

// The run ended with the error before the credential request: the simulator's web server
// completed a handshake but received not one byte of a request.
void expectStoppedBeforeRequest(const vtest::RunResult& r, Simulator& sim, const std::string& says) {
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has(r.out, "Error: " + says)) << r.out;
    // Its absence shows remdisk did not go on to the session stage after the handshake.
    EXPECT_FALSE(has(r.out, "Connecting to server")) << r.out;
    // Waits because the simulator logs the closed connection on its own schedule after remdisk has
    // already exited.
    EXPECT_TRUE(sim.process.waitFor("https: connection ended before a complete request, 0 bytes received", 10000))
        << sim.process.output();
    // No GET means the credential request never reached the web server.
    EXPECT_FALSE(has(sim.process.output(), "GET")) << sim.process.output();
}

}  // namespace

TEST(RemdiskTlsEnvironment, PasswordFromTheEnvironmentReachesTheControllerAndDashPWins) {
    REQUIRE_PKI();
    {
        // The simulator accepts only this password, so a completed session proves the environment
        // value was sent.
        Simulator sim(pki().simCert, pki().simKey, {"--password", "env-s3cret!"});
        auto r = remdisk("127.0.0.1", sim.port(), {}, {{"REMDISK_PASSWORD", "env-s3cret!"}});
        expectCompleted(r, sim, "password from the environment");
    }
    {
        Simulator sim(pki().simCert, pki().simKey, {"--password", "on the line"});
        // The environment holds a different value, so success shows -p was used.
        auto r = remdisk("127.0.0.1", sim.port(), {"-p", "on the line"}, {{"REMDISK_PASSWORD", "not this one"}});
        expectCompleted(r, sim, "-p wins over the environment");
    }
    // -p without a value stays an error, whatever the environment holds.
    auto r = remdisk("127.0.0.1", 1, {"-p"}, {{"REMDISK_PASSWORD", "set"}});
    // Port 1 has no simulator; the output must equal exactly this one line, so the argument error
    // comes before any connection attempt.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Error: Password is required\n");
}

TEST(RemdiskTlsEnvironment, WrongFingerprintStopsBeforeTheRequestRightOneCompletesTheSession) {
    REQUIRE_PKI();
    {
        Simulator sim(pki().simCert, pki().simKey, {});
        // kWrongPin is well-formed, 64 hex digits; the expected message shows it upper-cased with
        // colons.
        auto r = remdisk("127.0.0.1", sim.port(), {"-p", "simpass42"}, {{"REMDISK_TLS_FINGERPRINT", kWrongPin}});
        expectStoppedBeforeRequest(r, sim,
                                   "The controller's certificate does not match REMDISK_TLS_FINGERPRINT: expected "
                                   "SHA-256 fingerprint 00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:"
                                   "55:66:77:88:99:AA:BB:CC:DD:EE:FF, presented " +
                                       pki().simFingerprint + ".\n");
    }
    // The fingerprint as openssl prints it, and as bare lower-case digits after "sha256:".
    std::string bare;
    // Drops the colons and lower-cases the rest: 95 characters become 64 hex digits.
    for (char c : pki().simFingerprint)
        if (c != ':')
            bare += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Each form gets a fresh simulator, since --once serves a single session.
    for (const std::string& pin : {pki().simFingerprint, "sha256:" + bare}) {
        Simulator sim(pki().simCert, pki().simKey, {});
        auto r = remdisk("127.0.0.1", sim.port(), {"-p", "simpass42"}, {{"REMDISK_TLS_FINGERPRINT", pin}});
        expectCompleted(r, sim, pin);
        // The simulator must also log that the session connection used TLS.
        EXPECT_TRUE(has(sim.process.output(), "medp: tls")) << sim.process.output();
    }
}

TEST(RemdiskTlsEnvironment, MalformedFingerprintOrUnreadableCaFileEndsBeforeAnyConnection) {
    REQUIRE_PKI();
    // One simulator serves all cases because none of them may connect; the check after the loop
    // requires that it logged no HTTPS activity at all.
    Simulator sim(pki().simCert, pki().simKey, {});
    struct {
        const char* variable;
        std::string value;
        std::string says;
    } cases[] = {
        {"REMDISK_TLS_FINGERPRINT", "sha1:0011",
         "Error: REMDISK_TLS_FINGERPRINT is not a SHA-256 fingerprint (64 hex digits, colons optional, optionally "
         "after \"sha256:\"): \"sha1:0011\"\n"},
        {"REMDISK_TLS_FINGERPRINT", std::string(kWrongPin) + "00", "Error: REMDISK_TLS_FINGERPRINT is not"},
        {"REMDISK_TLS_CA", pki().dir.file("absent.pem"), "Error: REMDISK_TLS_CA: cannot read"},
        {"REMDISK_TLS_CA", pki().simKey, "Error: REMDISK_TLS_CA: cannot use the certificates"},
    };
    for (const auto& c : cases) {
        auto r = remdisk("127.0.0.1", sim.port(), {"-p", "simpass42"}, {{c.variable, c.value}});
        EXPECT_EQ(r.status, 1) << c.value;
        EXPECT_TRUE(has(r.out, c.says)) << r.out;
        // No output containing "connect" shows each case ended before a connection attempt.
        EXPECT_FALSE(has(r.out, "connect")) << r.out;
    }
    EXPECT_FALSE(has(sim.process.output(), "https:")) << sim.process.output();
}

TEST(RemdiskTlsEnvironment, CaThatSignedTheCertificatePassesForItsNameAndAddressOnly) {
    REQUIRE_PKI();
    // The simulator certificate's subjectAltName lists both the address and the name, so both must
    // pass.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        Simulator sim(pki().simCert, pki().simKey, {});
        auto r = remdisk(host, sim.port(), {"-p", "simpass42"}, {{"REMDISK_TLS_CA", pki().ca}});
        expectCompleted(r, sim, host);
    }
    {
        Simulator sim(pki().simCert, pki().simKey, {});
        // otherCa signed nothing the simulator serves, so the chain cannot be built.
        auto r = remdisk("127.0.0.1", sim.port(), {"-p", "simpass42"}, {{"REMDISK_TLS_CA", pki().otherCa}});
        expectStoppedBeforeRequest(r, sim,
                                   "The controller's certificate is not trusted by REMDISK_TLS_CA (" + pki().otherCa +
                                       "): unable to get local issuer certificate; presented SHA-256 fingerprint " +
                                       pki().simFingerprint + ".\n");
    }
    {
        // Signed by the trusted CA, but for another name.
        Simulator sim(pki().namedCert, pki().namedKey, {});
        auto r = remdisk("127.0.0.1", sim.port(), {"-p", "simpass42"}, {{"REMDISK_TLS_CA", pki().ca}});
        expectStoppedBeforeRequest(r, sim, "The controller's certificate is not trusted by REMDISK_TLS_CA");
        EXPECT_TRUE(has(r.out, "(it is not issued for \"127.0.0.1\")")) << r.out;
    }
}

TEST(RemdiskTlsEnvironment, CheckedSessionRefusesAnUnencryptedGrant) {
    REQUIRE_PKI();
    // The simulator's handshake offers only an unencrypted session connection, which its log shows
    // as "granted 1 (plain)".
    Simulator sim(pki().simCert, pki().simKey, {"--hshk-caps", "1"});
    auto r = remdisk("127.0.0.1", sim.port(), {"-p", "simpass42"}, {{"REMDISK_TLS_CA", pki().ca}});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has(r.out, "Error: The controller granted only an unencrypted session connection")) << r.out;
    // The exit status is not checked: remdisk ends the session after the account check.
    sim.process.wait(20000);
    EXPECT_TRUE(has(sim.process.output(), "account ok")) << sim.process.output();
    EXPECT_TRUE(has(sim.process.output(), "granted 1 (plain)")) << sim.process.output();
    // No medp login means remdisk closed the session connection before logging in on it.
    EXPECT_FALSE(has(sim.process.output(), "medp: login")) << sim.process.output();
}

TEST(RemdiskTlsEnvironment, WithoutChecksTheTraceRecordsThePresentedFingerprintOfBothConnections) {
    REQUIRE_PKI();
    Simulator sim(pki().simCert, pki().simKey, {});
    vtest::TempDir dir;
    const std::string trace = dir.file("trace.txt");
    // Empty environment: no pin and no CA, so only the trace records the fingerprint.
    auto r = remdisk("127.0.0.1", sim.port(), {"-p", "simpass42", "-D", "1", "-N", trace}, {});
    expectCompleted(r, sim, "no checks");
    const std::string text = vtest::readFile(trace);
    const std::string line = "TlsPeerCheck::verify controller certificate SHA-256 fingerprint " + pki().simFingerprint;
    const size_t first = text.find(line);
    // ASSERT stops here on npos, since npos + 1 wraps to 0 and the second search would then find
    // the first line again.
    ASSERT_NE(first, std::string::npos) << text;
    // A second occurrence after the first: one for the HTTPS connection and one for the session
    // connection.
    EXPECT_NE(text.find(line, first + 1), std::string::npos) << text;
}

// Trust on first use: the first contact records the controller's certificate (HTTPS port and
// session port alike) and says so on standard error; the same certificate later passes in
// silence; another certificate on the same controller is refused before the credential
// request, naming the file and the line to remove; a pinned fingerprint still decides alone.
TEST(RemdiskTlsEnvironment, FirstContactRemembersTheCertificateAnotherOneIsRefusedBeforeTheRequest) {
    REQUIRE_PKI();
    vtest::TempDir dir;
    const std::string known = dir.file("known_controllers");
    // Passing the file name here keeps it: remdisk() only emplaces REMDISK_KNOWN_CONTROLLERS when
    // the caller did not name it.
    const std::map<std::string, std::string> env{{"REMDISK_KNOWN_CONTROLLERS", known}};
    // Kept so later simulators listen on the same port; the record is keyed by host:port.
    int port = 0;
    {
        Simulator sim(pki().simCert, pki().simKey, {});
        port = sim.port();
        auto r = remdisk("127.0.0.1", port, {"-p", "simpass42"}, env);
        expectCompleted(r, sim, "first contact");
        EXPECT_TRUE(has(r.err, "Remdisk: first contact with controller 127.0.0.1:" + std::to_string(port) +
                                   ": its certificate (SHA-256 fingerprint " + pki().simFingerprint +
                                   ") is now trusted and recorded in " + known + ".\n"))
            << r.err;
    }
    const std::string entry = "127.0.0.1:" + std::to_string(port) + " sha256:" + pki().simFingerprint + "\n";
    // The file must begin with this entry: host:port, then the fingerprint in openssl's colon form
    // after "sha256:".
    EXPECT_EQ(vtest::readFile(known).compare(0, entry.size(), entry), 0) << vtest::readFile(known);
    {
        Simulator sim(pki().simCert, pki().simKey, {"--https-port", std::to_string(port)});
        // If the port was taken, the host:port key would differ and the rest of the test would not
        // test the recorded entry.
        ASSERT_EQ(sim.port(), port) << sim.process.output();
        auto r = remdisk("127.0.0.1", port, {"-p", "simpass42"}, env);
        expectCompleted(r, sim, "the same certificate again");
        // A known, matching certificate adds no message about this controller on standard error.
        EXPECT_FALSE(has(r.err, "127.0.0.1:" + std::to_string(port) + ":")) << r.err;
    }
    // Snapshot to show that neither the refusal nor the pinned run below changes the file.
    const std::string before = vtest::readFile(known);
    {
        Simulator sim(pki().namedCert, pki().namedKey, {"--https-port", std::to_string(port)});
        ASSERT_EQ(sim.port(), port) << sim.process.output();
        auto r = remdisk("127.0.0.1", port, {"-p", "simpass42"}, env);
        expectStoppedBeforeRequest(r, sim,
                                   "The certificate of controller 127.0.0.1:" + std::to_string(port) +
                                       " has changed since it was recorded in " + known +
                                       " line 1: recorded SHA-256 fingerprint " + pki().simFingerprint +
                                       ", presented ");
        EXPECT_TRUE(has(r.out, "If its certificate was replaced on purpose, remove line 1 of " + known +
                                   " and connect again.\n"))
            << r.out;
        // No temporary login reached the simulator.
        EXPECT_FALSE(has(sim.process.output(), "templogin")) << sim.process.output();
    }
    EXPECT_EQ(vtest::readFile(known), before);
    {
        auto shown = vtest::run({openssl(), "x509", "-in", pki().namedCert, "-noout", "-fingerprint", "-sha256"});
        // Takes the 95 characters after '=', as the Pki constructor does for simFingerprint.
        const std::string pin = shown.out.substr(shown.out.find('=') + 1, 95);
        Simulator sim(pki().namedCert, pki().namedKey, {"--https-port", std::to_string(port)});
        ASSERT_EQ(sim.port(), port) << sim.process.output();
        // The pin matches the named certificate although the record for this port holds the other
        // fingerprint, so the pin alone decides.
        auto r = remdisk("127.0.0.1", port, {"-p", "simpass42"},
                         {{"REMDISK_KNOWN_CONTROLLERS", known}, {"REMDISK_TLS_FINGERPRINT", pin}});
        expectCompleted(r, sim, "a pinned fingerprint decides");
    }
    // The pinned run completes without rewriting the recorded entry.
    EXPECT_EQ(vtest::readFile(known), before);
}
