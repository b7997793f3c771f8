// The system calls through the C library, for every platform it runs on.
#include "sys.h"

#include "file_kind.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

// Offsets past 2 GiB must survive on 32-bit platforms too.
static_assert(sizeof(off_t) == 8, "build with _FILE_OFFSET_BITS=64");
// seek hands whence to lseek untranslated, so a platform that numbered these differently must fail
// to build rather than seek from the wrong place.
static_assert(SEEK_SET == sys::from_start && SEEK_CUR == sys::from_here &&
              SEEK_END == sys::from_end);
// kind_of passes the raw st_mode on to kind_from_mode, so the shared mode constants have to equal
// this platform's own.
static_assert(S_IFMT == sys::mode_type::mask && S_IFSOCK == sys::mode_type::socket &&
              S_IFREG == sys::mode_type::regular && S_IFCHR == sys::mode_type::character_device &&
              S_IFIFO == sys::mode_type::fifo);

namespace sys {

long read(int fd, void* buffer, std::size_t n) {
    const ssize_t done = ::read(fd, buffer, n);
    // errno is read at once, before another library call can overwrite it. A result of 0 is no
    // error and goes back as 0.
    return done < 0 ? -errno : static_cast<long>(done);
}

long write(int fd, const void* bytes, std::size_t n) {
    const ssize_t done = ::write(fd, bytes, n);
    return done < 0 ? -errno : static_cast<long>(done);
}

std::int64_t seek(int fd, std::int64_t offset, int whence) {
    const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence);
    // The result stays 64 bits wide where long has only 32, so an offset such as 3 GiB is not
    // mistaken for a negative error.
    return at < 0 ? -errno : static_cast<std::int64_t>(at);
}

long wait_until_ready(int fd, readiness ready) {
    const short events = ready == readiness::readable ? POLLIN : POLLOUT;
    pollfd asked{fd, events, 0};
    // The answered events are not looked at: a hang-up or an error on fd also ends the wait with
    // 0, and the caller's next read or write is what reports it. A signal comes back as -EINTR.
    return ::poll(&asked, 1, -1) < 0 ? -errno : 0;
}

long kind_of(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) < 0 ? -errno
                                    : static_cast<long>(kind_from_mode(status.st_mode, fd));
}

bool is_terminal(int fd) {
    // isatty succeeds on a Linux pseudo-terminal's master side too, hence the second test.
    return ::isatty(fd) == 1 && !is_terminal_master(fd);
}

bool is_terminal_master(int fd) {
#if defined(TIOCGPTN)
    // Only a pseudo-terminal's master side has a number to tell.
    unsigned number = 0;
    return ::ioctl(fd, TIOCGPTN, &number) == 0;
#else
    (void)fd;
    return false;
#endif
}

long make_pipe(int (&ends)[2]) {
#if defined(__linux__)
    // pipe2 sets the flag as it creates the ends, so no other thread can fork and exec in between
    // and leak them.
    return ::pipe2(ends, O_CLOEXEC) < 0 ? -errno : 0;
#else
    if (::pipe(ends) < 0) {
        return -errno;
    }
    for (const int end : ends) {
        if (::fcntl(end, F_SETFD, FD_CLOEXEC) < 0) {
            return -errno;
        }
    }
    return 0;
#endif
}

long close(int fd) {
    // Linux releases the descriptor even where close answers EINTR, so a failed close must not be
    // repeated there: the number may already belong to another file.
    return ::close(fd) < 0 ? -errno : 0;
}

long tee(int from, int to, std::size_t n) {
#if defined(__linux__)
    const ssize_t copied = ::tee(from, to, n, 0);
    return copied < 0 ? -errno : static_cast<long>(copied);
#else
    (void)from, (void)to, (void)n;
    return -ENOSYS;
#endif
}

long pipe_capacity(int fd) {
#if defined(__linux__)
    const int size = ::fcntl(fd, F_GETPIPE_SZ);
    return size < 0 ? -errno : size;
#else
    (void)fd;
    return -ENOSYS;
#endif
}

long set_pipe_capacity(int fd, std::size_t n) {
#if defined(__linux__)
    // The kernel rounds the size up and answers what it set, which may exceed n: with 4 KiB pages,
    // 5000 gives 8192.
    const int size = ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(n));
    return size < 0 ? -errno : size;
#else
    (void)fd, (void)n;
    return -ENOSYS;
#endif
}

