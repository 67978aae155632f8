/*
 * Provides a scripted TCP and TLS peer for tests. One self-signed EC key and certificate are made
 * on first use and shared by every server context, and refusedPort() finds a loopback port with no
 * listener. PeerConnection reads and writes either on the raw socket or through OpenSSL.
 * TestServer's constructor binds, reads back the ephemeral port and only then starts serve() on
 * its thread. serve() accepts one connection at a time, bounds its socket I/O, does the optional
 * handshake, runs the handler and finally sets done_. The destructor sets stop_ and joins before
 * closing the listener and freeing the context.
 */
#include "test_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <mutex>
#include <stdexcept>

namespace rdtest {

namespace {

// Lives in a static for the whole process and nothing here frees it, so pointers handed out by
// serverCertificate() stay valid.
struct Credentials {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
};

const Credentials& credentials() {
    // A function-local static is initialised once, even when several threads call at the same
    // time; if the lambda throws, the next call tries again.
    static Credentials c = [] {
        Credentials made;
        made.key = EVP_EC_gen("P-256");
        made.cert = X509_new();
        if (!made.key || !made.cert)
            throw std::runtime_error("test certificate: key generation failed");
        // The value 2 selects X.509 version 3, because the field counts from zero.
        X509_set_version(made.cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(made.cert), 1);
        // Valid from an hour ago until a day ahead, so a certificate checked right after creation
        // is already in its validity window.
        X509_gmtime_adj(X509_getm_notBefore(made.cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(made.cert), 24 * 3600);
        X509_set_pubkey(made.cert, made.key);
        X509_NAME* name = X509_get_subject_name(made.cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("vantro-test"), -1, -1, 0);
        // Issuer equal to subject, together with signing by its own key below, makes the
        // certificate self-signed.
        X509_set_issuer_name(made.cert, name);
        if (!X509_sign(made.cert, made.key, EVP_sha256()))
            throw std::runtime_error("test certificate: signing failed");
        return made;
    }();
    return c;
}

void setIoLimit(int fd, int ms) {
    // Converts milliseconds to seconds plus microseconds, e.g. 10000 gives {10, 0} and 1500 gives
    // {1, 500000}.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    // A stalled client makes blocked receives and sends fail after the limit instead of hanging
    // the server thread.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

// Belongs to the shared static, so callers must not free it.
X509* serverCertificate() { return credentials().cert; }

// Each call returns a new context that the caller frees with SSL_CTX_free, as TestServer's
// destructor does.
SSL_CTX* newServerTlsContext() {
    const Credentials& c = credentials();
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate(ctx, c.cert) != 1 || SSL_CTX_use_PrivateKey(ctx, c.key) != 1)
        throw std::runtime_error("test TLS context");
    return ctx;
}

int refusedPort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed sin_port asks the kernel for any free port, which getsockname then reports.
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);  // bound but never listening: nothing accepts on this port now
    return ntohs(a.sin_port);
}

// ---- PeerConnection ---------------------------------------------------------------------

PeerConnection::~PeerConnection() { close(); }

// SSL_set_fd does not hand the descriptor to OpenSSL, so the socket is closed separately after
// SSL_free. Resetting both members makes a second call, such as the destructor's, do nothing.
void PeerConnection::close() {
    if (ssl_) {
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Only the socket is shut down, so no TLS close alert is sent and the client just sees end of
// stream.
void PeerConnection::shutdownWrite() {
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_WR);
}

// Blocking server handshake, bounded by the socket time limits. ssl_ stays set even when it fails,
// so tls() reports true and close() frees it.
bool PeerConnection::startTls() {
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    if (SSL_accept(ssl_) != 1) {
        // Clears the OpenSSL error queue so that a stale entry does not disturb later calls on
        // this thread.
        ERR_clear_error();
        return false;
    }
    return true;
}

int PeerConnection::readSome(void* buf, size_t n) {
    if (fd_ < 0)
        return -1;
    if (ssl_) {
        int r = SSL_read(ssl_, buf, static_cast<int>(n));
        if (r > 0)
            return r;
        int e = SSL_get_error(ssl_, r);
        ERR_clear_error();
        // A clean close alert, a transport error or EOF, and a protocol failure all count as end
        // of stream (0). Any other SSL error returns -1.
        return e == SSL_ERROR_ZERO_RETURN || e == SSL_ERROR_SYSCALL || e == SSL_ERROR_SSL ? 0 : -1;
    }
    // recv gives 0 on orderly close and -1 on error or once SO_RCVTIMEO expires.
    ssize_t r = recv(fd_, buf, n, 0);
    return static_cast<int>(r);
}

bool PeerConnection::readExact(void* buf, size_t n) {
    size_t got = 0;
    while (got < n) {
        int r = readSome(static_cast<char*>(buf) + got, n - got);
        // Any end or failure aborts the read and leaves the bytes already read in buf.
        if (r <= 0)
            return false;
        got += r;
    }
    return true;
}

std::vector<unsigned char> PeerConnection::readExact(size_t n) {
    std::vector<unsigned char> v(n);
    // A request for zero bytes also yields an empty vector, so the two cases cannot be told apart.
    if (!readExact(v.data(), n))
        v.clear();
    return v;
}

// In the plain path MSG_NOSIGNAL turns a write to a closed client into an error. The TLS path
// relies on SIGPIPE being ignored in the constructor.
bool PeerConnection::writeAll(const void* buf, size_t n) {
    const char* p = static_cast<const char*>(buf);
    size_t sent = 0;
    while (sent < n) {
        int r;
        if (ssl_)
            r = SSL_write(ssl_, p + sent, static_cast<int>(n - sent));
        else
            r = static_cast<int>(send(fd_, p + sent, n - sent, MSG_NOSIGNAL));
        if (r <= 0) {
            ERR_clear_error();
            return false;
        }
        sent += r;
    }
    return true;
}

// ---- TestServer -------------------------------------------------------------------------

TestServer::TestServer(Handler handler, bool tls, int maxConnections)
    : handler_(std::move(handler)), tls_(tls), maxConnections_(maxConnections) {
    // The peer's OpenSSL writes with write(); a client that has gone must not kill the
    // test program.
    std::signal(SIGPIPE, SIG_IGN);
    // Made even when tls is false; every PeerConnection gets it, but only startTls() uses it.
    ctx_ = newServerTlsContext();
    listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to the zeroed address and port gives loopback on an ephemeral port. A backlog of 8
    // lets clients connect before serve() accepts them.
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listenFd_, 8) != 0)
        throw std::runtime_error("test server: cannot listen");
    socklen_t len = sizeof a;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, so serve() sees every member already set.
    thread_ = std::thread([this] { serve(); });
}

