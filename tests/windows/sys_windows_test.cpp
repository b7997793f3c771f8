// The system calls on Windows, each against real handles: the answers the
// reader relies on, as the Linux kernel would give them, a count or minus
// the error number.
#include <windows.h>
#include <winsock2.h>
#include <winternl.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "../case_names.h"
#include "../fd_support.h"
#include "sys.h"

// Defined in src/sys_windows.cpp, which this suite is built with: what only
// Windows asks of a handle, and sys.h has no call for.
namespace sys::win32 {
bool is_overlapped(HANDLE h);
void forget_standard_handles();
}  // namespace sys::win32

namespace {

using test_fd::pipe_ends;
using test_fd::pipe_mode;

// Room for what any test here writes before it reads, so that no write
// waits for a reader.
pipe_ends test_pipe(pipe_mode mode = pipe_mode::anonymous) {
    return test_fd::make_pipe(mode, 65536);
}

// A named pipe whose server end, the write end, is set PIPE_NOWAIT, holding
// size bytes; the client reads.
pipe_ends non_blocking_write_end(DWORD size) {
    static unsigned made = 0;
    const std::wstring name = L"\\\\.\\pipe\\calc16-sys-" + std::to_wstring(GetCurrentProcessId()) +
                              L'-' + std::to_wstring(made++);
    const HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND,
                                           PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_NOWAIT, 1,
                                           size, size, 0, nullptr);
    if (server == INVALID_HANDLE_VALUE) {
        test_fd::fail_system("CreateNamedPipeW");
    }
    const HANDLE client =
        CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (client == INVALID_HANDLE_VALUE) {
        test_fd::fail_system("CreateFileW of a named pipe");
    }
    return {test_fd::fd_of(client), test_fd::fd_of(server)};
}

// Everything up to the end of the input, read as the reader reads it: a
// pipe found empty for now is waited on.
std::string read_to_end(int fd) {
    std::string out;
    char chunk[4096];
    sys::retries retry;
    for (;;) {
        const long n = sys::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            out.append(chunk, static_cast<std::size_t>(n));
        } else if (n == 0 || !retry.worth_it(n, fd, sys::readiness::readable)) {
            return n == 0 ? out : out + "<error " + std::to_string(-n) + ">";
        }
    }
}

// Makes h the standard handle which (STD_INPUT_HANDLE, ...), as SetStdHandle
// does, and tells the system calls, which keep what they learn of a
// standard handle for the run: calc16.exe never replaces its own.
bool replace_standard_handle(DWORD which, HANDLE h) {
    sys::win32::forget_standard_handles();
    return SetStdHandle(which, h) != 0;
}

// The two ways a file is opened: synchronous, and for overlapped I/O, where
// the system keeps no file pointer that a transfer moves.
const DWORD file_flags[] = {0, FILE_FLAG_OVERLAPPED};

std::string flags_name(DWORD flags) {
    return flags == 0 ? "synchronous" : "overlapped";
}

const pipe_mode pipe_modes[] = {pipe_mode::anonymous, pipe_mode::non_blocking,
                                pipe_mode::overlapped};

// A number that names no open handle.
int closed_handle() {
    const int fd = test_fd::null_device(GENERIC_READ);
    test_fd::close_fd(fd);
    return fd;
}

// Windows Sockets, started once for the suite.
bool winsock_started() {
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// Two connected sockets on the loopback address, each named as a
// descriptor by its handle's value, as a Windows socket is a handle.
struct socket_pair {
    int read = -1;
    int write = -1;
};

int fd_of(SOCKET s) {
    return static_cast<int>(s);
}

sockaddr_in loopback_port(SOCKET s) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("bind: error " + std::to_string(WSAGetLastError()));
    }
    return address;
}

