// The system calls under the program, each against real descriptors: the
// answer on success and minus the error number on failure. The same suite
// runs over the C library's wrappers and over the direct calls.
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fd_support.h"
#include "sys.h"

namespace {

struct pipe_ends {
    int read = -1;
    int write = -1;
};

pipe_ends test_pipe(int flags = 0) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | flags) != 0) {
        test_fd::fail_system("pipe2");
    }
    return {ends[0], ends[1]};
}

// A number that names no open descriptor.
int closed_descriptor() {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    close(fd);
    return fd;
}

// What sys::read returns and, when it is a count, the bytes it read.
std::string read_text(int fd, std::size_t n = 64) {
    std::string bytes(n, '\0');
    const long got = sys::read(fd, bytes.data(), n);
    return got < 0 ? "error " + std::to_string(-got)
                   : bytes.substr(0, static_cast<std::size_t>(got));
}

// The same for sys::receive, with -EMSGSIZE by its name.
std::string receive_text(int fd, std::size_t n = 64) {
    std::string bytes(n, '\0');
    const long got = sys::receive(fd, bytes.data(), n);
    if (got == -EMSGSIZE) {
        return "cut short";
    }
    return got < 0 ? "error " + std::to_string(-got)
                   : bytes.substr(0, static_cast<std::size_t>(got));
}

struct socket_ends {
    int read = -1;
    int write = -1;
};

socket_ends test_sockets(int type) {
    int ends[2];
    if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends) != 0) {
        test_fd::fail_system("socketpair");
    }
    return {ends[0], ends[1]};
}

