/*
 * Supplies the real DeviceCalls: each method passes its arguments straight to the matching POSIX
 * call, so return values and errno are the system's own.
 */
#include "device_calls.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace hostipmi {

namespace {

class SystemDeviceCalls : public DeviceCalls {
public:
    int open(const char* path, int flags) override { return ::open(path, flags); }
    int close(int fd) override { return ::close(fd); }
    int ioctl(int fd, unsigned long request, void* arg) override { return ::ioctl(fd, request, arg); }
    int poll(struct pollfd* fds, nfds_t count, int timeoutMs) override { return ::poll(fds, count, timeoutMs); }
};

} // namespace

DeviceCalls& systemDeviceCalls() {
    // A function-local static, built on first use, so every caller shares one stateless instance.
    static SystemDeviceCalls calls;
    return calls;
}

} // namespace hostipmi