// A TCP connection over the loopback address.
socket_pair tcp_connection() {
    if (!winsock_started()) {
        throw std::runtime_error("WSAStartup failed");
    }
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback_port(listener);
    const SOCKET writer = socket(AF_INET, SOCK_STREAM, 0);
    if (listen(listener, 1) != 0 ||
        connect(writer, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("connect: error " + std::to_string(WSAGetLastError()));
    }
    const SOCKET reader = accept(listener, nullptr, nullptr);
    closesocket(listener);
    return {fd_of(reader), fd_of(writer)};
}

// A UDP socket, and one connected to it that sends.
socket_pair udp_sockets() {
    if (!winsock_started()) {
        throw std::runtime_error("WSAStartup failed");
    }
    const SOCKET reader = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in address = loopback_port(reader);
    const SOCKET writer = socket(AF_INET, SOCK_DGRAM, 0);
    if (connect(writer, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("connect: error " + std::to_string(WSAGetLastError()));
    }
    return {fd_of(reader), fd_of(writer)};
}

void close_sockets(const socket_pair& p) {
    closesocket(static_cast<SOCKET>(p.read));
    closesocket(static_cast<SOCKET>(p.write));
}

bool send_text(int fd, std::string_view bytes) {
    return send(static_cast<SOCKET>(fd), bytes.data(), static_cast<int>(bytes.size()), 0) ==
           static_cast<int>(bytes.size());
}

// What sys::read returns and, when it is a count, the bytes it read.
std::string read_text(int fd, std::size_t n = 64) {
    std::string bytes(n, '\0');
    const long got = sys::read(fd, bytes.data(), n);
    return got < 0 ? "error " + std::to_string(-got)
                   : bytes.substr(0, static_cast<std::size_t>(got));
}

// The same for sys::peek.
std::string peek_text(int fd, std::size_t n = 64) {
    std::string bytes(n, '\0');
    const long got = sys::peek(fd, bytes.data(), n);
    return got < 0 ? "error " + std::to_string(-got)
                   : bytes.substr(0, static_cast<std::size_t>(got));
}

class FileReadWriteSeek : public testing::TestWithParam<DWORD> {};

TEST_P(FileReadWriteSeek, MoveThroughAFile) {
    const int fd = test_fd::memory_file("", 0, GetParam());
    EXPECT_EQ(sys::write(fd, "hello", 5), 5);
    EXPECT_EQ(sys::seek(fd, 1, sys::from_start), 1);
    EXPECT_EQ(read_text(fd, 3), "ell");
    EXPECT_EQ(sys::seek(fd, -2, sys::from_here), 2);
    EXPECT_EQ(read_text(fd), "llo");
    EXPECT_EQ(read_text(fd), "");  // the end of the file
    EXPECT_EQ(sys::seek(fd, -4, sys::from_end), 1);
    EXPECT_EQ(read_text(fd, 1), "e");
    test_fd::close_fd(fd);
}

// What the reader does with a file: reads a buffer's worth, then seeks back
// over what it did not use, which the next reader then reads.
TEST_P(FileReadWriteSeek, GiveBackWhatWasReadAhead) {
    const int fd = test_fd::memory_file("12 30 + rest", 0, GetParam());
    EXPECT_EQ(read_text(fd), "12 30 + rest");
    EXPECT_EQ(sys::seek(fd, -5, sys::from_here), 7);
    EXPECT_EQ(read_text(fd), " rest");
    EXPECT_EQ(read_text(fd), "");
    test_fd::close_fd(fd);
}

// A read starts where an earlier reader left the file, and leaves the file
// pointer just after the bytes it read, for whoever reads next.
TEST_P(FileReadWriteSeek, ReadFromWhereTheLastReaderLeftOff) {
    const int fd = test_fd::memory_file("7 6 * 12 30 + rest", 6, GetParam());
    EXPECT_EQ(read_text(fd, 8), "12 30 + ");
    EXPECT_EQ(test_fd::offset_of(fd), 14);
    EXPECT_EQ(read_text(fd), "rest");
    EXPECT_EQ(test_fd::offset_of(fd), 18);
    test_fd::close_fd(fd);
}

INSTANTIATE_TEST_SUITE_P(Files, FileReadWriteSeek, testing::ValuesIn(file_flags),
                         [](const testing::TestParamInfo<DWORD>& info) {
                             return flags_name(info.param);
                         });

struct seek_case {
    const char* what;
    std::int64_t start;
    std::int64_t offset;
    int whence;
    std::int64_t result;  // the new offset, or minus the error number
};

void PrintTo(const seek_case& c, std::ostream* os) {
    *os << c.what;
}

class Seek : public testing::TestWithParam<std::tuple<seek_case, DWORD>> {};

// Checked against the file's own offset, asked of the system directly: a
// failed seek leaves it where it was, and a read there sees the file's
// bytes from there on.
TEST_P(Seek, MovesTheOffsetInAll64Bits) {
    const auto& [c, flags] = GetParam();
    const std::string text = "0123456789abcdef";
    const int fd = test_fd::memory_file(text, c.start, flags);
    EXPECT_EQ(sys::seek(fd, c.offset, c.whence), c.result);
    const std::int64_t at = c.result >= 0 ? c.result : c.start;
    EXPECT_EQ(test_fd::offset_of(fd), at);
    const auto rest = static_cast<std::size_t>(at);
    EXPECT_EQ(read_text(fd), rest < text.size() ? text.substr(rest) : "");
    test_fd::close_fd(fd);
}

std::string seek_row_name(const testing::TestParamInfo<std::tuple<seek_case, DWORD>>& info) {
    const auto& [c, flags] = info.param;
    return test_names::case_name(info.index, c.what) + '_' + flags_name(flags);
}

constexpr std::int64_t gib = std::int64_t{1} << 30;

INSTANTIATE_TEST_SUITE_P(
    Cases, Seek,
    testing::Combine(
        testing::Values(
            seek_case{"from the start", 0, 5, sys::from_start, 5},
            seek_case{"on from here", 8, 3, sys::from_here, 11},
            seek_case{"back from here", 8, -3, sys::from_here, 5},
            seek_case{"back from the end", 0, -4, sys::from_end, 12},
            seek_case{"past 4 GiB from the start", 0, 5 * gib + 3, sys::from_start, 5 * gib + 3},
            seek_case{"past 4 GiB from here", 3, 4 * gib, sys::from_here, 4 * gib + 3},
            seek_case{"past 4 GiB from the end", 0, 4 * gib, sys::from_end, 4 * gib + 16},
            seek_case{"back from past 4 GiB", 5 * gib + 3, -5 * gib, sys::from_here, 3},
            seek_case{"before the start", 0, -1, sys::from_start, -EINVAL},
            seek_case{"back before the start", 4, -5, sys::from_here, -EINVAL},
            seek_case{"back from the end before the start", 0, -17, sys::from_end, -EINVAL},
            seek_case{"back from past 4 GiB before the start", 5 * gib, -5 * gib - 1,
                      sys::from_here, -EINVAL},
            seek_case{"from nowhere", 4, 0, 99, -EINVAL}),
        testing::ValuesIn(file_flags)),
    seek_row_name);

class PipeReadWrite : public testing::TestWithParam<pipe_mode> {};

std::string pipe_row_name(const testing::TestParamInfo<pipe_mode>& info) {
    return test_fd::pipe_mode_name(info.param);
}

TEST_P(PipeReadWrite, PassBytesThroughAPipe) {
    const pipe_ends p = test_pipe(GetParam());
    EXPECT_EQ(sys::write(p.write, "12 30 +", 7), 7);
    EXPECT_EQ(read_text(p.read, 2), "12");
    EXPECT_EQ(read_text(p.read), " 30 +");
    EXPECT_EQ(sys::write(p.write, " rest", 5), 5);
    test_fd::close_fd(p.write);
    EXPECT_EQ(read_text(p.read), " rest");  // what the writer left is still there
    EXPECT_EQ(read_text(p.read), "");       // then the end of the input, not an error
    test_fd::close_fd(p.read);
}

INSTANTIATE_TEST_SUITE_P(Modes, PipeReadWrite, testing::ValuesIn(pipe_modes), pipe_row_name);

// A pipe left non-blocking answers a read while it is empty at once, with
// EAGAIN, as Linux does; the wait is then for bytes, or for the writer's
// end, and the read after it answers with them.
TEST(NonBlockingPipe, IsWaitedOnWhileEmpty) {
    for (const std::string_view later : {"9 9 +", ""}) {
        test_fd::fed_pipe pipe(
            [later](int fd) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                test_fd::write_fully(fd, later);
            },
            pipe_mode::non_blocking);
        EXPECT_EQ(read_text(pipe.read_end()), "error " + std::to_string(EAGAIN)) << later;
        EXPECT_EQ(sys::wait_until_ready(pipe.read_end(), sys::readiness::readable), 0) << later;
        EXPECT_EQ(read_to_end(pipe.read_end()), later);
    }
}

// A full pipe left non-blocking takes nothing from a write and calls that
// success; the write answers EAGAIN for it, and once the reader has made
// room the wait ends and a write goes in. Where the system takes every
// write whole, full or not, there is nothing to show.
TEST(NonBlockingPipe, WriteWithNoRoomIsTriedAgain) {
    const pipe_ends p = non_blocking_write_end(4096);
    const std::string block(4096, '5');
    std::size_t written = 0;
    long last = 0;
    while (written < (std::size_t{16} << 20)) {
        last = sys::write(p.write, block.data(), block.size());
        if (last <= 0) {
            break;
        }
        written += static_cast<std::size_t>(last);
    }
    if (last > 0) {
        test_fd::close_fd(p.write);
        test_fd::close_fd(p.read);
        GTEST_SKIP() << "a PIPE_NOWAIT pipe took " << written
                     << " bytes with no reader reading and never said it was full";
    }
    EXPECT_EQ(last, -EAGAIN) << "after " << written << " bytes";
    std::string room(written, '\0');
    DWORD n = 0;
    EXPECT_NE(ReadFile(test_fd::handle_of(p.read), room.data(), 4096, &n, nullptr), 0);
    EXPECT_EQ(sys::wait_until_ready(p.write, sys::readiness::writable), 0);
    EXPECT_GT(sys::write(p.write, "42", 2), 0);
    test_fd::close_fd(p.write);
    test_fd::close_fd(p.read);
}

struct failure_case {
    const char* call;
    std::int64_t result;  // seek answers in 64 bits, the others in a long
    int error;
};

TEST(Failures, AreMinusTheErrorNumber) {
    const int file = test_fd::memory_file("5 3 +");
    const int write_only = test_fd::temporary_file(GENERIC_WRITE);
    const int read_only = test_fd::null_device(GENERIC_READ);
    const int null_write_only = test_fd::null_device(GENERIC_WRITE);
    const pipe_ends p = test_pipe();
    const pipe_ends unread = test_pipe();
    test_fd::close_fd(unread.read);
    const pipe_ends unread_non_blocking = non_blocking_write_end(4096);
    test_fd::close_fd(unread_non_blocking.read);
    const int closed = closed_handle();  // last, so that nothing reopens it
    const int no_handle = -1;            // INVALID_HANDLE_VALUE
    char byte = 0;
    int ends[2] = {-1, -1};
    const std::vector<failure_case> cases = {
        {"read from a closed handle", sys::read(closed, &byte, 1), EBADF},
        {"read from a write-only file", sys::read(write_only, &byte, 1), EACCES},
        {"read from a write-only device", sys::read(null_write_only, &byte, 1), EACCES},
        {"write to a closed handle", sys::write(closed, "x", 1), EBADF},
        {"write to a read-only device", sys::write(read_only, "x", 1), EACCES},
        {"write to a pipe with no reader", sys::write(unread.write, "x", 1), EPIPE},
        // ERROR_NO_DATA, which from a read means empty for now.
        {"write to a non-blocking pipe with no reader",
         sys::write(unread_non_blocking.write, "x", 1), EPIPE},
        {"seek on a pipe", sys::seek(p.read, 0, sys::from_here), ESPIPE},
        {"seek on a device", sys::seek(read_only, 0, sys::from_here), ESPIPE},
        {"seek on a closed handle", sys::seek(closed, 0, sys::from_here), EBADF},
        {"kind of a closed handle", sys::kind_of(closed), EBADF},
        {"kind of no handle", sys::kind_of(no_handle), EBADF},
        {"peek at a file", sys::peek(file, &byte, 1), ENOTSOCK},
        {"peek at a device", sys::peek(read_only, &byte, 1), ENOTSOCK},
        {"peek at a closed handle", sys::peek(closed, &byte, 1), EBADF},
        {"wait until a closed handle is readable",
         sys::wait_until_ready(closed, sys::readiness::readable), EBADF},
        // What Windows has no call for: the reader looks at a pipe with a
        // peek instead.
        {"make a pipe", sys::make_pipe(ends), ENOSYS},
        {"tee", sys::tee(p.read, p.write, 1), ENOSYS},
        {"splice", sys::splice(p.read, null_write_only, 1), ENOSYS},
        {"vmsplice", sys::take_from_pipe(p.read, &byte, 1), ENOSYS},
        {"close", sys::close(p.read), ENOSYS},
        {"pipe capacity", sys::pipe_capacity(p.read), ENOSYS},
        {"set pipe capacity", sys::set_pipe_capacity(p.read, 65536), ENOSYS},
        {"open the discard", sys::open_discard(), ENOSYS},
    };
    for (const failure_case& c : cases) {
        EXPECT_EQ(c.result, -c.error) << c.call;
    }
    for (const int fd : {file, write_only, read_only, null_write_only, p.read, p.write,
                         unread.write, unread_non_blocking.write}) {
        test_fd::close_fd(fd);
    }
}

// Descriptors 0 and 1 are whatever the process's standard handles are at
// the time of the call, and a process started without standard input has
// none to read.
TEST(StandardHandles, AreTheProcesssOwnAtTheTime) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const pipe_ends p = test_pipe();
    const int file = test_fd::memory_file("");
    ASSERT_TRUE(test_fd::write_fully(p.write, "6 7 *"));
    ASSERT_TRUE(replace_standard_handle(STD_INPUT_HANDLE, test_fd::handle_of(p.read)));
    const long input_kind = sys::kind_of(sys::standard_input);
    const std::string read = read_text(sys::standard_input);
    ASSERT_TRUE(replace_standard_handle(STD_INPUT_HANDLE, nullptr));
    const long no_input_kind = sys::kind_of(sys::standard_input);
    const std::string no_input_read = read_text(sys::standard_input);
    ASSERT_TRUE(replace_standard_handle(STD_INPUT_HANDLE, input));
    // gtest writes through the C library's own copy of the handle, which
    // this leaves alone.
    ASSERT_TRUE(replace_standard_handle(STD_OUTPUT_HANDLE, test_fd::handle_of(file)));
    const long written = sys::write(sys::standard_output, "42", 2);
    const long output_kind = sys::kind_of(sys::standard_output);
    ASSERT_TRUE(replace_standard_handle(STD_OUTPUT_HANDLE, output));
    EXPECT_EQ(input_kind, static_cast<long>(sys::kind::pipe));
    EXPECT_EQ(read, "6 7 *");
    EXPECT_EQ(no_input_kind, -EBADF);
    EXPECT_EQ(no_input_read, "error " + std::to_string(EBADF));
    EXPECT_EQ(written, 2);
    EXPECT_EQ(output_kind, static_cast<long>(sys::kind::file));
    EXPECT_EQ(sys::seek(file, 0, sys::from_start), 0);
    EXPECT_EQ(read_text(file), "42");
    for (const int fd : {p.read, p.write, file}) {
        test_fd::close_fd(fd);
    }
}

