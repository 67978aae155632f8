// Fuzzes the parser of the known-controllers file: any text gives entries that name a
// controller as host:port on a line of the text, and each entry written back in the file's
// form parses to the same controller and digest.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/KnownControllers.h"
#include "foundation/TlsPeerCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t lines = 1;
    for (char c : text)
        lines += c == '\n';
    for (const KnownControllers::Entry& e : KnownControllers::parse(text)) {
        if (e.controller.empty() || e.controller.find(':') == std::string::npos || e.line < 1 ||
            static_cast<size_t>(e.line) > lines)
            __builtin_trap();
        const std::string again = e.controller + " sha256:" + TlsPeerCheck::formatFingerprint(e.digest) + "\n";
        const auto back = KnownControllers::parse(again);
        if (back.size() != 1 || back[0].controller != e.controller ||
            std::memcmp(back[0].digest, e.digest, sizeof e.digest) != 0)
            __builtin_trap();
    }
    return 0;
}
