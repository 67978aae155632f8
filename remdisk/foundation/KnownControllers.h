// Trust on first use of a controller's certificate, as ssh does with host keys: the SHA-256
// fingerprint each controller (host and port) presented the first time, kept one per line in
// a known-controllers file,
//
//     # comment
//     192.0.2.10:443 sha256:AB:CD:...:EF
//
// A controller seen for the first time is added (with a note on standard error); one that
// later presents another certificate is refused before anything is sent to it.
#pragma once

#include <string>
#include <vector>

class KnownControllers {
public:
    static constexpr int kDigestLength = 32;
    static constexpr const char* kFileVariable = "REMDISK_KNOWN_CONTROLLERS";
    // The file's largest accepted size; a bigger one is refused, not read in part.
    static constexpr long kMaxFileSize = 1 << 20;

    struct Entry {
        std::string controller;           // "host:port", host in lower case
        unsigned char digest[kDigestLength];
        int line;                         // 1-based
    };

    // The entries of a file's text. Blank lines and lines starting with "#" are skipped, and
    // so are malformed lines (their numbers go to *malformed when given).
    static std::vector<Entry> parse(const std::string& text, std::vector<int>* malformed = nullptr);
    // "host:port" as the file names a controller ("[host]:port" when host holds a colon).
    static std::string controllerName(const std::string& host, int port);
    // The file named by REMDISK_KNOWN_CONTROLLERS, else $XDG_STATE_HOME/remdisk/known_controllers
    // with XDG_STATE_HOME defaulting to ~/.local/state of the user running Remdisk; "" when
    // no home folder can be found.
    static std::string defaultPath(bool* fromVariable = nullptr);

    explicit KnownControllers(const std::string& path, bool makeFolders = false) : path(path), makeFolders(makeFolders) {}
    const std::string& file() const { return path; }

    enum class Verdict { Known, Added, AddedNotRecorded, Changed };
    struct Outcome {
        Verdict verdict = Verdict::Known;
        int line = 0;              // Known, Changed: the line of the recorded entry
        std::string recorded;      // Changed: the recorded fingerprint, "AB:CD:..."
        std::string problem;       // AddedNotRecorded: why the entry could not be written
    };

    // Looks the controller up and, when it is new, records the digest (under a lock, so two
    // Remdisk runs never write at once). Throws std::string when the file cannot be trusted
    // or read (someone else's, writable by others, not a regular file, too large).
    Outcome check(const std::string& controller, const unsigned char digest[kDigestLength]);

private:
    int openFile(bool* writable);
    void makeParentFolders();

    std::string path;
    bool makeFolders;
};
