// Descriptors for the tests on Windows: temporary files and pipes fed by a
// thread, each named by its handle's own value, as the system calls take
// them (src/sys_windows.cpp). Windows keeps handle values within 32 bits and
// at multiples of 4, so one always fits an int and never reads as 0, 1 or 2,
// the standard handles.
#pragma once

#include <windows.h>

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace test_fd {

inline HANDLE handle_of(int fd) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd));
}

inline int fd_of(HANDLE h) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(h));
}

[[noreturn]] inline void fail_system(const char* what) {
    throw std::runtime_error(std::string(what) + " failed: error " +
                             std::to_string(GetLastError()));
}

inline void close_fd(int fd) {
    CloseHandle(handle_of(fd));
}

// Writes everything unless the reader goes away; true when all was written.
inline bool write_fully(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD n = 0;
        const auto most = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
        if (WriteFile(handle_of(fd), bytes.data(), most, &n, nullptr) == 0) {
            return false;
        }
        bytes.remove_prefix(n);
    }
    return true;
}

// One ReadFile or WriteFile of h given an OVERLAPPED and an event, which
// every handle takes, opened for overlapped I/O or not: on a file the
// transfer starts at offset, and it is waited for to its end. Nonzero with
// done set, or zero with the error left for GetLastError.
inline BOOL transfer_at(HANDLE h, bool writing, void* bytes, DWORD n, std::int64_t offset,
                        DWORD& done) {
    done = 0;
    OVERLAPPED request{};
    request.Offset = static_cast<DWORD>(offset);
    request.OffsetHigh = static_cast<DWORD>(offset >> 32);
    request.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (request.hEvent == nullptr) {
        fail_system("CreateEventW");
    }
    BOOL ok = writing ? WriteFile(h, bytes, n, nullptr, &request)
                      : ReadFile(h, bytes, n, nullptr, &request);
    if (ok != 0 || GetLastError() == ERROR_IO_PENDING) {
        ok = GetOverlappedResult(h, &request, &done, TRUE);
    }
    const DWORD error = GetLastError();
    CloseHandle(request.hEvent);
    SetLastError(error);
    return ok;
}

// A new file of the test's own in the temporary directory, gone once its
// handle is closed, opened for access (GENERIC_READ, GENERIC_WRITE) and with
// flags (FILE_FLAG_OVERLAPPED). Named by process and count rather than by
// GetTempFileName, which tries names one by one and creates the file it
// settles on.
inline int temporary_file(DWORD access, DWORD flags = 0) {
    static std::atomic<unsigned> made{0};
    wchar_t directory[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, directory);
    if (length == 0 || length > MAX_PATH) {
        fail_system("GetTempPathW");
    }
    const std::wstring name = std::wstring(directory, length) + L"calc16-test-" +
                              std::to_wstring(GetCurrentProcessId()) + L'-' +
                              std::to_wstring(made++);
    const HANDLE h = CreateFileW(
        name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE | flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        fail_system("CreateFileW of a temporary file");
    }
    return fd_of(h);
}

// The null device, NUL, opened for access.
inline int null_device(DWORD access) {
    const HANDLE h = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        fail_system("CreateFileW of NUL");
    }
    return fd_of(h);
}

// A seekable file holding bytes, its offset set to start, opened with flags.
// Written through an OVERLAPPED, which a file opened for overlapped I/O
// needs and any other takes.
inline int memory_file(std::string_view bytes, off_t start = 0, DWORD flags = 0) {
    const int fd = temporary_file(GENERIC_READ | GENERIC_WRITE, flags);
    for (std::size_t at = 0; at < bytes.size();) {
        DWORD n = 0;
        const auto most = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 1U << 30));
        if (transfer_at(handle_of(fd), true, const_cast<char*>(bytes.data() + at), most,
                        static_cast<std::int64_t>(at), n) == 0) {
            fail_system("WriteFile");
        }
        at += n;
    }
    LARGE_INTEGER at{};
    at.QuadPart = start;
    if (SetFilePointerEx(handle_of(fd), at, nullptr, FILE_BEGIN) == 0) {
        fail_system("SetFilePointerEx");
    }
    return fd;
}

// The offset of a file on disk, and -1 for anything else, where
// SetFilePointerEx may succeed and mean nothing.
inline off_t offset_of(int fd) {
    const HANDLE h = handle_of(fd);
    LARGE_INTEGER at{};
    if (GetFileType(h) != FILE_TYPE_DISK || SetFilePointerEx(h, {}, &at, FILE_CURRENT) == 0) {
        return -1;
    }
    return at.QuadPart;
}

