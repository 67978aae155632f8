// Encrypted records waiting for the network, in a ring of fixed capacity: bytes leave it as
// the kernel takes them, so it never holds more than what is still unsent, and a burst
// costs no allocation and no moving of what is left.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>

class SendBacklog {
public:
    explicit SendBacklog(size_t capacity) : capacity_(capacity) {}

    size_t size() const { return size_; }
    size_t room() const { return capacity_ - size_; }
    size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }

    // Copies len bytes in behind what is held; the caller makes sure they fit (room()).
    void append(const unsigned char* data, size_t len);
    // len bytes of contiguous room behind what is held, to be filled in place and then
    // counted with commit(len); null when they are not there in one piece.
    unsigned char* tailRoom(size_t len);
    void commit(size_t len) { size_ += len; }
    // One non-blocking send of what is held (MSG_DONTWAIT, MSG_NOSIGNAL): the bytes sent,
    // or -1 with errno set (EAGAIN when the kernel has no room).
    ssize_t sendTo(int fd);
    // Forgets what is held and gives the ring's memory back.
    void clear();

private:
    std::unique_ptr<unsigned char[]> ring_;  // allocated by the first append
    size_t capacity_;
    size_t head_ = 0;  // oldest byte held
    size_t size_ = 0;
};
