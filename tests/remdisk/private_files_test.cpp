// Every file Remdisk writes (the trace, "sslError.log", the component log files) may lie in a
// folder other users share with it: a new one is readable by its owner only, a symbolic link
// or another user's file in its place is left alone.
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "foundation/ZLog.h"
#include "foundation/ZSocket.h"
#include "foundation/ZTrace.h"
#include "test_peer.h"
#include "test_support.h"

using rdtest::PeerConnection;
using rdtest::TestServer;

namespace {

// Runs f with the working folder set to dir.
void inFolder(const std::string& dir, const std::function<void()>& f) {
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    f();
    ASSERT_EQ(chdir(previous), 0);
}

void failHandshake() {
    TestServer server([](PeerConnection& c) { c.writeAll("not tls at all\r\n\r\n", 18); });
    ZSocket s("127.0.0.1", server.port(), true);
    try {
        s.sslConnect();
    } catch (const char*) {
    }
    s.close();
}

struct Writer {
    const char* file;                  // the name written, in the working folder
    std::function<void()> write;       // writes one entry there
};

const Writer kWriters[] = {
    {"trace.txt",
     [] {
         ZTrace trace;
         trace.Init(1, "trace.txt");
         trace.TraceLog(1, "%s\n", "an entry");
     }},
    {"sslError.log", failHandshake},
    {"component.log",
     [] {
         ZLog log("c", nullptr); // enabled; its stream comes from setOutputFile
         log.setOutputFile("component.log"); // -1 when refused
         log.print("an entry\n");
     }},
    {"debug.log",
     [] {
         ZLog log("d", nullptr);
         log.print("an entry\n");
     }},
};

const char* const kVictimText = "must stay as it is\n";

TEST(RemdiskPrivateFiles, NewFilesAreTheOwnersOnlyAndLinksAreNotFollowed) {
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.file);
        vtest::TempDir dir;
        inFolder(dir.path(), w.write);
        struct stat st {};
        ASSERT_EQ(lstat(dir.file(w.file).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_FALSE(vtest::readFile(dir.file(w.file)).empty());

        // A symbolic link planted in the file's place: its target is neither emptied nor
        // written, and the link stays a link.
        vtest::TempDir other;
        const std::string victim = other.file("victim");
        vtest::writeFile(victim, kVictimText);
        ASSERT_EQ(unlink(dir.file(w.file).c_str()), 0);
        ASSERT_EQ(symlink(victim.c_str(), dir.file(w.file).c_str()), 0);
        inFolder(dir.path(), w.write);
        EXPECT_EQ(vtest::readFile(victim), kVictimText);
        ASSERT_EQ(lstat(dir.file(w.file).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
}

TEST(RemdiskPrivateFiles, AnotherUsersFileOrAHardLinkIsLeftAloneAndAnOwnFileLosesOthersRights) {
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.file);
        vtest::TempDir dir;
        const std::string path = dir.file(w.file);
        if (geteuid() == 0) {
            vtest::writeFile(path, kVictimText);
            ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
            inFolder(dir.path(), w.write);
            EXPECT_EQ(vtest::readFile(path), kVictimText);
            ASSERT_EQ(unlink(path.c_str()), 0);
        }
        vtest::TempDir other;
        vtest::writeFile(other.file("victim"), kVictimText);
        if (link(other.file("victim").c_str(), path.c_str()) == 0) { // same file system
            inFolder(dir.path(), w.write);
            EXPECT_EQ(vtest::readFile(other.file("victim")), kVictimText);
            ASSERT_EQ(unlink(path.c_str()), 0);
        }

        vtest::writeFile(path, "an earlier run\n");
        ASSERT_EQ(chmod(path.c_str(), 0644), 0);
        inFolder(dir.path(), w.write);
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}

} // namespace
