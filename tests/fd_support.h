// Descriptors for the tests: files in memory, pipes fed by a thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>

// Windows has twins of these by the same names, with handles for
// descriptors.
#ifdef _WIN32
#include "windows/fd_support_windows.h"
#else
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace test_fd {

[[noreturn]] inline void fail_system(const char* what) {
    throw std::runtime_error(std::string(what) + " failed: errno " + std::to_string(errno));
}

inline void close_fd(int fd) {
    close(fd);
}

// Writes everything unless the reader goes away; true when all was written.
inline bool write_fully(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A seekable file in memory holding bytes, its offset set to start.
inline int memory_file(std::string_view bytes, off_t start = 0) {
    const int fd = memfd_create("calc16-test", MFD_CLOEXEC);
    if (fd < 0) {
        fail_system("memfd_create");
    }
    if (!write_fully(fd, bytes)) {
        fail_system("write");
    }
    if (lseek(fd, start, SEEK_SET) != start) {
        fail_system("lseek");
    }
    return fd;
}

// A pseudo-terminal: its master side, and its slave side, which is not made
// the caller's controlling terminal.
struct terminal_ends {
    int master = -1;
    int slave = -1;
};

inline terminal_ends pseudo_terminal() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        fail_system("posix_openpt");
    }
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        fail_system("open of the terminal's slave side");
    }
    return {master, slave};
}

inline off_t offset_of(int fd) {
    return lseek(fd, 0, SEEK_CUR);
}

// Everything from fd up to end of file.
inline std::string read_all(int fd) {
    std::string out;
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return out;
        }
        out.append(chunk, static_cast<std::size_t>(n));
    }
}

// A pipe whose read end is handed out and whose write end a thread feeds,
// one chunk at a time with an optional pause between chunks, then closes.
class fed_pipe {
public:
    template <class Feed>
    explicit fed_pipe(Feed feed) {
        std::signal(SIGPIPE, SIG_IGN);  // a reader that stops early is not a test failure
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            fail_system("pipe2");
        }
        read_end_ = ends[0];
        const int write_end = ends[1];
        writer_ = std::thread([feed, write_end] {
            feed(write_end);
            close(write_end);
        });
    }
    fed_pipe(const fed_pipe&) = delete;
    fed_pipe& operator=(const fed_pipe&) = delete;
    ~fed_pipe() {
        close_read_end();
        writer_.join();
    }

    int read_end() const { return read_end_; }
    void close_read_end() {
        if (read_end_ >= 0) {
            close(read_end_);
            read_end_ = -1;
        }
    }

private:
    int read_end_ = -1;
    std::thread writer_;
};

}  // namespace test_fd
#endif

namespace test_fd {

// A pipe fed with bytes in chunks of at most chunk bytes, pausing between them.
inline auto chunked(std::string bytes, std::size_t chunk, int pause_ms = 0) {
    return [bytes = std::move(bytes), chunk, pause_ms](int fd) {
        for (std::size_t at = 0; at < bytes.size(); at += chunk) {
            if (at > 0 && pause_ms > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
            }
            if (!write_fully(fd, std::string_view(bytes).substr(at, chunk))) {
                return;
            }
        }
    };
}

}  // namespace test_fd
