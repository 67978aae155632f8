/*
 * Runs a program under fork and execve behind pipes, then drives it from the caller's thread by
 * polling. pump is the one place that writes pending input and appends what the child wrote to
 * out_ and err_; waitFor, waitForPort, wait and stop all loop over it against a deadline. reap
 * collects the exit status and rusage once; after that, signal does nothing and stop returns the
 * kept status. wait and stop escalate to SIGKILL on the child's process group. run and startServer
 * wrap a Process for the two common uses.
 */
#include "process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vtest {

namespace {

// The result is clamped at 0 so poll never gets a negative, unbounded timeout; a deadline 30 ms in
// the past gives 0.
int msUntil(Process::Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Process::Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

Process::Clock::time_point after(int ms) { return Process::Clock::now() + std::chrono::milliseconds(ms); }

// Our environment with the given entries added or replaced.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& env) {
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        // An entry's name is the text before its first '='; names present in env are dropped here,
        // so each appears once, with env's value.
        if (!env.count(entry.substr(0, entry.find('='))))
            entries.push_back(entry);
    }
    for (const auto& kv : env)
        entries.push_back(kv.first + "=" + kv.second);
    return entries;
}

// The pointers point into strings, which must outlive the result; the trailing null ends the array
// as execve requires.
std::vector<char*> pointers(const std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (const auto& s : strings)
        p.push_back(const_cast<char*>(s.c_str()));
    p.push_back(nullptr);
    return p;
}

void closeFd(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

} // namespace

Process::Process(const std::vector<std::string>& argv, const ProcessOptions& opts) : input_(opts.input) {
    using Errors = ProcessOptions::Errors;
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    // A standard error pipe exists only for Separate with output kept; Merged and Inherited need
    // none.
    bool separate = !opts.discardOutput && opts.errors == Errors::Separate;
    // On failure pid_ stays -1, so wait returns -1 and stop returns status_, also -1.
    if (pipe2(in, O_CLOEXEC) != 0 || (!opts.discardOutput && pipe2(out, O_CLOEXEC) != 0) ||
        (separate && pipe2(err, O_CLOEXEC) != 0)) {
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            if (fd >= 0)
                close(fd);
        return;
    }
    // Everything the child needs is prepared before fork: a test program may run threads.
    std::vector<std::string> envStrings = environmentWith(opts.env);
    std::vector<char*> args = pointers(argv), envp = pointers(envStrings);
    ::signal(SIGPIPE, SIG_IGN); // a child that does not read its input must not end the test

    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlive the test program
        setpgid(0, 0);                    // its own group, so a time-out ends its children too
        dup2(in[0], 0);
        // With discardOutput no output pipe was made, so /dev/null receives standard output and,
        // below, standard error.
        int sink = opts.discardOutput ? open("/dev/null", O_WRONLY) : out[1];
        dup2(sink, 1);
        if (opts.discardOutput || opts.errors == Errors::Merged)
            dup2(sink, 2);
        else if (separate)
            dup2(err[1], 2);
        // 126 and 127 let a test tell a bad working directory from a failed execve; _exit skips
        // atexit handlers and stdio buffers copied by fork.
        if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0)
            _exit(126);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    if (pid_ > 0)
        setpgid(pid_, pid_); // as the child does: whichever runs first
    // The parent closes the child's ends so reads see end of file once the child and its
    // descendants close theirs.
    close(in[0]);
    closeFd(out[1]);
    closeFd(err[1]);
    inFd_ = in[1];
    outFd_ = out[0];
    errFd_ = err[0];
    if (pid_ < 0) {
        closeAll();
        return;
    }
    // Feed standard input without blocking on a child that does not read it.
    fcntl(inFd_, F_SETFL, O_NONBLOCK);
    // Empty input is closed at once, so the child reads end of file.
    if (input_.empty())
        closeFd(inFd_);
}

// stop runs before closeAll so it can still drain the pipes.
Process::~Process() {
    stop();
    closeAll();
}

// usage_ is filled by wait4 in reap and is all zero before; user 1.5 s plus system 0.25 s gives
// 1.75.
double Process::cpuSeconds() const {
    return usage_.ru_utime.tv_sec + usage_.ru_utime.tv_usec / 1e6 + usage_.ru_stime.tv_sec +
           usage_.ru_stime.tv_usec / 1e6;
}

void Process::closeAll() {
    closeFd(inFd_);
    closeFd(outFd_);
    closeFd(errFd_);
}

