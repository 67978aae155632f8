/* cputime PROGRAM ARGS...: runs the program and prints "cpu_ns N status S" on standard error:
   the CPU time (user and system, all its threads) it used, to the nanosecond, which busybox's
   "times" rounds to 10 ms. Built on the host by scenario.py. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    pid_t child = fork();
    if (child == 0) {
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    struct rusage use;
    if (child < 0 || wait4(child, &status, 0, &use) != child)
        return 2;
    long long ns = (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1000000000LL +
                   (use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1000LL;
    fprintf(stderr, "cpu_ns %lld status %d\n", ns, WIFEXITED(status) ? WEXITSTATUS(status) : 128);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
