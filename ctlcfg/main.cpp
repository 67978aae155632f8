// ctlcfg: reads and changes a Vantro controller's configuration through libctlcfgapi.
#include "cli.h"

#include <cstdio>
#include <exception>
#include <unistd.h>

int main(int argc, char** argv) {
    ctlcfg::Options o;
    std::string error;
    if (!ctlcfg::parseOptions(argc, argv, o, error)) {
        std::fprintf(stderr, "ctlcfg: %s\n", error.c_str());
        std::fprintf(stderr, "Try \"ctlcfg help\".\n");
        return ctlcfg::kUsage;
    }
    // The library prints notes and debug dumps to standard output: they go to standard error,
    // and ctlcfg's own results to the original standard output, so output stays parseable.
    std::fflush(stdout);
    int outFd = dup(STDOUT_FILENO);
    FILE* out = outFd >= 0 ? fdopen(outFd, "w") : nullptr;
    if (out == nullptr || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::fprintf(stderr, "ctlcfg: cannot set up standard output\n");
        return ctlcfg::kFailed;
    }
    ctlcfg::Io io{out, stderr, stdin};
    int rc;
    try {
        rc = ctlcfg::runCommand(o, io);
    } catch (const std::exception& e) { // out of memory, or a fault of ctlcfg itself
        std::fprintf(stderr, "ctlcfg: %s\n", e.what());
        rc = ctlcfg::kFailed;
    }
    if (std::fclose(out) != 0 && rc == ctlcfg::kOk) {
        std::fprintf(stderr, "ctlcfg: cannot write standard output\n");
        rc = ctlcfg::kFailed;
    }
    return rc;
}
