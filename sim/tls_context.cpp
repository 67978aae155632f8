/*
 * Provides TLS server contexts for the simulator endpoints. Certificate files named through
 * useCertificateFiles are kept in file-level globals and loaded into each new context. Without
 * them, one self-signed P-256 certificate is generated on first use and put into every context.
 * Each call returns a fresh SSL_CTX that the caller frees.
 */
#include "tls_context.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <mutex>

namespace sim {

namespace {

struct Certificate {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    std::string error;
};

// Appends the oldest queued OpenSSL error to the given prefix and then empties the queue, so a
// later message does not pick up this failure.
std::string opensslError(const char* what) {
    char text[256] = "";
    unsigned long e = ERR_get_error();
    if (e) ERR_error_string_n(e, text, sizeof text);
    ERR_clear_error();
    return std::string(what) + (e ? std::string(": ") + text : std::string());
}

Certificate makeCertificate() {
    Certificate c;
    c.key = EVP_EC_gen("P-256");
    c.cert = X509_new();
    if (!c.key || !c.cert) {
        c.error = opensslError("certificate key generation failed");
        return c;
    }
    // Version value 2 means X.509 v3; validity runs from an hour before now to seven days ahead,
    // leaving room for clock differences.
    X509_set_version(c.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c.cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(c.cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c.cert), 7 * 24 * 3600);
    X509_set_pubkey(c.cert, c.key);
    X509_NAME* name = X509_get_subject_name(c.cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("vantro-sim"), -1, -1, 0);
    // The issuer equals the subject and the key signs its own certificate, which makes it
    // self-signed.
    X509_set_issuer_name(c.cert, name);
    if (!X509_sign(c.cert, c.key, EVP_sha256())) c.error = opensslError("certificate signing failed");
    return c;
}

// Set by useCertificateFiles before any endpoint starts.
std::string gCertFile;
std::string gKeyFile;

// Loads the chain file, leaf first, and the PEM key, then checks that the key belongs to the leaf
// certificate.
bool loadFiles(SSL_CTX* ctx) {
    return SSL_CTX_use_certificate_chain_file(ctx, gCertFile.c_str()) == 1 &&
           SSL_CTX_use_PrivateKey_file(ctx, gKeyFile.c_str(), SSL_FILETYPE_PEM) == 1 &&
           SSL_CTX_check_private_key(ctx) == 1;
}

} // namespace

bool useCertificateFiles(const std::string& certFile, const std::string& keyFile, std::string& error) {
    // Stored before validation, so later contexts use these files; the probe context only checks
    // that they load and is then freed.
    gCertFile = certFile;
    gKeyFile = keyFile;
    SSL_CTX* probe = SSL_CTX_new(TLS_server_method());
    bool ok = probe && loadFiles(probe);
    if (!ok) error = opensslError(("--cert " + certFile + " --key " + keyFile).c_str());
    SSL_CTX_free(probe);
    return ok;
}

SSL_CTX* newServerTlsContext(std::string& error) {
    SSL_CTX* ctx = nullptr;
    if (!gCertFile.empty()) {
        ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx || !loadFiles(ctx)) {
            error = opensslError("TLS server context");
            SSL_CTX_free(ctx);
            return nullptr;
        }
    } else {
        static std::once_flag once;
        static Certificate cert;
        // call_once lets concurrent endpoint threads share a single generation; if generation
        // fails, every later call returns the same error.
        std::call_once(once, [] { cert = makeCertificate(); });
        if (!cert.error.empty()) {
            error = cert.error;
            return nullptr;
        }
        ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx || SSL_CTX_use_certificate(ctx, cert.cert) != 1 || SSL_CTX_use_PrivateKey(ctx, cert.key) != 1) {
            error = opensslError("TLS server context");
            SSL_CTX_free(ctx);
            return nullptr;
        }
    }
    // Writes may be retried from a moved buffer after the socket was full.
    SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    return ctx;
}

} // namespace sim
