/*
 * Serves RMCP+ on a UDP socket bound to the loopback address. start() opens the socket and a
 * wake-up pipe, then launches a thread running run(). run() waits on both with poll, hands each
 * datagram to the RMCP+ server and sends every resulting datagram back to the sender. IPMI
 * messages that the RMCP+ layer unwraps become requests for the shared dispatcher; the reply is
 * the completion code followed by the data. stop() signals the pipe, joins the thread and closes
 * the descriptors, and the destructor calls it.
 */
#include "ipmi/lan_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {

LanServer::LanServer(IpmiDispatcher& dispatcher, std::vector<rmcpplus::RmcpPlusServer::User> users)
    : dispatcher_(dispatcher), server_(std::move(users)) {}

LanServer::~LanServer() { stop(); }

// The same sockaddr is reused: after bind, getsockname overwrites it with the bound address, so a
// requested port 0 yields the port the system picked.
bool LanServer::start(uint16_t port, std::string& error) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    socklen_t len = sizeof a;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || pipe2(wakeFd_, O_CLOEXEC) != 0) {
        error = std::string("--lan-port: cannot bind UDP 127.0.0.1:") + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    // port_ is set before the thread starts, so port() reports the actual port as soon as start
    // returns true.
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
    return true;
}

void LanServer::stop() {
    if (thread_.joinable()) {
        (void)!write(wakeFd_[1], "x", 1);
        thread_.join();
    }
    // Each descriptor is closed only if open and is then reset to -1, so a second stop() (the
    // destructor's) closes nothing again.
    for (int* fd : {&fd_, &wakeFd_[0], &wakeFd_[1]})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
}

void LanServer::run() {
    auto handler = [this](const rmcpplus::IpmiMessage& m) -> rmcpplus::Bytes {
        vmcodec::Request req;
        req.seq = m.rqSeq;
        req.netfn = m.netfn;
        req.lun = m.rsLun;
        req.cmd = m.cmd;
        req.data = m.data;
        vmcodec::Response rsp;
        // When dispatch reports the command as silent, the handler returns empty bytes instead of
        // a completion code and data.
        if (!dispatcher_.dispatch(req, rsp)) return {};
        rmcpplus::Bytes out{rsp.cc};
        out.insert(out.end(), rsp.data.begin(), rsp.data.end());
        return out;
    };
    uint8_t buf[2048];
    for (;;) {
        pollfd p[2] = {{fd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0) continue;
        // The pipe is checked before the socket, so a stop ends the thread even while datagrams
        // are pending.
        if (p[1].revents) return;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0) continue;
        // One incoming datagram may produce any number of replies; each goes to the address it
        // came from.
        for (const rmcpplus::Bytes& d : server_.handle(buf, static_cast<size_t>(n), handler))
            sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
}

// The name is everything before the first colon, at most kMaxUserNameLen bytes; the password is
// the rest, at most kPasswordLen. For example "admin:secret" gives name admin and password secret,
// and every parsed user gets administrator privilege.
bool parseLanUser(const std::string& text, rmcpplus::RmcpPlusServer::User& user, std::string& error) {
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon > rmcpplus::kMaxUserNameLen ||
        text.size() - colon - 1 > rmcpplus::kPasswordLen) {
        error = "--lan-user: expected NAME:PASSWORD (name up to 16 bytes, password up to 20)";
        return false;
    }
    user.name = text.substr(0, colon);
    user.password.assign(text.begin() + static_cast<long>(colon) + 1, text.end());
    user.maxPrivilege = rmcpplus::kPrivAdministrator;
    return true;
}

} // namespace sim
