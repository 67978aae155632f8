/*
 * Serves the credential endpoint over TLS on a background thread, one connection at a time. start
 * makes the TLS context and opens the listener before it launches the thread. run keeps accepting
 * until stop_ is set, and serveOne handles each connection: the TLS handshake, reading until the
 * request head parses, choosing the answer, and writing it. Returning from serveOne ends the
 * connection. The destructor stops and joins the thread before it frees the context that the
 * thread uses.
 */
#include "http/credential_server.h"

#include "http/http_request.h"
#include "server_stream.h"
#include "sim_log.h"
#include "tls_context.h"

#include <vector>

namespace sim {

CredentialServer::CredentialServer(const CredentialConfig& config) : config_(config) {}

CredentialServer::~CredentialServer() {
    stop();
    SSL_CTX_free(ctx_);
}

bool CredentialServer::start(int port, int vmPort, std::string& error) {
    vmPort_ = vmPort;
    ctx_ = newServerTlsContext(error);
    // On failure no thread starts; a context already made stays in ctx_ for the destructor to
    // free.
    if (!ctx_ || !listener_.open(port, error)) return false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void CredentialServer::stop() {
    stop_ = true;
    // Joined before the listener closes, so the thread is never left using a closed listener.
    if (thread_.joinable()) thread_.join();
    listener_.close();
}

void CredentialServer::run() {
    while (!stop_) {
        int fd = listener_.accept(200, stop_);
        // A negative fd means nothing was accepted this round; the loop then checks stop_ again.
        if (fd >= 0) serveOne(fd);
    }
}

void CredentialServer::serveOne(int fd) {
    ServerStream conn(fd, &stop_);
    conn.setTimeLimitMs(IO_LIMIT_MS);
    std::string error;
    if (!conn.startTls(ctx_, error)) {
        simLog("https: %s", error.c_str());
        return;
    }
    std::vector<char> buf(HTTP_MAX_HEAD);
    size_t have = 0, headLength = 0;
    HttpRequest req;
    HttpParse parsed = HttpParse::INCOMPLETE;
    // Each read is followed by a parse of everything received so far, from the start of the
    // buffer.
    while (parsed == HttpParse::INCOMPLETE) {
        // A full buffer with no complete head is parsed one last time; a result that is still
        // INCOMPLETE is not OK, so an oversized head gets a 400 instead of further reads.
        if (have == buf.size()) {
            parsed = parseHttpRequest(buf.data(), have, req, headLength, error);
            break;
        }
        // Reads into the free tail of the buffer, after the have bytes already held.
        int n = conn.read(reinterpret_cast<unsigned char*>(buf.data()), static_cast<int>(have),
                          static_cast<int>(buf.size() - have));
        if (n <= 0) {
            simLog("https: connection ended before a complete request, %zu bytes received%s", have,
                   conn.timedOut() ? " (timed out)" : "");
            return;
        }
        have += static_cast<size_t>(n);
        parsed = parseHttpRequest(buf.data(), have, req, headLength, error);
    }

    HttpResponse resp;
    std::string path, query, user, password;
    if (parsed != HttpParse::OK) {
        simLog("https: bad request: %s", error.c_str());
        resp = errorResponse(400, config_);
    } else {
        splitTarget(req.target, path, query);
        if (req.method != "GET") {
            resp = errorResponse(405, config_);
        } else if (path != "/data/templogin") {
            resp = errorResponse(404, config_);
        } else if (!parseLoginQuery(query, user, password)) {
            resp = errorResponse(400, config_);
        } else {
            // Both must match exactly; a wrong account still gets a 200 whose status element says
            // it was refused.
            bool accountOk = user == config_.user && password == config_.password;
            resp = credentialResponse(config_, accountOk, vmPort_);
            simLog("https: GET /data/templogin user=%s account %s", user.c_str(), accountOk ? "ok" : "refused");
        }
    }
    bool sent;
    // singleRecord sends head and body in one write; otherwise there are two writes, head first,
    // and sent needs both to return more than 0.
    if (config_.singleRecord) {
        std::string all = resp.head + resp.body;
        sent = conn.write(reinterpret_cast<const unsigned char*>(all.data()), static_cast<int>(all.size())) > 0;
    } else {
        sent = conn.write(reinterpret_cast<const unsigned char*>(resp.head.data()), static_cast<int>(resp.head.size())) > 0 &&
               conn.write(reinterpret_cast<const unsigned char*>(resp.body.data()), static_cast<int>(resp.body.size())) > 0;
    }
    // The head up to its first '\r', for example "HTTP/1.0 404 Not Found".
    std::string statusLine = resp.head.substr(0, resp.head.find('\r'));
    simLog("https: answered %s%s", statusLine.c_str(), sent ? "" : " (client gone)");
    served_++;
    // HTTP/1.0: the server ends the connection after the answer (with a TLS closing alert).
}

} // namespace sim