struct kind_case {
    const char* what;
    int fd;
    sys::kind kind;
    bool socket = false;  // closed with closesocket
};

// One file of each kind the tests can open. There is no console to be had
// under a test runner. Windows says a socket is a pipe.
class KindOf : public testing::Test {
protected:
    void SetUp() override {
        const pipe_ends p = test_pipe();
        const socket_pair tcp = tcp_connection();
        const socket_pair udp = udp_sockets();
        cases = {
            {"a file", test_fd::memory_file("1 2 +"), sys::kind::file},
            {"a pipe's read end", p.read, sys::kind::pipe},
            {"a pipe's write end", p.write, sys::kind::pipe},
            {"the null device", test_fd::null_device(GENERIC_READ), sys::kind::other},
            {"a TCP socket", tcp.read, sys::kind::socket, true},
            {"its peer", tcp.write, sys::kind::socket, true},
            {"a UDP socket", udp.read, sys::kind::socket, true},
        };
        closesocket(static_cast<SOCKET>(udp.write));
    }
    void TearDown() override {
        for (const kind_case& c : cases) {
            if (c.socket) {
                closesocket(static_cast<SOCKET>(c.fd));
            } else {
                test_fd::close_fd(c.fd);
            }
        }
    }

    std::vector<kind_case> cases;
};

