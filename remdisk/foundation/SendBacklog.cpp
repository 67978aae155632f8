/*
 * A byte ring indexed by head_ and size_. append, or tailRoom followed by commit, fills it; sendTo
 * drains it, sending the held bytes as at most two pieces: the run up to the ring's end and the
 * wrapped rest.
 */
#include "foundation/SendBacklog.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

void SendBacklog::append(const unsigned char* data, size_t len) {
    if (len == 0)
        return;
    if (!ring_)
        ring_.reset(new unsigned char[capacity_]);
    // With capacity 8, head 6, size 1 and 4 bytes to add, tail is 7: one byte goes there and three
    // wrap to 0..2.
    size_t tail = (head_ + size_) % capacity_;
    const size_t first = std::min(len, capacity_ - tail);
    std::memcpy(ring_.get() + tail, data, first);
    if (first < len)
        std::memcpy(ring_.get(), data + first, len - first);
    size_ += len;
}

unsigned char* SendBacklog::tailRoom(size_t len) {
    if (!ring_)
        ring_.reset(new unsigned char[capacity_]);
    const size_t tail = (head_ + size_) % capacity_;
    // Free bytes after the tail up to the end of the ring, or up to the head once wrapped.
    const size_t contiguous = tail >= head_ && size_ < capacity_ ? capacity_ - tail : room();
    return len <= contiguous ? ring_.get() + tail : nullptr;
}

ssize_t SendBacklog::sendTo(int fd) {
    if (size_ == 0)
        return 0;
    iovec parts[2];
    const size_t first = std::min(size_, capacity_ - head_);
    parts[0].iov_base = ring_.get() + head_;
    parts[0].iov_len = first;
    parts[1].iov_base = ring_.get();
    parts[1].iov_len = size_ - first;
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = parts[1].iov_len > 0 ? 2 : 1;
    ssize_t n;
    do {
        n = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return n;
    size_ -= static_cast<size_t>(n);
    // Empty again: the next burst starts at the front, in one piece.
    head_ = size_ == 0 ? 0 : (head_ + static_cast<size_t>(n)) % capacity_;
    return n;
}

void SendBacklog::clear() {
    ring_.reset();
    head_ = 0;
    size_ = 0;
}
