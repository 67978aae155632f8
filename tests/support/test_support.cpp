/*
 * Temporary folders and whole-file helpers for tests. TempDir makes a unique folder with mkdtemp
 * and removes it recursively on destruction, ignoring errors. freshKnownControllersFile numbers
 * files inside one static TempDir kept until program exit, and withOwnKnownControllers puts
 * /usr/bin/env in front of argv to point REMDISK_KNOWN_CONTROLLERS at such a file.
 */
#include "test_support.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace vtest {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR is treated as unset.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vantro-test-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string freshKnownControllersFile() {
    static TempDir folder;
    // The atomic counter gives each call its own name, known_controllers.1, .2, and so on, even
    // across threads.
    static std::atomic<int> count{0};
    return folder.file("known_controllers." + std::to_string(++count));
}

std::vector<std::string> withOwnKnownControllers(std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"/usr/bin/env", "REMDISK_KNOWN_CONTROLLERS=" + freshKnownControllersFile()});
    return argv;
}

std::string readFile(const std::string& path) {
    // A path that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

bool fileExists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

} // namespace vtest