TEST_F(KindOf, IsHowTheFileIsRead) {
    for (const kind_case& c : cases) {
        EXPECT_EQ(sys::kind_of(c.fd), static_cast<long>(c.kind)) << c.what;
        EXPECT_FALSE(sys::is_terminal(c.fd)) << c.what;
    }
}

// The writer has gone before the first look, so that a peek that consumed
// would leave the reads after it at the end of the input, not waiting.
TEST(Peek, LooksWithoutConsuming) {
    const pipe_ends p = test_pipe();
    ASSERT_TRUE(test_fd::write_fully(p.write, "5 3 *"));
    test_fd::close_fd(p.write);
    EXPECT_EQ(peek_text(p.read, 3), "5 3");
    EXPECT_EQ(peek_text(p.read), "5 3 *");
    EXPECT_EQ(read_text(p.read, 2), "5 ");  // still all there
    EXPECT_EQ(peek_text(p.read), "3 *");
    EXPECT_EQ(read_text(p.read), "3 *");
    std::string seen(64, '\0');
    EXPECT_EQ(sys::peek(p.read, seen.data(), seen.size()), 0);  // the end of the input
    test_fd::close_fd(p.read);
}

// A peek at an empty pipe waits, as a read would, for what the writer does
// next: write, or close its end with nothing written, the end of the input;
// on a pipe left non-blocking too, and on an overlapped one.
class PeekWaits : public testing::TestWithParam<pipe_mode> {};