TestServer::~TestServer() {
    // serve() rechecks stop_ at least every 50 ms, but a handler that is still running must return
    // before the join completes.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    ::close(listenFd_);
    SSL_CTX_free(ctx_);
}

void TestServer::serve() {
    // If no connection arrives within IO_LIMIT_MS, serve() gives up. The deadline is renewed after
    // each handler, so with two connections the second must arrive within 10 s of the first
    // handler returning.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(IO_LIMIT_MS);
    // i counts accepted connections, not loop turns: time-outs and failed accepts do not advance
    // it.
    for (int i = 0; i < maxConnections_ && !stop_; ) {
        if (std::chrono::steady_clock::now() > deadline)
            break;
        pollfd p{listenFd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        int fd = accept(listenFd_, nullptr, nullptr);
        if (fd < 0)
            continue;
        ++i;
        accepted_++;
        setIoLimit(fd, IO_LIMIT_MS);
        // The connection closes when it goes out of scope at the end of each turn, also on the
        // continue after a failed handshake.
        PeerConnection conn(fd, ctx_);
        // A failed handshake still counts toward maxConnections and accepted(), skips the handler
        // and does not renew the deadline.
        if (tls_ && !conn.startTls())
            continue;
        handler_(conn);
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(IO_LIMIT_MS);
    }
    // Set on every way out: count reached, stop requested or deadline passed.
    done_ = true;
}

// Polls every 5 ms. A true result also covers a server that gave up without serving every
// connection.
bool TestServer::waitDone(int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done_) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace rdtest
