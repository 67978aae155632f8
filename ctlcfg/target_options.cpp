/*
 * Turns the controller-target options into a Target, checks that they fit together, and gathers
 * the password and K_g from the environment, a file or the terminal before handing them to the
 * host library's LAN entry point. parseTargetOption is called once per argv word and either takes
 * the word (and its value) or answers NotMine. connectTarget runs after all options are parsed and
 * does nothing for the local controller. Secrets are held in Secret objects, which zero their
 * bytes when destroyed, and stack buffers are zeroed with explicit_bzero. A bad combination or a
 * missing secret ends the process through usageExit with kUsage; false comes back only when the
 * host library cannot be loaded or has no LAN entry point.
 */
#include "target_options.h"

#include "cli.h"
#include "json_output.h"

#include <hstipm_lan.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace ctlcfg {

namespace {

constexpr const char* kHostLibrary = "libhstipm32.so";
constexpr const char* kPasswordEnv = "IPMI_PASSWORD";
constexpr const char* kKgEnv = "IPMI_KGKEY";
constexpr size_t kMaxSecret = 20;      // IPMI v2.0 passwords and K_g
constexpr size_t kMaxKgText = 2 + 2 * kMaxSecret; // "0x" and 40 hex digits
constexpr size_t kMaxSecretFile = 256; // more than any key file, read no further

// A secret's bytes, wiped when it goes.
struct Secret {
    std::string bytes;
    // Zeroes the held bytes before the string releases its storage.
    ~Secret() {
        if (!bytes.empty()) explicit_bzero(&bytes[0], bytes.size());
    }
};

// -L names are compared after lowering, so "Admin" matches; "admin" and "administrator" both give
// level 4.
const struct {
    const char* name;
    uint8_t level;
} kPrivileges[] = {{"user", 2}, {"operator", 3}, {"administrator", 4}, {"admin", 4}};

std::string lower(std::string s) {
    // The cast to unsigned char keeps negative chars out of std::tolower, where they would be
    // undefined.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool parseHost(const std::string& v, Target& t, std::string& error) {
    std::string host = v, port;
    if (!v.empty() && v[0] == '[') { // [IPv6]:port
        size_t close = v.find(']');
        if (close == std::string::npos) {
            error = "-H " + v + ": no closing ]";
            return false;
        }
        // For "[::1]", close is 4 and host is "::1"; "[]" gives an empty host, which is rejected
        // below.
        host = v.substr(1, close - 1);
        if (close + 1 < v.size()) {
            if (v[close + 1] != ':') {
                error = "-H " + v + ": expected HOST[:PORT]";
                return false;
            }
            // "[::1]:" leaves port empty; the trailing-colon test below turns that into an error
            // instead of the default port.
            port = v.substr(close + 2);
        }
    } else if (std::count(v.begin(), v.end(), ':') == 1) {
        host = v.substr(0, v.find(':'));
        port = v.substr(v.find(':') + 1);
    }
    if (host.empty()) {
        error = "-H needs a host name or address";
        return false;
    }
    // A trailing ':' with nothing after it is an error, not the default port. v cannot be empty
    // here because the host was not empty.
    if (!port.empty() || v.back() == ':') {
        char* end = nullptr;
        errno = 0;
        unsigned long p = std::strtoul(port.c_str(), &end, 10);
        // The digit test on the first character rejects "+5", " 5" and "-1", which strtoul would
        // accept. errno catches overflow, and p == 0 rejects "0".
        if (port.empty() || *end != '\0' || errno != 0 || p == 0 || p > 65535 || !std::isdigit(static_cast<unsigned char>(port[0]))) {
            error = "-H " + v + ": \"" + port + "\" is not a port number (1-65535)";
            return false;
        }
        t.port = static_cast<uint16_t>(p);
    }
    t.host = host;
    return true;
}

// Says why ctlcfg cannot go on with these options and ends it with the usage status.
[[noreturn]] void usageExit(const std::string& why, bool json, Io& io) {
    // The reason always goes to the error stream; with json it is also written to the output
    // stream as an error object of kind "usage".
    std::fprintf(io.err, "ctlcfg: %s\n", why.c_str());
    if (json)
        printJson(io.out, {{"error", {{"kind", "usage"}, {"message", why}}}});
    std::fflush(io.out);
    std::fflush(io.err);
    std::exit(kUsage);
}

// The first line of a file (a key file: all of it), without its line end; at most maxLen
// bytes (kMaxSecretFile bytes are read at most).
bool readSecretFile(const std::string& path, bool wholeFile, size_t maxLen, Secret& out, std::string& error) {
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal; O_CLOEXEC keeps the
    // descriptor out of children.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // One byte more than kMaxSecretFile, so a file that fills the buffer is still read no further
    // than this.
    char buf[kMaxSecretFile + 1];
    size_t have = 0;
    for (;;) {
        // Short reads, as from a pipe, are added up until end of file or a full buffer; EINTR
        // retries the read.
        ssize_t n = read(fd, buf + have, sizeof buf - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = path + ": " + std::strerror(errno);
            close(fd);
            explicit_bzero(buf, sizeof buf);
            return false;
        }
        if (n == 0 || (have += static_cast<size_t>(n)) == sizeof buf) break;
    }
    close(fd);
    size_t len = have;
    // First line only: the line ends at '\n', and a '\r' before it is dropped, so "secret\r\n"
    // gives the 6 bytes "secret".
    if (!wholeFile) {
        const void* nl = std::memchr(buf, '\n', have);
        if (nl != nullptr) len = static_cast<size_t>(static_cast<const char*>(nl) - buf);
        if (len > 0 && buf[len - 1] == '\r') --len;
    } else if (len > 0 && buf[len - 1] == '\n') { // a key file written by an editor
        --len;
        if (len > 0 && buf[len - 1] == '\r') --len;
    }
    // The bytes are copied before the length check, so on that error out still holds them; its
    // destructor wipes them.
    out.bytes.assign(buf, len);
    explicit_bzero(buf, sizeof buf);
    if (len > maxLen) {
        error = path + ": longer than " + std::to_string(maxLen) + " bytes";
        return false;
    }
    return true;
}

// A K_g given as hex digits ("0x..." or exactly 40 digits) becomes its bytes; anything else
// is the key's raw bytes.
bool decodeKg(Secret& kg, std::string& error) {
    // Three forms are accepted. A "0x" prefix followed by more characters is always hex. Exactly
    // 40 hex digits without a prefix are also hex. Anything else is raw bytes, at most 20 of them.
    // For example, "0x0102" gives bytes 01 02, "abc" gives 3 raw bytes, and "0x" alone (size 2)
    // gives 2 raw bytes.
    std::string& s = kg.bytes;
    bool prefixed = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    std::string digits = prefixed ? s.substr(2) : s;
    bool hex = !digits.empty() && digits.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    if (!(prefixed || (hex && digits.size() == 2 * kMaxSecret))) {
        // digits is a copy of the key's text, so it is wiped on every path.
        explicit_bzero(&digits[0], digits.size());
        if (s.size() > kMaxSecret) {
            error = "the K_g key is longer than 20 bytes";
            return false;
        }
        return true;
    }
    // A prefixed form reaching here must be all hex, even in length and at most 40 digits, so
    // "0xzz" and "0x123" are refused.
    if (!hex || digits.size() % 2 != 0 || digits.size() > 2 * kMaxSecret) {
        explicit_bzero(&digits[0], digits.size());
        error = "the K_g key in hex needs an even number of hex digits, at most 40";
        return false;
    }
    Secret bytes;
    for (size_t i = 0; i < digits.size(); i += 2)
        bytes.bytes.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    explicit_bzero(&digits[0], digits.size());
    // The swap puts the decoded bytes in kg and moves the text form into the local Secret, which
    // wipes it on return.
    std::swap(kg.bytes, bytes.bytes);
    return true;
}

// The password from the terminal, without echo.
bool promptPassword(const Target& t, Secret& out) {
    // Without a terminal on stdin there is no prompt, and the caller reports that no password
    // source was found.
    if (!isatty(STDIN_FILENO)) return false;
    // The prompt goes to stderr so the output stream (and any JSON on it) stays clean.
    std::fprintf(stderr, "Password for %s@%s: ", t.user.c_str(), t.host.c_str());
    std::fflush(stderr);
    termios old{};
    // If the terminal settings cannot be read, the password is read with echo left on.
    bool quiet = tcgetattr(STDIN_FILENO, &old) == 0;
    if (quiet) {
        termios silent = old;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also discards input typed before the prompt.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    char buf[kMaxSecretFile];
    size_t len = 0;
    // Reads one byte at a time until newline, end of input or 256 bytes; the caller rejects
    // anything over 20 bytes.
    for (char c; len < sizeof buf && read(STDIN_FILENO, &c, 1) == 1 && c != '\n';) buf[len++] = c;
    if (quiet) tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    // Ends the prompt line, since the Enter key was not echoed.
    std::fputc('\n', stderr);
    out.bytes.assign(buf, len);
    explicit_bzero(buf, sizeof buf);
    return true;
}

// A secret from the environment, which is then removed from it (nothing started later
// inherits it).
bool fromEnvironment(const char* name, Secret& out) {
    const char* v = std::getenv(name);
    if (v == nullptr) return false;
    out.bytes = v;
    // Overwrites the value in place, so the process's environment block no longer holds it after
    // unsetenv.
    explicit_bzero(const_cast<char*>(v), out.bytes.size()); // also gone from /proc/PID/environ
    unsetenv(name);
    return true;
}

} // namespace

OptionResult parseTargetOption(int argc, char** argv, int& i, Target& t, std::string& error) {
    const std::string a = argv[i];
    // Takes the next word as the option's value and advances i; at the end of argv it sets error
    // and yields null.
    auto value = [&](const char* what) -> const char* {
        if (i + 1 >= argc) {
            error = a + " needs " + what;
            return nullptr;
        }
        return argv[++i];
    };
    if (a == "-H" || a == "--host") {
        const char* v = value("HOST[:PORT]");
        return v && parseHost(v, t, error) ? OptionResult::Handled : OptionResult::Error;
    }
    if (a == "-U" || a == "--user") {
        const char* v = value("a user name");
        if (!v) return OptionResult::Error;
        // 16 bytes is the most the user name may hold; a longer name is refused here rather than
        // cut.
        if (std::strlen(v) > 16) {
            error = a + ": the user name is longer than 16 bytes";
            return OptionResult::Error;
        }
        t.user = v;
        t.userGiven = true;
        return OptionResult::Handled;
    }
    if (a == "-E") {
        // -E and -K only set flags; the secrets are read in connectTarget, which also refuses each
        // one given together with its file option.
        t.passwordFromEnv = true;
        return OptionResult::Handled;
    }
    if (a == "-K") {
        t.kgFromEnv = true;
        return OptionResult::Handled;
    }
    if (a == "--password-file" || a == "--kg-file") {
        const char* v = value("a file name");
        if (!v) return OptionResult::Error;
        (a == "--kg-file" ? t.kgFile : t.passwordFile) = v;
        return OptionResult::Handled;
    }
    if (a == "-C" || a == "--cipher-suite") {
        const char* v = value("a cipher suite number");
        if (!v) return OptionResult::Error;
        char* end = nullptr;
        long n = std::strtol(v, &end, 10);
        // Any number from 0 to 255 is accepted; an empty value, a sign, a leading space and
        // trailing characters are all refused.
        if (*v == '\0' || *end != '\0' || !std::isdigit(static_cast<unsigned char>(*v)) || n > 255) {
            error = a + " " + v + ": expected a cipher suite number (3 or 17)";
            return OptionResult::Error;
        }
        t.cipherSuite = static_cast<int>(n);
        return OptionResult::Handled;
    }
    if (a == "-L" || a == "--privilege") {
        const char* v = value("a privilege level");
        if (!v) return OptionResult::Error;
        // The comparison ignores case, so "OPERATOR" gives level 3.
        for (const auto& p : kPrivileges)
            if (lower(v) == p.name) {
                t.privilege = p.level;
                t.privilegeGiven = true;
                return OptionResult::Handled;
            }
        error = a + " " + v + ": the privilege level is user, operator or administrator";
        return OptionResult::Error;
    }
    // i is left unchanged so that the caller can try its own options on this word.
    return OptionResult::NotMine;
}

void printTargetUsage(FILE* f) {
    std::fprintf(f,
                 "\nController on the LAN (IPMI v2.0 RMCP+; without -H the local controller):\n"
                 "  -H HOST[:PORT]   the controller's address (--host; port 623 by default)\n"
                 "  -U USER          the controller user (--user; required with -H)\n"
                 "  -E               the password from the environment variable IPMI_PASSWORD\n"
                 "  --password-file FILE  the password: the first line of FILE\n"
                 "                   (otherwise asked for on the terminal)\n"
                 "  -C N             cipher suite (--cipher-suite; default 17 where offered, else 3)\n"
                 "  -L LEVEL         user, operator or administrator (--privilege; default administrator)\n"
                 "  --kg-file FILE   K_g (two-key login) as raw bytes or hex digits\n"
                 "  -K               K_g from the environment variable IPMI_KGKEY\n");
}

bool connectTarget(const Target& t, bool json, Io& io) {
    if (!t.lan()) {
        // Every option that only means something on the LAN is refused without -H, instead of
        // being ignored silently.
        const bool lanOnly = t.userGiven || t.passwordFromEnv || !t.passwordFile.empty() || t.cipherSuite >= 0 ||
                             t.privilegeGiven || !t.kgFile.empty() || t.kgFromEnv;
        if (lanOnly) usageExit("-U, -E, --password-file, -C, -L, --kg-file and -K need -H (a controller on the LAN)", json, io);
        return true;
    }
    if (!t.userGiven) usageExit("-H needs -U USER", json, io);
    if (t.passwordFromEnv && !t.passwordFile.empty()) usageExit("give -E or --password-file, not both", json, io);
    if (t.kgFromEnv && !t.kgFile.empty()) usageExit("give -K or --kg-file, not both", json, io);

    std::string error;
    Secret password, kg;
    // Password sources in order: the environment (-E), then --password-file, then a prompt on the
    // terminal.
    if (t.passwordFromEnv) {
        if (!fromEnvironment(kPasswordEnv, password)) usageExit("-E: the environment variable IPMI_PASSWORD is not set", json, io);
        // The limit is checked here for the environment and at 441 for the prompt; readSecretFile
        // enforces it for the file through maxLen.
        if (password.bytes.size() > kMaxSecret) usageExit("-E: the password is longer than 20 bytes", json, io);
    } else if (!t.passwordFile.empty()) {
        if (!readSecretFile(t.passwordFile, false, kMaxSecret, password, error)) usageExit("--password-file " + error, json, io);
    } else if (!promptPassword(t, password)) {
        usageExit("no password for " + t.user + "@" + t.host +
                      ": give -E (IPMI_PASSWORD) or --password-file FILE, or run on a terminal",
                  json, io);
    } else if (password.bytes.size() > kMaxSecret) {
        usageExit("the password is longer than 20 bytes", json, io);
    }
    if (t.kgFromEnv && !fromEnvironment(kKgEnv, kg)) usageExit("-K: the environment variable IPMI_KGKEY is not set", json, io);
    // A key file may hold up to 42 bytes so that the hex form fits; decodeKg then holds the
    // decoded key to 20 bytes.
    if (!t.kgFile.empty() && !readSecretFile(t.kgFile, true, kMaxKgText, kg, error)) usageExit("--kg-file " + error, json, io);
    if ((t.kgFromEnv || !t.kgFile.empty()) && !decodeKg(kg, error)) usageExit(error, json, io);

    // The host library that libctlcfgapi loads by this same name: loaded first here (and kept),
    // so both use one instance.
    void* lib = dlopen(kHostLibrary, RTLD_NOW | RTLD_GLOBAL);
    using UseFn = int (*)(const HSTIPMLanTarget*, char*, size_t);
    // dlsym is tried only when the library loaded, so a null use means one of two failures, which
    // the message below tells apart.
    UseFn use = lib ? reinterpret_cast<UseFn>(dlsym(lib, "HSTIPMUseLanTarget")) : nullptr;
    if (use == nullptr) {
        // dlerror describes the last failed dlopen or dlsym.
        const char* why = dlerror();
        std::fprintf(io.err, "ctlcfg: -H: the host library %s %s%s\n", kHostLibrary,
                     lib ? "cannot reach a controller on the LAN (no HSTIPMUseLanTarget)" : "cannot be loaded",
                     lib || why == nullptr ? "" : (std::string(": ") + why).c_str());
        return false;
    }
    // Zero-initialised, so any fields not set below are passed as zero.
    HSTIPMLanTarget lt{};
    lt.host = t.host.c_str();
    lt.port = t.port;
    lt.user = t.user.c_str();
    // Points into the Secret buffers, so it is valid only until this function returns and those
    // buffers are wiped.
    lt.password = reinterpret_cast<const uint8_t*>(password.bytes.data());
    lt.passwordLength = password.bytes.size();
    // Without a K_g the library gets a null pointer, not a pointer to empty storage.
    lt.kg = kg.bytes.empty() ? nullptr : reinterpret_cast<const uint8_t*>(kg.bytes.data());
    lt.kgLength = kg.bytes.size();
    // -1 (no -C given) is passed on unchanged.
    lt.cipherSuite = t.cipherSuite;
    lt.privilege = t.privilege;
    // Starts empty so the message is well formed even if the library writes no reason.
    char why[256] = "";
    if (use(&lt, why, sizeof why) != 0) usageExit(std::string("-H ") + t.host + ": " + why, json, io);
    return true;
}

} // namespace ctlcfg
