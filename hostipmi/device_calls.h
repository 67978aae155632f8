// The system calls the kernel transport makes on the IPMI device, behind an interface so that
// tests can play the kernel's part on a machine without an IPMI driver. Each returns what the
// system call returns and leaves the reason in errno.
#pragma once

#include <poll.h>

namespace hostipmi {

class DeviceCalls {
public:
    virtual ~DeviceCalls() = default;
    virtual int open(const char* path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual int poll(struct pollfd* fds, nfds_t count, int timeoutMs) = 0;
};

// The real ones.
DeviceCalls& systemDeviceCalls();

} // namespace hostipmi
