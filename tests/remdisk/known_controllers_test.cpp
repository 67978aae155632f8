// Trust on first use of a controller's certificate: the known-controllers file's lines, the
// verdicts (added, known, changed), the file's own safety, and the precedence of a pinned
// fingerprint over what the file remembers.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/KnownControllers.h"
#include "foundation/TlsPeerCheck.h"
#include "test_support.h"

namespace {

using Verdict = KnownControllers::Verdict;

// A SHA-256-sized digest of 32 equal bytes, so the tests tell fingerprints apart by a single fill
// byte.
std::vector<unsigned char> digestOf(unsigned char fill) { return std::vector<unsigned char>(32, fill); }

// The fingerprint in the text form the library writes to the file and puts in its messages.
std::string shown(unsigned char fill) { return TlsPeerCheck::formatFingerprint(digestOf(fill).data()); }

// A self-signed certificate, for verify() on certificates.
struct SelfSigned {
    // Each instance gets its own P-256 key, so two instances give two different fingerprints.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    // The serial differs between instances as well; the certificate is valid from a minute ago to
    // an hour ahead and names itself as its issuer.
    explicit SelfSigned(long serial) {
        ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
        X509_gmtime_adj(X509_getm_notBefore(x), -60);
        X509_gmtime_adj(X509_getm_notAfter(x), 3600);
        X509_set_pubkey(x, key);
        X509_set_issuer_name(x, X509_get_subject_name(x));
        X509_sign(x, key, EVP_sha256());
    }
    // Certificate and key are freed here, so an instance must not be copied.
    ~SelfSigned() {
        X509_free(x);
        EVP_PKEY_free(key);
    }
};

// An empty text means verify accepted the certificate; a refusal arrives as a thrown C string and
// is returned as its text.
std::string verdict(TlsPeerCheck& check, X509* leaf, const std::string& host, int port) {
    try {
        check.verify(leaf, nullptr, host, port);
        return "";
    } catch (const char* text) {
        return text;
    }
}

}  // namespace

TEST(KnownControllers, LinesOfTheFile) {
    const std::string fp = "sha256:" + shown(0xAB);
    const std::string text = "# controllers\n\n"
                             "Ctl.Example:443 " + fp + "\n"                 // line 3: names fold to lower case
                             "  10.0.0.1:5900\t" + shown(0x01) + "  \r\n"   // 4: blanks and CR around
                             "10.0.0.2 " + fp + "\n"                        // 5: no port
                             "10.0.0.3:44x " + fp + "\n"                    // 6: port not a number
                             ":443 " + fp + "\n"                            // 7: no host
                             "10.0.0.4:443 sha256:00\n"                     // 8: short fingerprint
                             "10.0.0.5:443\n"                               // 9: no fingerprint
                             "[::1]:443 " + fp;                             // 10: no final line end
    // Receives the numbers of lines that are neither entries, comments nor blank.
    std::vector<int> malformed;
    auto entries = KnownControllers::parse(text, &malformed);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].controller, "ctl.example:443");
    EXPECT_EQ(entries[0].line, 3);
    // The stored digest is the fingerprint's hex turned back into bytes.
    EXPECT_EQ(std::memcmp(entries[0].digest, digestOf(0xAB).data(), 32), 0);
    EXPECT_EQ(entries[1].controller, "10.0.0.1:5900");
    EXPECT_EQ(entries[1].line, 4);
    EXPECT_EQ(entries[2].controller, "[::1]:443");
    EXPECT_EQ(entries[2].line, 10);
    EXPECT_EQ(malformed, (std::vector<int>{5, 6, 7, 8, 9}));
    EXPECT_EQ(KnownControllers::controllerName("Ctl.Example", 443), "ctl.example:443");
    // An IPv6 address is put in brackets so its colons stay apart from the port's.
    EXPECT_EQ(KnownControllers::controllerName("::1", 443), "[::1]:443");
}

