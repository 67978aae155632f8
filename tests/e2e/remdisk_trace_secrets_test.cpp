// Remdisk's trace never holds the temporary password the controller hands out, whatever shape
// the credential answer takes: without a length header (the body then follows the headers
// unparsed), or with the password element written <pass/word> (which the element parser
// takes as the password). Against vantro-sim, both as processes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

const char* const kTemporary = "Tmp-9f3a-Secret";

struct Run {
    vtest::RunResult result;
    std::string trace;
    std::string sim;
};

Run traced(const std::vector<std::string>& simOptions, const char* level) {
    vtest::TempDir dir;
    const std::string iso = dir.file("cd.iso"), trace = dir.file("trace.txt");
    vtest::writeFile(iso, std::string(64 * 2048, 'v'));
    std::vector<std::string> simArgs{VANTRO_SIM_BIN, "--https-port", "0", "--vm-port", "0", "--once", "--timeout",
                                     "50", "--temp-password", kTemporary, "--login-auth", "password"};
    simArgs.insert(simArgs.end(), simOptions.begin(), simOptions.end());
    vtest::Process sim(simArgs, vtest::mergedOutput());
    const int port = sim.waitForPort("https port ", 11000);
    vtest::RunOptions o;
    o.timeoutMs = 60000;
    o.env["REMDISK_KNOWN_CONTROLLERS"] = vtest::freshKnownControllersFile();
    Run r;
    r.result = vtest::run({REMDISK_BIN, "-r", "127.0.0.1:" + std::to_string(port), "-u", "root", "-p", "simpass42",
                           "-D", level, "-N", trace, "-c", iso},
                          o);
    sim.stop();
    r.trace = vtest::readFile(trace);
    r.sim = sim.output();
    return r;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

} // namespace

TEST(RemdiskTraceSecrets, AnswerWithoutLengthHeaderKeepsItsBodyOutOfTheTrace) {
    auto r = traced({"--http-no-length"}, "9");
    EXPECT_TRUE(has(r.result.out, " Failed to acquire credentials.")) << r.result.out;
    EXPECT_TRUE(has(r.trace, "HttpHeader:[Server: vantro-sim]")) << r.trace; // headers are traced
    EXPECT_FALSE(has(r.trace, kTemporary)) << r.trace;
    EXPECT_FALSE(has(r.trace, "HttpHeader:[<")) << r.trace; // no body line taken for a header
}

TEST(RemdiskTraceSecrets, PasswordElementSpelledWithASlashIsMaskedAsThePasswordItIs) {
    auto r = traced({"--http-password-tag", "pass/word"}, "9");
    // The parser took it as the password: the login with it succeeded.
    EXPECT_TRUE(has(r.result.out, " Login success.")) << r.result.out << r.sim;
    EXPECT_TRUE(has(r.trace, "Content Read:[")) << r.trace;
    EXPECT_TRUE(has(r.trace, "<pass/word>********</pass/word>")) << r.trace;
    EXPECT_FALSE(has(r.trace, kTemporary)) << r.trace;
}
