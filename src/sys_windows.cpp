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
#include <winsock2.h>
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
// Linux reports the end of the input; so does a named pipe that the server's
// owner disconnected (DisconnectNamedPipe), at the client's end, where no
// writer can come back.
bool writer_is_gone(DWORD error) {
    return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF ||
           error == ERROR_PIPE_NOT_CONNECTED;
}

// The pause between two looks at a pipe that cannot be waited on: a little
// longer each time, from 1 ms up to 50 ms, so that a wait never spins and a
// long one costs some twenty wake-ups a second.
DWORD longer(DWORD pause_ms) {
    return pause_ms == 0 ? 1 : (pause_ms < 25 ? pause_ms * 2 : 50);
}

// What calc16 learns of a standard handle at its first use, kept for the
// run: a handle's mode and what it is are fixed when it is opened, and
// calc16 neither closes nor replaces its standard handles. Nothing of the
// handle tells that it was replaced: a handle closed and another opened may
// get the same value. Whoever replaces one (the tests, with SetStdHandle)
// says so (win32::forget_standard_handles). A handle met under another
// descriptor, a value the caller may close and then get back for another
// handle, is asked afresh each time.
struct handle_facts {
    signed char overlapped = -1;  // not asked yet, then 0 or 1
    int socket_type = -1;         // not asked yet, then 0 for none, or SOCK_STREAM, SOCK_DGRAM, ...
};

handle_facts standard_facts[3];

// The facts kept for fd, or nullptr where none are kept.
handle_facts* facts_of(int fd) {
    return fd >= 0 && fd <= 2 ? &standard_facts[fd] : nullptr;
}

using query_file_function = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG,
                                             FILE_INFORMATION_CLASS);

// A function looked up by name in a library loaded at run time, through a
// function type of no arguments, which GCC takes as the cast of a
// looked-up function to its real type. False where the library has none.
template <class Function>
bool look_up(HMODULE library, const char* name, Function& function) {
    function =
        reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
    return function != nullptr;
}

query_file_function query_file_found = nullptr;
bool query_file_looked_up = false;

// NtQueryInformationFile, looked up once, at the first call that needs it,
// or nullptr where there is none: imported, it would add ntdll.dll to what
// the program imports.
query_file_function query_file() {
    if (!query_file_looked_up) {
        query_file_looked_up = true;
        if (const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll"); ntdll != nullptr) {
            (void)look_up(ntdll, "NtQueryInformationFile", query_file_found);
        }
    }
    return query_file_found;
}

// The states of a named pipe's end, as the native API numbers them (the
// driver kit's FILE_PIPE_DISCONNECTED_STATE and the rest, which winternl.h
// leaves out).
enum class pipe_state : ULONG {
    unknown = 0,  // not to be asked: no native API, or a handle without FILE_READ_ATTRIBUTES
    disconnected = 1,
    listening = 2,
    connected = 3,
    closing = 4,
};

// The state of the pipe end h (FilePipeLocalInformation). The query needs
// FILE_READ_ATTRIBUTES, which an end opened for reading has and one opened
// for writing alone (PIPE_ACCESS_OUTBOUND) lacks.
pipe_state state_of_pipe(HANDLE h) {
    const query_file_function query = query_file();
    IO_STATUS_BLOCK status{};
    FILE_PIPE_LOCAL_INFORMATION pipe{};
    if (query == nullptr || query(h, &status, &pipe, sizeof pipe, FilePipeLocalInformation) < 0) {
        return pipe_state::unknown;
    }
    return static_cast<pipe_state>(pipe.NamedPipeState);
}

}  // namespace

// What only Windows asks of a handle, declared here and in the suite that
// tests it (tests/windows/sys_windows_test.cpp), since sys.h has no call of
// the kind.
namespace win32 {

// Whether h was opened for overlapped I/O (FILE_FLAG_OVERLAPPED): a read or
// a write of such a handle without an OVERLAPPED may be reported done
// before it is, or refused. Only the native API tells (FileModeInformation,
// where a synchronous handle carries one of the two synchronous modes:
// CreateFile gives FILE_SYNCHRONOUS_IO_NONALERT, NtCreateFile may give
// FILE_SYNCHRONOUS_IO_ALERT). Where it cannot tell, on a console handle of
// an older Windows, which is no kernel handle, the handle is synchronous:
// no overlapped one is ever that.
bool is_overlapped(HANDLE h);

bool is_overlapped(HANDLE h) {
    const query_file_function query = query_file();
    if (query == nullptr) {
        return false;  // no native API to ask: the handle is taken to be as most are
    }
    IO_STATUS_BLOCK status{};
    FILE_MODE_INFORMATION mode{};
    if (query(h, &status, &mode, sizeof mode, FileModeInformation) < 0) {
        return false;  // no kernel handle (an older Windows' console): synchronous
    }
    return (mode.Mode & (FILE_SYNCHRONOUS_IO_ALERT | FILE_SYNCHRONOUS_IO_NONALERT)) == 0;
}

// What is kept of the standard handles is forgotten, and asked again at
// their next use: for a caller that has replaced one, which calc16 never
// does.
void forget_standard_handles();

void forget_standard_handles() {
    for (handle_facts& facts : standard_facts) {
        facts = {};
    }
}

}  // namespace win32

