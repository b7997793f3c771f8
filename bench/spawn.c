/* Times whole commands as processes, interleaved: in each round every command
 * runs once, with standard input opened afresh on INPUT and standard output
 * on /dev/null. One round of warm-up is not counted. Prints, per command, the
 * median and minimum wall time from spawn to reaped exit, in microseconds,
 * and the median of its minor page faults a run (the child's own, as wait4
 * reports them: the exec's and the program's, and the few of the spawn
 * before it, the same for every command).
 *
 * A command whose first word is <FILE takes its standard input from FILE
 * instead of INPUT.
 *
 * usage: spawn ROUNDS INPUT -- [<FILE] CMD [ARG...] [-- [<FILE] CMD [ARG...]]...
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double now_us(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

static int by_value(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

static int by_count(const void* a, const void* b) {
    long x = *(const long*)a, y = *(const long*)b;
    return (x > y) - (x < y);
}

static double run_once(char** argv, const char* input, long* faults) {
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_addopen(&io, 0, input, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&io, 1, "/dev/null", O_WRONLY, 0);
    double start = now_us();
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &io, NULL, argv, environ) != 0) {
        perror(argv[0]);
        exit(2);
    }
    int status;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) < 0) {
        perror("wait4");
        exit(2);
    }
    double elapsed = now_us() - start;
    *faults = usage.ru_minflt;
    posix_spawn_file_actions_destroy(&io);
    /* A program that crashed or failed did not do the work being timed. */
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "spawn: %s ", argv[0]);
        if (WIFSIGNALED(status))
            fprintf(stderr, "was killed by signal %d\n", WTERMSIG(status));
        else
            fprintf(stderr, "exited with status %d\n", WEXITSTATUS(status));
        exit(2);
    }
    return elapsed;
}

int main(int argc, char** argv) {
    if (argc < 5 || strcmp(argv[3], "--") != 0) {
        fprintf(stderr, "usage: spawn ROUNDS INPUT -- CMD [ARG...] [-- CMD [ARG...]]...\n");
        return 2;
    }
    int rounds = atoi(argv[1]);
    const char* input = argv[2];
    char** commands[64];
    const char* inputs[64];
    int n = 0;
    for (int i = 3; i < argc && n < 64; ++i) {
        if (strcmp(argv[i], "--") == 0) {
            argv[i] = NULL; /* ends the previous command's argv */
            if (i + 1 < argc) {
                inputs[n] = input;
                if (argv[i + 1][0] == '<') inputs[n] = argv[++i] + 1;
                commands[n++] = &argv[i + 1];
            }
        }
    }
    if (rounds < 1 || n == 0) {
        fprintf(stderr, "spawn: nothing to run\n");
        return 2;
    }
    double* times = malloc(sizeof(double) * (size_t)(rounds * n));
    long* faults = malloc(sizeof(long) * (size_t)(rounds * n));
    if (times == NULL || faults == NULL) {
        perror("spawn");
        return 2;
    }
    long warm_up;
    for (int c = 0; c < n; ++c) run_once(commands[c], inputs[c], &warm_up);
    /* Each round starts one command further on, so that no command always
     * follows the same one (a slow program leaves the caches to the next). */
    for (int r = 0; r < rounds; ++r)
        for (int i = 0; i < n; ++i) {
            int c = (r + i) % n;
            times[c * rounds + r] = run_once(commands[c], inputs[c], &faults[c * rounds + r]);
        }
    for (int c = 0; c < n; ++c) {
        qsort(times + c * rounds, (size_t)rounds, sizeof(double), by_value);
        qsort(faults + c * rounds, (size_t)rounds, sizeof(long), by_count);
        printf("%.1f\t%.1f\t%ld\t", times[c * rounds + rounds / 2], times[c * rounds],
               faults[c * rounds + rounds / 2]);
        for (char** a = commands[c]; *a; ++a) printf("%s%s", a == commands[c] ? "" : " ", *a);
        printf("\n");
    }
    free(times);
    free(faults);
    return 0;
}