void send_all(int fd, std::string_view bytes) {
    if (send(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        test_fd::fail_system("send");
    }
}

TEST(ReadWriteSeek, MoveThroughAFile) {
    const int fd = test_fd::memory_file("");
    EXPECT_EQ(sys::write(fd, "hello", 5), 5);
    EXPECT_EQ(sys::seek(fd, 1, SEEK_SET), 1);
    EXPECT_EQ(read_text(fd, 3), "ell");
    EXPECT_EQ(sys::seek(fd, -2, SEEK_CUR), 2);
    EXPECT_EQ(read_text(fd), "llo");
    EXPECT_EQ(read_text(fd), "");  // the end of the file
    EXPECT_EQ(sys::seek(fd, 0, SEEK_END), 5);
    // An offset past 4 GiB needs all 64 bits, on the way in and out.
    const std::int64_t far = std::int64_t{5} << 30;
    EXPECT_EQ(sys::seek(fd, far, SEEK_SET), far);
    EXPECT_EQ(test_fd::offset_of(fd), far);
    close(fd);
}

TEST(ReadWriteSeek, PassBytesThroughAPipe) {
    const pipe_ends p = test_pipe();
    EXPECT_EQ(sys::write(p.write, "12 30 +", 7), 7);
    EXPECT_EQ(read_text(p.read, 2), "12");
    EXPECT_EQ(read_text(p.read), " 30 +");
    close(p.write);
    EXPECT_EQ(read_text(p.read), "");
    close(p.read);
}

struct failure_case {
    const char* call;
    std::int64_t result;  // seek answers in 64 bits, the others in a long
    int error;
};

TEST(Failures, AreMinusTheErrorNumber) {
    const int directory = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int read_only = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    const int file = test_fd::memory_file("5 3 +");
    const pipe_ends p = test_pipe();
    const pipe_ends empty = test_pipe(O_NONBLOCK);
    const socket_ends quiet = test_sockets(SOCK_DGRAM | SOCK_NONBLOCK);
    const int closed = closed_descriptor();  // last, so that nothing reopens it
    char byte = 0;
    const std::vector<failure_case> cases = {
        {"read from a closed descriptor", sys::read(closed, &byte, 1), EBADF},
        {"read from a directory", sys::read(directory, &byte, 1), EISDIR},
        {"read from an empty non-blocking pipe", sys::read(empty.read, &byte, 1), EAGAIN},
        {"write to a closed descriptor", sys::write(closed, "x", 1), EBADF},
        {"write to a read-only descriptor", sys::write(read_only, "x", 1), EBADF},
        {"write to a full device", sys::write(full, "x", 1), ENOSPC},
        {"seek on a pipe", sys::seek(p.read, 0, SEEK_CUR), ESPIPE},
        {"seek before the start", sys::seek(file, -1, SEEK_SET), EINVAL},
        {"seek from nowhere", sys::seek(file, 0, 99), EINVAL},
        {"kind of a closed descriptor", sys::kind_of(closed), EBADF},
        {"tee from a file", sys::tee(file, p.write, 1), EINVAL},
        {"tee into a file", sys::tee(p.read, file, 1), EINVAL},
        {"tee from a closed descriptor", sys::tee(closed, p.write, 1), EBADF},
        {"peek at a pipe", sys::peek(p.read, &byte, 1), ENOTSOCK},
        {"peek at a closed descriptor", sys::peek(closed, &byte, 1), EBADF},
        {"receive from a pipe", sys::receive(p.read, &byte, 1), ENOTSOCK},
        {"receive from a file", sys::receive(file, &byte, 1), ENOTSOCK},
        {"receive from a closed descriptor", sys::receive(closed, &byte, 1), EBADF},
        {"receive from an empty non-blocking socket", sys::receive(quiet.read, &byte, 1), EAGAIN},
        {"splice from a file to a file", sys::splice(file, full, 1), EINVAL},
        {"splice from a closed descriptor", sys::splice(closed, p.write, 1), EBADF},
        {"capacity of a file", sys::pipe_capacity(file), EBADF},
        {"capacity of a closed descriptor", sys::set_pipe_capacity(closed, 65536), EBADF},
    };
    for (const failure_case& c : cases) {
        EXPECT_EQ(c.result, -c.error) << c.call;
    }
    for (const int fd : {directory, read_only, full, file, p.read, p.write, empty.read, empty.write,
                         quiet.read, quiet.write}) {
        close(fd);
    }
}

struct kind_case {
    const char* what;
    int fd;
    sys::kind kind;
    bool master = false;  // a pseudo-terminal's master side
};

// One file of each kind, open for the test.
class KindOf : public testing::Test {
protected:
    void SetUp() override {
        const test_fd::terminal_ends terminal = test_fd::pseudo_terminal();
        const pipe_ends p = test_pipe();
        int sockets[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
        cases = {
            {"a file", test_fd::memory_file("1 2 +"), sys::kind::file},
            {"a directory", open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC), sys::kind::other},
            {"a device", open("/dev/null", O_RDONLY | O_CLOEXEC), sys::kind::other},
            {"a pipe's read end", p.read, sys::kind::pipe},
            {"a pipe's write end", p.write, sys::kind::pipe},
            {"a socket", sockets[0], sys::kind::socket},
            {"a terminal", terminal.slave, sys::kind::terminal},
            // What a program on the terminal writes comes out here: a stream.
            {"a terminal's master side", terminal.master, sys::kind::other, true},
        };
        others = {sockets[1]};
    }
    void TearDown() override {
        for (const kind_case& c : cases) {
            close(c.fd);
        }
        for (const int fd : others) {
            close(fd);
        }
    }

    std::vector<kind_case> cases;
    std::vector<int> others;  // the far ends
};

TEST_F(KindOf, IsHowTheFileIsRead) {
    for (const kind_case& c : cases) {
        EXPECT_EQ(sys::kind_of(c.fd), static_cast<long>(c.kind)) << c.what;
        EXPECT_EQ(sys::is_terminal(c.fd), c.kind == sys::kind::terminal) << c.what;
        EXPECT_EQ(sys::is_terminal_master(c.fd), c.master) << c.what;
    }
}

// Kernels before 4.11 have no statx, and some sandboxes refuse it: the
// kind is the same without it. Asked in a child under a seccomp filter that
// answers ENOSYS, which exits with a bit set for each case answered wrong,
// or 125 where no filter can be set (as under an emulator).
TEST_F(KindOf, IsTheSameWithoutStatx) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        static sock_filter filter[] = {
            {BPF_LD | BPF_W | BPF_ABS, 0, 0, static_cast<__u32>(offsetof(seccomp_data, nr))},
            {BPF_JMP | BPF_JEQ | BPF_K, 0, 1, static_cast<__u32>(SYS_statx)},
            {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ERRNO | static_cast<__u32>(ENOSYS)},
            {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW},
        };
        static const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
            _exit(125);
        }
        int wrong = 0;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            if (sys::kind_of(cases[i].fd) != static_cast<long>(cases[i].kind)) {
                wrong |= 1 << i;
            }
        }
        _exit(wrong);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 125) {
        GTEST_SKIP() << "no seccomp filter here";
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(WEXITSTATUS(status) & (1 << i), 0) << cases[i].what;
    }
}

