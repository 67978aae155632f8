/*
 * Opens a loopback TCP socket that listens but is never read from or written to, and keeps its
 * port open until destruction.
 */
#include "silent_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace e2e {

// Zero-initialising the address leaves sin_port 0, so the kernel picks a free port and getsockname
// reads it back; after any failure portNumber stays 0.
SilentListener::SilentListener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 4) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        portNumber = ntohs(a.sin_port);
}

SilentListener::~SilentListener() {
    if (fd >= 0)
        close(fd);
}

} // namespace e2e
