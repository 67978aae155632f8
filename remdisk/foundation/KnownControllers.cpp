/*
 * Reads and extends the trust-on-first-use file of controller fingerprints. check gets a
 * descriptor from openFile, which refuses a file that is not this user's regular file or that
 * others can write. It locks the file, reads it whole, looks the controller up with parse, and
 * appends an entry when none matches; under the lock, lookup and append form one step across
 * concurrent runs. controllerName and parse yield the same lower-case host:port form, which is
 * what lets an entry match.
 */
#include "foundation/KnownControllers.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/TlsPeerCheck.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Closes a descriptor (and so drops its lock) on every way out.
struct Descriptor {
    // A negative fd, such as openFile's -2 for nothing to open, is skipped, so check can wrap
    // openFile's result directly.
    int fd;
    ~Descriptor() {
        if (fd >= 0)
            close(fd);
    }
};

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::vector<KnownControllers::Entry> KnownControllers::parse(const std::string& text, std::vector<int>* malformed) {
    std::vector<Entry> entries;
    size_t start = 0;
    // line counts every line, blank and comment ones too, so the numbers match an editor's; a
    // final line end starts no extra line.
    for (int line = 1; start < text.size(); ++line) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        size_t b = start, e = end;
        start = end + 1;
        while (b < e && isBlank(text[b]))
            ++b;
        while (e > b && isBlank(text[e - 1]))
            --e;
        if (b == e || text[b] == '#')
            continue;
        size_t gap = b;
        while (gap < e && !isBlank(text[gap]))
            ++gap;
        Entry entry;
        // The first blank-free token is the controller, and the rest of the line, trimmed again by
        // parseFingerprint, must be the fingerprint: "Ctl.Example:443 sha256:AB:..." gives
        // "ctl.example:443".
        entry.controller = lower(text.substr(b, gap - b));
        entry.line = line;
        const size_t colon = entry.controller.rfind(':');
        // Requires a non-empty host, then a colon, then only digits after the last colon:
        // "[fe80::1]:443" passes, while "host:" and ":443" do not.
        const bool named = colon != std::string::npos && colon > 0 && colon + 1 < entry.controller.size() &&
                           entry.controller.find_first_not_of("0123456789", colon + 1) == std::string::npos;
        if (named && TlsPeerCheck::parseFingerprint(text.substr(gap, e - gap), entry.digest))
            entries.push_back(entry);
        else if (malformed)
            malformed->push_back(line);
    }
    return entries;
}

std::string KnownControllers::controllerName(const std::string& host, int port) {
    const std::string h = lower(host);
    // Brackets keep an IPv6 host apart from the port: ("FE80::1", 443) gives "[fe80::1]:443",
    // which parse accepts because its last colon precedes the port.
    return (h.find(':') != std::string::npos ? "[" + h + "]" : h) + ":" + std::to_string(port);
}

std::string KnownControllers::defaultPath(bool* fromVariable) {
    const char* named = std::getenv(kFileVariable);
    if (fromVariable)
        *fromVariable = named && *named;
    if (named && *named)
        return named;
    // XDG: a relative XDG_STATE_HOME is to be ignored.
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    if (state && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        // Only absolute folders are used; without a usable HOME the password database entry of the
        // effective user is tried, and "" is returned when neither gives one.
        std::string h = home && home[0] == '/' ? home : "";
        if (h.empty()) {
            const passwd* pw = getpwuid(geteuid());
            if (pw && pw->pw_dir && pw->pw_dir[0] == '/')
                h = pw->pw_dir;
        }
        if (h.empty())
            return "";
        base = h + "/.local/state";
    }
    return base + "/remdisk/known_controllers";
}

// For "/a/b/known_controllers" this makes "/a" and "/a/b": the search skips the leading slash and
// stops at the last one. mkdir's result is not checked, so an existing folder passes and a missing
// one shows up in the later open.
void KnownControllers::makeParentFolders() {
    // Each missing folder of the path, private to this user (as ssh makes ~/.ssh).
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0700);
}

int KnownControllers::openFile(bool* writable) {
    if (makeFolders)
        makeParentFolders();
    *writable = true;
    // O_NOFOLLOW refuses a symbolic link as the file, and O_NONBLOCK keeps the open of a FIFO from
    // hanging before the checks below reject it; the flag is cleared once they pass.
    int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    // When the file cannot be opened for writing, reading it still lets a recorded fingerprint be
    // checked; nothing is recorded then.
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == ENOENT || errno == EPERM)) {
        *writable = false;
        fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT)
            return -2; // nothing recorded, and nowhere to record
    }
    if (fd < 0)
        throw "the known-controllers file " + path + " cannot be opened: " + std::strerror(errno);
    struct stat st;
    std::string why;
    if (fstat(fd, &st) != 0)
        why = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        why = "it is not a regular file";
    else if (st.st_uid != geteuid())
        why = "it belongs to another user";
    else if (st.st_mode & (S_IWGRP | S_IWOTH))
        why = "it is writable by group or others";
    else if (st.st_size > kMaxFileSize)
        why = "it is larger than " + std::to_string(kMaxFileSize) + " bytes";
    if (!why.empty()) {
        close(fd);
        throw "the known-controllers file " + path + " cannot be trusted: " + why;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

KnownControllers::Outcome KnownControllers::check(const std::string& controller,
                                                  const unsigned char digest[kDigestLength]) {
    bool writable = false;
    Descriptor file{openFile(&writable)};
    Outcome outcome;
    outcome.verdict = Verdict::AddedNotRecorded;
    if (file.fd == -2) {
        outcome.problem = std::string("it cannot be created: ") + std::strerror(ENOENT);
        return outcome;
    }
    // One Remdisk at a time reads and extends the file.
    while (flock(file.fd, writable ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        // Reads from offset 0 onward with pread, whatever the O_APPEND position, and rechecks the
        // size cap along the way, since the file may have grown after openFile's fstat.
        const ssize_t n = pread(file.fd, buffer, sizeof buffer, static_cast<off_t>(text.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw "the known-controllers file " + path + " cannot be read: " + std::strerror(errno);
        if (n == 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
        if (static_cast<long>(text.size()) > kMaxFileSize)
            throw "the known-controllers file " + path + " cannot be trusted: it is larger than " +
                std::to_string(kMaxFileSize) + " bytes";
    }
    // The first entry for the controller decides; a later duplicate line is never consulted.
    for (const Entry& e : parse(text)) {
        if (e.controller != controller)
            continue;
        outcome.line = e.line;
        if (std::memcmp(e.digest, digest, kDigestLength) == 0) {
            outcome.verdict = Verdict::Known;
            return outcome;
        }
        outcome.verdict = Verdict::Changed;
        outcome.recorded = TlsPeerCheck::formatFingerprint(e.digest);
        return outcome;
    }
    if (!writable) {
        outcome.problem = "it is not writable";
        return outcome;
    }
    // A last line without its line end gets one first, so the new entry stands on its own.
    std::string line = (text.empty() || text.back() == '\n') ? "" : "\n";
    line += controller + " sha256:" + TlsPeerCheck::formatFingerprint(digest) + "\n";
    // fsync runs before Added is reported, so the entry is on disk; the exclusive lock is still
    // held, so no other run appends in between.
    if (!writeAll(file.fd, line) || fsync(file.fd) != 0) {
        outcome.problem = std::strerror(errno);
        return outcome;
    }
    outcome.verdict = Verdict::Added;
    return outcome;
}
