/* Peak memory of one run of a program, its own pages alone: stopped at its
 * exit (ptrace, PTRACE_O_TRACEEXIT) while its memory is still there, it is
 * read from /proc: VmHWM, the kernel's high-water mark of the resident set
 * since the exec, and the Rss of smaps_rollup, the pages resident at that
 * moment, counted from the page tables. Prints both, in KiB, tab-separated.
 *
 * GNU time's %M, and any wait4 rusage's ru_maxrss, cannot do this: the
 * kernel keeps the largest resident set the process ever had, and before
 * the exec the process was a copy of the one that started it (time's own
 * image, a few hundred KiB; a vfork child shares its parent's, and is
 * charged for it too). Nor is it exact after the exec: on Linux 7.3 it fell
 * short of the pages counted here by up to 190 KiB (the empty static C
 * program: 548 KiB against 700, the same every run), as a count kept apart
 * on each CPU and not summed would.
 *
 * Standard input is INPUT ("-": this program's own, so that it may be a
 * pipe), standard output /dev/null. Exits 2 where the program could not be
 * run or traced, or did not exit with status 0.
 *
 * usage: peak INPUT PROGRAM [ARG...] */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

static void fail(const char* what) {
    perror(what);
    exit(2);
}

/* The number after KEY in /proc/PID/NAME (a "Key:  123 kB" line), or -1. */
static long kib_of(pid_t pid, const char* name, const char* key) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/%s", (int)pid, name);
    FILE* f = fopen(path, "r");
    if (f == NULL) return -1;
    char line[256];
    long kib = -1;
    size_t n = strlen(key);
    while (fgets(line, sizeof line, f) != NULL)
        if (strncmp(line, key, n) == 0 && line[n] == ':') {
            kib = strtol(line + n + 1, NULL, 10);
            break;
        }
    fclose(f);
    return kib;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: peak INPUT PROGRAM [ARG...]\n");
        return 2;
    }
    pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        if (strcmp(argv[1], "-") != 0) {
            int in = open(argv[1], O_RDONLY);
            if (in < 0 || dup2(in, 0) < 0) fail(argv[1]);
            close(in);
        }
        int out = open("/dev/null", O_WRONLY);
        if (out < 0 || dup2(out, 1) < 0) fail("/dev/null");
        close(out);
        if (ptrace(PTRACE_TRACEME, 0, NULL, NULL) != 0) fail("ptrace");
        execvp(argv[2], argv + 2);
        fail(argv[2]);
    }
    int status;
    /* The stop at the exec, where the options are set. */
    if (waitpid(pid, &status, 0) != pid) fail("waitpid");
    if (!WIFSTOPPED(status)) {
        fprintf(stderr, "peak: %s did not start\n", argv[2]);
        return 2;
    }
    if (ptrace(PTRACE_SETOPTIONS, pid, NULL,
               (void*)(long)(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL)) != 0)
        fail("ptrace");
    long hwm = -1, rss = -1;
    int deliver = 0;
    for (;;) {
        if (ptrace(PTRACE_CONT, pid, NULL, (void*)(long)deliver) != 0) fail("ptrace");
        if (waitpid(pid, &status, 0) != pid) fail("waitpid");
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        deliver = 0;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            hwm = kib_of(pid, "status", "VmHWM");
            rss = kib_of(pid, "smaps_rollup", "Rss");
        } else {
            deliver = WSTOPSIG(status); /* a signal for the program: passed on */
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "peak: %s did not exit with status 0\n", argv[2]);
        return 2;
    }
    if (hwm < 0 || rss < 0) {
        fprintf(stderr, "peak: no memory figures for %s\n", argv[2]);
        return 2;
    }
    printf("%ld\t%ld\n", hwm, rss);
    return 0;
}
