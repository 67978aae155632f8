// upflash.cfg and lxvexa.ini are read as root from wherever a run starts; lxvexa.ini's commands
// run as root. Beyond the file itself, every folder from the root down to it must be owned by
// root or the invoking user and not writable by others (a sticky folder such as /tmp
// included), and the file must not lie on a user-space (FUSE) file system, whose owner and
// rights are whatever its mounter says. Seen from outside: the real binary's output.
#include "sim_process.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kConfig = "FwUpdateWaitingTime=7\n";

// upflash -r without host libraries: it reads upflash.cfg, then tries to install the driver
// stack with lxvexa.ini.
vtest::RunResult runUpflash(const std::string& cwd, const std::string& noLibraries,
                            const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> args = prefix;
    args.insert(args.end(), {UPFLASH_BIN, "-r", "-debugmsg"});
    vtest::RunOptions o;
    o.cwd = cwd;
    o.env["LD_LIBRARY_PATH"] = noLibraries;
    o.timeoutMs = 30000;
    return vtest::run(args, o);
}

std::string iniRunning(const std::string& marker) {
    return "vexa_path=.\ninstall_command=touch " + marker + "\nuninstall_command=true\n";
}

TEST(UpflashConfigFolders, AFolderOthersMayWriteToOrOwnAnywhereAboveTheFilesIsRefusedByName) {
    const struct {
        const char* name;
        mode_t mode;    // of folder "a"; the run starts in a/b
        bool foreign;   // "a" belongs to another user
        const char* why; // null: both files are used
    } cases[] = {
        {"private folders", 0755, false, nullptr},
        {"writable by others", 0757, false, "is writable by others"},
        {"sticky and writable by all, as /tmp is", 01777, false, "is writable by others (sticky, as /tmp is)"},
        {"writable by its group", 0775, false, "is writable by its group"},
        {"another user's", 0755, true, "is not owned by root or by the user running upflash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.foreign && geteuid() != 0) continue; // only root can give a folder away
        vtest::TempDir dir;
        const std::string a = dir.file("a"), b = a + "/b";
        ASSERT_EQ(mkdir(a.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(b.c_str(), 0755), 0);
        vtest::writeFile(b + "/upflash.cfg", kConfig);
        vtest::writeFile(b + "/lxvexa.ini", iniRunning(dir.file("ran")));
        chmod((b + "/upflash.cfg").c_str(), 0644);
        chmod((b + "/lxvexa.ini").c_str(), 0644);
        ASSERT_EQ(chmod(a.c_str(), c.mode), 0);
        if (c.foreign) {
            ASSERT_EQ(chown(a.c_str(), 65534, 65534), 0);
        }
        auto r = runUpflash(b, dir.path());
        EXPECT_EQ(r.status, 27) << r.out << r.err;
        if (c.why != nullptr) {
            const std::string reason = std::string("folder ") + a + " " + c.why + "\n";
            EXPECT_NE(r.err.find("   Refusing upflash.cfg: " + reason), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("   Refusing lxvexa.ini: " + reason), std::string::npos) << r.err;
            EXPECT_NE(r.out.find("FwUpdateWaitingTime    = 180 seconds"), std::string::npos) << r.out;
            EXPECT_FALSE(vtest::fileExists(dir.file("ran")));
        } else {
            EXPECT_EQ(r.err.find("Refusing"), std::string::npos) << r.err;
            EXPECT_NE(r.out.find("FwUpdateWaitingTime    = 7 seconds"), std::string::npos) << r.out;
            EXPECT_TRUE(vtest::fileExists(dir.file("ran")));
        }
        chmod(a.c_str(), 0755);
    }
}

TEST(UpflashConfigFolders, ARunStartedInAFolderMadeInTmpIsRefused) {
    struct stat st {};
    if (stat("/tmp", &st) != 0 || (st.st_mode & 01002) != 01002) GTEST_SKIP() << "/tmp is not sticky and writable by all here";
    char made[] = "/tmp/vantro-cfg-XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    const std::string folder = made;
    vtest::writeFile(folder + "/upflash.cfg", kConfig);
    chmod((folder + "/upflash.cfg").c_str(), 0644);
    auto r = runUpflash(folder, folder);
    unlink((folder + "/upflash.cfg").c_str());
    rmdir(folder.c_str());
    EXPECT_NE(r.err.find("   Refusing upflash.cfg: folder /tmp is writable by others (sticky, as /tmp is)\n"),
              std::string::npos)
        << r.err;
}

// On a FUSE mount made with allow_other,uid=0 an unprivileged user's files show as root's.
// Here a FAT image mounted with fusefat in a private mount namespace plays it: its files show
// as root's and private, and must still be refused.
TEST(UpflashConfigFolders, FilesOnAUserSpaceFileSystemAreRefusedWhateverOwnerTheyShow) {
    const std::string unshare = vtest::findProgram("unshare"), fusefat = vtest::findProgram("fusefat"),
                      mkfs = vtest::findProgram("mkfs.vfat"), mcopy = vtest::findProgram("mcopy");
    if (unshare.empty() || fusefat.empty() || mkfs.empty() || mcopy.empty())
        GTEST_SKIP() << "needs unshare, fusefat, mkfs.vfat and mcopy";
    if (vtest::run({unshare, "-m", "true"}).status != 0) GTEST_SKIP() << "no mount namespaces here";
    vtest::TempDir dir;
    const std::string image = dir.file("fat.img"), mountPoint = dir.file("m");
    ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
    vtest::writeFile(dir.file("upflash.cfg"), kConfig);
    vtest::writeFile(dir.file("lxvexa.ini"), iniRunning(dir.file("ran")));
    ASSERT_EQ(vtest::run({mkfs, "-C", image, "4096"}).status, 0);
    for (const char* name : {"upflash.cfg", "lxvexa.ini"})
        ASSERT_EQ(vtest::run({mcopy, "-i", image, dir.file(name), std::string("::") + name}).status, 0);

    const std::string script = "\"$1\" -o ro \"$2\" \"$3\" >/dev/null 2>&1 || exit 99\n"
                               "stat -c '%U %a' \"$3/upflash.cfg\" >&2\n"
                               "cd \"$3\" && shift 3 && \"$@\"\nst=$?\ncd / && umount -l \"$OLDPWD\"\nexit $st\n";
    auto r = runUpflash(dir.path(), dir.path(),
                        {unshare, "-m", "sh", "-c", script, "sh", fusefat, image, mountPoint});
    if (r.status == 99) GTEST_SKIP() << "fusefat cannot mount here";
    // The files show as root's and private: only the file system gives them away.
    EXPECT_EQ(r.err.compare(0, 9, "root 700\n"), 0) << r.err;
    const std::string reason = "it is on a user-space (FUSE) file system, whose owner and rights prove nothing\n";
    EXPECT_NE(r.err.find("   Refusing upflash.cfg: " + reason), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("   Refusing lxvexa.ini: " + reason), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 27) << r.out << r.err;
    EXPECT_FALSE(vtest::fileExists(dir.file("ran"))) << "lxvexa.ini's install command ran";
}

} // namespace
