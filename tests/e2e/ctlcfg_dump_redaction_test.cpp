// The library's trace through the real ctlcfg against vantro-sim: reading the SNMP group at
// trace level 1 dumps every chunk of the extended configuration command, and the community
// strings' bytes show as "**" in them, with or without --secrets; the other bytes and lines
// of the trace are written as before.
#include "ext_param_text.h"
#include "sim_process.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

using vtest::counted;
std::string param(const std::string& data) { return vtest::extParamHex(data); }

} // namespace

TEST(CtlcfgDumpRedaction, CommunityStringsNeverShowInTheLibrarysDumps) {
    vtest::TempDir dir;
    vtest::writeFile(dir.file("state.txt"),
                     "extcfg 5 0 " + param("\x01" + counted("Agent-Secret-1") + counted("Trap-Secret-2")) + "\n");
    auto sim = vtest::startServer(vtest::simIpmiArgs(VANTRO_SIM_BIN, dir.file("state.txt")), "ipmi port ");
    ASSERT_GT(sim->port(), 0) << sim->output();
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--secrets"}}) {
        std::vector<std::string> argv{CTLCFG_BIN, "-D", "1"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {"get", "rac.snmp"});
        vtest::RunOptions o;
        o.env["LD_LIBRARY_PATH"] = VANTRO_LIB_DIR;
        o.env["VANTRO_BMC"] = "127.0.0.1:" + std::to_string(sim->port());
        o.timeoutMs = 60000;
        auto r = vtest::run(argv, o);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        // ctlcfg writes the library's trace to standard error; with --secrets the settings on
        // standard output show the strings, as asked.
        const std::string trace = options.empty() ? r.out + r.err : r.err;
        SCOPED_TRACE(trace);
        EXPECT_NE(trace.find("getRacStatus:"), std::string::npos);
        // The header chunk shows as it is; the data chunk hides the characters of both
        // strings, keeping the state byte and the length bytes.
        EXPECT_NE(trace.find("05 23 00 01 FF FF __"), std::string::npos);
        EXPECT_NE(trace.find("10 01 0E ** ** ** ** **-** ** ** ** ** ** ** **|...*****-********|"),
                  std::string::npos);
        for (const char* secret : {"Agent-Se", "Trap-Sec", "41 67 65 6E", "54 72 61 70", "65 63 72 65"})
            EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
    }
}