TEST_P(PeekWaits, ForWhatTheWriterDoesLater) {
    for (const std::string_view later : {"9 9 +", ""}) {
        test_fd::fed_pipe pipe(
            [later](int fd) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                test_fd::write_fully(fd, later);
            },
            GetParam());
        EXPECT_EQ(peek_text(pipe.read_end()), later);
        EXPECT_EQ(read_to_end(pipe.read_end()), later);  // still all there
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, PeekWaits, testing::ValuesIn(pipe_modes), pipe_row_name);

// A socket says it is a pipe, and is looked at with recv and MSG_PEEK. A
// datagram longer than the look is answered with its whole length, so that
// it can be looked at again whole; received, a datagram longer than asked
// for loses its rest, which answers -EMSGSIZE, as on Linux.
TEST(Datagrams, AreSeenWholeAndTellWhereTheirRestIsLost) {
    const socket_pair udp = udp_sockets();
    ASSERT_TRUE(send_text(udp.write, "12 30 + rest"));
    ASSERT_TRUE(send_text(udp.write, "5"));
    std::string seen(4, '\0');
    EXPECT_EQ(sys::peek(udp.read, seen.data(), seen.size()), 12);
    EXPECT_EQ(peek_text(udp.read), "12 30 + rest");  // still all there
    char byte = 0;
    EXPECT_EQ(sys::receive(udp.read, &byte, 1), -EMSGSIZE);
    EXPECT_EQ(peek_text(udp.read), "5");  // the rest of the first is gone
    EXPECT_EQ(sys::receive(udp.read, &byte, 1), 1);
    EXPECT_EQ(byte, '5');
    EXPECT_FALSE(sys::is_stream_socket(udp.read));
    close_sockets(udp);
}

