/*
 * Checks the controller's certificate after the handshake in up to three ways: against a pinned
 * SHA-256 fingerprint, against a CA file through OpenSSL's chain and name verification, and, when
 * neither applies, against the known-controllers file by trust on first use.
 * configureFromEnvironment or the setters prepare the checks before any connection. verify then
 * runs on the finished session and either returns or throws through fail. The fingerprint text is
 * shared with the known-controllers file, so parseFingerprint and formatFingerprint keep one
 * syntax.
 */
#include "foundation/TlsPeerCheck.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/ZTrace.h"

namespace {

const char* const kWhere = "TlsPeerCheck::verify";
const char* const kPrefix = "sha256:";
// How much of a malformed value an error message repeats.
const size_t kQuoteLimit = 120;

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Includes '\n', so a fingerprint that carries a trailing newline still parses.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The value in quotes for a message: cut when long, control characters shown as "?" so a
// stray escape sequence in the environment cannot reach the terminal.
std::string quoted(const std::string& text) {
    // For a 200-character value the first 120 are shown, then "..." inside the closing quote.
    std::string shown = text.substr(0, kQuoteLimit);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return "\"" + shown + (text.size() > kQuoteLimit ? "...\"" : "\"");
}

// Takes the text of the newest queued OpenSSL error, or "" when there is none, and empties the
// queue so a later check does not see stale errors.
std::string opensslReason() {
    unsigned long e = ERR_peek_last_error();
    char text[256] = "";
    if (e)
        ERR_error_string_n(e, text, sizeof text);
    ERR_clear_error();
    return text;
}

struct StoreCtxFree {
    void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};

}  // namespace

bool TlsPeerCheck::parseFingerprint(const std::string& text, unsigned char out[kDigestLength]) {
    size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    const size_t prefixLength = std::strlen(kPrefix);
    // The "sha256:" prefix is optional and matched in any case, so "SHA256:AB:..." reads like the
    // bare digits.
    if (end - begin >= prefixLength && strncasecmp(text.c_str() + begin, kPrefix, prefixLength) == 0)
        begin += prefixLength;

    // Decodes into a local array, so out is left untouched when the text is rejected.
    unsigned char digest[kDigestLength] = {};
    int digits = 0;
    bool afterColon = false;
    for (size_t i = begin; i < end; ++i) {
        const char c = text[i];
        // Colons are optional, but only whole bytes may be separated: "AB:CD" and "ABCD" pass,
        // while "A:BCD", "AB::CD" and a trailing colon fail.
        if (c == ':') {
            // Only between complete digit pairs, never doubled, leading or trailing.
            if (digits == 0 || digits % 2 != 0 || afterColon || i + 1 == end)
                return false;
            afterColon = true;
            continue;
        }
        const int v = hexValue(c);
        // A 65th digit is refused at once rather than written past digest.
        if (v < 0 || digits == 2 * kDigestLength)
            return false;
        // An even digit count fills the high nibble and an odd one the low nibble: "AB" puts 0xA0
        // and then 0xAB in digest[0].
        digest[digits / 2] = static_cast<unsigned char>(digest[digits / 2] | (digits % 2 ? v : v << 4));
        ++digits;
        afterColon = false;
    }
    if (digits != 2 * kDigestLength)
        return false;
    std::memcpy(out, digest, kDigestLength);
    return true;
}

std::string TlsPeerCheck::formatFingerprint(const unsigned char digest[kDigestLength]) {
    // Writes upper-case pairs joined by colons, 95 characters for 32 bytes, in a form
    // parseFingerprint reads back.
    static const char hex[] = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < kDigestLength; ++i) {
        if (i)
            s += ':';
        s += hex[digest[i] >> 4];
        s += hex[digest[i] & 15];
    }
    return s;
}

bool TlsPeerCheck::certificateFingerprint(X509* cert, unsigned char out[kDigestLength]) {
    unsigned int length = 0;
    // X509_digest hashes the certificate's DER encoding; a length other than 32 counts as failure.
    return cert && X509_digest(cert, EVP_sha256(), out, &length) == 1 && length == kDigestLength;
}

TlsPeerCheck::TlsPeerCheck() = default;

TlsPeerCheck::~TlsPeerCheck() {
    if (store)
        X509_STORE_free(store);
}

bool TlsPeerCheck::setFingerprint(const std::string& text, std::string& error) {
    // On failure, pin keeps its former value and pinned is unchanged.
    if (!parseFingerprint(text, pin)) {
        error = std::string(kFingerprintVariable) +
                " is not a SHA-256 fingerprint (64 hex digits, colons optional, optionally after"
                " \"sha256:\"): " +
                quoted(text);
        return false;
    }
    pinned = true;
    return true;
}

