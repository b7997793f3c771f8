// The system calls through the C library, for every platform it runs on.
#include "sys.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

// Offsets past 2 GiB must survive on 32-bit platforms too.
static_assert(sizeof(off_t) == 8, "build with _FILE_OFFSET_BITS=64");

namespace sys {

long read(int fd, void* buffer, std::size_t n) {
    const ssize_t done = ::read(fd, buffer, n);
    return done < 0 ? -errno : static_cast<long>(done);
}

long write(int fd, const void* bytes, std::size_t n) {
    const ssize_t done = ::write(fd, bytes, n);
    return done < 0 ? -errno : static_cast<long>(done);
}

std::int64_t seek(int fd, std::int64_t offset, int whence) {
    const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence);
    return at < 0 ? -errno : static_cast<std::int64_t>(at);
}

long wait_until_ready(int fd, short events) {
    pollfd ready{fd, events, 0};
    return ::poll(&ready, 1, -1) < 0 ? -errno : 0;
}

}  // namespace sys
