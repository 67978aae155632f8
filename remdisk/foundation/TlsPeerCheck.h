// Checks the certificate a controller presents on a TLS connection before anything is sent
// over it: against a pinned SHA-256 fingerprint, against a file of trusted CA certificates
// (chain, validity and the name or address Remdisk was given), or both. Without either, the
// controller's certificate is trusted on first use (KnownControllers) when a known-controllers
// file is set; otherwise the presented fingerprint is only traced.
//
// The check runs after the handshake, on the certificates the peer sent, independently of
// how the TLS context is set up (protocol versions, security level, cipher list): a legacy
// controller still negotiates as before, and the verdict is the same whatever was agreed.
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "foundation/KnownControllers.h"

class TlsPeerCheck {
public:
    static constexpr int kDigestLength = 32;
    // Environment variables read by configureFromEnvironment().
    static constexpr const char* kFingerprintVariable = "REMDISK_TLS_FINGERPRINT";
    static constexpr const char* kCaVariable = "REMDISK_TLS_CA";

    // A SHA-256 fingerprint as users copy it: 64 hex digits in any case, colons allowed
    // between digit pairs, an optional "sha256:" prefix (any case), blanks around it
    // ignored. False for anything else.
    static bool parseFingerprint(const std::string& text, unsigned char out[kDigestLength]);
    // "AB:CD:..." (the form openssl prints).
    static std::string formatFingerprint(const unsigned char digest[kDigestLength]);
    // SHA-256 of the certificate's DER encoding; false when it cannot be computed.
    static bool certificateFingerprint(X509* cert, unsigned char out[kDigestLength]);

    TlsPeerCheck();
    ~TlsPeerCheck();
    TlsPeerCheck(const TlsPeerCheck&) = delete;
    TlsPeerCheck& operator=(const TlsPeerCheck&) = delete;

    // Pins the fingerprint in text; false with a message when it is malformed.
    bool setFingerprint(const std::string& text, std::string& error);
    // Trusts the PEM certificates in path; false with a message when the file cannot be
    // read or holds no certificate.
    bool loadCaFile(const std::string& path, std::string& error);
    // Trust on first use against the known-controllers file at path (its missing folders made
    // when makeFolders is set); used only when no fingerprint is pinned and no CA file loaded.
    void setKnownControllers(const std::string& path, bool makeFolders = false);
    // Both of the above from REMDISK_TLS_FINGERPRINT and REMDISK_TLS_CA; an unset or empty
    // variable leaves its check off. When both are off, trust on first use with the file
    // KnownControllers::defaultPath() names. False with a message ("REMDISK_...: ...").
    bool configureFromEnvironment(std::string& error);

    // True when a fingerprint is pinned or a CA file is loaded.
    bool active() const { return pinned || store != nullptr; }

    // Checks the certificate presented in the TLS session ssl, made to host (the name or
    // address the user gave) and port. Writes the presented fingerprint to the level-1 trace.
    // When the certificate fails a check, throws a C string naming the failure (valid until
    // the next call on this object).
    void verify(const SSL* ssl, const std::string& host, int port);
    // The same on the certificates themselves: leaf (null when none was presented) and the
    // other certificates the peer sent (may be null); port 0 when it is not known.
    void verify(X509* leaf, STACK_OF(X509) * untrusted, const std::string& host, int port = 0);

private:
    // Empty when the chain, validity and host check pass, else the reason.
    std::string chainFailure(X509* leaf, STACK_OF(X509) * untrusted, const std::string& host) const;
    [[noreturn]] void fail(const std::string& text);
    // Trust on first use of the presented digest for host:port.
    void checkKnown(const std::string& host, int port, const unsigned char presented[kDigestLength]);

    bool pinned = false;
    unsigned char pin[kDigestLength] = {};
    X509_STORE* store = nullptr;
    std::string caFile;
    std::unique_ptr<KnownControllers> known;
    std::string failure;
};