TEST(KnownControllers, FirstContactIsRecordedThenKnownAndAnotherCertificateIsChanged) {
    vtest::TempDir dir;
    const std::string path = dir.file("state/remdisk/known_controllers");
    // Built with true, the first check makes the missing state/remdisk folders (0700) and the file
    // (0600); the one-argument construction at the end of the next test makes no folder.
    KnownControllers known(path, true);
    auto o = known.check("10.0.0.1:443", digestOf(1).data());
    EXPECT_EQ(o.verdict, Verdict::Added);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir.file("state/remdisk").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Another port of the same host is another controller; a last line without its line end
    // (an edit by hand) is completed before the next entry.
    vtest::writeFile(path, vtest::readFile(path) + "# by hand");
    EXPECT_EQ(known.check("10.0.0.1:5900", digestOf(2).data()).verdict, Verdict::Added);
    EXPECT_EQ(vtest::readFile(path), "10.0.0.1:443 sha256:" + shown(1) + "\n# by hand\n10.0.0.1:5900 sha256:" +
                                         shown(2) + "\n");

    o = known.check("10.0.0.1:443", digestOf(1).data());
    EXPECT_EQ(o.verdict, Verdict::Known);
    EXPECT_EQ(o.line, 1);
    // A different digest for a remembered controller gives Changed, with the line and the recorded
    // fingerprint for the message.
    o = known.check("10.0.0.1:5900", digestOf(9).data());
    EXPECT_EQ(o.verdict, Verdict::Changed);
    EXPECT_EQ(o.line, 3);
    EXPECT_EQ(o.recorded, shown(2));
    // A refused certificate is not recorded.
    EXPECT_EQ(vtest::readFile(path).find(shown(9)), std::string::npos);
}

TEST(KnownControllers, AFileOthersCouldChangeIsNotTrustedAndAMissingFolderIsNotMade) {
    const struct {
        const char* name;
        bool rootOnly;
        void (*make)(const std::string& path);
        const char* says;
    } cases[] = {
        {"writable by others", false, [](const std::string& p) { vtest::writeFile(p, ""); chmod(p.c_str(), 0622); },
         "cannot be trusted: it is writable by group or others"},
        {"a symbolic link", false, [](const std::string& p) { symlink("elsewhere", p.c_str()); }, "cannot be opened"},
        {"a folder", false, [](const std::string& p) { mkdir(p.c_str(), 0700); }, "cannot be opened"},
        {"another user's", true,
         [](const std::string& p) { vtest::writeFile(p, ""); chmod(p.c_str(), 0600); chown(p.c_str(), 65534, 65534); },
         "cannot be trusted: it belongs to another user"},
    };
    // Each case leaves at the path something the check must refuse; the thrown text starts with
    // the path and the reason, and nothing may appear where a link points.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only root can hand a file to another owner, so that case is skipped for other users.
        if (c.rootOnly && geteuid() != 0) continue;
        vtest::TempDir dir;
        const std::string path = dir.file("known");
        c.make(path);
        KnownControllers known(path);
        try {
            known.check("10.0.0.1:443", digestOf(1).data());
            ADD_FAILURE() << "accepted";
        } catch (const std::string& problem) {
            // rfind at position 0 matches only when the text starts with the expected words.
            EXPECT_EQ(problem.rfind("the known-controllers file " + path + " " + c.says, 0), 0u) << problem;
        }
        // The link's target "elsewhere" must not have been made by following the link.
        EXPECT_FALSE(vtest::fileExists(dir.file("elsewhere")));
    }
    // A file named in a folder that does not exist: trusted for this run, not recorded.
    vtest::TempDir dir;
    KnownControllers nowhere(dir.file("no/such/folder/known"));
    // No folder is made, and the controller counts as added for this run only.
    EXPECT_EQ(nowhere.check("10.0.0.1:443", digestOf(1).data()).verdict, Verdict::AddedNotRecorded);
    EXPECT_FALSE(vtest::fileExists(dir.file("no")));
}

