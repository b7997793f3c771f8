// The system calls on Windows: the Win32 API, answering as the Linux kernel
// does (a count, or minus an error number), so that the reader above it is
// the same program on both. A descriptor is 0, 1 or 2 for the standard
// handles, and otherwise a handle's own value: Windows keeps handles within
// 32 bits so that they survive a trip through a 32-bit process, and their
// values are multiples of 4, so no handle is ever 0, 1 or 2.
#include "sys.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <windows.h>

static_assert(FILE_BEGIN == sys::from_start && FILE_CURRENT == sys::from_here &&
              FILE_END == sys::from_end);

namespace sys {

namespace {

HANDLE handle_of(int fd) {
    switch (fd) {
    case 0:
        return GetStdHandle(STD_INPUT_HANDLE);
    case 1:
        return GetStdHandle(STD_OUTPUT_HANDLE);
    case 2:
        return GetStdHandle(STD_ERROR_HANDLE);
    default:
        // Sign-extended, as a 32-bit handle value is widened. A handle is
        // an integer by the system's own rule, so nothing is lost to the
        // optimiser here.
        return reinterpret_cast<HANDLE>(  // NOLINT(performance-no-int-to-ptr)
            static_cast<std::intptr_t>(fd));
    }
}

bool is_handle(HANDLE h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

// The error number nearest to what the system said went wrong.
long error_number(DWORD error) {
    switch (error) {
    case ERROR_INVALID_HANDLE:
        return -EBADF;
    case ERROR_ACCESS_DENIED:
        return -EACCES;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:  // the pipe is being closed at the other end
        return -EPIPE;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
        return -ENOSYS;
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
        return -EINVAL;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return -ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return -ENOMEM;
    default:
        return -EIO;
    }
}

long last_error() {
    return error_number(GetLastError());
}

// The type of file h is, and -EBADF where h is no handle at all: GetFileType
// answers FILE_TYPE_UNKNOWN both for a device of no known type and on
// failure, which only the last error tells apart.
long file_type(HANDLE h) {
    SetLastError(NO_ERROR);
    const DWORD type = GetFileType(h);
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
        return last_error();
    }
    return static_cast<long>(type);
}

// Counts go back as a long, which has 32 bits here: no call asks for more
// than fits.
DWORD at_most(std::size_t n) {
    constexpr std::size_t most = 1U << 30;
    return static_cast<DWORD>(n < most ? n : most);
}

// A pipe whose writer has closed its end reports that as an error where
// Linux reports the end of the input.
bool writer_is_gone(DWORD error) {
    return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF;
}

}  // namespace

long read(int fd, void* buffer, std::size_t n) {
    HANDLE h = handle_of(fd);
    for (DWORD most = at_most(n);;) {
        DWORD done = 0;
        if (ReadFile(h, buffer, most, &done, nullptr) != 0) {
            return static_cast<long>(done);
        }
        const DWORD error = GetLastError();
        // From a message-mode pipe, a read shorter than the message takes
        // the bytes asked for and leaves the rest of it for the next read.
        if (error == ERROR_MORE_DATA) {
            return static_cast<long>(done);
        }
        // A read from the console passes through a 64 KiB heap that it
        // shares with the process, which may not hold a buffer's worth: ask
        // for less, down to 4 KiB. The console keeps what a shorter request
        // leaves of a typed line for the next read.
        if (error == ERROR_NOT_ENOUGH_MEMORY && most > 4096) {
            most /= 2;
            continue;
        }
        return writer_is_gone(error) ? 0 : error_number(error);
    }
}

long write(int fd, const void* bytes, std::size_t n) {
    DWORD done = 0;
    return WriteFile(handle_of(fd), bytes, at_most(n), &done, nullptr) == 0
               ? last_error()
               : static_cast<long>(done);
}

std::int64_t seek(int fd, std::int64_t offset, int whence) {
    HANDLE h = handle_of(fd);
    // On a pipe or a device SetFilePointerEx may succeed and mean nothing.
    if (const long type = file_type(h); type != FILE_TYPE_DISK) {
        return type < 0 ? type : -ESPIPE;
    }
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER at{};
    if (SetFilePointerEx(h, distance, &at, static_cast<DWORD>(whence)) == 0) {
        return last_error();
    }
    return at.QuadPart;
}

// Nothing on Windows answers a blocking handle with EAGAIN, so nothing is
// ever waited on this way.
long wait_until_ready(int fd, readiness ready) {
    (void)fd, (void)ready;
    return -ENOSYS;
}

long kind_of(int fd) {
    HANDLE h = handle_of(fd);
    if (!is_handle(h)) {
        return -EBADF;  // the process was started with no such stream
    }
    switch (const long type = file_type(h)) {
    case FILE_TYPE_DISK:
        return static_cast<long>(kind::file);
    case FILE_TYPE_PIPE:  // an anonymous or named pipe, or a socket
        return static_cast<long>(kind::pipe);
    case FILE_TYPE_CHAR:
        return static_cast<long>(is_terminal(fd) ? kind::terminal : kind::other);
    default:
        return type < 0 ? type : static_cast<long>(kind::other);
    }
}

bool is_terminal(int fd) {
    DWORD mode = 0;
    return GetConsoleMode(handle_of(fd), &mode) != 0;
}

long bytes_waiting(int fd) {
    DWORD available = 0;
    if (PeekNamedPipe(handle_of(fd), nullptr, 0, nullptr, &available, nullptr) == 0) {
        return writer_is_gone(GetLastError()) ? 0 : last_error();
    }
    return static_cast<long>(at_most(available));
}

// No tee, splice or pipe sizes here: a pipe is looked at with a peek.
long make_pipe(int (&ends)[2]) {
    (void)ends;
    return -ENOSYS;
}

long tee(int from, int to, std::size_t n) {
    (void)from, (void)to, (void)n;
    return -ENOSYS;
}

long pipe_capacity(int fd) {
    (void)fd;
    return -ENOSYS;
}

long set_pipe_capacity(int fd, std::size_t n) {
    (void)fd, (void)n;
    return -ENOSYS;
}

long splice(int from, int to, std::size_t n) {
    (void)from, (void)to, (void)n;
    return -ENOSYS;
}

long open_discard() {
    return -ENOSYS;
}

void* map_memory(std::size_t n) {
    return VirtualAlloc(nullptr, n, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

// PeekNamedPipe answers at once, with nothing when the pipe is empty; a peek
// must wait as a read would. The wait is a read of zero bytes, which on a
// pipe completes only once there are bytes to read or the writer has gone
// (the behaviour libuv's pipe reading is built on). Should it ever complete
// with the pipe still empty, the wait sleeps instead, a little longer each
// time up to 50 ms, so that it never spins.
long peek(int fd, void* buffer, std::size_t n) {
    HANDLE h = handle_of(fd);
    if (const long type = file_type(h); type != FILE_TYPE_PIPE) {
        return type < 0 ? type : -ENOTSOCK;  // recv's answer on what is not a socket
    }
    for (DWORD pause_ms = 0;;) {
        DWORD seen = 0;
        if (PeekNamedPipe(h, buffer, at_most(n), &seen, nullptr, nullptr) == 0) {
            const DWORD error = GetLastError();
            return writer_is_gone(error) ? 0 : error_number(error);
        }
        if (seen > 0 || n == 0) {
            return static_cast<long>(seen);
        }
        if (pause_ms > 0) {
            Sleep(pause_ms);
        }
        pause_ms = pause_ms == 0 ? 1 : (pause_ms < 25 ? pause_ms * 2 : 50);
        DWORD none = 0;
        unsigned char unused = 0;
        // A message arriving completes it as a read too short for it.
        if (ReadFile(h, &unused, 0, &none, nullptr) == 0 && GetLastError() != ERROR_MORE_DATA) {
            const DWORD error = GetLastError();
            return writer_is_gone(error) ? 0 : error_number(error);
        }
    }
}

// Windows gives calc16 no sockets: its pipes are looked at with peek.
long receive(int fd, void* buffer, std::size_t n) {
    (void)fd, (void)buffer, (void)n;
    return -ENOTSOCK;
}

bool is_stream_socket(int fd) {
    (void)fd;
    return false;
}

bool short_reads_drop_packets() {
    return false;  // a message-mode pipe keeps what a read leaves of a message
}

long pause(unsigned milliseconds) {
    Sleep(milliseconds);
    return 0;
}

}  // namespace sys
