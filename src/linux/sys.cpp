// The system calls made straight to the Linux kernel, with no C library in
// between: the platform layer of the freestanding build. The kernel already
// answers with a count, an offset or zero, or with minus the error number,
// which is just what each of these functions returns.
//
// Calls that every Linux architecture has are preferred (ppoll, pipe2,
// statx, openat rather than poll, pipe, stat, open), so this file is the
// same on all of them; what is not (fstat's call and struct, how an offset
// and mmap's arguments travel) each architecture's header answers. The
// headers here give call numbers, flag values and struct layouts, nothing
// that is linked; the kernel's own stand in for the C library's <fcntl.h>
// and <sys/stat.h>, whose struct stat would clash with the kernel's.
#include "sys.h"

#include "file_kind.h"
#include "linux/arch.h"
#include "linux/sys_direct.h"

#include <linux/fcntl.h>
#include <linux/stat.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>

#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cstddef>
#include <cstdint>

namespace {

// Every argument travels to the kernel in a full register.
long word(const void* pointer) {
    return static_cast<long>(reinterpret_cast<std::uintptr_t>(pointer));
}

long word(std::size_t n) {
    return static_cast<long>(n);
}

}  // namespace

namespace sys {

long read(int fd, void* buffer, std::size_t n) {
    return kernel::syscall3(__NR_read, fd, word(buffer), word(n));
}

long write(int fd, const void* bytes, std::size_t n) {
    return kernel::syscall3(__NR_write, fd, word(bytes), word(n));
}

// Where a long has 32 bits, lseek's offset would too: _llseek takes the
// offset in two halves and writes the result to memory.
std::int64_t seek(int fd, std::int64_t offset, int whence) {
    if constexpr (kernel::seek_offset == kernel::offset_form::two_halves) {
        const auto bits = static_cast<std::uint64_t>(offset);
        std::int64_t result = 0;
        const long failed =
            kernel::syscall5(kernel::seek_call, fd, static_cast<long>(bits >> 32),
                             static_cast<long>(bits & 0xffffffffU), word(&result), whence);
        return failed < 0 ? failed : result;
    } else {
        return kernel::syscall3(kernel::seek_call, fd, static_cast<long>(offset), whence);
    }
}

long wait_until_ready(int fd, readiness ready) {
    const short events = ready == readiness::readable ? POLLIN : POLLOUT;
    pollfd asked{fd, events, 0};
    // With no time limit and no signal mask, ppoll waits exactly as
    // poll(&asked, 1, -1) does; the kernel reads no mask size without a mask.
    const long result = kernel::syscall5(__NR_ppoll, word(&asked), 1, 0, 0, 0);
    return result < 0 ? result : 0;
}

long kind_of(int fd) {
    // statx on fd itself (an empty path) asks only for the type, and its
    // struct is laid out the same on every architecture, unlike struct stat.
    // Of its 256 bytes only the one field read is set first: the kernel
    // writes them all where the call succeeds, and zeroing them all costs
    // more than the rest of the call where the compiler calls memset.
    struct statx status;
    status.stx_mode = 0;
    const long result =
        kernel::syscall5(__NR_statx, fd, word(""), AT_EMPTY_PATH, STATX_TYPE, word(&status));
    if (result < 0) {
        // Kernels before 4.11 have no statx, and some sandboxes refuse it.
        return kind_by_file_status(fd);
    }
    return static_cast<long>(kind_from_mode(status.stx_mode, fd));
}

long kind_by_file_status(int fd) {
    // fstat fills the kernel's own struct, which the C library's need not
    // match; its call and struct are the architecture's answers (where a
    // long has 32 bits, fstat64: fstat's size has 32 bits, and it fails on
    // a file past 2 GiB).
    kernel::file_status old{};
    const long result = kernel::syscall2(kernel::file_status_call, fd, word(&old));
    return result < 0 ? result : static_cast<long>(kind_from_mode(old.st_mode, fd));
}

bool is_terminal(int fd) {
    termios settings{};
    return kernel::syscall3(__NR_ioctl, fd, TCGETS, word(&settings)) == 0 &&
           !is_terminal_master(fd);
}

bool is_terminal_master(int fd) {
    // Only a pseudo-terminal's master side has a number to tell.
    unsigned number = 0;
    return kernel::syscall3(__NR_ioctl, fd, TIOCGPTN, word(&number)) == 0;
}

long make_pipe(int (&ends)[2]) {
    return kernel::syscall2(__NR_pipe2, word(ends), O_CLOEXEC);
}

long close(int fd) {
    return kernel::syscall2(__NR_close, fd, 0);
}

long tee(int from, int to, std::size_t n) {
    return kernel::syscall4(__NR_tee, from, to, word(n), 0);
}

long pipe_capacity(int fd) {
    return kernel::syscall2(__NR_fcntl, fd, F_GETPIPE_SZ);
}

long set_pipe_capacity(int fd, std::size_t n) {
    return kernel::syscall3(__NR_fcntl, fd, F_SETPIPE_SZ, word(n));
}

long splice(int from, int to, std::size_t n) {
    return kernel::syscall6(__NR_splice, from, 0, to, 0, word(n), 0);
}

long take_from_pipe(int fd, void* buffer, std::size_t n) {
    const long mode = kernel::syscall2(__NR_fcntl, fd, F_GETFL);
    if (mode < 0) {
        return mode;
    }
    if ((mode & O_ACCMODE) != O_RDONLY) {
        return -EINVAL;
    }
    iovec into{buffer, n};
    return kernel::syscall4(__NR_vmsplice, fd, word(&into), 1, 0);
}

long open_discard() {
    return kernel::syscall4(__NR_openat, AT_FDCWD, word("/dev/null"), O_WRONLY | O_CLOEXEC, 0);
}

void* map_memory(std::size_t n) {
    long p = 0;
    if constexpr (kernel::map_arguments == kernel::argument_form::memory) {
        const long arguments[6] = {0,  word(n), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                                   -1, 0};
        p = kernel::syscall2(kernel::map_call, word(arguments), 0);
    } else {
        // An offset of 0 is 0 whether it counts bytes or, for mmap2, pages.
        p = kernel::syscall6(kernel::map_call, 0, word(n), PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    // The kernel's errors are the last 4095 values; any other is the address,
    // which the kernel can only hand over as a number.
    return p < 0 && p >= -4095 ? nullptr
                               : reinterpret_cast<void*>(p);  // NOLINT(performance-no-int-to-ptr)
}

namespace {

// One recvmsg into n bytes at buffer, with the flags it was given and
// those it answered with.
long receive_message(int fd, void* buffer, std::size_t n, int flags, int& answered) {
    iovec into{buffer, n};
    msghdr message{};
    message.msg_iov = &into;
    message.msg_iovlen = 1;
    const long got = kernel::syscall3(__NR_recvmsg, fd, word(&message), flags);
    answered = message.msg_flags;
    return got;
}

}  // namespace

long peek(int fd, void* buffer, std::size_t n) {
    int answered = 0;
    const long seen = receive_message(fd, buffer, n, MSG_PEEK, answered);
    if (seen < 0 || (answered & MSG_TRUNC) == 0) {
        return seen;
    }
    // Only a datagram is ever cut short, so MSG_TRUNC, which on a stream
    // socket would discard what it passes over, here only asks its length.
    const long whole = kernel::syscall6(__NR_recvfrom, fd, 0, 0, MSG_PEEK | MSG_TRUNC, 0, 0);
    if (whole < 0) {
        return whole;
    }
    return static_cast<std::size_t>(whole) > n ? whole : -EMSGSIZE;
}

long receive(int fd, void* buffer, std::size_t n) {
    int answered = 0;
    const long got = receive_message(fd, buffer, n, 0, answered);
    return got >= 0 && (answered & MSG_TRUNC) != 0 ? -EMSGSIZE : got;
}

bool is_stream_socket(int fd) {
    int type = 0;
    unsigned size = sizeof type;
    return kernel::syscall5(__NR_getsockopt, fd, SOL_SOCKET, SO_TYPE, word(&type), word(&size)) ==
               0 &&
           type == SOCK_STREAM;
}

bool peeks_from_the_front(int fd, bool known_socket) {
    // The offset is -1 where none is set. A protocol without one answers
    // EOPNOTSUPP, and a kernel that has no such option ENOPROTOOPT.
    int offset = -1;
    unsigned size = sizeof offset;
    const long result =
        kernel::syscall5(__NR_getsockopt, fd, SOL_SOCKET, SO_PEEK_OFF, word(&offset), word(&size));
    if (result == 0) {
        return offset < 0;
    }
    return result == -EOPNOTSUPP || result == -ENOPROTOOPT ||
           (result == -ENOTSOCK && !known_socket);
}

bool short_reads_drop_packets() {
    return true;
}

long pause(unsigned milliseconds) {
    // The kernel's own timespec of the calls that predate 64-bit time on
    // 32-bit systems: two longs, as ppoll and clock_nanosleep take it on
    // every architecture.
    struct {
        long seconds;
        long nanoseconds;
    } timeout{static_cast<long>(milliseconds / 1000),
              static_cast<long>(milliseconds % 1000) * 1000000L};
    const long waited = kernel::syscall5(__NR_ppoll, 0, 0, word(&timeout), 0, 0);
    // A sandbox that forbids the wait may still let the process sleep.
    // CLOCK_MONOTONIC is 1 on every architecture; <linux/time.h>, which names
    // it, would clash with the C library's headers included here.
    constexpr long monotonic_clock = 1;
    return refused(waited)
               ? kernel::syscall4(__NR_clock_nanosleep, monotonic_clock, 0, word(&timeout), 0)
               : waited;
}

}  // namespace sys
