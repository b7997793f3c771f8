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
#include <winternl.h>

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
    case ERROR_NO_DATA:  // from a write: the pipe is being closed at the other end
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

// The pause between two looks at a pipe that cannot be waited on: a little
// longer each time, from 1 ms up to 50 ms, so that a wait never spins and a
// long one costs some twenty wake-ups a second.
DWORD longer(DWORD pause_ms) {
    return pause_ms == 0 ? 1 : (pause_ms < 25 ? pause_ms * 2 : 50);
}

using query_file_function = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG,
                                             FILE_INFORMATION_CLASS);

// NtQueryInformationFile, looked up once, at the first call that needs it:
// imported, it would add ntdll.dll to what the program imports.
query_file_function query_file = nullptr;
bool query_file_looked_up = false;

// Whether h was opened for overlapped I/O (FILE_FLAG_OVERLAPPED): a read or
// a write of such a handle without an OVERLAPPED may be reported done
// before it is, or refused. Only the native API tells (FileModeInformation,
// where a synchronous handle carries one of the two synchronous modes).
// Where it cannot tell, on a console handle of an older Windows, which is
// no kernel handle, the handle is synchronous: no overlapped one is ever
// that.
bool is_overlapped(HANDLE h) {
    if (!query_file_looked_up) {
        query_file_looked_up = true;
        if (const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll"); ntdll != nullptr) {
            // Through a function type of no arguments, which GCC takes as
            // the cast of a looked-up function to its real type.
            query_file = reinterpret_cast<query_file_function>(
                reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtQueryInformationFile")));
        }
    }
    if (query_file == nullptr) {
        return false;  // no native API to ask: the handle is taken to be as most are
    }
    IO_STATUS_BLOCK status{};
    FILE_MODE_INFORMATION mode{};
    if (query_file(h, &status, &mode, sizeof mode, FileModeInformation) < 0) {
        return false;  // no kernel handle (an older Windows' console): synchronous
    }
    return (mode.Mode & (FILE_SYNCHRONOUS_IO_ALERT | FILE_SYNCHRONOUS_IO_NONALERT)) == 0;
}

// The event that an overlapped read or write signals when it is done, made
// at the first and kept for the run: one transfer at a time is ever under
// way.
HANDLE transfer_done = nullptr;

enum class direction : bool { in, out };

// One ReadFile or WriteFile of up to n bytes, waited for to its end: nonzero
// with done set, or zero with the system's error left for GetLastError, as
// those calls answer. An overlapped handle is given an OVERLAPPED and the
// event, and waited on with GetOverlappedResult; a file on disk opened so
// keeps no pointer of its own that the transfer moves, so the transfer
// starts at the pointer SetFilePointerEx reports and leaves it just after
// the last byte moved, as a synchronous file's transfer would.
BOOL transfer(HANDLE h, direction way, void* bytes, DWORD n, DWORD& done) {
    done = 0;
    if (!is_overlapped(h)) {
        return way == direction::in ? ReadFile(h, bytes, n, &done, nullptr)
                                    : WriteFile(h, bytes, n, &done, nullptr);
    }
    if (transfer_done == nullptr) {
        transfer_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (transfer_done == nullptr) {
            return FALSE;  // with CreateEventW's error
        }
    }
    LARGE_INTEGER at{};
    const bool on_disk = GetFileType(h) == FILE_TYPE_DISK;
    if (on_disk && SetFilePointerEx(h, {}, &at, FILE_CURRENT) == 0) {
        return FALSE;  // with nowhere to start, nothing is moved
    }
    OVERLAPPED request{};
    request.Offset = at.LowPart;
    request.OffsetHigh = static_cast<DWORD>(at.HighPart);
    request.hEvent = transfer_done;
    // The counts go through GetOverlappedResult alone: the call's own may
    // be written after it returns.
    const BOOL started = way == direction::in ? ReadFile(h, bytes, n, nullptr, &request)
                                              : WriteFile(h, bytes, n, nullptr, &request);
    if (started == 0) {
        // A read shorter than a message fails at once, yet has read: its
        // count is to be had as a finished transfer's is.
        if (const DWORD error = GetLastError();
            error != ERROR_IO_PENDING && error != ERROR_MORE_DATA) {
            return FALSE;
        }
    }
    const BOOL finished = GetOverlappedResult(h, &request, &done, TRUE);
    if (on_disk && done > 0) {
        const DWORD error = GetLastError();
        at.QuadPart += done;
        // Left behind, the pointer would hand the same bytes to the next
        // reader again: better the transfer fail.
        if (SetFilePointerEx(h, at, nullptr, FILE_BEGIN) == 0) {
            return FALSE;
        }
        SetLastError(error);
    }
    return finished;
}

}  // namespace

