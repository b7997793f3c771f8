// Runs the built calc16 as a child process with chosen standard streams.
#pragma once

#include <csignal>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "calc16_command.h"
#include "fd_support.h"

namespace test_process {

// A run that never ends fails in a minute rather than at ctest's limit:
// well above the slowest honest run under an emulator, and under wine,
// which reads a Linux pipe a byte at a time, above the Windows pipe rows'
// deliberate pauses. Every child the tests start sets it before exec.
#if CALC16_UNDER_WINE
inline constexpr unsigned seconds_a_run_may_take = 120;
#else
inline constexpr unsigned seconds_a_run_may_take = 60;
#endif

inline constexpr int closed = -1;   // the stream is not open at all in the child
inline constexpr int capture = -2;  // standard output goes to a pipe the test reads

struct streams {
    int in = closed;
    int out = capture;
    bool sigpipe_ignored = false;
    // Runs in the child just before exec, to set limits or filters that the
    // program inherits. Only async-signal-safe calls may be made in it.
    void (*prepare_child)() = nullptr;
    // Where set, the peak memory of the run, in KiB.
    long* peak_kib = nullptr;
};

struct outcome {
    std::string out;
    int status = -1;  // exit status, or 128 + the signal that ended it
    bool operator==(const outcome&) const = default;
};

// Puts fd at descriptor target in the child, or closes target.
inline void place(int fd, int target) {
    if (fd == closed) {
        close(target);
    } else if (fd != target) {
        dup2(fd, target);
    } else {
        fcntl(fd, F_SETFD, 0);
    }
}

// Descriptors 0-2 of the test process itself must be taken, or a pipe or
// file made for the child could land on one of them and be clobbered there.
inline void keep_standard_descriptors_taken() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) < 0) {
            open("/dev/null", O_RDWR);
        }
    }
}

inline outcome run_calc16(streams s, const char* const argv[] = nullptr) {
    static const bool taken = (keep_standard_descriptors_taken(), true);
    (void)taken;
    int captured[2] = {-1, -1};
    if (s.out == capture && pipe2(captured, O_CLOEXEC) != 0) {
        test_fd::fail_system("pipe2");
    }
    const pid_t pid = fork();
    if (pid < 0) {
        test_fd::fail_system("fork");
    }
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        place(s.in, STDIN_FILENO);
        place(s.out == capture ? captured[1] : s.out, STDOUT_FILENO);
        signal(SIGPIPE, s.sigpipe_ignored ? SIG_IGN : SIG_DFL);
        alarm(seconds_a_run_may_take);
        if (s.prepare_child != nullptr) {
            s.prepare_child();
        }
        static const char* const no_args[] = {"calc16", nullptr};
        exec_calc16(argv != nullptr ? argv : no_args);
    }
    outcome r;
    if (s.out == capture) {
        close(captured[1]);
        r.out = test_fd::read_all(captured[0]);
        close(captured[0]);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            test_fd::fail_system("wait4");
        }
    }
    if (s.peak_kib != nullptr) {
        *s.peak_kib = usage.ru_maxrss;
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// calc16 with a seekable file holding input as standard input.
inline outcome run_on_file(const std::string& input) {
    const int fd = test_fd::memory_file(input);
    outcome r = run_calc16({.in = fd});
    close(fd);
    return r;
}

// calc16 reading input through a pipe.
inline outcome run_on_pipe(const std::string& input, std::size_t chunk = 65536, int pause_ms = 0) {
    test_fd::fed_pipe pipe(test_fd::chunked(input, chunk, pause_ms));
    return run_calc16({.in = pipe.read_end()});
}

}  // namespace test_process
