// vantro-sim's command line: values are checked, lists and expectations are understood.
#include "sim_options.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

// Each option set is parsed into a fresh SimOptions and then checked field by field. The disk list
// shows the three forms an entry can take: "cd" is a name, "usb:1" is a name with a status, and
// "7" is a bare type number.
TEST(SimOptions, ScenarioOptionsAreParsedAndBadValuesRefused) {
    sim::SimOptions o;
    std::string error;
    const std::string hex(64, 'A');
    // The parse must succeed here, and the assertion prints the parser's error text if it does
    // not.
    ASSERT_TRUE(sim::parseSimOptions({"--vm-port", "0", "--disks", "cd,usb:1,7", "--expect-sha256", "cd=" + hex,
                                      "--expect-file", "/x.img", "--max-blocks", "255", "--finish", "one",
                                      "--write-offset", "4294967295", "--http-omit", "vport,userName"},
                                     o, error))
        << error;
    ASSERT_EQ(o.scenario.disks.size(), 3u);
    EXPECT_EQ(o.scenario.disks[1].type, sim::DISK_USB);
    EXPECT_EQ(o.scenario.disks[1].status, 1);
    EXPECT_EQ(o.scenario.disks[2].type, 7);
    ASSERT_EQ(o.scenario.expectations.size(), 2u);
    EXPECT_EQ(o.scenario.expectations[0].kind, "cd");
    // The digest is given as 64 'A' characters but stored lower-case, so it is compared as 64 'a'
    // characters.
    EXPECT_EQ(o.scenario.expectations[0].sha256, std::string(64, 'a'));
    // A "--expect-file" path with no "kind=" prefix gets an empty kind. Expectations keep the
    // order of the command line, so the sha256 entry comes first.
    EXPECT_EQ(o.scenario.expectations[1].kind, "");
    EXPECT_EQ(o.scenario.expectations[1].file, "/x.img");
    // 4294967295 is the largest unsigned 32-bit value, and it must come through unchanged.
    EXPECT_EQ(o.scenario.writeOffset, 4294967295LL);
    EXPECT_TRUE(o.scenario.finish == sim::Finish::RELEASE_ONE);
    // The comma list sets only the omit flags it names: vport and userName are set, and password
    // stays off.
    EXPECT_TRUE(o.credentials.omitVport && o.credentials.omitUserName && !o.credentials.omitPassword);
    // An absent "--read-blocks" leaves -1, while an explicit 0 is accepted and kept as 0 (see
    // below). An explicit -1 appears among the refused lists.
    EXPECT_EQ(o.scenario.readBlocks, -1);
    sim::SimOptions limited;
    ASSERT_TRUE(sim::parseSimOptions({"--vm-port", "0", "--read-blocks", "0"}, limited, error)) << error;
    EXPECT_EQ(limited.scenario.readBlocks, 0);
    sim::SimOptions guest;
    // "--bad-block cd=1000" is split into the kind and the block number. "--expect-lost" is
    // accepted here together with these options, but alone it is among the refused lists.
    ASSERT_TRUE(sim::parseSimOptions({"--vm-port", "0", "--bad-block", "cd=1000", "--finish-when", "/tmp/x",
                                      "--expect-lost"}, guest, error)) << error;
    EXPECT_EQ(guest.scenario.badBlock, 1000);
    EXPECT_EQ(guest.scenario.badBlockKind, "cd");
    EXPECT_EQ(guest.scenario.finishWhen, "/tmp/x");
    EXPECT_TRUE(guest.scenario.expectLost);

    // Every list in this table must be refused with a message. Some differ from accepted input
    // only slightly: "media/scrtch" has no leading slash, unlike the "/media/scrtch" accepted in
    // the next test, and "--read-blocks 8" is refused once a digest expectation is added.
    const std::vector<std::vector<std::string>> bad = {
        {"--vm-port", "65536"}, {"--max-blocks", "0"}, {"--max-blocks", "256"}, {"--disks", "tape"},
        {"--expect-sha256", "abc"}, {"--expect-file", "cd="}, {"--finish", "later"}, {"--hshk-random", "256"},
        {"--http-omit", "vport,name"}, {"--http-length-header", "a:b"}, {"--once"}, {"--read-size"},
        {"--io-timeout", "0"}, {"--bogus"}, {"--read-blocks", "-1"}, {"--in-flight", "0"}, {"--in-flight", "65"},
        {"--read-blocks", "8", "--expect-sha256", hex},
        {"--virtual-usb-mount", "media/scrtch"}, {"--virtual-usb-busy"},
        {"--virtual-usb", "--virtual-usb-read-only"},
        {"--virtual-usb-qmp"}, {"--virtual-usb-qmp", ""}, {"--virtual-usb-qmp", "/run/q.sock", "--virtual-usb"},
        {"--cert", "c.pem"}, {"--key", "k.pem"}, {"--cert", "", "--key", "k.pem"},
        {"--bad-block", "cd=-1"}, {"--bad-block", "12x"}, {"--bad-block", "cd="}, {"--finish-when"},
        {"--expect-lost"},
    };
    for (const auto& args : bad) {
        // The trace names the first argument, so a failure shows which case slipped through.
        SCOPED_TRACE(args[0]);
        // A new SimOptions for each case keeps values left by one case from reaching the next.
        sim::SimOptions r;
        EXPECT_FALSE(sim::parseSimOptions(args, r, error));
        EXPECT_FALSE(error.empty());
    }
}