// A stream socket gives up only the bytes asked for, and its end once its
// peer has shut its side down. A pipe is received from as no socket.
TEST(StreamSocket, IsReceivedFromAsAStream) {
    const socket_pair tcp = tcp_connection();
    ASSERT_TRUE(send_text(tcp.write, "6 7 *"));
    shutdown(static_cast<SOCKET>(tcp.write), SD_SEND);
    EXPECT_TRUE(sys::is_stream_socket(tcp.read));
    EXPECT_EQ(peek_text(tcp.read, 3), "6 7");
    std::string got(2, '\0');
    EXPECT_EQ(sys::receive(tcp.read, got.data(), got.size()), 2);
    EXPECT_EQ(got, "6 ");
    EXPECT_EQ(read_text(tcp.read), "7 *");
    EXPECT_EQ(peek_text(tcp.read), "");  // the end of the input
    const pipe_ends p = test_pipe();
    char byte = 0;
    EXPECT_EQ(sys::receive(p.read, &byte, 1), -ENOTSOCK);
    EXPECT_FALSE(sys::is_stream_socket(p.read));
    close_sockets(tcp);
    test_fd::close_fd(p.read);
    test_fd::close_fd(p.write);
}

// A socket left non-blocking (FIONBIO) by whoever shares it answers a look
// while it is empty with EAGAIN; the wait is for the bytes, and the look
// after it sees them.
TEST(NonBlockingSocket, IsWaitedOnWhileEmpty) {
    const socket_pair tcp = tcp_connection();
    u_long non_blocking = 1;
    ASSERT_EQ(ioctlsocket(static_cast<SOCKET>(tcp.read), FIONBIO, &non_blocking), 0);
    EXPECT_EQ(peek_text(tcp.read), "error " + std::to_string(EAGAIN));
    std::thread writer([&tcp] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        (void)send_text(tcp.write, "9 9 +");
    });
    EXPECT_EQ(sys::wait_until_ready(tcp.read, sys::readiness::readable), 0);
    writer.join();
    EXPECT_EQ(peek_text(tcp.read), "9 9 +");
    close_sockets(tcp);
}