namespace {

// Whether the handle h that fd names was opened for overlapped I/O, asked
// once for a standard handle: a query before every transfer costs more than
// a small read (under wine a round trip to its server, 10 to 15 us).
bool is_overlapped(int fd, HANDLE h) {
    handle_facts* const facts = facts_of(fd);
    if (facts != nullptr && facts->overlapped >= 0) {
        return facts->overlapped != 0;
    }
    const bool overlapped = win32::is_overlapped(h);
    if (facts != nullptr) {
        facts->overlapped = overlapped ? 1 : 0;
    }
    return overlapped;
}

// The event that an overlapped transfer signals when it is done, made at
// the first and kept for the run: one transfer at a time is ever under way.
HANDLE transfer_done = nullptr;

// The event for the OVERLAPPED of a transfer or a wait, or nullptr with
// CreateEventW's error. Its low bit is set, which keeps the completion off
// any I/O completion port the handle is tied to (GetQueuedCompletionStatus):
// such a port is whoever handed calc16 the handle, and a packet there would
// carry the address of calc16's OVERLAPPED to a program that never made the
// request. The system waits on the event all the same, as it ignores a
// handle's two low bits.
HANDLE own_event() {
    if (transfer_done == nullptr) {
        transfer_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (transfer_done == nullptr) {
            return nullptr;
        }
    }
    return reinterpret_cast<HANDLE>(  // NOLINT(performance-no-int-to-ptr)
        reinterpret_cast<std::uintptr_t>(transfer_done) | 1U);
}

enum class direction : bool { in, out };

// One ReadFile or WriteFile of up to n bytes, waited for to its end: nonzero
// with done set, or zero with the system's error left for GetLastError, as
// those calls answer. An overlapped handle is given an OVERLAPPED and the
// event, and waited on with GetOverlappedResult; a file on disk opened so
// keeps no pointer of its own that the transfer moves, so the transfer
// starts at the pointer SetFilePointerEx reports and leaves it just after
// the last byte moved, as a synchronous file's transfer would.
BOOL transfer(int fd, HANDLE h, direction way, void* bytes, DWORD n, DWORD& done) {
    done = 0;
    if (!is_overlapped(fd, h)) {
        return way == direction::in ? ReadFile(h, bytes, n, &done, nullptr)
                                    : WriteFile(h, bytes, n, &done, nullptr);
    }
    HANDLE event = own_event();
    if (event == nullptr) {
        return FALSE;  // with CreateEventW's error
    }
    LARGE_INTEGER at{};
    const bool on_disk = GetFileType(h) == FILE_TYPE_DISK;
    if (on_disk && SetFilePointerEx(h, {}, &at, FILE_CURRENT) == 0) {
        return FALSE;  // with nowhere to start, nothing is moved
    }
    OVERLAPPED request{};
    request.Offset = at.LowPart;
    request.OffsetHigh = static_cast<DWORD>(at.HighPart);
    request.hEvent = event;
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

// What came of a wait for a named pipe's client.
enum class client : unsigned char {
    came,          // though it may have gone again already, leaving what it wrote
    none_to_come,  // the server's owner disconnected the end: no client comes to it
    not_awaited,   // h is no server end waiting for one: the call that met it fails as it did
};

// A named pipe's server end that no client has opened yet has no writer
// yet, nor a reader for the result: it is waited for, as an empty pipe is
// waited on until bytes come or the writer has gone. ConnectNamedPipe waits
// for the client, on an overlapped end through an OVERLAPPED of calc16's
// own, and answers at once on an end left non-blocking, which is asked again
// after a pause. Only an end that is listening is waited on: one that its
// owner disconnected (DisconnectNamedPipe) answers a peek as a listening
// one does, and ConnectNamedPipe would set it listening again, for a client
// that may never come. The end's state tells the two apart. Where it cannot
// be asked, an end opened for writing alone, the caller is a write, whose
// own error (ERROR_PIPE_LISTENING) says listening only of an end that is.
client waited_for_client(int fd, HANDLE h) {
    for (DWORD pause_ms = 1;; pause_ms = longer(pause_ms)) {
        switch (state_of_pipe(h)) {
        case pipe_state::disconnected:
            return client::none_to_come;
        case pipe_state::connected:
        case pipe_state::closing:
            return client::came;  // meanwhile
        default:
            break;
        }
        BOOL connected = FALSE;
        if (!is_overlapped(fd, h)) {
            connected = ConnectNamedPipe(h, nullptr);
        } else if (HANDLE event = own_event(); event != nullptr) {
            OVERLAPPED request{};
            request.hEvent = event;
            connected = ConnectNamedPipe(h, &request);
            if (connected == 0 && GetLastError() == ERROR_IO_PENDING) {
                DWORD unused = 0;
                connected = GetOverlappedResult(h, &request, &unused, TRUE);
            }
        }
        // Gone again (ERROR_NO_DATA) is a client that came.
        const DWORD error = GetLastError();
        if (connected != 0 || error == ERROR_PIPE_CONNECTED || error == ERROR_NO_DATA) {
            return client::came;
        }
        if (error != ERROR_PIPE_LISTENING) {
            return client::not_awaited;
        }
        Sleep(pause_ms);
    }
}

// The wait of a peek at the pipe h, found empty: a read of zero bytes,
// done once there are bytes, the writer has gone or a message has come (a
// read too short for it). On a pipe left non-blocking it fails at once, and
// the wait is wait_until_ready's; on a server end with no client yet, it is
// for the client. 0 once there may be something to see, the end of the
// input among it, or minus the error number.
long wait_on_empty_pipe(int fd, HANDLE h) {
    DWORD none = 0;
    unsigned char unused = 0;
    if (transfer(fd, h, direction::in, &unused, 0, none) != 0) {
        return 0;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_NO_DATA) {
        return wait_until_ready(fd, readiness::readable);
    }
    if (error == ERROR_PIPE_LISTENING) {
        return waited_for_client(fd, h) != client::not_awaited ? 0 : error_number(error);
    }
    return error == ERROR_MORE_DATA || writer_is_gone(error) ? 0 : error_number(error);
}

// The few calls of Windows Sockets that calc16 makes, looked up in
// ws2_32.dll the first time a handle that says it is a pipe is no pipe:
// imported, they would add the library to what the program imports, and
// load it in every run.
struct winsock_calls {
    decltype(&::recv) recv = nullptr;
    decltype(&::getsockopt) getsockopt = nullptr;
    decltype(&::getsockname) getsockname = nullptr;
    decltype(&::select) select = nullptr;
    decltype(&::WSAGetLastError) last_error = nullptr;
};

winsock_calls winsock_found;
bool winsock_looked_up = false;
bool winsock_usable = false;

// The calls, ready to use, or nullptr where the library, one of the calls
// or its start-up is missing.
const winsock_calls* winsock() {
    if (!winsock_looked_up) {
        winsock_looked_up = true;
        const HMODULE library =
            LoadLibraryExW(L"ws2_32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        decltype(&::WSAStartup) start_up = nullptr;
        WSADATA started{};
        winsock_usable = library != nullptr && look_up(library, "WSAStartup", start_up) &&
                         look_up(library, "recv", winsock_found.recv) &&
                         look_up(library, "getsockopt", winsock_found.getsockopt) &&
                         look_up(library, "getsockname", winsock_found.getsockname) &&
                         look_up(library, "select", winsock_found.select) &&
                         look_up(library, "WSAGetLastError", winsock_found.last_error) &&
                         start_up(MAKEWORD(2, 2), &started) == 0;
    }
    return winsock_usable ? &winsock_found : nullptr;
}

// The type of a socket that getsockopt will not tell: wine answers it only
// for the sockets of the process's own making, not for one it was handed.
constexpr int untold_socket_type = 0x7fff;

// The type of socket the handle h is (SOCK_STREAM, SOCK_DGRAM, ...), or
// untold_socket_type, or 0 where h is no socket.
int ask_socket_type(const winsock_calls& calls, HANDLE h) {
    const auto s = reinterpret_cast<SOCKET>(h);
    int type = 0;
    int length = sizeof type;
    if (calls.getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) == 0 &&
        type > 0) {
        return type;
    }
    // Only a socket has an address, or fails for having none yet (WSAEINVAL).
    sockaddr_storage address{};
    length = sizeof address;
    return calls.getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0 ||
                   calls.last_error() == WSAEINVAL
               ? untold_socket_type
               : 0;
}

// The type of socket that the handle h fd names is, as ask_socket_type
// answers it, for a handle that GetFileType says is a pipe, as it says of a
// socket. A pipe answers GetNamedPipeInfo, and a socket Windows Sockets'
// own requests; where the library cannot be had, the handle is taken to be
// the pipe it says it is. Asked once for a standard handle.
int socket_type(int fd, HANDLE h) {
    handle_facts* const facts = facts_of(fd);
    if (facts != nullptr && facts->socket_type >= 0) {
        return facts->socket_type;
    }
    int type = 0;
    if (GetNamedPipeInfo(h, nullptr, nullptr, nullptr, nullptr) == 0) {
        if (const winsock_calls* const calls = winsock(); calls != nullptr) {
            type = ask_socket_type(*calls, h);
        }
    }
    if (facts != nullptr) {
        facts->socket_type = type;
    }
    return type;
}

// The error number nearest to what Windows Sockets said went wrong.
long socket_error_number(int error) {
    switch (error) {
    case WSAEWOULDBLOCK:  // left non-blocking by whoever shares it
        return -EAGAIN;
    case WSAEINTR:
        return -EINTR;
    case WSAEMSGSIZE:
        return -EMSGSIZE;
    case WSAENOTSOCK:
        return -ENOTSOCK;
    case WSAECONNRESET:
        return -ECONNRESET;
    case WSAENOBUFS:
        return -ENOMEM;
    default:
        return -EIO;
    }
}

// One recv of up to n bytes from the socket h, with flags: a count, 0 at
// the end of the input (a socket shut down for reading here too), or minus
// the error number.
long socket_receive(const winsock_calls& calls, HANDLE h, void* buffer, std::size_t n, int flags) {
    const int got = calls.recv(reinterpret_cast<SOCKET>(h), static_cast<char*>(buffer),
                               static_cast<int>(at_most(n)), flags);
    if (got != SOCKET_ERROR) {
        return got;
    }
    const int error = calls.last_error();
    return error == WSAESHUTDOWN ? 0 : socket_error_number(error);
}

// Room to see any datagram whole: one over IP carries at most 65,535
// bytes. Mapped at the first datagram longer than a look.
constexpr std::size_t datagram_room = 65536;
void* whole_datagram = nullptr;

// A look at the socket h, which waits as a read would (MSG_PEEK). Where the
// next datagram is longer than n, which Windows tells only by WSAEMSGSIZE,
// it is looked at again where it fits, and its whole length answered.
long peek_at_socket(const winsock_calls& calls, HANDLE h, void* buffer, std::size_t n) {
    const long seen = socket_receive(calls, h, buffer, n, MSG_PEEK);
    if (seen != -EMSGSIZE) {
        return seen;
    }
    if (whole_datagram == nullptr) {
        whole_datagram = map_memory(datagram_room);
        if (whole_datagram == nullptr) {
            return -EMSGSIZE;
        }
    }
    const long whole = socket_receive(calls, h, whole_datagram, datagram_room, MSG_PEEK);
    return whole < 0 || static_cast<std::size_t>(whole) > n ? whole : -EMSGSIZE;
}

// Waits, with no time limit, until the socket h is ready as asked.
long wait_for_socket(const winsock_calls& calls, HANDLE h, readiness ready) {
    fd_set set{};
    set.fd_count = 1;
    set.fd_array[0] = reinterpret_cast<SOCKET>(h);
    if (calls.select(0, ready == readiness::readable ? &set : nullptr,
                     ready == readiness::writable ? &set : nullptr, nullptr,
                     nullptr) == SOCKET_ERROR) {
        return socket_error_number(calls.last_error());
    }
    return 0;
}

}  // namespace

long read(int fd, void* buffer, std::size_t n) {
    HANDLE h = handle_of(fd);
    for (DWORD most = at_most(n);;) {
        DWORD done = 0;
        if (transfer(fd, h, direction::in, buffer, most, done) != 0) {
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
        if (error == ERROR_PIPE_LISTENING) {
            const client waited = waited_for_client(fd, h);
            if (waited == client::came) {
                continue;
            }
            if (waited == client::none_to_come) {
                return 0;
            }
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
    // WriteFile only reads the bytes, whichever way it is called. A server
    // end that no client has opened yet has no reader for them yet, and is
    // waited on as one read is; one whose owner disconnected it answers
    // ERROR_PIPE_NOT_CONNECTED, and the write fails.
    while (transfer(fd, h, direction::out, const_cast<void*>(bytes), at_most(n), done) == 0) {
        if (const DWORD error = GetLastError();
            error != ERROR_PIPE_LISTENING || waited_for_client(fd, h) != client::came) {
            return error_number(error);
        }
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

// What answers EAGAIN here is a pipe or a socket left non-blocking
// (PIPE_NOWAIT, FIONBIO) by whoever shares it, which calc16 leaves as it
// found it. A socket is waited on with select. Win32 has no call that waits
// on such a pipe: for reading, the wait looks (PeekNamedPipe) until there
// are bytes or the writer has gone, with a growing pause between the looks;
// for writing there is nothing to look at, and the wait is the pause alone,
// longer at each wait of the run.
long wait_until_ready(int fd, readiness ready) {
    HANDLE h = handle_of(fd);
    if (file_type(h) == FILE_TYPE_PIPE && socket_type(fd, h) > 0) {
        return wait_for_socket(*winsock(), h, ready);
    }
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
            // A server end with no client: listening for one, or disconnected
            // by its owner, which the look after this wait finds to be the end.
            const client waited =
                error == ERROR_BAD_PIPE ? waited_for_client(fd, h) : client::not_awaited;
            if (waited == client::came) {
                continue;
            }
            return waited == client::none_to_come || writer_is_gone(error) ? 0
                                                                           : error_number(error);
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
        return static_cast<long>(socket_type(fd, h) > 0 ? kind::socket : kind::pipe);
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

// A console is no pseudo-terminal, and a pseudo-console's ends are pipes.
bool is_terminal_master(int fd) {
    (void)fd;
    return false;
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

// A socket is looked at with recv and MSG_PEEK, which waits as a read
// would. PeekNamedPipe answers at once, with nothing when the pipe is empty;
// a peek must wait as a read would. The wait is a read of zero bytes, which
// on a pipe completes only once there are bytes to read or the writer has
// gone (the behaviour libuv's pipe reading is built on). On a pipe left
// non-blocking it fails at once instead, and the wait is wait_until_ready's.
// Should it ever complete with the pipe still empty, the wait sleeps
// instead, a little longer each time up to 50 ms, so that it never spins.
// A server end with no client yet is waited on until one comes; one that
// its owner disconnected is the end of the input.
long peek(int fd, void* buffer, std::size_t n) {
    HANDLE h = handle_of(fd);
    if (const long type = file_type(h); type != FILE_TYPE_PIPE) {
        return type < 0 ? type : -ENOTSOCK;  // recv's answer on what is not a socket
    }
    if (socket_type(fd, h) > 0) {
        return peek_at_socket(*winsock(), h, buffer, n);
    }
    for (DWORD pause_ms = 0;;) {
        DWORD seen = 0;
        if (PeekNamedPipe(h, buffer, at_most(n), &seen, nullptr, nullptr) == 0) {
            const DWORD error = GetLastError();
            // A server end with no client: listening for one, or disconnected
            // by its owner, the end of the input.
            const client waited =
                error == ERROR_BAD_PIPE ? waited_for_client(fd, h) : client::not_awaited;
            if (waited == client::came) {
                continue;
            }
            return waited == client::none_to_come || writer_is_gone(error) ? 0
                                                                           : error_number(error);
        }
        if (seen > 0 || n == 0) {
            return static_cast<long>(seen);
        }
        if (pause_ms > 0) {
            Sleep(pause_ms);
        }
        pause_ms = longer(pause_ms);
        if (const long waited = wait_on_empty_pipe(fd, h); waited < 0) {
            return waited;
        }
    }
}

// Windows hands a socket over as a handle that says it is a pipe; only a
// socket is received from. A datagram longer than n loses its rest, which
// recv tells (-EMSGSIZE), as on Linux.
long receive(int fd, void* buffer, std::size_t n) {
    HANDLE h = handle_of(fd);
    if (const long type = file_type(h); type != FILE_TYPE_PIPE || socket_type(fd, h) == 0) {
        return type < 0 ? type : -ENOTSOCK;
    }
    return socket_receive(*winsock(), h, buffer, n, 0);
}

bool is_stream_socket(int fd) {
    HANDLE h = handle_of(fd);
    return file_type(h) == FILE_TYPE_PIPE && socket_type(fd, h) == SOCK_STREAM;
}

// Winsock has no peek offset: a peek always starts at the first byte.
bool peeks_from_the_front(int fd, bool known_socket) {
    (void)fd, (void)known_socket;
    return true;
}

bool short_reads_drop_packets() {
    return false;  // a message-mode pipe keeps what a read leaves of a message
}

long pause(unsigned milliseconds) {
    Sleep(milliseconds);
    return 0;
}

}  // namespace sys
