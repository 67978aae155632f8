// Checks the certificate a controller presents on a TLS connection before anything is sent
// over it: against a pinned SHA-256 fingerprint, against a file of trusted CA certificates
// (chain, validity and the name or address Remdisk was given), or both. Without either it
// only traces the presented fingerprint, so a user can learn it once and pin it.
//
// The check runs after the handshake, on the certificates the peer sent, independently of
// how the TLS context is set up (protocol versions, security level, cipher list): a legacy
// controller still negotiates as before, and the verdict is the same whatever was agreed.
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <string>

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
    // Both of the above from REMDISK_TLS_FINGERPRINT and REMDISK_TLS_CA; an unset or empty
    // variable leaves its check off. False with a message ("REMDISK_...: ...").
    bool configureFromEnvironment(std::string& error);

    // True when a fingerprint is pinned or a CA file is loaded.
    bool active() const { return pinned || store != nullptr; }

    // Checks the certificate presented in the TLS session ssl, made to host (the name or
    // address the user gave). Writes the presented fingerprint to the level-1 trace. When
    // active and the certificate fails a check, throws a C string naming the failure (valid
    // until the next call on this object).
    void verify(const SSL* ssl, const std::string& host);
    // The same on the certificates themselves: leaf (null when none was presented) and the
    // other certificates the peer sent (may be null).
    void verify(X509* leaf, STACK_OF(X509) * untrusted, const std::string& host);

private:
    // Empty when the chain, validity and host check pass, else the reason.
    std::string chainFailure(X509* leaf, STACK_OF(X509) * untrusted, const std::string& host) const;
    [[noreturn]] void fail(const std::string& text);

    bool pinned = false;
    unsigned char pin[kDigestLength] = {};
    X509_STORE* store = nullptr;
    std::string caFile;
    std::string failure;
};