struct mode_case {
    const char* what;
    HANDLE h;
    bool overlapped;
};

// The null device opened by the native API with FILE_SYNCHRONOUS_IO_ALERT,
// the synchronous mode that CreateFile never gives.
HANDLE alertable_null_device() {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, L"\\??\\NUL");
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK status{};
    HANDLE h = nullptr;
    if (NtOpenFile(&h, GENERIC_READ | SYNCHRONIZE, &attributes, &status,
                   FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_SYNCHRONOUS_IO_ALERT) < 0) {
        throw std::runtime_error("NtOpenFile of NUL failed");
    }
    return h;
}

// Whether a handle was opened for overlapped I/O, which decides how every
// transfer of it is made. Nearly every synchronous handle is
// FILE_SYNCHRONOUS_IO_NONALERT, as CreateFile opens it, and the native API
// may open one FILE_SYNCHRONOUS_IO_ALERT; a socket is overlapped unless made
// otherwise.
TEST(HandleMode, TellsOverlappedFromSynchronous) {
    const pipe_ends anonymous = test_pipe();
    const pipe_ends overlapped_server = test_pipe(pipe_mode::overlapped);
    const int overlapped_file = test_fd::memory_file("", 0, FILE_FLAG_OVERLAPPED);
    const int file = test_fd::memory_file("");
    const int null = test_fd::null_device(GENERIC_READ);
    const HANDLE alertable = alertable_null_device();
    const socket_pair tcp = tcp_connection();
    const SOCKET synchronous_socket = WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, 0);
    const std::vector<mode_case> cases = {
        {"an anonymous pipe", test_fd::handle_of(anonymous.read), false},
        {"a named pipe's overlapped server end", test_fd::handle_of(overlapped_server.read), true},
        {"its client end", test_fd::handle_of(overlapped_server.write), false},
        {"an overlapped file", test_fd::handle_of(overlapped_file), true},
        {"a file", test_fd::handle_of(file), false},
        {"the null device", test_fd::handle_of(null), false},
        {"the null device opened alertable", alertable, false},
        {"a socket", reinterpret_cast<HANDLE>(static_cast<SOCKET>(tcp.read)), true},
        {"a socket made synchronous", reinterpret_cast<HANDLE>(synchronous_socket), false},
    };
    for (const mode_case& c : cases) {
        EXPECT_EQ(sys::win32::is_overlapped(c.h), c.overlapped) << c.what;
    }
    for (const int fd : {anonymous.read, anonymous.write, overlapped_server.read,
                         overlapped_server.write, overlapped_file, file, null}) {
        test_fd::close_fd(fd);
    }
    CloseHandle(alertable);
    close_sockets(tcp);
    closesocket(synchronous_socket);
}