bool TlsPeerCheck::loadCaFile(const std::string& path, std::string& error) {
    const std::string what = std::string(kCaVariable) + ": ";
    // Cleared first so that an errno left by an earlier call is not reported as the cause when
    // opening the file fails.
    errno = 0;
    std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_file(path.c_str(), "r"), BIO_free);
    if (!in) {
        const int cause = errno;
        ERR_clear_error();
        error = what + "cannot read " + quoted(path) + (cause ? std::string(": ") + std::strerror(cause) : "");
        return false;
    }
    // Certificates go into a new store, so a failure anywhere leaves the previous store and caFile
    // in use.
    X509_STORE* fresh = X509_STORE_new();
    if (!fresh) {
        error = what + "out of memory";
        return false;
    }
    int count = 0;
    for (;;) {
        X509* cert = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr);
        if (!cert)
            break;
        const bool added = X509_STORE_add_cert(fresh, cert) == 1;
        // The local reference is dropped whether or not the add succeeded; the store holds its
        // own.
        X509_free(cert);
        if (!added) {
            X509_STORE_free(fresh);
            error = what + "cannot use the certificates in " + quoted(path) + ": " + opensslReason();
            return false;
        }
        ++count;
    }
    // The loop ends at the end of the file (no further PEM block) or at a broken block.
    const unsigned long last = ERR_peek_last_error();
    // PEM_read_bio_X509 leaves a no-start-line error when it runs out of blocks, which marks a
    // normal end; any other error means a block could not be decoded.
    const bool cleanEnd = last == 0 || (ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE);
    if (!cleanEnd || count == 0) {
        const std::string reason = cleanEnd ? "it holds no PEM certificate" : opensslReason();
        ERR_clear_error();
        X509_STORE_free(fresh);
        error = what + "cannot use the certificates in " + quoted(path) + ": " + reason;
        return false;
    }
    ERR_clear_error();
    if (store)
        X509_STORE_free(store);
    store = fresh;
    caFile = path;
    return true;
}

void TlsPeerCheck::setKnownControllers(const std::string& path, bool makeFolders) {
    // An empty path turns the file check off, and verify then consults no file.
    known.reset(path.empty() ? nullptr : new KnownControllers(path, makeFolders));
}

bool TlsPeerCheck::configureFromEnvironment(std::string& error) {
    const char* fingerprint = std::getenv(kFingerprintVariable);
    // An empty variable counts as unset; the first bad variable stops the setup with error filled
    // in.
    if (fingerprint && *fingerprint && !setFingerprint(fingerprint, error))
        return false;
    const char* ca = std::getenv(kCaVariable);
    if (ca && *ca && !loadCaFile(ca, error))
        return false;
    bool named = false;
    const std::string path = KnownControllers::defaultPath(&named);
    // The folders of the default place are made as needed; a file named by the variable
    // must be somewhere that exists.
    setKnownControllers(path, !named);
    if (path.empty())
        ZTRACE(0, "%s no home folder: controllers' certificates are not remembered\n", kWhere);
    return true;
}

void TlsPeerCheck::checkKnown(const std::string& host, int port, const unsigned char presented[kDigestLength]) {
    const std::string controller = KnownControllers::controllerName(host, port);
    const std::string shown = formatFingerprint(presented);
    KnownControllers::Outcome o;
    try {
        // fail throws, so the switch below runs only after a completed lookup.
        o = known->check(controller, presented);
    } catch (const std::string& problem) {
        fail("The controller's certificate cannot be checked: " + problem + ".");
    }
    switch (o.verdict) {
    case KnownControllers::Verdict::Known:
        ZTRACE(1, "%s %s is known (%s line %i)\n", kWhere, controller.c_str(), known->file().c_str(), o.line);
        return;
    case KnownControllers::Verdict::Added:
        std::fprintf(stderr,
                     "Remdisk: first contact with controller %s: its certificate (SHA-256 fingerprint %s) is "
                     "now trusted and recorded in %s.\n",
                     controller.c_str(), shown.c_str(), known->file().c_str());
        return;
    case KnownControllers::Verdict::AddedNotRecorded:
        std::fprintf(stderr,
                     "Remdisk: first contact with controller %s: its certificate (SHA-256 fingerprint %s) is "
                     "trusted for this run only, as %s cannot record it (%s).\n",
                     controller.c_str(), shown.c_str(), known->file().c_str(), o.problem.c_str());
        return;
    case KnownControllers::Verdict::Changed:
        // Changed leaves the switch and refuses the connection below.
        break;
    }
    fail("The certificate of controller " + controller + " has changed since it was recorded in " +
         known->file() + " line " + std::to_string(o.line) + ": recorded SHA-256 fingerprint " + o.recorded +
         ", presented " + shown + ". Someone may be posing as the controller. If its certificate was replaced "
         "on purpose, remove line " + std::to_string(o.line) + " of " + known->file() + " and connect again.");
}