// Giving a host mount point is enough to turn the virtual USB device on, along with its busy and
// read-only modifiers. A QMP socket alone does not turn it on.
TEST(SimOptions, HostMountOfTheVirtualUsbDeviceImpliesTheDevice) {
    sim::SimOptions o;
    std::string error;
    ASSERT_TRUE(sim::parseSimOptions({"--ipmi-port", "0", "--virtual-usb-mount", "/media/scrtch", "--virtual-usb-busy",
                                      "--virtual-usb-read-only"},
                                     o, error))
        << error;
    EXPECT_TRUE(o.virtualUsb);
    EXPECT_EQ(o.virtualUsbMount, "/media/scrtch");
    EXPECT_TRUE(o.virtualUsbBusy && o.virtualUsbReadOnly);
    sim::SimOptions guest;
    ASSERT_TRUE(sim::parseSimOptions({"--ipmi-port", "0", "--virtual-usb-qmp", "/run/q.sock"}, guest, error)) << error;
    EXPECT_EQ(guest.virtualUsbQmp, "/run/q.sock");
    EXPECT_FALSE(guest.virtualUsb);
}

// Every listed option must appear in the usage text. Running the binary then checks for exit
// status 2 in three cases: an unreadable expectation file, unreadable certificate files, and no
// arguments at all. The error output must quote the path, or the certificate and key options,
// exactly as given.
TEST(SimOptions, UsageNamesEveryOptionAndUnreadableFilesAreUsageErrors) {
    const std::string usage = sim::simUsage();
    for (const char* opt : {"--https-port", "--vm-port", "--session-port", "--once", "--timeout", "--temp-password",
                            "--http-status", "--http-single-record", "--hshk-caps", "--login-auth", "--disks",
                            "--expect-file", "--read-size", "--max-blocks", "--write", "--device-status", "--finish",
                            "--heartbeat-timeout", "--expect-heartbeat", "--read-past-end", "--read-blocks",
                            "--virtual-usb-mount", "--virtual-usb-read-only", "--virtual-usb-busy", "--virtual-usb-qmp", "--fw-apply",
                            "--cert", "--key", "--in-flight"})
        EXPECT_NE(usage.find(opt), std::string::npos) << opt;
    auto r = vtest::run({VANTRO_SIM_BIN, "--vm-port", "0", "--expect-file", "/nonexistent/medium.img"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("/nonexistent/medium.img"), std::string::npos) << r.err;
    r = vtest::run({VANTRO_SIM_BIN, "--https-port", "0", "--cert", "/nonexistent/c.pem", "--key", "/nonexistent/k.pem"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--cert /nonexistent/c.pem --key /nonexistent/k.pem"), std::string::npos) << r.err;
    r = vtest::run({VANTRO_SIM_BIN});
    EXPECT_EQ(r.status, 2);
}

} // namespace
