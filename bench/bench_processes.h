// Starting, watching and stopping the programs a benchmark runs: everything the benchmarks
// do with processes goes through these few helpers.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace bench {

struct Child {
    pid_t pid = -1;
    int out = -1;      // the child's standard output and error, when captured
    std::string text;  // what has been read of it
};

// Starts argv[0] (a path) with argv; its output goes to Child::out or to /dev/null.
inline Child spawn(const std::vector<std::string>& argv, bool captureOutput) {
    Child c;
    int p[2] = {-1, -1};
    if (captureOutput && pipe(p) != 0)
        return c;
    c.pid = fork();
    if (c.pid == 0) {
        int sink = captureOutput ? p[1] : open("/dev/null", O_WRONLY);
        dup2(sink, 1);
        dup2(sink, 2);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    if (captureOutput) {
        close(p[1]);
        c.out = p[0];
    }
    return c;
}

// Reads the child's output until text appears, the output ends or ms pass.
inline bool readUntil(Child& c, const std::string& text, int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (c.text.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        pollfd p{c.out, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[4096];
        ssize_t n = read(c.out, buf, sizeof buf);
        if (n <= 0)
            return false;
        c.text.append(buf, static_cast<size_t>(n));
    }
    return true;
}

inline double cpuSeconds(const rusage& u) {
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// Waits (bounded) for the child; its exit status (128 + signal when a signal ended it), or
// -1 after killing it. usage: the CPU time it used.
inline int reap(Child& c, rusage& usage, int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int status = 0;
        pid_t r = wait4(c.pid, &status, WNOHANG, &usage);
        if (r == c.pid) {
            if (c.out >= 0) {
                // The rest of what it printed.
                char buf[4096];
                ssize_t n;
                while ((n = read(c.out, buf, sizeof buf)) > 0)
                    c.text.append(buf, static_cast<size_t>(n));
                close(c.out);
                c.out = -1;
            }
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() > until) {
            kill(c.pid, SIGKILL);
            wait4(c.pid, &status, 0, &usage);
            return -1;
        }
        if (c.out >= 0)
            readUntil(c, "\x01", 20);  // keep the pipe drained
        else
            usleep(20000);
    }
}

// Asks the child to end (SIGTERM) and reaps it.
inline int stop(Child& c, rusage& usage, int ms) {
    kill(c.pid, SIGTERM);
    return reap(c, usage, ms);
}

// Runs argv to its end with output discarded; its exit status.
inline int runQuietly(const std::vector<std::string>& argv, int ms) {
    Child c = spawn(argv, false);
    rusage usage{};
    return reap(c, usage, ms);
}

} // namespace bench
