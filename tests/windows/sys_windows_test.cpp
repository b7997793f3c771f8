// The system calls on Windows, each against real handles: the answers the
// reader relies on, as the Linux kernel would give them, a count or minus
// the error number.
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../case_names.h"
#include "../fd_support.h"
#include "sys.h"

namespace {

struct pipe_ends {
    int read = -1;
    int write = -1;
};

// Room for what any test here writes before it reads, so that no write
// waits for a reader.
pipe_ends test_pipe() {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (CreatePipe(&read_end, &write_end, nullptr, 65536) == 0) {
        test_fd::fail_system("CreatePipe");
    }
    return {test_fd::fd_of(read_end), test_fd::fd_of(write_end)};
}

// A number that names no open handle.
int closed_handle() {
    const int fd = test_fd::null_device(GENERIC_READ);
    test_fd::close_fd(fd);
    return fd;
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

TEST(ReadWriteSeek, MoveThroughAFile) {
    const int fd = test_fd::memory_file("");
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
TEST(ReadWriteSeek, GiveBackWhatWasReadAhead) {
    const int fd = test_fd::memory_file("12 30 + rest");
    EXPECT_EQ(read_text(fd), "12 30 + rest");
    EXPECT_EQ(sys::seek(fd, -5, sys::from_here), 7);
    EXPECT_EQ(read_text(fd), " rest");
    EXPECT_EQ(read_text(fd), "");
    test_fd::close_fd(fd);
}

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

class Seek : public testing::TestWithParam<seek_case> {};

// Checked against the file's own offset, asked of the system directly: a
// failed seek leaves it where it was, and a read there sees the file's
// bytes from there on.
TEST_P(Seek, MovesTheOffsetInAll64Bits) {
    const seek_case& c = GetParam();
    const std::string text = "0123456789abcdef";
    const int fd = test_fd::memory_file(text, c.start);
    EXPECT_EQ(sys::seek(fd, c.offset, c.whence), c.result);
    const std::int64_t at = c.result >= 0 ? c.result : c.start;
    EXPECT_EQ(test_fd::offset_of(fd), at);
    const auto rest = static_cast<std::size_t>(at);
    EXPECT_EQ(read_text(fd), rest < text.size() ? text.substr(rest) : "");
    test_fd::close_fd(fd);
}

constexpr std::int64_t gib = std::int64_t{1} << 30;

INSTANTIATE_TEST_SUITE_P(
    Cases, Seek,
    testing::Values(seek_case{"from the start", 0, 5, sys::from_start, 5},
                    seek_case{"on from here", 8, 3, sys::from_here, 11},
                    seek_case{"back from here", 8, -3, sys::from_here, 5},
                    seek_case{"back from the end", 0, -4, sys::from_end, 12},
                    seek_case{"past 4 GiB from the start", 0, 5 * gib + 3, sys::from_start,
                              5 * gib + 3},
                    seek_case{"past 4 GiB from here", 3, 4 * gib, sys::from_here, 4 * gib + 3},
                    seek_case{"past 4 GiB from the end", 0, 4 * gib, sys::from_end, 4 * gib + 16},
                    seek_case{"back from past 4 GiB", 5 * gib + 3, -5 * gib, sys::from_here, 3},
                    seek_case{"before the start", 0, -1, sys::from_start, -EINVAL},
                    seek_case{"back before the start", 4, -5, sys::from_here, -EINVAL},
                    seek_case{"back from the end before the start", 0, -17, sys::from_end, -EINVAL},
                    seek_case{"back from past 4 GiB before the start", 5 * gib, -5 * gib - 1,
                              sys::from_here, -EINVAL},
                    seek_case{"from nowhere", 4, 0, 99, -EINVAL}),
    [](const testing::TestParamInfo<seek_case>& info) {
        return test_names::case_name(info.index, info.param.what);
    });

TEST(ReadWriteSeek, PassBytesThroughAPipe) {
    const pipe_ends p = test_pipe();
    EXPECT_EQ(sys::write(p.write, "12 30 +", 7), 7);
    EXPECT_EQ(read_text(p.read, 2), "12");
    EXPECT_EQ(read_text(p.read), " 30 +");
    EXPECT_EQ(sys::write(p.write, " rest", 5), 5);
    test_fd::close_fd(p.write);
    EXPECT_EQ(read_text(p.read), " rest");  // what the writer left is still there
    EXPECT_EQ(read_text(p.read), "");       // then the end of the input, not an error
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
        {"seek on a pipe", sys::seek(p.read, 0, sys::from_here), ESPIPE},
        {"seek on a device", sys::seek(read_only, 0, sys::from_here), ESPIPE},
        {"seek on a closed handle", sys::seek(closed, 0, sys::from_here), EBADF},
        {"kind of a closed handle", sys::kind_of(closed), EBADF},
        {"kind of no handle", sys::kind_of(no_handle), EBADF},
        {"bytes waiting in a closed handle", sys::bytes_waiting(closed), EBADF},
        {"peek at a file", sys::peek(file, &byte, 1), ENOTSOCK},
        {"peek at a device", sys::peek(read_only, &byte, 1), ENOTSOCK},
        {"peek at a closed handle", sys::peek(closed, &byte, 1), EBADF},
        // What Windows has no call for: the reader looks at a pipe with a
        // peek instead, and is never handed a non-blocking handle.
        {"make a pipe", sys::make_pipe(ends), ENOSYS},
        {"tee", sys::tee(p.read, p.write, 1), ENOSYS},
        {"splice", sys::splice(p.read, null_write_only, 1), ENOSYS},
        {"pipe capacity", sys::pipe_capacity(p.read), ENOSYS},
        {"set pipe capacity", sys::set_pipe_capacity(p.read, 65536), ENOSYS},
        {"open the discard", sys::open_discard(), ENOSYS},
        {"wait until ready", sys::wait_until_ready(p.read, sys::readiness::readable), ENOSYS},
    };
    for (const failure_case& c : cases) {
        EXPECT_EQ(c.result, -c.error) << c.call;
    }
    for (const int fd :
         {file, write_only, read_only, null_write_only, p.read, p.write, unread.write}) {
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
    ASSERT_NE(SetStdHandle(STD_INPUT_HANDLE, test_fd::handle_of(p.read)), 0);
    const long input_kind = sys::kind_of(sys::standard_input);
    const std::string read = read_text(sys::standard_input);
    ASSERT_NE(SetStdHandle(STD_INPUT_HANDLE, nullptr), 0);
    const long no_input_kind = sys::kind_of(sys::standard_input);
    const std::string no_input_read = read_text(sys::standard_input);
    ASSERT_NE(SetStdHandle(STD_INPUT_HANDLE, input), 0);
    // gtest writes through the C library's own copy of the handle, which
    // this leaves alone.
    ASSERT_NE(SetStdHandle(STD_OUTPUT_HANDLE, test_fd::handle_of(file)), 0);
    const long written = sys::write(sys::standard_output, "42", 2);
    const long output_kind = sys::kind_of(sys::standard_output);
    ASSERT_NE(SetStdHandle(STD_OUTPUT_HANDLE, output), 0);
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
};

// One file of each kind the tests can open. There is no console to be had
// under a test runner.
class KindOf : public testing::Test {
protected:
    void SetUp() override {
        const pipe_ends p = test_pipe();
        cases = {
            {"a file", test_fd::memory_file("1 2 +"), sys::kind::file},
            {"a pipe's read end", p.read, sys::kind::pipe},
            {"a pipe's write end", p.write, sys::kind::pipe},
            {"the null device", test_fd::null_device(GENERIC_READ), sys::kind::other},
        };
    }
    void TearDown() override {
        for (const kind_case& c : cases) {
            test_fd::close_fd(c.fd);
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

TEST(BytesWaiting, IsWhatThePipeHoldsForReading) {
    for (const std::size_t n : {0U, 1U, 7U, 4096U}) {
        const pipe_ends p = test_pipe();
        ASSERT_TRUE(test_fd::write_fully(p.write, std::string(n, '7')));
        EXPECT_EQ(sys::bytes_waiting(p.read), static_cast<long>(n)) << n;
        if (n > 0) {
            EXPECT_EQ(read_text(p.read, 1), "7");
            EXPECT_EQ(sys::bytes_waiting(p.read), static_cast<long>(n - 1)) << n;
        }
        test_fd::close_fd(p.write);
        EXPECT_EQ(test_fd::read_all(p.read).size(), n > 0 ? n - 1 : 0);
        EXPECT_EQ(sys::bytes_waiting(p.read), 0) << n;  // the end of the input
        test_fd::close_fd(p.read);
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
// next: write, or close its end with nothing written, the end of the input.
TEST(Peek, WaitsForWhatTheWriterDoesLater) {
    for (const std::string_view later : {"9 9 +", ""}) {
        test_fd::fed_pipe pipe([later](int fd) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            test_fd::write_fully(fd, later);
        });
        EXPECT_EQ(peek_text(pipe.read_end()), later);
        EXPECT_EQ(test_fd::read_all(pipe.read_end()), later);  // still all there
    }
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
