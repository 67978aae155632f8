// Overwriting secrets (passwords, temporary credentials, the buffers that carried them) once
// they are no longer needed, in a way the compiler cannot drop as a dead store.
#pragma once

#include <openssl/crypto.h>

#include <string>
#include <vector>

inline void wipeSecret(void* data, size_t length) {
    if (data && length)
        OPENSSL_cleanse(data, length);
}

inline void wipeSecret(std::string& text) {
    wipeSecret(&text[0], text.size());
    text.clear();
}

inline void wipeSecret(std::vector<char>& bytes) { wipeSecret(bytes.data(), bytes.size()); }

// Wipes a buffer on every way out of a scope.
template <class Buffer>
class WipeOnExit {
public:
    explicit WipeOnExit(Buffer& buffer) : buffer_(buffer) {}
    ~WipeOnExit() { wipeSecret(buffer_); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    Buffer& buffer_;
};
