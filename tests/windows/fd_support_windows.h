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

// A new file of the test's own in the temporary directory, gone once its
// handle is closed, opened for access (GENERIC_READ, GENERIC_WRITE). Named
// by process and count rather than by GetTempFileName, which tries names
// one by one and creates the file it settles on.
inline int temporary_file(DWORD access) {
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
        CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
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

// A seekable file holding bytes, its offset set to start.
inline int memory_file(std::string_view bytes, off_t start = 0) {
    const int fd = temporary_file(GENERIC_READ | GENERIC_WRITE);
    if (!write_fully(fd, bytes)) {
        fail_system("WriteFile");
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
// pipe reports as an error once its writer has gone.
inline std::string read_all(int fd) {
    std::string out;
    char chunk[4096];
    for (;;) {
        DWORD n = 0;
        if (ReadFile(handle_of(fd), chunk, sizeof chunk, &n, nullptr) == 0 || n == 0) {
            return out;
        }
        out.append(chunk, n);
    }
}

// A pipe whose read end is handed out and whose write end a thread feeds,
// then closes.
class fed_pipe {
public:
    template <class Feed>
    explicit fed_pipe(Feed feed) {
        HANDLE read_end = nullptr;
        HANDLE write_end = nullptr;
        if (CreatePipe(&read_end, &write_end, nullptr, 0) == 0) {
            fail_system("CreatePipe");
        }
        read_end_ = fd_of(read_end);
        const int write_fd = fd_of(write_end);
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