TEST(KnownControllers, WhereTheFileIsKept) {
    const char* vars[] = {"REMDISK_KNOWN_CONTROLLERS", "XDG_STATE_HOME", "HOME"};
    std::vector<std::pair<std::string, bool>> saved;
    // Each variable's value and whether it was set at all are saved for the end; a failed EXPECT
    // does not stop the test before that restore.
    for (const char* v : vars) saved.emplace_back(getenv(v) ? getenv(v) : "", getenv(v) != nullptr);
    bool named = true;
    setenv("HOME", "/home/op", 1);
    unsetenv("XDG_STATE_HOME");
    unsetenv("REMDISK_KNOWN_CONTROLLERS");
    // With only HOME set, the path lies under HOME/.local/state, and named stays false.
    EXPECT_EQ(KnownControllers::defaultPath(&named), "/home/op/.local/state/remdisk/known_controllers");
    EXPECT_FALSE(named);
    // A relative XDG_STATE_HOME is ignored, and HOME decides again.
    setenv("XDG_STATE_HOME", "relative/is/ignored", 1);
    EXPECT_EQ(KnownControllers::defaultPath(), "/home/op/.local/state/remdisk/known_controllers");
    setenv("XDG_STATE_HOME", "/var/state", 1);
    EXPECT_EQ(KnownControllers::defaultPath(), "/var/state/remdisk/known_controllers");
    setenv("REMDISK_KNOWN_CONTROLLERS", "/etc/remdisk/controllers", 1);
    EXPECT_EQ(KnownControllers::defaultPath(&named), "/etc/remdisk/controllers");
    // named becomes true only when REMDISK_KNOWN_CONTROLLERS gave the path.
    EXPECT_TRUE(named);
    for (size_t i = 0; i < saved.size(); ++i) {
        if (saved[i].second)
            setenv(vars[i], saved[i].first.c_str(), 1);
        else
            unsetenv(vars[i]);
    }
}

TEST(KnownControllers, VerifyTrustsOnFirstUseRefusesAChangeAndLeavesItToAPinnedFingerprint) {
    vtest::TempDir dir;
    const std::string path = dir.file("known");
    SelfSigned first(1), second(2);
    unsigned char d1[32], d2[32];
    ASSERT_TRUE(TlsPeerCheck::certificateFingerprint(first.x, d1));
    ASSERT_TRUE(TlsPeerCheck::certificateFingerprint(second.x, d2));

    TlsPeerCheck check;
    check.setKnownControllers(path);
    // Host names fold to lower case, so the second call finds the entry the first call made.
    EXPECT_EQ(verdict(check, first.x, "Controller", 443), "");
    EXPECT_EQ(verdict(check, first.x, "controller", 443), "");
    EXPECT_EQ(verdict(check, second.x, "controller", 5900), ""); // another port: its own first contact
    // The same host and port with another certificate is refused, naming the recorded line, both
    // fingerprints and how to accept the new certificate.
    EXPECT_EQ(verdict(check, second.x, "controller", 443),
              "The certificate of controller controller:443 has changed since it was recorded in " + path +
                  " line 1: recorded SHA-256 fingerprint " + TlsPeerCheck::formatFingerprint(d1) + ", presented " +
                  TlsPeerCheck::formatFingerprint(d2) +
                  ". Someone may be posing as the controller. If its certificate was replaced on purpose, remove "
                  "line 1 of " + path + " and connect again.");
    // A peer with no certificate at all is refused with a message of its own.
    EXPECT_NE(verdict(check, nullptr, "controller", 443).find("presented no certificate"), std::string::npos);

    // A pinned fingerprint decides alone: the file is neither asked nor extended.
    std::string error;
    // From here the pinned d2 decides: second passes on port 443 although the file records d1
    // there, and "other" is not written to the file.
    ASSERT_TRUE(check.setFingerprint(TlsPeerCheck::formatFingerprint(d2), error));
    EXPECT_EQ(verdict(check, second.x, "controller", 443), "");
    EXPECT_EQ(verdict(check, second.x, "other", 443), "");
    EXPECT_EQ(vtest::readFile(path).find("other"), std::string::npos);
}
