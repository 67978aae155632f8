// The one way tests and benchmarks run a program: start it (arguments, environment, input,
// working folder), wait (bounded) for a text or for the "... port N" line it announces, send
// it signals, let it run to its end within a time limit, and collect its output. Whatever
// happens in the test, the program is stopped when the object goes.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vtest {

struct ProcessOptions {
    enum class Errors {
        Separate,  // standard error collected on its own (errors())
        Merged,    // standard error into output()
        Inherited, // standard error goes where the test program's goes
    };

    std::string cwd;                        // working directory ("" keeps ours)
    std::map<std::string, std::string> env; // added to (or replacing in) our environment
    std::string input;                      // written to standard input, then closed
    Errors errors = Errors::Separate;
    bool discardOutput = false;             // standard output and error to /dev/null
};

// Standard output and error in one stream, in the order written: what a user sees.
inline ProcessOptions mergedOutput() {
    ProcessOptions o;
    o.errors = ProcessOptions::Errors::Merged;
    return o;
}

class Process {
public:
    using Clock = std::chrono::steady_clock;

    explicit Process(const std::vector<std::string>& argv, const ProcessOptions& opts = {});
    // Stops the program as stop() does when it still runs.
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // The process id while the program runs (to enter its namespaces, say); -1 once it ended.
    pid_t pid() const { return reaped_ ? -1 : pid_; }
    const std::string& output() const { return out_; }
    const std::string& errors() const { return err_; }

    // Whether text shows up in the output within timeoutMs (false when the output ends first).
    bool waitFor(const std::string& text, int timeoutMs = 10000);
    // The number after "<prefix>" once the line holding it is complete, reading on for up
    // to timeoutMs; 0 when no such line came. The first number found is kept as port().
    int waitForPort(const std::string& prefix, int timeoutMs = 10000);
    int port() const { return port_; }

    void signal(int sig);
    // Lets the program run to its end (at most timeoutMs), reading all its output. Returns
    // the exit status (128 + signal when a signal ended it), or -1 when it had to be killed
    // for running too long (timedOut() then tells so).
    int wait(int timeoutMs);
    // SIGTERM, then SIGKILL if the program has not ended within two seconds. Returns the exit
    // status (128 + signal when killed).
    int stop();

    bool timedOut() const { return timedOut_; }
    // Exit status of the ended program (128 + signal), -1 while it runs.
    int exitStatus() const { return status_; }
    // Peak resident memory in KiB and CPU seconds (user + system), once the program ended.
    long peakResidentKb() const { return usage_.ru_maxrss; }
    double cpuSeconds() const;

private:
    // One bounded round of feeding input and reading output; false when no output can come
    // any more or the deadline passed.
    bool pump(Clock::time_point deadline);
    // Collects the ended program's status; with block, waits for it.
    bool reap(bool block);
    void closeAll();

    pid_t pid_ = -1;
    bool reaped_ = false;
    bool timedOut_ = false;
    int status_ = -1;
    int port_ = 0;
    int inFd_ = -1, outFd_ = -1, errFd_ = -1;
    size_t written_ = 0;
    std::string input_;
    std::string out_, err_;
    rusage usage_{};
};

struct RunResult {
    int status = -1;       // exit status, or 128 + signal number when killed by a signal
    bool timedOut = false; // killed because it ran longer than the limit
    std::string out;       // standard output
    std::string err;       // standard error
};

struct RunOptions {
    std::string cwd;                          // working directory ("" keeps ours)
    std::map<std::string, std::string> env;   // added to (or replacing in) our environment
    std::string input;                        // written to standard input, then closed
    int timeoutMs = 30000;
};

// Runs argv[0] with the given arguments to its end (never longer than timeoutMs).
RunResult run(const std::vector<std::string>& argv, const RunOptions& opts = {});

// A server program for the length of a test: started with its standard error passed
// through, then waited for (timeoutMs) until it announced "<portPrefix><number>" on a line
// of its own output, found afterwards as port() (0 when the line never came).
std::unique_ptr<Process> startServer(const std::vector<std::string>& argv, const std::string& portPrefix,
                                     int timeoutMs = 10000);

} // namespace vtest