// Everything from fd up to the end of the file, or of the pipe, which a
// pipe reports as an error once its writer has gone. A pipe left
// non-blocking reports an empty pipe as ERROR_NO_DATA: it is looked at
// again a moment later.
inline std::string read_all(int fd) {
    std::string out;
    char chunk[4096];
    for (;;) {
        DWORD n = 0;
        if (ReadFile(handle_of(fd), chunk, sizeof chunk, &n, nullptr) == 0) {
            if (GetLastError() == ERROR_NO_DATA) {
                Sleep(1);
                continue;
            }
            return out;
        }
        if (n == 0) {
            return out;
        }
        out.append(chunk, n);
    }
}

// The kinds of pipe that a Windows program may be handed to read.
enum class pipe_mode {
    anonymous,     // CreatePipe's, blocking
    non_blocking,  // a named pipe's end set PIPE_NOWAIT, as Cygwin and MSYS2 leave theirs
    overlapped,    // a named pipe's end made with FILE_FLAG_OVERLAPPED
};

inline const char* pipe_mode_name(pipe_mode mode) {
    switch (mode) {
    case pipe_mode::anonymous:
        return "anonymous";
    case pipe_mode::non_blocking:
        return "non_blocking";
    case pipe_mode::overlapped:
        return "overlapped";
    }
    return "unknown";
}

// What a failing row of a table of pipe modes prints for its mode.
inline void PrintTo(pipe_mode mode, std::ostream* os) {
    *os << pipe_mode_name(mode);
}

struct pipe_ends {
    int read = -1;
    int write = -1;
};

// A byte pipe of the given mode, holding at least size bytes, whose read end
// is the one of that mode, its write end blocking and synchronous. A named
// pipe, named by process and count, is read at the server's end when
// overlapped, and at the client's when non-blocking, set so once open, as
// Cygwin and MSYS2 set theirs.
inline pipe_ends make_pipe(pipe_mode mode, DWORD size = 65536) {
    if (mode == pipe_mode::anonymous) {
        HANDLE read_end = nullptr;
        HANDLE write_end = nullptr;
        if (CreatePipe(&read_end, &write_end, nullptr, size) == 0) {
            fail_system("CreatePipe");
        }
        return {fd_of(read_end), fd_of(write_end)};
    }
    static std::atomic<unsigned> made{0};
    const std::wstring name = L"\\\\.\\pipe\\calc16-fd-" + std::to_wstring(GetCurrentProcessId()) +
                              L'-' + std::to_wstring(made++);
    const bool server_reads = mode == pipe_mode::overlapped;
    const DWORD open_mode =
        server_reads ? PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED : PIPE_ACCESS_OUTBOUND;
    const HANDLE server =
        CreateNamedPipeW(name.c_str(), open_mode, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                         1, size, size, 0, nullptr);
    if (server == INVALID_HANDLE_VALUE) {
        fail_system("CreateNamedPipeW");
    }
    const HANDLE client = CreateFileW(
        name.c_str(), server_reads ? GENERIC_WRITE : GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0,
        nullptr, OPEN_EXISTING, 0, nullptr);
    if (client == INVALID_HANDLE_VALUE) {
        fail_system("CreateFileW of a named pipe");
    }
    if (server_reads) {
        return {fd_of(server), fd_of(client)};
    }
    DWORD no_wait = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    if (SetNamedPipeHandleState(client, &no_wait, nullptr, nullptr) == 0) {
        fail_system("SetNamedPipeHandleState");
    }
    return {fd_of(client), fd_of(server)};
}

// A pipe whose read end, of the given mode, is handed out and whose write
// end a thread feeds, then closes.
class fed_pipe {
public:
    template <class Feed>
    explicit fed_pipe(Feed feed, pipe_mode mode = pipe_mode::anonymous) {
        const pipe_ends ends = make_pipe(mode, 0);
        read_end_ = ends.read;
        const int write_fd = ends.write;
        writer_ = std::thread([feed, write_fd] {
            feed(write_fd);
            close_fd(write_fd);
        });
    }
    fed_pipe(const fed_pipe&) = delete;
    fed_pipe& operator=(const fed_pipe&) = delete;
    ~fed_pipe() {
        close_read_end();  // a writer still writing then fails, and stops
        writer_.join();
    }

    int read_end() const { return read_end_; }
    void close_read_end() {
        if (read_end_ >= 0) {
            close_fd(read_end_);
            read_end_ = -1;
        }
    }

private:
    int read_end_ = -1;
    std::thread writer_;
};

}  // namespace test_fd
