/*
 * Speaks QMP over a unix stream socket with line framing. readLine() buffers received bytes in
 * buffer_ and hands out one line at a time. connect() checks the greeting and sends
 * qmp_capabilities, and execute() sends one command and reads until its return or error. Events
 * met on the way are stored in events_, where awaitEvent() looks before reading further. Replies
 * are told apart only by searching for quoted keys, and close() drops the socket, unread bytes and
 * stored events together.
 */
#include "usb/qmp_client.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

// Matches the key in quotes anywhere in the line, e.g. key "return" finds "\"return\"" whether it
// appears as a key or as a string value.
bool has(const std::string& line, const char* key) { return line.find(std::string("\"") + key + "\"") != std::string::npos; }

// The "desc" of an error reply, or the whole reply when it has none.
std::string errorText(const std::string& line) {
    const std::string key = "\"desc\"";
    size_t at = line.find(key);
    if (at == std::string::npos) return line;
    // Skips to the colon after "desc", then to the quote that opens its value.
    at = line.find('"', line.find(':', at + key.size()));
    if (at == std::string::npos) return line;
    std::string out;
    for (size_t i = at + 1; i < line.size() && line[i] != '"'; ++i) {
        // A backslash escape keeps only the escaped character: \" gives " and \n gives n.
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        out += line[i];
    }
    return out;
}

} // namespace

std::string QmpClient::quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", static_cast<unsigned char>(c));
            out += b;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void QmpClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Unread bytes and stored events belong to the old connection, so they are dropped with it.
    buffer_.clear();
    events_.clear();
}

bool QmpClient::readLine(std::string* line, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // A complete line already in the buffer is returned without touching the socket.
        const size_t nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            *line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            if (!line->empty() && line->back() == '\r') line->pop_back();
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Gives up when the time is out or when more than 1 MiB has arrived without a newline.
        if (left <= 0 || buffer_.size() > (1u << 20)) return false;
        pollfd p{fd_, POLLIN, 0};
        const int n = poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        char buf[4096];
        const ssize_t got = recv(fd_, buf, sizeof buf, 0);
        if (got < 0 && errno == EINTR) continue;
        // A return of 0 means the peer closed the socket.
        if (got <= 0) return false;
        buffer_.append(buf, static_cast<size_t>(got));
    }
}

bool QmpClient::connect(const std::string& socketPath, std::string* error) {
    close();
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // sun_path needs room for the terminating NUL, which the zeroed a provides, so a path of
    // exactly sizeof sun_path bytes is refused.
    if (socketPath.empty() || socketPath.size() >= sizeof a.sun_path) {
        *error = "QMP socket path \"" + socketPath + "\" is empty or too long";
        return false;
    }
    std::memcpy(a.sun_path, socketPath.c_str(), socketPath.size());
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        *error = "cannot connect to QEMU's QMP socket " + socketPath + ": " + std::strerror(errno);
        close();
        return false;
    }
    std::string greeting;
    // The greeting has to carry a "QMP" key before capabilities negotiation is sent.
    if (!readLine(&greeting, timeoutMs_) || !has(greeting, "QMP")) {
        *error = "no QMP greeting on " + socketPath;
        close();
        return false;
    }
    if (!execute("{\"execute\":\"qmp_capabilities\"}", error)) {
        close();
        return false;
    }
    return true;
}

bool QmpClient::execute(const std::string& command, std::string* error) {
    if (fd_ < 0) {
        *error = "not connected to QMP";
        return false;
    }
    const std::string line = command + "\r\n";
    // MSG_NOSIGNAL makes a closed peer fail the send with EPIPE instead of raising SIGPIPE; a
    // partial send also counts as failure.
    if (send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        *error = "QMP: cannot send " + command + ": " + std::strerror(errno);
        return false;
    }
    std::string reply;
    for (;;) {
        if (!readLine(&reply, timeoutMs_)) {
            *error = "QMP: no answer to " + command;
            return false;
        }
        // Events are checked first, so one that mentions "return" or "error" is not taken for the
        // answer; they are kept for awaitEvent().
        if (has(reply, "event")) {
            events_.push_back(reply);
            continue;
        }
        if (has(reply, "return")) return true;
        // Lines that are none of these are skipped, and each further read gets the full timeoutMs_
        // afresh.
        if (has(reply, "error")) {
            *error = "QMP refused " + command + ": " + errorText(reply);
            return false;
        }
    }
}

bool QmpClient::awaitEvent(const std::string& name, const std::string& containing, int timeoutMs) {
    auto matches = [&](const std::string& e) {
        return e.find("\"" + name + "\"") != std::string::npos && e.find(containing) != std::string::npos;
    };
    // A stored match is not removed, so waiting for it again succeeds at once.
    for (const std::string& e : events_)
        if (matches(e)) return true;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Each read gets only the time left, so the whole wait stays within timeoutMs.
        if (left <= 0 || fd_ < 0 || !readLine(&line, static_cast<int>(left))) return false;
        // Non-event lines read while waiting are discarded, and a matching event is returned
        // without being stored.
        if (has(line, "event")) {
            if (matches(line)) return true;
            events_.push_back(line);
        }
    }
}

} // namespace sim
