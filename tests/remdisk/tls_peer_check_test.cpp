// The check of the controller's certificate: fingerprint texts, CA files, the verdict on
// certificates made here (chain, validity, name, address), and its place on both TLS
// connections: nothing reaches the peer after the handshake when the check fails.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/RemdiskAPP.h"
#include "foundation/TlsPeerCheck.h"
#include "session/ProtocolHSHK.h"
#include "test_peer.h"
#include "test_support.h"
#include "trace_capture.h"

using rdtest::PeerConnection;
using rdtest::TestServer;

namespace {

// 64 hex digits, the 32 bytes of a SHA-256 digest, used as a well-formed fingerprint that the
// tests expect no presented certificate to match.
const char* const kHex = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Puts a colon between each pair of digits, e.g. "0123ab" becomes "01:23:ab".
std::string colonized(const std::string& hex) {
    std::string s;
    for (size_t i = 0; i < hex.size(); i += 2)
        s += (i ? ":" : "") + hex.substr(i, 2);
    return s;
}

std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only return from void
// functions.
std::string fingerprintOf(X509* cert) {
    unsigned char d[TlsPeerCheck::kDigestLength];
    EXPECT_TRUE(TlsPeerCheck::certificateFingerprint(cert, d));
    return TlsPeerCheck::formatFingerprint(d);
}

// Certificates for the verdict tests, made with OpenSSL here.
struct Key {
    // Each Key and Cert owns its OpenSSL object and frees it when the test scope ends.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    ~Key() { EVP_PKEY_free(key); }
};

struct Cert {
    X509* x = X509_new();
    ~Cert() { X509_free(x); }
};

// Passing issuer and subject to the context lets extension values refer to either certificate;
// with no config database, values cannot name config sections. ASSERT works here because the
// function returns void, but it only ends this helper, not the calling test.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    ASSERT_NE(ext, nullptr) << value;
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A CA (issuer null: self-signed) or a server certificate for the given names.
void makeCert(Cert& c, const Key& k, const char* cn, Cert* issuer, const Key* issuerKey, const char* san,
              long fromSeconds = -3600, long toSeconds = 24 * 3600) {
    // Shared counter, so every certificate made in the process gets its own serial, starting at
    // 101.
    static long serial = 100;
    X509_set_version(c.x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c.x), ++serial);
    // Validity bounds are offsets from now in seconds; the expired case below uses -7200 to -3600,
    // a window that ended an hour ago.
    X509_gmtime_adj(X509_getm_notBefore(c.x), fromSeconds);
    X509_gmtime_adj(X509_getm_notAfter(c.x), toSeconds);
    X509_set_pubkey(c.x, k.key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(c.x), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    // With no issuer, the certificate names itself as issuer, and it is signed with its own key
    // unless issuerKey is given; the selfSigned case passes its own key as issuerKey.
    X509* signer = issuer ? issuer->x : c.x;
    X509_set_issuer_name(c.x, X509_get_subject_name(signer));
    // A null san makes a CA with critical CA:TRUE and certificate-signing key usage; otherwise a
    // CA:FALSE end certificate carrying the given subject alternative names.
    if (!san) {
        addExtension(c.x, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(c.x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(c.x, signer, NID_basic_constraints, "CA:FALSE");
        addExtension(c.x, signer, NID_subject_alt_name, san);
    }
    ASSERT_TRUE(X509_sign(c.x, issuerKey ? issuerKey->key : k.key, EVP_sha256()));
}

std::string pem(X509* cert) {
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(b, cert);
    char* data = nullptr;
    // The memory BIO's data is not NUL-terminated, so the string is built from the returned
    // length.
    long n = BIO_get_mem_data(b, &data);
    std::string s(data, static_cast<size_t>(n));
    BIO_free(b);
    return s;
}

// What verify() threw, or "" when it passed.
std::string verdict(TlsPeerCheck& check, X509* leaf, const std::string& host, STACK_OF(X509)* chain = nullptr) {
    // verify() reports a refusal by throwing a C string, which becomes the returned text.
    try {
        check.verify(leaf, chain, host);
        return "";
    } catch (const char* text) {
        return text;
    }
}

}  // namespace

TEST(TlsPeerCheck, FingerprintTextsAcceptedAndRefused) {
    const std::string hex = kHex;
    unsigned char expected[32];
    // Each pair of hex digits becomes one byte, e.g. "01" gives 1 and "ab" gives 171.
    for (int i = 0; i < 32; ++i)
        expected[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    // Accepted forms: either case, colons between every pair or only at a byte boundary, an
    // optional "sha256:" prefix in either case, and whitespace around the whole text.
    const std::vector<std::string> good = {
        hex, upper(hex), colonized(hex), upper(colonized(hex)), "sha256:" + hex, "SHA256:" + colonized(hex),
        "  " + colonized(hex) + "\n", hex.substr(0, 10) + ":" + hex.substr(10),  // colons only where wanted
    };
    for (const auto& text : good) {
        unsigned char out[32] = {};
        EXPECT_TRUE(TlsPeerCheck::parseFingerprint(text, out)) << text;
        EXPECT_EQ(std::memcmp(out, expected, 32), 0) << text;
    }
    // Refused forms: empty, wrong length, non-hex digits, stray, doubled or mid-byte colons, other
    // digest names, spaces inside, a doubled prefix, and a colonized form missing its first byte,
    // which leaves 31 bytes.
    const std::vector<std::string> bad = {
        "", "sha256:", hex.substr(1), hex + "0", hex + "00", "g" + hex.substr(1), ":" + hex, hex + ":",
        hex.substr(0, 2) + "::" + hex.substr(2), hex.substr(0, 3) + ":" + hex.substr(3), "sha1:" + hex,
        "sha256: " + hex, hex.substr(0, 32) + " " + hex.substr(32), "sha256:sha256:" + hex,
        std::string(64, 'x'), colonized(hex).substr(3),
    };
    for (const auto& text : bad) {
        unsigned char out[32] = {};
        EXPECT_FALSE(TlsPeerCheck::parseFingerprint(text, out)) << text;
    }
    TlsPeerCheck check;
    std::string error;
    EXPECT_FALSE(check.setFingerprint("abc", error));
    // rfind(prefix, 0) == 0 checks that the error starts with the prefix.
    EXPECT_EQ(error.rfind("REMDISK_TLS_FINGERPRINT is not a SHA-256 fingerprint", 0), 0u) << error;
    EXPECT_FALSE(check.setFingerprint("\x1b[2J" + std::string(300, 'a'), error));
    // The escape byte shows as '?', and the quoted text is cut to 120 characters, the 4 of "?[2J"
    // plus 116 'a', followed by "...".
    EXPECT_EQ(error.substr(error.find(": \"")), ": \"?[2J" + std::string(116, 'a') + "...\"") << error;
    // A refused fingerprint leaves the check inactive.
    EXPECT_FALSE(check.active());
    EXPECT_EQ(TlsPeerCheck::formatFingerprint(expected), upper(colonized(hex)));
}

TEST(TlsPeerCheck, CaFilesThatCannotServeAreRefused) {
    vtest::TempDir dir;
    Key k;
    Cert ca;
    makeCert(ca, k, "Test CA", nullptr, nullptr, nullptr);
    const std::string good = pem(ca.x);
    struct {
        const char* name;
        std::string content;  // nullptr-like: not written
        bool write;
        const char* says;
    } cases[] = {
        {"missing.pem", "", false, "cannot read"},
        {".", "", false, "cannot use the certificates in"},  // the folder itself
        {"empty.pem", "", true, "holds no PEM certificate"},
        {"text.pem", "not a certificate\n", true, "holds no PEM certificate"},
        {"broken.pem", good + good.substr(0, good.size() / 2), true, "cannot use the certificates"},
        {"garbled.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", true,
         "cannot use the certificates"},
    };
    // Every refusal message starts with "REMDISK_TLS_CA: " and leaves the check inactive.
    for (const auto& c : cases) {
        const std::string path = dir.file(c.name);
        if (c.write)
            vtest::writeFile(path, c.content);
        TlsPeerCheck check;
        std::string error;
        EXPECT_FALSE(check.loadCaFile(path, error)) << c.name;
        EXPECT_EQ(error.rfind("REMDISK_TLS_CA: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        EXPECT_FALSE(check.active()) << c.name;
    }
    TlsPeerCheck check;
    std::string error;
    // A comment line before the certificates and a repeated certificate do not stop the file from
    // loading.
    vtest::writeFile(dir.file("two.pem"), "# comment\n" + good + good);
    EXPECT_TRUE(check.loadCaFile(dir.file("two.pem"), error)) << error;
    EXPECT_TRUE(check.active());
}

TEST(TlsPeerCheck, VerdictOnChainValidityNameAndPin) {
    vtest::TempDir dir;
    Key caKey, otherKey, interKey, leafKey;
    Cert ca, other, inter, leaf, viaInter, expired, otherName, selfSigned;
    makeCert(ca, caKey, "Test CA", nullptr, nullptr, nullptr);
    makeCert(other, otherKey, "Other CA", nullptr, nullptr, nullptr);
    makeCert(inter, interKey, "Intermediate", &ca, &caKey, nullptr);
    makeCert(leaf, leafKey, "controller", &ca, &caKey, "IP:127.0.0.1,DNS:bmc.example");
    makeCert(viaInter, leafKey, "controller", &inter, &interKey, "DNS:bmc.example");
    makeCert(expired, leafKey, "controller", &ca, &caKey, "IP:127.0.0.1", -7200, -3600);
    makeCert(otherName, leafKey, "controller", &ca, &caKey, "DNS:elsewhere.example");
    makeCert(selfSigned, leafKey, "controller", nullptr, &leafKey, "IP:127.0.0.1");
    vtest::writeFile(dir.file("ca.pem"), pem(ca.x));
    vtest::writeFile(dir.file("other.pem"), pem(other.x));
    vtest::writeFile(dir.file("leaf.pem"), pem(selfSigned.x));

    // The stack holds only pointers; sk_X509_free below frees the stack but not the certificates,
    // which the Cert objects own.
    STACK_OF(X509)* chain = sk_X509_new_null();
    sk_X509_push(chain, viaInter.x);
    sk_X509_push(chain, inter.x);

    struct {
        const char* label;
        const char* caFile;
        X509* cert;
        std::string host;
        STACK_OF(X509) * untrusted;
        const char* says;  // "" passes
    } cases[] = {
        {"address", "ca.pem", leaf.x, "127.0.0.1", nullptr, ""},
        {"short address form", "ca.pem", leaf.x, "127.1", nullptr, ""},
        {"name", "ca.pem", leaf.x, "bmc.example", nullptr, ""},
        {"name in other case", "ca.pem", leaf.x, "BMC.Example", nullptr, ""},
        {"through an intermediate sent by the peer", "ca.pem", viaInter.x, "bmc.example", chain, ""},
        {"intermediate missing", "ca.pem", viaInter.x, "bmc.example", nullptr, "unable to get local issuer"},
        {"other address", "ca.pem", leaf.x, "127.0.0.2", nullptr, "not issued for \"127.0.0.2\""},
        {"other name", "ca.pem", otherName.x, "bmc.example", nullptr, "not issued for \"bmc.example\""},
        {"expired", "ca.pem", expired.x, "127.0.0.1", nullptr, "expired"},
        {"other CA", "other.pem", leaf.x, "127.0.0.1", nullptr, "unable to get local issuer"},
        {"self-signed, not in the file", "ca.pem", selfSigned.x, "127.0.0.1", nullptr, "self-signed"},
        {"self-signed, trusted as it is", "leaf.pem", selfSigned.x, "127.0.0.1", nullptr, ""},
        {"no certificate", "ca.pem", nullptr, "127.0.0.1", nullptr, "presented no certificate"},
    };
    // A fresh check per case, so trust loaded for one case cannot make another pass.
    for (const auto& c : cases) {
        TlsPeerCheck check;
        std::string error;
        ASSERT_TRUE(check.loadCaFile(dir.file(c.caFile), error)) << error;
        const std::string got = verdict(check, c.cert, c.host, c.untrusted);
        // An empty says string marks a case that must pass.
        if (!*c.says) {
            EXPECT_EQ(got, "") << c.label;
            continue;
        }
        // Each refusal starts with "The controller", and when a certificate was presented it also
        // names that certificate's fingerprint.
        EXPECT_NE(got.find(c.says), std::string::npos) << c.label << ": " << got;
        EXPECT_EQ(got.rfind("The controller", 0), 0u) << got;
        if (c.cert) {
            EXPECT_NE(got.find("presented SHA-256 fingerprint " + fingerprintOf(c.cert)), std::string::npos) << got;
        }
    }
    sk_X509_free(chain);

    // A pin passes only its own certificate; with a CA file as well, both must pass.
    TlsPeerCheck pin;
    std::string error;
    // A pin alone ignores the host name, so "anything" passes for the pinned certificate.
    ASSERT_TRUE(pin.setFingerprint("sha256:" + fingerprintOf(leaf.x), error));
    EXPECT_EQ(verdict(pin, leaf.x, "anything"), "");
    EXPECT_EQ(verdict(pin, otherName.x, "anything"),
              "The controller's certificate does not match REMDISK_TLS_FINGERPRINT: expected SHA-256 fingerprint " +
                  fingerprintOf(leaf.x) + ", presented " + fingerprintOf(otherName.x) + ".");
    EXPECT_NE(verdict(pin, nullptr, "anything").find("presented no certificate, but REMDISK_TLS_FINGERPRINT"),
              std::string::npos);
    // Adding a CA file that did not issue the leaf makes the pinned certificate fail, so both
    // checks must pass.
    ASSERT_TRUE(pin.loadCaFile(dir.file("other.pem"), error));
    EXPECT_NE(verdict(pin, leaf.x, "127.0.0.1").find("not trusted by REMDISK_TLS_CA"), std::string::npos);

    // Without a check nothing fails, and the trace names what was presented.
    TraceCapture trace(1);
    TlsPeerCheck none;
    EXPECT_FALSE(none.active());
    // An inactive check passes even an expired certificate for a foreign host, and even no
    // certificate at all, while still tracing what was presented.
    EXPECT_EQ(verdict(none, expired.x, "127.0.0.2"), "");
    EXPECT_EQ(verdict(none, nullptr, "127.0.0.2"), "");
    EXPECT_TRUE(trace.has("TlsPeerCheck::verify controller certificate SHA-256 fingerprint " + fingerprintOf(expired.x)));
    EXPECT_TRUE(trace.has("TlsPeerCheck::verify the controller presented no certificate"));
}

TEST(TlsPeerCheck, SessionConnectionWritesNothingWhenTheCheckFails) {
    const std::string right = fingerprintOf(rdtest::serverCertificate());
    const std::string wrong = std::string(kHex);
    for (bool matches : {false, true}) {
        SCOPED_TRACE(matches ? "right fingerprint" : "wrong fingerprint");
        // Starts at -2 so a handler that never reached the read can be told from 0 (the client
        // closed) and 1 (the client wrote).
        std::atomic<int> received{-2};
        TestServer server([&](PeerConnection& c) {
            unsigned char request[ProtocolHSHK::REQUEST_LENGTH];
            if (!c.readExact(request, sizeof request))
                return;
            const unsigned char grant[] = {'H', 'S', 'H', 'K', 0, 0, 0, 21, 0x81, 0, 0, 0, 0, 0,
                                           0,   0,   0,   4,   0, 0, 0};
            // Sends the fixed grant reply after the request, then does the TLS handshake on the
            // same connection.
            if (!c.writeAll(grant, sizeof grant) || !c.startTls())
                return;
            unsigned char b;
            // readSome returns 0 both for a TLS close alert and for a bare socket close, so a
            // client that drops after a failed check reads as 0.
            received = c.readSome(&b, 1);  // 0: closed without a byte; 1: the client wrote
            if (received == 1)
                c.writeAll(&b, 1);
        });
        TlsPeerCheck check;
        std::string error;
        ASSERT_TRUE(check.setFingerprint(matches ? right : wrong, error));
        ProtocolHSHK hshk("127.0.0.1", server.port());
        hshk.setSilent(true);
        hshk.setPeerCheck(&check);
        std::unique_ptr<ZSocket> s;
        std::string thrown;
        try {
            s.reset(hshk.getSocket(2, 2000));
        } catch (const char* text) {
            thrown = text;
        }
        // With the right pin, one byte goes out and its echo must come back. With the wrong pin,
        // getSocket must throw the mismatch text, and the server must then read nothing.
        if (matches) {
            ASSERT_NE(s, nullptr) << thrown;
            unsigned char b = 0x42, back = 0;
            EXPECT_EQ(s->write(&b, 1), 1);
            EXPECT_EQ(s->readFully(&back, 0, 1), 1);
            s->close();
        } else {
            EXPECT_NE(thrown.find("does not match REMDISK_TLS_FINGERPRINT"), std::string::npos) << thrown;
        }
        // Waiting for the handler before reading received makes sure its last store has happened.
        ASSERT_TRUE(server.waitDone());
        EXPECT_EQ(received.load(), matches ? 1 : 0);
    }
}

TEST(TlsPeerCheck, ActiveCheckRefusesAnUnencryptedSession) {
    // Only the byte at that position of the grant differs between the two rounds. In both, an
    // active check must refuse the session as unencrypted.
    for (int granted : {1, 5}) {
        std::atomic<bool> wroteAfterSetup{false};
        TestServer server([&](PeerConnection& c) {
            unsigned char request[ProtocolHSHK::REQUEST_LENGTH];
            if (!c.readExact(request, sizeof request))
                return;
            const unsigned char grant[] = {'H', 'S', 'H', 'K', 0, 0, 0, 21, 0x81, 0, 0, 0, 0, 0,
                                           0,   0,   0,   static_cast<unsigned char>(granted), 0, 0, 0};
            c.writeAll(grant, sizeof grant);
            unsigned char b;
            // The server never starts TLS, so any byte read after the grant means the client kept
            // using the plain session.
            wroteAfterSetup = c.readSome(&b, 1) > 0;
        });
        TlsPeerCheck check;
        std::string error;
        ASSERT_TRUE(check.setFingerprint(kHex, error));
        ProtocolHSHK hshk("127.0.0.1", server.port());
        hshk.setSilent(true);
        hshk.setPeerCheck(&check);
        std::string thrown;
        try {
            // If getSocket returned a socket instead of throwing, it is freed at once and the
            // comparison below fails.
            delete hshk.getSocket(2, 2000);
        } catch (const char* text) {
            thrown = text;
        }
        EXPECT_EQ(thrown, ProtocolHSHK::PLAIN_REFUSED) << granted;
        ASSERT_TRUE(server.waitDone());
        EXPECT_FALSE(wroteAfterSetup.load()) << granted;
    }
}

TEST(TlsPeerCheck, CredentialRequestIsNotWrittenWhenTheCheckFails) {
    vtest::TempDir dir;
    const std::string iso = dir.file("cd.iso");
    vtest::writeFile(iso, std::string(4096, '\0'));
    std::atomic<int> received{-2};
    // With tls set, the handshake is done before the handler runs, so the handler only sees what
    // the client sends after it.
    TestServer server(
        [&](PeerConnection& c) {
            unsigned char b;
            received = c.readSome(&b, 1);
        },
        true);
    // The strings in args must outlive the app, because argv points into their buffers.
    std::vector<std::string> args = {"Remdisk", "-r", "127.0.0.1:" + std::to_string(server.port()), "-u", "root",
                                     "-p", "simpass42", "-c", iso};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(&a[0]);
    RemdiskAPP app(static_cast<int>(argv.size()), argv.data());
    std::string error;
    ASSERT_TRUE(app.getPeerCheck().setFingerprint(kHex, error));
    std::string thrown;
    try {
        app.getCredentials();
    } catch (const char* text) {
        thrown = text;
    }
    // The refusal must name both the pinned fingerprint, in upper-case colon form, and the
    // fingerprint of the certificate the server presented.
    EXPECT_NE(thrown.find("expected SHA-256 fingerprint " + upper(colonized(kHex)) + ", presented " +
                          fingerprintOf(rdtest::serverCertificate())),
              std::string::npos)
        << thrown;
    ASSERT_TRUE(server.waitDone());
    // 0 means the client closed after the handshake without writing anything, so the credential
    // request never reached the peer.
    EXPECT_EQ(received.load(), 0);
}
