// A UDP relay on 127.0.0.1 between a client and a controller's port, for tests and benchmarks
// of the LAN transport: it counts the client's datagrams and the sessions opened, can hold
// every answer some milliseconds, and can go silent after a number of client datagrams (a
// controller that stops answering).
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <deque>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vtest {

class UdpRelay {
public:
    explicit UdpRelay(uint16_t controllerPort) : front_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)),
                                                 back_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(front_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        a.sin_port = htons(controllerPort);
        connect(back_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        thread_ = std::thread([this] { run(); });
    }
    ~UdpRelay() {
        stop_ = true;
        thread_.join();
        close(front_);
        close(back_);
    }
    uint16_t port() const {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        getsockname(front_, reinterpret_cast<sockaddr*>(&a), &len);
        return ntohs(a.sin_port);
    }

    std::atomic<int> delayMs{0};                // every answer held this long
    std::atomic<unsigned> silentAfter{~0u};     // client datagrams forwarded before going silent
    std::atomic<unsigned> requests{0}, sessions{0}; // client datagrams; Open Session Requests

private:
    using Clock = std::chrono::steady_clock;
    struct Held {
        Clock::time_point due;
        std::string data;
    };
    void run() {
        sockaddr_in client{};
        socklen_t clientLen = 0;
        std::deque<Held> held;
        char buf[4096];
        while (!stop_) {
            int wait = 50;
            if (!held.empty())
                wait = static_cast<int>(std::max<long long>(
                    0, std::chrono::duration_cast<std::chrono::milliseconds>(held.front().due - Clock::now()).count()));
            pollfd p[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
            poll(p, 2, wait);
            while (!held.empty() && held.front().due <= Clock::now()) {
                sendto(front_, held.front().data.data(), held.front().data.size(), 0,
                       reinterpret_cast<sockaddr*>(&client), clientLen);
                held.pop_front();
            }
            if (p[0].revents & POLLIN) {
                clientLen = sizeof client;
                ssize_t n = recvfrom(front_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&client), &clientLen);
                if (n > 0 && ++requests <= silentAfter) {
                    if (n > 5 && buf[4] == 0x06 && (buf[5] & 0x3F) == 0x10) ++sessions; // Open Session Request
                    send(back_, buf, static_cast<size_t>(n), 0);
                }
            }
            if (p[1].revents & POLLIN) {
                ssize_t n = recv(back_, buf, sizeof buf, 0);
                if (n > 0) held.push_back({Clock::now() + std::chrono::milliseconds(delayMs.load()), std::string(buf, n)});
            }
        }
    }
    int front_, back_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace vtest
