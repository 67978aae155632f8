// upflash's option parser on arbitrary command lines: the input split at NUL bytes into
// arguments of any length and content. The parse must never overrun the 256-character
// argument fields or the buffer that receives the offending argument.
#include "cli/options.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words{"upflash"};
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    words.push_back(current);
    if (words.size() > 64) words.resize(64);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);

    // Exact-size heap buffers, so ASan sees any overrun.
    auto* options = static_cast<OPTION_STRUCTURE_TYPE*>(std::malloc(sizeof(OPTION_STRUCTURE_TYPE)));
    char* offending = static_cast<char*>(std::malloc(256));
    const int rc = options_parse(static_cast<int>(words.size()), argv.data(), options, offending);
    if (rc < 0 || std::memchr(offending, 0, 256) == nullptr) std::abort();
    for (const std::string& w : words) {
        uint32_t enumerator = 0;
        char* argument = static_cast<char*>(std::malloc(256));
        option_search(w.c_str(), &enumerator, argument);
        if (std::memchr(argument, 0, 256) == nullptr) std::abort();
        std::free(argument);
    }
    std::free(options);
    std::free(offending);
    return 0;
}
