// The direct system calls' fall-backs, called in-process: what they answer
// where the call they prefer is missing or refused, on every architecture,
// emulated ones included, where no seccomp filter can make them be taken.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "fd_support.h"
#include "linux/sys_direct.h"
#include "sys.h"

namespace {

struct fall_back_case {
    const char* what;
    int fd;
    long kind;  // a sys::kind, or minus the error number
};

// Where a long has 32 bits, the fall-back must be the 64-bit fstat: the
// other one's size has 32 bits, and it fails with EOVERFLOW on a file past
// 2 GiB (a sparse one here, 5 GiB long, which costs no memory).
TEST(KindByFileStatus, IsKindOfsAnswer) {
    const int small = test_fd::memory_file("12 30 +");
    const int large = test_fd::memory_file("");
    ASSERT_EQ(ftruncate(large, std::int64_t{5} << 30), 0);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    const int device = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int closed = open("/dev/null", O_RDONLY | O_CLOEXEC);
    close(closed);
    const std::vector<fall_back_case> cases = {
        {"a file", small, static_cast<long>(sys::kind::file)},
        {"a file past 2 GiB", large, static_cast<long>(sys::kind::file)},
        {"a pipe", ends[0], static_cast<long>(sys::kind::pipe)},
        {"a socket", sockets[0], static_cast<long>(sys::kind::socket)},
        {"a device", device, static_cast<long>(sys::kind::other)},
        {"a closed descriptor", closed, -EBADF},
    };
    for (const fall_back_case& c : cases) {
        EXPECT_EQ(sys::kind_by_file_status(c.fd), c.kind) << c.what;
        if (c.kind >= 0) {
            EXPECT_EQ(sys::kind_of(c.fd), c.kind) << c.what << ", by statx";
        }
    }
    for (const int fd : {small, large, ends[0], ends[1], sockets[0], sockets[1], device}) {
        close(fd);
    }
}

}  // namespace
