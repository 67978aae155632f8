// What other users of the machine can see of a running Remdisk: the -p password is gone from
// its command line once parsed, and the process is not dumpable (no core file, no debugger
// attach, its /proc files belong to root).
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "sim_process.h"
#include "test_peer.h"
#include "test_support.h"

using rdtest::PeerConnection;
using rdtest::TestServer;

namespace {

std::string procFile(pid_t pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(RemdiskProcessSecrets, PasswordLeavesTheCommandLineAndTheProcessIsNotDumpable) {
    // A controller that takes the connection and then says nothing: Remdisk waits in the
    // credential request, well after parsing its command line.
    std::atomic<bool> connected{false};
    TestServer server([&](PeerConnection& c) {
        connected = true;
        char b;
        while (c.readSome(&b, 1) > 0) {
        }
    });
    vtest::TempDir dir;
    chmod(dir.path().c_str(), 0755); // an unprivileged Remdisk must reach its medium
    const std::string iso = dir.file("cd.iso");
    vtest::writeFile(iso, std::string(4096, '\0'));

    // Run as an unprivileged user where that is possible: only then does /proc show whether
    // the process may be dumped.
    std::vector<std::string> argv;
    const std::string setpriv = vtest::findProgram("setpriv");
    const bool unprivileged = geteuid() == 0 && !setpriv.empty();
    if (unprivileged)
        argv = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    argv.insert(argv.end(), {REMDISK_BIN, "-r", "127.0.0.1:" + std::to_string(server.port()), "-u", "admin",
                             "-p", "Pa55word", "-c", iso});
    vtest::ProcessOptions options;
    options.cwd = dir.path();
    options.env["REMDISK_KNOWN_CONTROLLERS"] = vtest::freshKnownControllersFile();
    vtest::Process remdisk(argv, options);
    for (int i = 0; i < 200 && !connected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(connected.load()) << remdisk.output();
    const pid_t pid = remdisk.pid();
    ASSERT_GT(pid, 0);

    const std::string cmdline = procFile(pid, "cmdline");
    EXPECT_NE(cmdline.find("admin"), std::string::npos) << "not Remdisk's command line?";
    EXPECT_EQ(cmdline.find("Pa55word"), std::string::npos);

    if (!unprivileged) {
        remdisk.stop();
        GTEST_SKIP() << "dumpability is seen only when Remdisk runs as another user (root and setpriv)";
    }
    EXPECT_NE(procFile(pid, "status").find("\nUid:\t65534"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(("/proc/" + std::to_string(pid) + "/status").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << "the process is dumpable";
    remdisk.stop();
}

} // namespace