long splice(int from, int to, std::size_t n) {
#if defined(__linux__)
    const ssize_t moved = ::splice(from, nullptr, to, nullptr, n, 0);
    return moved < 0 ? -errno : static_cast<long>(moved);
#else
    (void)from, (void)to, (void)n;
    return -ENOSYS;
#endif
}

long take_from_pipe(int fd, void* buffer, std::size_t n) {
#if defined(__linux__)
    const int mode = ::fcntl(fd, F_GETFL);
    if (mode < 0) {
        return -errno;
    }
    // O_RDONLY is 0 on Linux and cannot be tested as a bit, so the whole access mode is masked out
    // and compared. This turns away write-only descriptors as well as read-write ones.
    if ((mode & O_ACCMODE) != O_RDONLY) {
        return -EINVAL;
    }
    iovec into{buffer, n};
    const ssize_t taken = ::vmsplice(fd, &into, 1, 0);
    return taken < 0 ? -errno : static_cast<long>(taken);
#else
    (void)fd, (void)buffer, (void)n;
    return -ENOSYS;
#endif
}

long open_discard() {
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    return fd < 0 ? -errno : fd;
}

void* map_memory(std::size_t n) {
    void* const p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null. A request for 0 bytes fails too, and
    // so gives nullptr.
    return p == MAP_FAILED ? nullptr : p;
}

namespace {

// One recvmsg into n bytes at buffer, with the flags it was given and
// those it answered with.
long receive_message(int fd, void* buffer, std::size_t n, int flags, int& answered) {
    iovec into{buffer, n};
    msghdr message{};
    message.msg_iov = &into;
    message.msg_iovlen = 1;
    const ssize_t got = ::recvmsg(fd, &message, flags);
    // Meaningful only when the receive succeeded; peek and receive both check the result before
    // they look at it.
    answered = message.msg_flags;
    return got < 0 ? -errno : static_cast<long>(got);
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
    const ssize_t whole = ::recv(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC);
    if (whole < 0) {
        return -errno;
    }
    // With n = 1 and a datagram of 500 bytes, the first look sees 1 byte cut short, and this
    // answers 500. A system that ignores MSG_TRUNC as a request answers 0 for the empty buffer,
    // which is not above n, and so the length counts as untold.
    return static_cast<std::size_t>(whole) > n ? static_cast<long>(whole) : -EMSGSIZE;
}

long receive(int fd, void* buffer, std::size_t n) {
    int answered = 0;
    const long got = receive_message(fd, buffer, n, 0, answered);
    // By now the datagram is consumed: buffer holds its first n bytes, but the error takes the
    // place of their count.
    return got >= 0 && (answered & MSG_TRUNC) != 0 ? -EMSGSIZE : got;
}

bool is_stream_socket(int fd) {
    int type = 0;
    socklen_t size = sizeof type;
    return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
}

bool peeks_from_the_front(int fd, bool known_socket) {
#if defined(SO_PEEK_OFF)
    // The offset is -1 where none is set. A protocol without one answers
    // EOPNOTSUPP, and a kernel that has no such option ENOPROTOOPT.
    int offset = -1;
    socklen_t size = sizeof offset;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEEK_OFF, &offset, &size) == 0) {
        return offset < 0;
    }
    // Failures other than these leave the question open and count as false, the cautious answer.
    return errno == EOPNOTSUPP || errno == ENOPROTOOPT || (errno == ENOTSOCK && !known_socket);
#else
    (void)fd, (void)known_socket;
    return true;
#endif
}

bool short_reads_drop_packets() {
#if defined(__linux__)
    return true;
#else
    return false;
#endif
}

long pause(unsigned milliseconds) {
    // With no descriptors to watch, poll is a plain sleep in milliseconds, and 0 means that the
    // full time passed.
    if (::poll(nullptr, 0, static_cast<int>(milliseconds)) == 0) {
        return 0;
    }
    // A sandbox that forbids the wait may still let the process sleep.
    if (!refused(-errno)) {
        // An interruption ends here as -EINTR, which retries counts, rather than starting a second
        // sleep.
        return -errno;
    }
    // The nanoseconds must stay below one second, so the time is split: 1500 ms becomes 1 s and
    // 500,000,000 ns.
    const timespec timeout{static_cast<time_t>(milliseconds / 1000),
                           static_cast<long>(milliseconds % 1000) * 1000000L};
    return ::nanosleep(&timeout, nullptr) < 0 ? -errno : 0;
}

}  // namespace sys
