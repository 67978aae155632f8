// A password given with -p: Remdisk warns that other users can read it (naming the variable to
// use instead), and once it has hidden the value the process list shows the other words only,
// so not even the password's length can be read from it.
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "test_peer.h"
#include "test_support.h"

using rdtest::PeerConnection;
using rdtest::TestServer;

namespace {

std::string commandLineOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the process list shows of a Remdisk that waits in its credential request.
struct Seen {
    std::string commandLine;
    std::string expected;
    std::string errors;
};

Seen whileWaiting(const std::string& password) {
    std::atomic<bool> connected{false};
    TestServer server([&](PeerConnection& c) {
        connected = true;
        char b;
        while (c.readSome(&b, 1) > 0) {
        }
    });
    vtest::TempDir dir;
    const std::string iso = dir.file("cd.iso");
    vtest::writeFile(iso, std::string(4096, '\0'));
    vtest::ProcessOptions options;
    options.env["REMDISK_KNOWN_CONTROLLERS"] = vtest::freshKnownControllersFile();
    vtest::Process remdisk({REMDISK_BIN, "-r", "127.0.0.1:" + std::to_string(server.port()), "-u", "admin", "-p",
                            password, "-c", iso},
                           options);
    for (int i = 0; i < 400 && !connected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    Seen seen;
    EXPECT_TRUE(connected.load());
    seen.commandLine = commandLineOf(remdisk.pid());
    remdisk.stop();
    seen.errors = remdisk.errors();
    // One text of the other words, ended by one NUL: nothing where the value was.
    seen.expected = std::string(REMDISK_BIN) + " -r 127.0.0.1:" + std::to_string(server.port()) +
                    " -u admin -p -c " + iso + std::string(1, '\0');
    return seen;
}

} // namespace

TEST(RemdiskPasswordArgument, WarnsAndShowsNeitherThePasswordNorItsLength) {
    const Seen shortOne = whileWaiting("Pa55");
    const Seen longOne = whileWaiting("A-much-longer-Pa55word-of-40-characters!");
    for (const Seen* s : {&shortOne, &longOne}) {
        EXPECT_EQ(s->commandLine, s->expected);
        EXPECT_NE(s->errors.find("Warning: a password given with -p can be read by other users of this machine"),
                  std::string::npos)
            << s->errors;
        EXPECT_NE(s->errors.find("Give it in the environment variable REMDISK_PASSWORD instead.\n"),
                  std::string::npos)
            << s->errors;
    }
}