void TlsPeerCheck::fail(const std::string& text) {
    // The text is kept in the member so the thrown const char* stays valid after this call, until
    // the next fail or the end of the object.
    failure = text;
    ZTRACE(0, "%s %s\n", kWhere, failure.c_str());
    throw failure.c_str();
}

void TlsPeerCheck::verify(const SSL* ssl, const std::string& host, int port) {
    // get0: the certificate is borrowed from the session, so it is not freed here.
    X509* leaf = ssl ? SSL_get0_peer_certificate(ssl) : nullptr;
    // A client's view of the chain starts with the leaf; the rest are untrusted helpers.
    STACK_OF(X509)* chain = ssl ? SSL_get_peer_cert_chain(ssl) : nullptr;
    verify(leaf, chain, host, port);
}

void TlsPeerCheck::verify(X509* leaf, STACK_OF(X509) * untrusted, const std::string& host, int port) {
    unsigned char presented[kDigestLength] = {};
    if (!leaf || !certificateFingerprint(leaf, presented)) {
        ZTRACE(1, "%s the controller presented no certificate\n", kWhere);
        // Without a certificate there is nothing to compare, so the connection is refused whenever
        // a check applies; it goes on only when none does.
        if (active())
            fail(std::string("The controller presented no certificate, but ") +
                 (pinned ? kFingerprintVariable : kCaVariable) + " asks to check it.");
        if (known)
            fail("The controller presented no certificate, so it cannot be recognised from " + known->file() + ".");
        return;
    }
    const std::string shown = formatFingerprint(presented);
    ZTRACE(1, "%s controller certificate SHA-256 fingerprint %s\n", kWhere, shown.c_str());

    // When both a pin and a CA file are set, both are applied; either one failing throws before
    // the next runs.
    if (pinned && std::memcmp(presented, pin, kDigestLength) != 0)
        fail(std::string("The controller's certificate does not match ") + kFingerprintVariable +
             ": expected SHA-256 fingerprint " + formatFingerprint(pin) + ", presented " + shown + ".");
    if (store) {
        const std::string reason = chainFailure(leaf, untrusted, host);
        if (!reason.empty())
            fail(std::string("The controller's certificate is not trusted by ") + kCaVariable + " (" + caFile +
                 "): " + reason + "; presented SHA-256 fingerprint " + shown + ".");
    }
    // A pinned fingerprint or a CA file decides alone.
    if (!active() && known)
        checkKnown(host, port, presented);
}

std::string TlsPeerCheck::chainFailure(X509* leaf, STACK_OF(X509) * untrusted, const std::string& host) const {
    // StoreCtxFree frees the context on every return.
    std::unique_ptr<X509_STORE_CTX, StoreCtxFree> ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store, leaf, untrusted) != 1)
        return "cannot set up the verification: " + opensslReason();
    // The checks a TLS client makes of a server: purpose, chain, validity, name.
    X509_STORE_CTX_set_default(ctx.get(), "ssl_server");
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    // A certificate in the file is trusted as it is, even when it is not a root (an
    // intermediate CA, or the controller's own certificate).
    X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
    // An address is matched against the certificate's IP entries, anything else as a DNS
    // name. inet_aton takes the same short forms as the connection's own lookup.
    in_addr v4{};
    in6_addr v6{};
    bool set;
    if (inet_aton(host.c_str(), &v4)) {
        char dotted[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &v4, dotted, sizeof dotted);
        set = X509_VERIFY_PARAM_set1_ip_asc(param, dotted) == 1;
    } else if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        set = X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
    } else {
        // A host in neither address form is checked as a DNS name against the certificate's names.
        set = X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1;
    }
    if (!set)
        return "cannot check the name " + quoted(host) + ": " + opensslReason();

    const int ok = X509_verify_cert(ctx.get());
    // The verification error is held in the context, not the error queue, so it survives the
    // clearing below.
    const int code = X509_STORE_CTX_get_error(ctx.get());
    ERR_clear_error();
    if (ok == 1)
        return "";
    // A failure without an error code still yields a reason, so the caller's rule that an empty
    // reason means trusted holds.
    std::string reason = code == X509_V_OK ? std::string("the verification failed") : X509_verify_cert_error_string(code);
    if (code == X509_V_ERR_HOSTNAME_MISMATCH || code == X509_V_ERR_IP_ADDRESS_MISMATCH)
        reason += " (it is not issued for " + quoted(host) + ")";
    return reason;
}