long read(int fd, void* buffer, std::size_t n) {
    HANDLE h = handle_of(fd);
    for (DWORD most = at_most(n);;) {
        DWORD done = 0;
        if (transfer(h, direction::in, buffer, most, done) != 0) {
            return static_cast<long>(done);
        }
        const DWORD error = GetLastError();
        // From a message-mode pipe, a read shorter than the message takes
        // the bytes asked for and leaves the rest of it for the next read.
        if (error == ERROR_MORE_DATA) {
            return static_cast<long>(done);
        }
        // A pipe left non-blocking (PIPE_NOWAIT) by whoever shares it answers
        // a read with this while it is empty: empty for now, not closing.
        if (error == ERROR_NO_DATA) {
            return -EAGAIN;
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
    HANDLE h = handle_of(fd);
    DWORD done = 0;
    // WriteFile only reads the bytes, whichever way it is called.
    if (transfer(h, direction::out, const_cast<void*>(bytes), at_most(n), done) == 0) {
        return last_error();
    }
    // A pipe left non-blocking with no room takes nothing and still
    // succeeds: full for now. Only a pipe: a device that takes nothing has
    // reached its end, and waiting for it would never finish.
    if (done == 0 && n > 0 && GetFileType(h) == FILE_TYPE_PIPE) {
        return -EAGAIN;
    }
    return static_cast<long>(done);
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

// What answers EAGAIN here is a pipe left non-blocking (PIPE_NOWAIT) by
// whoever shares it, which calc16 leaves as it found it. Win32 has no call
// that waits on such a pipe: for reading, the wait looks (PeekNamedPipe)
// until there are bytes or the writer has gone, with a growing pause
// between the looks; for writing there is nothing to look at, and the wait
// is the pause alone, longer at each wait of the run.
long wait_until_ready(int fd, readiness ready) {
    HANDLE h = handle_of(fd);
    if (ready == readiness::writable) {
        static DWORD write_pause_ms = 0;
        write_pause_ms = longer(write_pause_ms);
        Sleep(write_pause_ms);
        return 0;
    }
    for (DWORD pause_ms = 1;; pause_ms = longer(pause_ms)) {
        DWORD available = 0;
        if (PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr) == 0) {
            const DWORD error = GetLastError();
            return writer_is_gone(error) ? 0 : error_number(error);
        }
        if (available > 0) {
            return 0;
        }
        Sleep(pause_ms);
    }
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

// No tee, splice, vmsplice or pipe sizes here: a pipe is looked at with a
// peek, and there is no private pipe to make room for.
long make_pipe(int (&ends)[2]) {
    (void)ends;
    return -ENOSYS;
}

long close(int fd) {
    (void)fd;
    return -ENOSYS;
}

long take_from_pipe(int fd, void* buffer, std::size_t n) {
    (void)fd, (void)buffer, (void)n;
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
// (the behaviour libuv's pipe reading is built on). On a pipe left
// non-blocking it fails at once instead, and the wait is wait_until_ready's.
// Should it ever complete with the pipe still empty, the wait sleeps
// instead, a little longer each time up to 50 ms, so that it never spins.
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
        pause_ms = longer(pause_ms);
        DWORD none = 0;
        unsigned char unused = 0;
        if (transfer(h, direction::in, &unused, 0, none) != 0) {
            continue;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_NO_DATA) {
            if (const long waited = wait_until_ready(fd, readiness::readable); waited < 0) {
                return waited;
            }
        } else if (error != ERROR_MORE_DATA) {  // a message arriving is a read too short for it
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