// Exactly the bytes asked for, even from a packet-mode pipe, whose
// packet keeps its rest, where a read would drop it.
TEST(TakeFromPipe, TakesExactlyTheCountEvenFromAPacket) {
    const pipe_ends packets = test_pipe(O_DIRECT);
    ASSERT_TRUE(test_fd::write_fully(packets.write, "12 30 +"));
    ASSERT_TRUE(test_fd::write_fully(packets.write, " rest"));
    const auto take = [](int fd, std::size_t n) {
        std::string bytes(n, '\0');
        const long got = sys::take_from_pipe(fd, bytes.data(), n);
        return got < 0 ? "error " + std::to_string(-got)
                       : bytes.substr(0, static_cast<std::size_t>(got));
    };
    EXPECT_EQ(take(packets.read, 1), "1");
    EXPECT_EQ(take(packets.read, 3), "2 3");
    EXPECT_EQ(read_text(packets.read), "0 +");
    close(packets.write);
    EXPECT_EQ(take(packets.read, 64), " rest");
    EXPECT_EQ(take(packets.read, 64), "");  // the end of the input
    const int device = open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(take(device, 1), "error " + std::to_string(EBADF));  // open, but no pipe
    // Open for writing too, vmsplice would write into the pipe: refused, and
    // the pipe holds what it held.
    const pipe_ends p = test_pipe();
    ASSERT_TRUE(test_fd::write_fully(p.write, "12"));
    const std::string path = "/proc/self/fd/" + std::to_string(p.read);
    const int both = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(both, 0);
    EXPECT_EQ(take(both, 1), "error " + std::to_string(EINVAL));
    EXPECT_EQ(take(p.write, 1), "error " + std::to_string(EINVAL));
    EXPECT_EQ(read_text(p.read), "12");
    for (const int fd : {both, p.read, p.write}) {
        close(fd);
    }
    for (const int fd : {packets.read, device}) {
        close(fd);
    }
}

TEST(Close, ClosesTheDescriptorOnce) {
    const pipe_ends p = test_pipe();
    EXPECT_EQ(sys::close(p.read), 0);
    EXPECT_EQ(read_text(p.read), "error " + std::to_string(EBADF));
    EXPECT_EQ(sys::close(p.read), -EBADF);
    close(p.write);
}