// Each round polls at most 50 ms, so callers re-check reap and their deadline often. An open
// standard input alone does not keep this returning true.
bool Process::pump(Clock::time_point deadline) {
    if (outFd_ < 0 && errFd_ < 0)
        return false;
    int left = msUntil(deadline);
    if (left <= 0)
        return false;
    pollfd p[3];
    int n = 0;
    if (outFd_ >= 0)
        p[n++] = {outFd_, POLLIN, 0};
    if (errFd_ >= 0)
        p[n++] = {errFd_, POLLIN, 0};
    if (inFd_ >= 0)
        p[n++] = {inFd_, POLLOUT, 0};
    // An interrupted poll counts as an empty round.
    if (poll(p, n, left < 50 ? left : 50) < 0 && errno != EINTR)
        return false;
    for (int k = 0; k < n; ++k) {
        if (!p[k].revents)
            continue;
        if (p[k].fd == inFd_) {
            // Partial writes advance written_; a write error, such as EPIPE once the child closed
            // its end (SIGPIPE is ignored), closes standard input.
            ssize_t w = write(inFd_, input_.data() + written_, input_.size() - written_);
            if (w > 0)
                written_ += static_cast<size_t>(w);
            if (w < 0 || written_ == input_.size())
                closeFd(inFd_);
            continue;
        }
        char buf[65536];
        // End of file or a read error closes that stream, which ends pump's true results once both
        // are closed.
        ssize_t r = read(p[k].fd, buf, sizeof buf);
        bool isOut = p[k].fd == outFd_;
        if (r > 0)
            (isOut ? out_ : err_).append(buf, static_cast<size_t>(r));
        else
            closeFd(isOut ? outFd_ : errFd_);
    }
    return outFd_ >= 0 || errFd_ >= 0;
}

bool Process::reap(bool block) {
    // A second call returns true without waiting again.
    if (reaped_ || pid_ <= 0)
        return reaped_;
    int st = 0;
    pid_t r;
    do
        r = wait4(pid_, &st, block ? 0 : WNOHANG, &usage_);
    while (r < 0 && errno == EINTR);
    if (r != pid_)
        return false;
    reaped_ = true;
    // Exit 3 gives 3; death by signal 9 gives 137.
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return true;
}

bool Process::waitFor(const std::string& text, int timeoutMs) {
    auto deadline = after(timeoutMs);
    // All of out_ is searched, so text read by earlier calls counts; the last check catches text
    // that arrived in the final round.
    while (out_.find(text) == std::string::npos)
        if (!pump(deadline))
            return out_.find(text) != std::string::npos;
    return true;
}

int Process::waitForPort(const std::string& prefix, int timeoutMs) {
    auto deadline = after(timeoutMs);
    for (;;) {
        size_t at = out_.find(prefix);
        // The newline after the prefix ensures the number is complete; "port 4321\n" with prefix
        // "port " gives 4321, and non-digits give 0.
        if (at != std::string::npos && out_.find('\n', at) != std::string::npos) {
            int number = std::atoi(out_.c_str() + at + prefix.size());
            if (port_ == 0)
                port_ = number;
            return number;
        }
        if (!pump(deadline))
            return 0;
    }
}

void Process::signal(int sig) {
    // Skipped once reaped, so a reused pid is never signalled.
    if (pid_ > 0 && !reaped_)
        kill(pid_, sig);
}

int Process::wait(int timeoutMs) {
    if (pid_ <= 0)
        return -1;
    auto deadline = after(timeoutMs);
    while (!reap(false)) {
        if (Clock::now() >= deadline) {
            // The negative pid reaches the group made by setpgid, ending the child's descendants
            // too.
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            reap(true);
            timedOut_ = true;
            return -1;
        }
        // Once both outputs are closed, pump returns false at once, so the sleep keeps this loop
        // from spinning.
        if (!pump(deadline))
            usleep(10000);
    }
    // Output still in the pipes; a descendant that keeps them open is not waited for long.
    auto drained = after(2000);
    // Draining stops at the earlier of the deadline and two seconds.
    while (pump(deadline < drained ? deadline : drained)) {
    }
    return status_;
}

int Process::stop() {
    if (pid_ <= 0 || reaped_)
        return status_;
    kill(pid_, SIGTERM);
    auto deadline = after(2000);
    while (!reap(false) && Clock::now() < deadline)
        if (!pump(deadline))
            usleep(10000);
    if (!reaped_) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        reap(true);
    }
    // Keep what the program wrote before it ended.
    auto drained = after(200);
    while (pump(drained)) {
    }
    return status_;
}

RunResult run(const std::vector<std::string>& argv, const RunOptions& opts) {
    // errors stays Separate and output is kept, so both out and err are captured.
    ProcessOptions po;
    po.cwd = opts.cwd;
    po.env = opts.env;
    po.input = opts.input;
    Process p(argv, po);
    p.wait(opts.timeoutMs);
    RunResult r;
    r.status = p.exitStatus();
    r.timedOut = p.timedOut();
    r.out = p.output();
    r.err = p.errors();
    return r;
}

std::unique_ptr<Process> startServer(const std::vector<std::string>& argv, const std::string& portPrefix,
                                     int timeoutMs) {
    ProcessOptions opts;
    // Standard error goes to the test's own; an empty portPrefix skips waiting, and the process is
    // returned whether or not the line came.
    opts.errors = ProcessOptions::Errors::Inherited;
    std::unique_ptr<Process> p(new Process(argv, opts));
    if (!portPrefix.empty())
        p->waitForPort(portPrefix, timeoutMs);
    return p;
}

} // namespace vtest