// What is learnt of a standard handle is kept while the stream is that
// handle: replaced by one of another mode, it is asked again, and an
// overlapped file is read at its pointer and left just after what was read.
TEST(StandardHandles, AreAskedAgainOnceReplaced) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    const pipe_ends p = test_pipe();
    const int file = test_fd::memory_file("5 5 - 6 7 * rest", 6, FILE_FLAG_OVERLAPPED);
    ASSERT_TRUE(test_fd::write_fully(p.write, "1 2 +"));
    ASSERT_TRUE(replace_standard_handle(STD_INPUT_HANDLE, test_fd::handle_of(p.read)));
    const std::string from_pipe = read_text(sys::standard_input);
    ASSERT_TRUE(replace_standard_handle(STD_INPUT_HANDLE, test_fd::handle_of(file)));
    const std::string from_file = read_text(sys::standard_input, 5);
    ASSERT_TRUE(replace_standard_handle(STD_INPUT_HANDLE, input));
    EXPECT_EQ(from_pipe, "1 2 +");
    EXPECT_EQ(from_file, "6 7 *");
    EXPECT_EQ(test_fd::offset_of(file), 11);
    for (const int fd : {p.read, p.write, file}) {
        test_fd::close_fd(fd);
    }
}

// The same again where the new handle has the value of the one it
// replaces, closed first, as Windows hands a closed handle's value to the
// next handle opened: nothing kept of the first is taken for the second.
TEST(StandardHandles, AreAskedAgainOnceReplacedUnderTheSameValue) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    const pipe_ends p = test_pipe();
    ASSERT_TRUE(test_fd::write_fully(p.write, "1 2 +"));
    ASSERT_TRUE(replace_standard_handle(STD_INPUT_HANDLE, test_fd::handle_of(p.read)));
    const std::string from_pipe = read_text(sys::standard_input);
    test_fd::close_fd(p.read);
    const int file = test_fd::memory_file("5 5 - 6 7 * rest", 6, FILE_FLAG_OVERLAPPED);
    ASSERT_EQ(file, p.read) << "the file's handle took a value of its own: nothing to show";
    ASSERT_TRUE(replace_standard_handle(STD_INPUT_HANDLE, test_fd::handle_of(file)));
    const std::string from_file = read_text(sys::standard_input, 5);
    ASSERT_TRUE(replace_standard_handle(STD_INPUT_HANDLE, input));
    EXPECT_EQ(from_pipe, "1 2 +");
    EXPECT_EQ(from_file, "6 7 *");
    EXPECT_EQ(test_fd::offset_of(file), 11);
    test_fd::close_fd(p.write);
    test_fd::close_fd(file);
}

TEST(MapMemory, GivesZeroedWritableMemoryOrNothing) {
    constexpr std::size_t n = 128 * 1024;
    auto* const bytes = static_cast<unsigned char*>(sys::map_memory(n));
    ASSERT_NE(bytes, nullptr);
    // The reader's buffers start on a 4 KiB boundary.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes) % 4096, 0U);
    for (std::size_t i = 0; i < n; i += 4096) {
        EXPECT_EQ(bytes[i], 0) << i;
        bytes[i] = 0x5a;
    }
    EXPECT_EQ(bytes[n - 1], 0);
    EXPECT_EQ(sys::map_memory(~std::size_t{0} & ~std::size_t{4095}), nullptr);
}

}  // namespace