TEST(MakePipe, GivesConnectedEndsClosedOnExec) {
    int ends[2] = {-1, -1};
    ASSERT_EQ(sys::make_pipe(ends), 0);
    for (const int end : ends) {
        EXPECT_EQ(sys::kind_of(end), static_cast<long>(sys::kind::pipe)) << end;
        EXPECT_EQ(fcntl(end, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << end;
    }
    EXPECT_EQ(sys::write(ends[1], "7 7 *", 5), 5);
    EXPECT_EQ(read_text(ends[0]), "7 7 *");
    close(ends[0]);
    close(ends[1]);
}

TEST(Tee, CopiesWithoutConsuming) {
    const pipe_ends from = test_pipe();
    const pipe_ends to = test_pipe();
    ASSERT_TRUE(test_fd::write_fully(from.write, "12 30 +"));
    EXPECT_EQ(sys::tee(from.read, to.write, 3), 3);
    EXPECT_EQ(read_text(to.read), "12 ");
    EXPECT_EQ(sys::tee(from.read, to.write, 64), 7);
    EXPECT_EQ(read_text(to.read), "12 30 +");
    EXPECT_EQ(read_text(from.read), "12 30 +");  // still all there
    close(from.write);
    EXPECT_EQ(sys::tee(from.read, to.write, 64), 0);  // the end of the input
    for (const int fd : {from.read, to.read, to.write}) {
        close(fd);
    }
}

TEST(Splice, ConsumesIntoTheDiscard) {
    const pipe_ends from = test_pipe();
    const long discard = sys::open_discard();
    ASSERT_GE(discard, 0);
    EXPECT_EQ(fcntl(static_cast<int>(discard), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_EQ(fcntl(static_cast<int>(discard), F_GETFL) & O_ACCMODE, O_WRONLY);
    ASSERT_TRUE(test_fd::write_fully(from.write, "12 30 + rest"));
    EXPECT_EQ(sys::splice(from.read, static_cast<int>(discard), 8), 8);
    EXPECT_EQ(read_text(from.read), "rest");  // the first eight are gone
    close(from.write);
    EXPECT_EQ(sys::splice(from.read, static_cast<int>(discard), 8), 0);  // the end of the input
    close(from.read);
    close(static_cast<int>(discard));
}

// From a packet-mode pipe, where a read of fewer bytes than a packet holds
// drops the rest of the packet, a splice of n takes n and leaves the rest.
TEST(Splice, TakesExactlyTheCountFromAPacket) {
    const pipe_ends from = test_pipe(O_DIRECT);
    const long discard = sys::open_discard();
    ASSERT_GE(discard, 0);
    ASSERT_TRUE(test_fd::write_fully(from.write, "12 30 + rest"));
    EXPECT_EQ(sys::splice(from.read, static_cast<int>(discard), 7), 7);
    EXPECT_EQ(read_text(from.read), " rest");
    close(from.write);
    close(from.read);
    close(static_cast<int>(discard));
}

TEST(PipeCapacity, GrowsOnRequest) {
    const pipe_ends p = test_pipe();
    const long before = sys::pipe_capacity(p.read);
    EXPECT_GT(before, 0);
    const auto bigger = static_cast<std::size_t>(before) * 2;
    EXPECT_GE(sys::set_pipe_capacity(p.write, bigger), static_cast<long>(bigger));
    EXPECT_GE(sys::pipe_capacity(p.read), static_cast<long>(bigger));  // one pipe, both ends
    close(p.read);
    close(p.write);
}

TEST(MapMemory, GivesZeroedWritableMemoryOrNothing) {
    constexpr std::size_t n = 128 * 1024;
    auto* const bytes = static_cast<unsigned char*>(sys::map_memory(n));
    ASSERT_NE(bytes, nullptr);
    for (std::size_t i = 0; i < n; i += 4096) {
        EXPECT_EQ(bytes[i], 0) << i;
        bytes[i] = 0x5a;
    }
    EXPECT_EQ(bytes[n - 1], 0);
    // The whole address space, which the program itself already shares.
    EXPECT_EQ(sys::map_memory(~std::size_t{0} & ~std::size_t{4095}), nullptr);
}

TEST(Peek, LooksWithoutConsuming) {
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    ASSERT_TRUE(test_fd::write_fully(sockets[1], "5 3 *"));
    std::string seen(64, '\0');
    EXPECT_EQ(sys::peek(sockets[0], seen.data(), 3), 3);
    EXPECT_EQ(seen.substr(0, 3), "5 3");
    EXPECT_EQ(sys::peek(sockets[0], seen.data(), seen.size()), 5);
    EXPECT_EQ(seen.substr(0, 5), "5 3 *");
    EXPECT_EQ(read_text(sockets[0]), "5 3 *");  // still all there
    shutdown(sockets[1], SHUT_WR);
    EXPECT_EQ(sys::peek(sockets[0], seen.data(), seen.size()), 0);  // the end of the input
    close(sockets[0]);
    close(sockets[1]);
}

// Two messages sent before any is received, the first read with less room
// than it holds: a stream socket hands over the bytes asked for and keeps
// the rest; a datagram or a record goes whole with any receive, which says
// when it was cut short. A message that fits its room exactly is whole.
struct receive_case {
    const char* what;
    int type;
    const char* cut;   // what a receive of 3 bytes of "12 30 +" gets
    const char* next;  // and the next receive, after "5 6 *" was sent too
};

TEST(Receive, TellsAMessageCutShortFromAWholeOne) {
    const receive_case cases[] = {
        {"a stream socket", SOCK_STREAM, "12 ", "30 +5 6 *"},
        {"a datagram socket", SOCK_DGRAM, "cut short", "5 6 *"},
        {"a seqpacket socket", SOCK_SEQPACKET, "cut short", "5 6 *"},
    };
    for (const receive_case& c : cases) {
        const socket_ends s = test_sockets(c.type);
        send_all(s.write, "12 30 +");
        send_all(s.write, "5 6 *");
        EXPECT_EQ(receive_text(s.read, 3), c.cut) << c.what;
        EXPECT_EQ(receive_text(s.read), c.next) << c.what;
        send_all(s.write, "7 8 -");
        EXPECT_EQ(receive_text(s.read, 5), "7 8 -") << c.what;
        close(s.read);
        close(s.write);
    }
}

// A stream or seqpacket socket ends where its peer shuts it down; a
// datagram socket has no end but an empty datagram, which is taken like any
// other and leaves the next.
TEST(Receive, AnswersZeroAtTheEndOfTheInput) {
    for (const int type : {SOCK_STREAM, SOCK_SEQPACKET}) {
        const socket_ends s = test_sockets(type);
        send_all(s.write, "42");
        ASSERT_EQ(shutdown(s.write, SHUT_WR), 0);
        EXPECT_EQ(receive_text(s.read), "42") << type;
        EXPECT_EQ(receive_text(s.read), "") << type;
        EXPECT_EQ(receive_text(s.read), "") << type;  // and stays ended
        close(s.read);
        close(s.write);
    }
    const socket_ends s = test_sockets(SOCK_DGRAM);
    send_all(s.write, "");
    send_all(s.write, "1");
    EXPECT_EQ(receive_text(s.read), "");
    EXPECT_EQ(receive_text(s.read), "1");
    close(s.read);
    close(s.write);
}

TEST(IsStreamSocket, OnlyASocketOfStreamType) {
    const socket_ends stream = test_sockets(SOCK_STREAM);
    const socket_ends datagrams = test_sockets(SOCK_DGRAM);
    const socket_ends records = test_sockets(SOCK_SEQPACKET);
    const int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(tcp, 0);
    ASSERT_GE(udp, 0);
    const pipe_ends p = test_pipe();
    const int file = test_fd::memory_file("1 2 +");
    const int closed = closed_descriptor();
    const struct {
        const char* what;
        int fd;
        bool stream;
    } cases[] = {
        {"a unix stream socket", stream.read, true},
        {"its peer", stream.write, true},
        {"a TCP socket", tcp, true},
        {"a unix datagram socket", datagrams.read, false},
        {"a seqpacket socket", records.read, false},
        {"a UDP socket", udp, false},
        {"a pipe", p.read, false},
        {"a file", file, false},
        {"a closed descriptor", closed, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sys::is_stream_socket(c.fd), c.stream) << c.what;
    }
    for (const int fd : {stream.read, stream.write, datagrams.read, datagrams.write, records.read,
                         records.write, tcp, udp, p.read, p.write, file}) {
        close(fd);
    }
}

// A peek offset, once set, starts each peek there (0 is an offset too); a
// socket with none, one whose protocol has none, and anything that is no
// socket are peeked at from the front. A descriptor the system says
// nothing of is taken to have one, as is one known to be a socket that
// answers as none.
TEST(PeeksFromTheFront, UnlessAPeekOffsetIsSet) {
    const socket_ends stream = test_sockets(SOCK_STREAM);
    const socket_ends at_zero = test_sockets(SOCK_STREAM);
    const socket_ends at_three = test_sockets(SOCK_STREAM);
    const socket_ends datagrams = test_sockets(SOCK_DGRAM);
    const pipe_ends p = test_pipe();
    const int file = test_fd::memory_file("1 2 +");
    // Netlink has no peek offset, where this system lets one be opened.
    const int netlink = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, 0);
    const int closed = closed_descriptor();
    const auto set_offset = [](int fd, int offset) {
        return setsockopt(fd, SOL_SOCKET, SO_PEEK_OFF, &offset, sizeof offset) == 0;
    };
    // An emulator may not pass the option on to the kernel.
    const bool offsets_set = set_offset(at_zero.read, 0) && set_offset(at_three.read, 3) &&
                             set_offset(datagrams.read, 3);
    struct peek_case {
        const char* what;
        int fd;
        bool known_socket;
        bool from_the_front;
    };
    std::vector<peek_case> cases = {
        {"a socket with none set", stream.read, true, true}, {"a pipe", p.read, false, true},
        {"a pipe taken for a socket", p.read, true, false},  {"a file", file, false, true},
        {"a closed descriptor", closed, false, false},
    };
    if (offsets_set) {
        cases.push_back({"a socket whose offset is 0", at_zero.read, true, false});
        cases.push_back({"a socket whose offset is 3", at_three.read, true, false});
        cases.push_back({"a datagram socket whose offset is 3", datagrams.read, true, false});
    }
    if (netlink >= 0) {
        cases.push_back({"a netlink socket", netlink, true, true});
    }
    for (const peek_case& c : cases) {
        EXPECT_EQ(sys::peeks_from_the_front(c.fd, c.known_socket), c.from_the_front) << c.what;
    }
    for (const int fd :
         {stream.read, stream.write, at_zero.read, at_zero.write, at_three.read, at_three.write,
          datagrams.read, datagrams.write, p.read, p.write, file, netlink}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    if (!offsets_set) {
        GTEST_SKIP() << "no peek offset can be set here (an emulator's getsockopt passes it on, "
                        "its setsockopt does not)";
    }
}

// Linux's packet-mode pipe drops what a short read leaves of its packet:
// the next read gets the next packet.
TEST(ShortReadsDropPackets, AsAPacketModePipeDoes) {
    const pipe_ends packets = test_pipe(O_DIRECT);
    ASSERT_TRUE(test_fd::write_fully(packets.write, "12 30 +"));
    ASSERT_TRUE(test_fd::write_fully(packets.write, "rest"));
    EXPECT_EQ(read_text(packets.read, 1), "1");
    const bool dropped = read_text(packets.read) == "rest";
    EXPECT_TRUE(dropped);
    EXPECT_EQ(sys::short_reads_drop_packets(), dropped);
    close(packets.read);
    close(packets.write);
}

TEST(WaitUntilReady, WaitsForBytesThatComeLater) {
    const pipe_ends p = test_pipe(O_NONBLOCK);
    std::thread writer([&p] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        test_fd::write_fully(p.write, "9");
    });
    EXPECT_EQ(sys::wait_until_ready(p.read, sys::readiness::readable), 0);
    // Had it returned early, this non-blocking read would find nothing yet.
    EXPECT_EQ(read_text(p.read), "9");
    writer.join();
    EXPECT_EQ(sys::wait_until_ready(p.write, sys::readiness::writable),
              0);  // room in the pipe: at once
    close(p.read);
    close(p.write);
}

void ignore_signal(int /*unused*/) {}

// SIGUSR1 to the thread that made it, every 50 ms until it goes (again and
// again, in case one comes before the call it is to interrupt begins), with
// a handler that does nothing and no SA_RESTART, though poll and ppoll are
// never restarted anyway.
class repeated_signal {
public:
    repeated_signal() {
        struct sigaction handler {};
        handler.sa_handler = ignore_signal;
        if (sigaction(SIGUSR1, &handler, &before_) != 0) {
            test_fd::fail_system("sigaction");
        }
        sender_ = std::thread([this, target = pthread_self()] {
            while (!done_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                pthread_kill(target, SIGUSR1);
            }
        });
    }
    repeated_signal(const repeated_signal&) = delete;
    repeated_signal& operator=(const repeated_signal&) = delete;
    ~repeated_signal() {
        done_ = true;
        sender_.join();
        sigaction(SIGUSR1, &before_, nullptr);
    }

private:
    struct sigaction before_ {};
    std::atomic<bool> done_{false};
    std::thread sender_;
};

TEST(WaitUntilReady, ReportsAnInterruption) {
    const pipe_ends p = test_pipe();
    {
        const repeated_signal interrupter;
        EXPECT_EQ(sys::wait_until_ready(p.read, sys::readiness::readable), -EINTR);
    }
    close(p.read);
    close(p.write);
}

// Bounds wide enough that a busy machine or an emulator never fails them:
// a pause that loses the whole seconds, or takes milliseconds for
// microseconds, ends far too soon, and one that takes them for seconds far
// too late.
TEST(Pause, SleepsAboutAsLongAsAsked) {
    using std::chrono::milliseconds;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sys::pause(1100), 0);  // a second and a part of one, as the kernel is told them
    const auto slept = std::chrono::steady_clock::now() - start;
    EXPECT_GE(slept, milliseconds(1000));
    EXPECT_LT(slept, milliseconds(30000));
}

TEST(Pause, EndsEarlyOnASignal) {
    const auto start = std::chrono::steady_clock::now();
    {
        const repeated_signal interrupter;
        EXPECT_EQ(sys::pause(120000), -EINTR);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60000));
}

}  // namespace
