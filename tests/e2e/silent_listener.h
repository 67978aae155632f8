// The port of a listening loopback socket that accepts connections (through the kernel's
// backlog) but whose owner never reads or writes: a controller that does not answer.
#pragma once

namespace e2e {

class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    int port() const { return portNumber; }

private:
    int fd = -1;
    int portNumber = 0;
};

} // namespace e2e
