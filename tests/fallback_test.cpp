// The built executable where the system refuses it the calls it looks at or
// gives back input with (a sandbox's seccomp profile, an old kernel, too few
// descriptors), and on the inputs that read(2) treats unlike an ordinary
// pipe or file: packet-mode pipes and files opened with O_DIRECT. Whatever
// the system says, the result is right and what follows the calculation
// stays for the next reader, or the run fails with status 1: never a result
// with a silent loss.
#include <fcntl.h>
#include <linux/net.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "case_names.h"
#include "process_support.h"
#include "reference_model.h"
#include "seccomp_support.h"

namespace test_process {
void PrintTo(const outcome& r, std::ostream* os) {
    *os << test_names::quoted(r.out) << ", status " << r.status;
}
}  // namespace test_process

namespace {

using test_process::outcome;
using test_process::run_calc16;
using test_seccomp::build_filter;
using test_seccomp::file_kind_calls;
using test_seccomp::refusal;
using test_seccomp::refusals;

// --- Calls the filter refuses (seccomp_support.h) --------------------------------

// Seeks on standard input; with nonzero_offset only those that move it,
// which leaves the program's probe of the current offset alone and refuses
// its give-back. The offset is argument 1 of lseek, and its high half that
// of _llseek: both nonzero for a step back.
refusals seek_calls(int error, bool nonzero_offset) {
    const int arg = nonzero_offset ? 1 : 0;
    refusals calls{refusal{SYS_lseek, error, {arg, 0, nonzero_offset}}};
#ifdef SYS__llseek
    calls.push_back(refusal{SYS__llseek, error, {arg, 0, nonzero_offset}});
#endif
    return calls;
}

// Reading a socket: recvmsg, recvfrom, and on the 32-bit systems whose C
// library still goes through it, socketcall.
refusals peek_calls(int error) {
    refusals calls{refusal{SYS_recvmsg, error}, refusal{SYS_recvfrom, error}};
#ifdef SYS_recv
    calls.push_back(refusal{SYS_recv, error});
#endif
#ifdef SYS_socketcall
    // Only its receiving calls: through it the C library also asks what
    // kind of socket it is, which is not a peek.
    for (const std::uint32_t receiving : {SYS_RECV, SYS_RECVFROM, SYS_RECVMSG}) {
        calls.push_back(refusal{SYS_socketcall, error, {0, receiving}});
    }
#endif
    return calls;
}

// A run that never ends fails in 30 seconds rather than hanging the suite;
// under wine, which reads a Linux pipe a byte at a time, in 120.
void end_a_hung_run() {
#if CALC16_UNDER_WINE
    alarm(120);
#else
    alarm(30);
#endif
}

// Where a row limits descriptors too: room for the standard three and
// descriptor_limit - 3 more (0: no limit). Set in the test process, read in
// the child.
rlim_t descriptor_limit = 0;

void limit_descriptors(rlim_t n) {
    // Whatever the test's own runner left open would count against it.
    for (int fd = 3; fd < 1024; ++fd) {
        close(fd);
    }
    const rlimit few{n, n};
    setrlimit(RLIMIT_NOFILE, &few);
}

// 125 says the filter could not be set up here.
void refuse_filtered_calls() {
    end_a_hung_run();
    if (descriptor_limit > 0) {
        limit_descriptors(descriptor_limit);
    }
    if (!test_seccomp::install_filter()) {
        _exit(125);
    }
}

// --- Runs and what they leave ------------------------------------------------------

enum class input_kind {
    pipe,
    packets,        // a packet-mode pipe, a packet for every five bytes
    small_packets,  // the same, a packet for every two bytes
    large_packets,  // the same, a packet for every 3000 bytes, in a 1 MiB pipe
    late_packets,   // two-byte packets, written 100 ms apart once the run is waiting
    // Three-byte packets in a pipe that holds one, its writer waiting to
    // refill it the moment a read takes one: a one-byte read drops the rest
    // of its packet, and what the pipe holds never shows it.
    refilled_packets,
    late_non_blocking,  // a pipe left non-blocking, written once the run is waiting
    eventfd,            // a counter, whose eight bytes are what it reads
    read_write_pipe,    // a pipe opened again for reading and writing, as <> opens a FIFO
    socket,
    datagrams,   // a datagram socket, a datagram for every two bytes, never ended
    seqpackets,  // a seqpacket socket, a packet for every two bytes, then its end
    file,
    // A file opened with O_DIRECT, whose first five bytes an earlier reader
    // took, which leaves the offset in mid-block.
    direct_file,
    closed,  // no standard input at all
};

const char* name_of(input_kind kind) {
    switch (kind) {
    case input_kind::pipe:
        return "pipe";
    case input_kind::packets:
        return "packet-mode pipe";
    case input_kind::small_packets:
        return "packet-mode pipe of two-byte packets";
    case input_kind::large_packets:
        return "packet-mode pipe of 3000-byte packets";
    case input_kind::late_packets:
        return "packet-mode pipe whose packets come late";
    case input_kind::refilled_packets:
        return "packet-mode pipe refilled as it is read";
    case input_kind::late_non_blocking:
        return "non-blocking pipe written late";
    case input_kind::eventfd:
        return "eventfd";
    case input_kind::read_write_pipe:
        return "pipe open for reading and writing";
    case input_kind::socket:
        return "socket";
    case input_kind::datagrams:
        return "datagram socket";
    case input_kind::seqpackets:
        return "seqpacket socket";
    case input_kind::direct_file:
        return "file opened with O_DIRECT, in mid-block";
    case input_kind::closed:
        return "closed descriptor";
    default:
        return "file";
    }
}

struct left_over {
    outcome result;
    std::string rest;  // what the next reader of the input sees
    bool operator==(const left_over&) const = default;
};

void PrintTo(const left_over& r, std::ostream* os) {
    test_process::PrintTo(r.result, os);
    *os << ", then " << test_names::quoted(r.rest.substr(0, 40));
}

// A file holding bytes, opened with O_DIRECT, on a file system that allows
// it; -1 where none does.
int direct_file(const std::string& bytes) {
    char path[] = "/var/tmp/calc16-direct-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        return -1;
    }
    const bool written = test_fd::write_fully(fd, bytes);
    close(fd);
    const int direct = written ? open(path, O_RDONLY | O_DIRECT | O_CLOEXEC) : -1;
    unlink(path);
    return direct;
}

// A pipe in packet mode (pipe2 with O_DIRECT), each write a packet, all
// written before any run starts. A read shorter than a packet drops the
// rest of it.
class packet_pipe {
public:
    explicit packet_pipe(const std::vector<std::string>& packets, int capacity = 0) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_DIRECT) != 0) {
            test_fd::fail_system("pipe2");
        }
        read_end_ = ends[0];
        if (capacity > 0 && fcntl(ends[1], F_SETPIPE_SZ, capacity) < 0) {
            test_fd::fail_system("F_SETPIPE_SZ");
        }
        for (const std::string& p : packets) {
            if (write(ends[1], p.data(), p.size()) != static_cast<ssize_t>(p.size())) {
                test_fd::fail_system("write");
            }
        }
        close(ends[1]);
    }
    ~packet_pipe() { close(read_end_); }
    packet_pipe(const packet_pipe&) = delete;
    packet_pipe& operator=(const packet_pipe&) = delete;

    int read_end() const { return read_end_; }

private:
    int read_end_ = -1;
};

std::vector<std::string> in_packets(const std::string& bytes, std::size_t size) {
    std::vector<std::string> packets;
    for (std::size_t at = 0; at < bytes.size(); at += size) {
        packets.push_back(bytes.substr(at, size));
    }
    return packets;
}

// Everything a socket holds now, datagram after datagram, without waiting.
// An empty datagram shows as "[empty]"; on a seqpacket socket an empty
// record cannot be told from the end, and the reading stops there.
std::string read_what_waits(int fd) {
    int type = 0;
    socklen_t size = sizeof type;
    getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size);
    std::string bytes;
    std::vector<char> datagram(std::size_t{4} << 20);  // room for the largest sent
    for (ssize_t n; (n = recv(fd, datagram.data(), datagram.size(), MSG_DONTWAIT)) >= 0;) {
        if (n == 0 && type != SOCK_DGRAM) {
            break;
        }
        bytes.append(n == 0 ? std::string_view("[empty]")
                            : std::string_view(datagram.data(), static_cast<std::size_t>(n)));
    }
    return bytes;
}

// A socket pair of the type given, with the pieces sent as datagrams from
// the other end; a seqpacket socket is then ended, a datagram socket cannot
// be. False where the system will not send a datagram that large.
bool datagram_socket(int type, const std::vector<std::string>& pieces, int (&ends)[2]) {
    if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends) != 0) {
        test_fd::fail_system("socketpair");
    }
    // Room for datagrams of several MiB: forced where the test may.
    const int big = 1 << 23;
    if (setsockopt(ends[1], SOL_SOCKET, SO_SNDBUFFORCE, &big, sizeof big) != 0) {
        setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    }
    for (const std::string& p : pieces) {
        if (send(ends[1], p.data(), p.size(), 0) != static_cast<ssize_t>(p.size())) {
            if (errno == EMSGSIZE) {
                close(ends[0]);
                close(ends[1]);
                return false;
            }
            test_fd::fail_system("send");
        }
    }
    if (type == SOCK_SEQPACKET) {
        shutdown(ends[1], SHUT_WR);
    }
    return true;
}

left_over run_on_datagrams(int type, const std::vector<std::string>& pieces, void (*prepare)()) {
    int ends[2];
    if (!datagram_socket(type, pieces, ends)) {
        test_fd::fail_system("send");
    }
    left_over r;
    r.result = run_calc16({.in = ends[0], .prepare_child = prepare});
    r.rest = read_what_waits(ends[0]);
    close(ends[0]);
    close(ends[1]);
    return r;
}

left_over run_and_read_the_rest(input_kind kind, const std::string& input, void (*prepare)()) {
    left_over r;
    if (kind == input_kind::closed) {
        r.result = run_calc16({.in = test_process::closed, .prepare_child = prepare});
    } else if (kind == input_kind::packets || kind == input_kind::small_packets) {
        const packet_pipe pipe(in_packets(input, kind == input_kind::packets ? 5 : 2));
        r.result = run_calc16({.in = pipe.read_end(), .prepare_child = prepare});
        r.rest = test_fd::read_all(pipe.read_end());
    } else if (kind == input_kind::large_packets) {
        const packet_pipe pipe(in_packets(input, 3000), 1 << 20);
        r.result = run_calc16({.in = pipe.read_end(), .prepare_child = prepare});
        r.rest = test_fd::read_all(pipe.read_end());
    } else if (kind == input_kind::late_packets) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_DIRECT) != 0) {
            test_fd::fail_system("pipe2");
        }
        std::thread writer([&] {
            for (const std::string& p : in_packets(input, 2)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (write(ends[1], p.data(), p.size()) != static_cast<ssize_t>(p.size())) {
                    break;
                }
            }
            close(ends[1]);
        });
        r.result = run_calc16({.in = ends[0], .prepare_child = prepare});
        writer.join();
        r.rest = test_fd::read_all(ends[0]);
        close(ends[0]);
    } else if (kind == input_kind::refilled_packets) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_DIRECT) != 0) {
            test_fd::fail_system("pipe2");
        }
        if (fcntl(ends[1], F_SETPIPE_SZ, 4096) < 0) {
            test_fd::fail_system("F_SETPIPE_SZ");
        }
        std::thread writer([&] {
            for (const std::string& p : in_packets(input, 3)) {
                if (write(ends[1], p.data(), p.size()) != static_cast<ssize_t>(p.size())) {
                    break;
                }
            }
            close(ends[1]);
        });
        r.result = run_calc16({.in = ends[0], .prepare_child = prepare});
        r.rest = test_fd::read_all(ends[0]);
        writer.join();
        close(ends[0]);
    } else if (kind == input_kind::late_non_blocking) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
            test_fd::fail_system("pipe2");
        }
        std::thread writer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            test_fd::write_fully(ends[1], input);
            close(ends[1]);
        });
        r.result = run_calc16({.in = ends[0], .prepare_child = prepare});
        writer.join();
        r.rest = test_fd::read_all(ends[0]);
        close(ends[0]);
    } else if (kind == input_kind::read_write_pipe) {
        test_fd::fed_pipe pipe(test_fd::chunked(input, 65536));
        const std::string path = "/proc/self/fd/" + std::to_string(pipe.read_end());
        const int both = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (both < 0) {
            test_fd::fail_system("open of the pipe for reading and writing");
        }
        r.result = run_calc16({.in = both, .prepare_child = prepare});
        close(both);  // the last writer but the feeding thread's, which ends
        r.rest = test_fd::read_all(pipe.read_end());
    } else if (kind == input_kind::eventfd) {
        // The counter's bytes are the input's first eight, as this
        // machine lays out a number.
        std::uint64_t counter = 0;
        std::memcpy(&counter, input.data(), std::min(input.size(), sizeof counter));
        const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd < 0 || ::eventfd_write(fd, counter) != 0) {
            test_fd::fail_system("eventfd");
        }
        r.result = run_calc16({.in = fd, .prepare_child = prepare});
        if (eventfd_t left = 0; ::eventfd_read(fd, &left) == 0) {
            r.rest.assign(reinterpret_cast<const char*>(&left), sizeof left);
        }
        close(fd);
    } else if (kind == input_kind::datagrams || kind == input_kind::seqpackets) {
        return run_on_datagrams(kind == input_kind::datagrams ? SOCK_DGRAM : SOCK_SEQPACKET,
                                in_packets(input, 2), prepare);
    } else if (kind == input_kind::direct_file) {
        const int fd = direct_file("used " + input);
        if (fd < 0 || lseek(fd, 5, SEEK_SET) != 5) {
            test_fd::fail_system("a file opened with O_DIRECT");
        }
        r.result = run_calc16({.in = fd, .prepare_child = prepare});
        // The test's own reads are not aligned as O_DIRECT wants them.
        if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_DIRECT) != 0) {
            test_fd::fail_system("fcntl");
        }
        r.rest = test_fd::read_all(fd);
        close(fd);
    } else if (kind == input_kind::file) {
        const int fd = test_fd::memory_file(input);
        r.result = run_calc16({.in = fd, .prepare_child = prepare});
        r.rest = test_fd::read_all(fd);
        close(fd);
    } else if (kind == input_kind::pipe) {
        test_fd::fed_pipe pipe(test_fd::chunked(input, 65536));
        r.result = run_calc16({.in = pipe.read_end(), .prepare_child = prepare});
        r.rest = test_fd::read_all(pipe.read_end());
    } else {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            test_fd::fail_system("socketpair");
        }
        std::thread writer([&] {
            test_fd::write_fully(ends[1], input);
            shutdown(ends[1], SHUT_WR);
        });
        r.result = run_calc16({.in = ends[0], .prepare_child = prepare});
        r.rest = test_fd::read_all(ends[0]);
        writer.join();
        close(ends[0]);
        close(ends[1]);
    }
    return r;
}

const std::string calculation = "12 30 + rest";
const std::string long_calculation = std::string(200000, ' ') + calculation;
const left_over kept{outcome{"42", 0}, " rest"};
const left_over unreadable{outcome{"", 1}, ""};
// Where a byte read alone could drop bytes unseen and nothing would show
// it, nothing is read.
const left_over not_read{outcome{"", 1}, calculation};

// --- Calls refused ---------------------------------------------------------------

struct refusal_case {
    const char* what;
    refusals refused;
    input_kind kind;
    std::string input;
    left_over expected;
    rlim_t descriptors = 0;  // a limit on descriptors as well, where nonzero
    // The refusal depends on a socket call's own arguments, which a filter
    // cannot see where the C library goes through socketcall.
    bool sees_socket_arguments = false;
};

void PrintTo(const refusal_case& c, std::ostream* os) {
    *os << c.what << " on a " << name_of(c.kind);
}

std::string refusal_case_name(const testing::TestParamInfo<refusal_case>& info) {
    return test_names::case_name(info.index, info.param.what);
}

class Refused : public testing::TestWithParam<refusal_case> {};

TEST_P(Refused, NothingIsLostSilently) {
    if (test_process::under_emulator()) {
        GTEST_SKIP() << "the filter would bind the emulator, not the program";
    }
    const refusal_case& c = GetParam();
    if (test_process::under_test.dynamic && c.kind == input_kind::closed) {
        GTEST_SKIP() << "the dynamic loader would open its libraries as standard input";
    }
#ifdef SYS_socketcall
    if (c.sees_socket_arguments && !test_process::under_test.freestanding) {
        GTEST_SKIP() << "the C library receives through socketcall, whose arguments a filter "
                        "cannot see";
    }
#endif
    if (c.descriptors > 0 && test_process::under_test.dynamic) {
        GTEST_SKIP() << "the dynamic loader needs descriptors of its own to open libraries";
    }
    build_filter(c.refused);
    descriptor_limit = c.descriptors;
    const left_over r = run_and_read_the_rest(c.kind, c.input, refuse_filtered_calls);
    descriptor_limit = 0;
    if (r.result.status == 125) {
        GTEST_SKIP() << "no seccomp filter here";
    }
    EXPECT_EQ(r, c.expected);
}

std::vector<refusal_case> refusal_rows() {
    const auto pipe = input_kind::pipe;
    const auto socket = input_kind::socket;
    const auto file = input_kind::file;
    const auto packets = input_kind::packets;
    std::vector<refusal_case> rows;
    const auto row = [&rows](const char* what, refusals refused, input_kind kind,
                             const std::string& input, const left_over& expected,
                             rlim_t descriptors = 0) {
        rows.push_back(refusal_case{what, std::move(refused), kind, input, expected, descriptors});
    };
    const auto only = [](long call, int error) { return refusals{refusal{call, error}}; };
    // An old kernel, or a freestanding build's first way of telling the kind
    // of file, forbidden.
    row("statx missing", only(SYS_statx, ENOSYS), pipe, calculation, kept);
    row("statx forbidden", only(SYS_statx, EPERM), pipe, calculation, kept);
    // No kind at all: it is found by trying.
    row("no file kind", file_kind_calls(EPERM), pipe, calculation, kept);
    row("no file kind", file_kind_calls(EPERM), socket, calculation, kept);
    // A file seeks, and is read as one before its kind is asked; a datagram
    // socket is tried as a pipe, whose tee it refuses, and then peeked at.
    row("no file kind", file_kind_calls(EPERM), input_kind::datagrams, calculation,
        left_over{outcome{"42", 0}, "rest"});
    row("no file kind, long", file_kind_calls(ENOSYS), pipe, long_calculation, kept);
    // No kind, and no look either: a byte at a time, from what answers as no
    // socket, and then as no pipe.
    row("no file kind, tee forbidden", file_kind_calls(EPERM) + only(SYS_tee, EPERM), pipe,
        calculation, kept);
    row("no file kind, tee forbidden", file_kind_calls(EPERM) + only(SYS_tee, EPERM), packets,
        calculation, kept);
    row("no file kind, pipe2 forbidden", file_kind_calls(EPERM) + only(SYS_pipe2, EPERM), pipe,
        calculation, kept);
    row("no file kind, seek forbidden", file_kind_calls(EPERM) + seek_calls(EPERM, false), file,
        calculation, kept);
    // No private pipe to look through.
    row("pipe2 forbidden", only(SYS_pipe2, EPERM), pipe, calculation, kept);
    row("pipe2 forbidden, long", only(SYS_pipe2, EPERM), pipe, long_calculation, kept);
    // No look at a pipe.
    row("tee forbidden", only(SYS_tee, EPERM), pipe, calculation, kept);
    row("tee missing", only(SYS_tee, ENOSYS), pipe, calculation, kept);
    row("tee forbidden, long", only(SYS_tee, EACCES), pipe, long_calculation, kept);
    // A packet-mode pipe that cannot be looked at is read a byte at a time
    // by vmsplice, which takes exactly one byte even from a packet, or
    // where that is refused, by a splice through the private pipe. Where
    // neither can be done, nothing is read: a byte read alone would take
    // the rest of its packet with it, unseen while a writer adds to the pipe
    // (refilled_packets, under strace below).
    const auto small_packets = input_kind::small_packets;
    const auto late_packets = input_kind::late_packets;
    const refusals no_vmsplice = only(SYS_vmsplice, EPERM);
    row("tee forbidden", only(SYS_tee, EPERM), packets, calculation, kept);
    row("tee forbidden", only(SYS_tee, EPERM), late_packets, calculation, kept);
    row("pipe2 forbidden", only(SYS_pipe2, EPERM), packets, calculation, kept);
    row("pipe2 forbidden", only(SYS_pipe2, EPERM), small_packets, calculation, kept);
    row("pipe2 forbidden", only(SYS_pipe2, EPERM), late_packets, calculation, kept);
    row("tee and splice forbidden", only(SYS_tee, EPERM) + only(SYS_splice, EPERM), late_packets,
        calculation, kept);
    row("tee and vmsplice forbidden", only(SYS_tee, EPERM) + no_vmsplice, small_packets,
        calculation, kept);
    row("tee and vmsplice forbidden", only(SYS_tee, EPERM) + no_vmsplice, late_packets, calculation,
        kept);
    // vmsplice on a descriptor open for writing too would write into the
    // pipe: there the byte is spliced through the private pipe, or not read.
    row("tee forbidden", only(SYS_tee, EPERM), input_kind::read_write_pipe, calculation, kept);
    row("pipe2 forbidden", only(SYS_pipe2, EPERM), input_kind::read_write_pipe, calculation,
        not_read);
    // The input ends before the operator: the splice that meets its end
    // moves nothing, and there is nothing to read out of the private pipe.
    row("tee and vmsplice forbidden, ended early", only(SYS_tee, EPERM) + no_vmsplice, pipe,
        "12 30", left_over{outcome{"", 0}, ""});
    row("tee, vmsplice and splice forbidden",
        only(SYS_tee, EPERM) + no_vmsplice + only(SYS_splice, EPERM), late_packets, calculation,
        not_read);
    row("pipe2 and vmsplice forbidden", only(SYS_pipe2, EPERM) + no_vmsplice, small_packets,
        calculation, not_read);
    row("pipe2 and vmsplice forbidden", only(SYS_pipe2, EPERM) + no_vmsplice, pipe, calculation,
        not_read);
    // With room for one descriptor besides the standard three, the program's
    // own copy of standard error makes room for both ends of the private
    // pipe; with none, there is no private pipe.
    row("vmsplice forbidden, four descriptors", no_vmsplice, packets, calculation, kept, 4);
    row("vmsplice forbidden, three descriptors", no_vmsplice, packets, calculation, not_read, 3);
    // A packet-mode pipe with nothing to splice with is shared as a
    // datagram socket is: the bytes owed are read, exactly up to the last
    // byte used, and the rest of the packet in which the calculation ends
    // is lost (" re" of " + re").
    row("splice forbidden", only(SYS_splice, EPERM), packets, calculation,
        left_over{outcome{"42", 0}, "st"});
    // Long, the looks fill the buffer and end inside a packet, which must
    // not be read short before it is seen whole.
    row("splice forbidden, long", only(SYS_splice, EPERM), input_kind::large_packets,
        long_calculation, left_over{outcome{"42", 0}, ""});
    // Nowhere to splice to: what was looked at is read instead.
    row("splice forbidden", only(SYS_splice, EPERM), pipe, long_calculation, kept);
    row("splice missing", only(SYS_splice, ENOSYS), pipe, long_calculation, kept);
    // No /dev/null: opening for writing alone refused (O_LARGEFILE, x86's,
    // as the C library adds it on 32-bit systems), which leaves a dynamic
    // loader its libraries.
    refusals no_discard;
    for (const int flags : {O_WRONLY | O_CLOEXEC, O_WRONLY | O_CLOEXEC | 0100000}) {
        no_discard.push_back(refusal{SYS_openat, EMFILE, {2, static_cast<std::uint32_t>(flags)}});
    }
    row("no discard", no_discard, packets, calculation, kept);
    // No peek at a socket: a stream socket is read a byte at a time. A
    // datagram socket is received from a byte at a time, and the first
    // datagram cut short shows; with that refused too, it is not read at
    // all. The datagrams "1a" "2b" " c" ... hold the same stream as
    // "1a2b c3d e+fzz", which has no second operand; a run that took one
    // byte of each would compute 12 3 +.
    row("peek forbidden", peek_calls(EPERM), socket, calculation, kept);
    row("peek forbidden, long", peek_calls(EPERM), socket, long_calculation, kept);
    const std::string hidden_loss = "1a2b c3d e+fzz";
    const refusals no_recvfrom{refusal{SYS_recvfrom, EPERM}};
    // The peek refused, and the receive that is left still reports the
    // datagram it cut short.
    const refusals only_peeks{refusal{SYS_recvmsg, EPERM, {2, MSG_PEEK}},
                              refusal{SYS_recvfrom, EPERM}};
    for (const input_kind sockets : {input_kind::datagrams, input_kind::seqpackets}) {
        row("only the peek forbidden", only_peeks, sockets, hidden_loss,
            left_over{outcome{"", 1}, "2b c3d e+fzz"});
        rows.back().sees_socket_arguments = true;
        row("recvfrom forbidden", no_recvfrom, sockets, hidden_loss,
            left_over{outcome{"", 0}, "2b c3d e+fzz"});
        row("peek forbidden", peek_calls(EPERM), sockets, hidden_loss,
            left_over{outcome{"", 1}, hidden_loss});
        // Of no known kind, with no private pipe to try it as a pipe: it is
        // peeked at all the same, and not read a byte at a time, which would
        // cut its first datagram short.
        row("no file kind, pipe2 forbidden", file_kind_calls(EPERM) + only(SYS_pipe2, EPERM),
            sockets, calculation, left_over{outcome{"42", 0}, "rest"});
        // Of no known kind, with the receive refused as well as the peek: a
        // refusal does not say that it is no socket, to be read a byte at a
        // time as a pipe would be.
        row("no file kind, peek forbidden", file_kind_calls(EPERM) + peek_calls(EPERM), sockets,
            hidden_loss, left_over{outcome{"", 1}, hidden_loss});
    }
    // A socket whose kind cannot be told is tried as a pipe, then peeked
    // at: the byte that ends a failed operand stays for the next reader.
    row("no file kind, failed operand", file_kind_calls(EPERM), socket, "12 x rest",
        left_over{outcome{"", 0}, "x rest"});
    // A file that cannot be given back what is read ahead is read exactly.
    row("seek forbidden", seek_calls(EPERM, false), file, calculation, kept);
    row("seek forbidden, long", seek_calls(ESPIPE, false), file, long_calculation, kept);
    row("seek forbidden, ended early", seek_calls(EPERM, false), file, "12 30",
        left_over{outcome{"", 0}, ""});
    // Refused once bytes were read ahead: the input is unreadable, and the
    // run says so.
    row("give-back refused", seek_calls(EPERM, true), file, calculation, unreadable);
    // A seek that succeeds without moving: the counter's "1 2+" was read
    // with four bytes more, which it cannot be given back.
    row("nothing refused, a give-back that does not move", {}, input_kind::eventfd, "1 2+",
        left_over{outcome{"", 1}, ""});
    // A wait refused is no reason to stop: the retries pause instead, and
    // only where the pause is refused too do they give up, rather than
    // retry in a tight loop.
    refusals no_wait = only(SYS_ppoll, EPERM);
    refusals no_sleep = only(SYS_clock_nanosleep, EPERM);
#ifdef SYS_poll
    no_wait.push_back(refusal{SYS_poll, EPERM});
#endif
#ifdef SYS_ppoll_time64
    no_wait.push_back(refusal{SYS_ppoll_time64, EPERM});
#endif
#ifdef SYS_nanosleep
    no_sleep.push_back(refusal{SYS_nanosleep, EPERM});
#endif
#ifdef SYS_clock_nanosleep_time64
    no_sleep.push_back(refusal{SYS_clock_nanosleep_time64, EPERM});
#endif
    row("wait forbidden", no_wait, input_kind::late_non_blocking, calculation, kept);
    row("wait and sleep forbidden", no_wait + no_sleep, input_kind::late_non_blocking, calculation,
        left_over{outcome{"", 1}, calculation});
    refusals no_consuming = only(SYS_splice, EPERM);
    no_consuming.push_back(refusal{SYS_read, EIO, {0, 0}});
    row("consuming fails", no_consuming, pipe, calculation, left_over{outcome{"", 1}, calculation});
    // Read a byte at a time, an input that answers EIO has failed: only a
    // pseudo-terminal's master side ends so (on the terminal's own rows).
    refusals no_reading = seek_calls(EPERM, false);
    no_reading.push_back(refusal{SYS_read, EIO, {0, 0}});
    row("seek forbidden, read fails", no_reading, file, calculation,
        left_over{outcome{"", 1}, calculation});
    // A look refused once bytes are owed: reading another way would read
    // them again.
    refusals no_second_look = only(SYS_splice, EPERM);
    no_second_look.push_back(refusal{SYS_read, EPERM, {0, 0}, {2, 1, true}});
    row("refused while owed", no_second_look, pipe, long_calculation,
        left_over{outcome{"", 1}, long_calculation});
    // No input, and nothing to tell so but the private pipe taking its
    // number.
    row("closed, nothing tells", file_kind_calls(EPERM) + seek_calls(EPERM, false),
        input_kind::closed, calculation, unreadable);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, Refused, testing::ValuesIn(refusal_rows()), refusal_case_name);

// --- Transient failures ----------------------------------------------------------------

// strace's fault injection makes one chosen call fail once, or answer what
// it did not do: calc16 runs under strace, which writes what it saw to a
// file. Set up in the test process, exec'd in the child.
const char* strace_words[40];
char strace_log[] = "/tmp/calc16-strace-XXXXXX";

void exec_under_strace() {
    execv(strace_words[0], const_cast<char* const*>(strace_words));
    _exit(126);
}

// Why strace cannot be used here, or nullptr where it can.
const char* strace_unusable() {
#if CALC16_UNDER_WINE
    return "strace would trace wine, not the program";
#else
    if (test_process::under_emulator()) {
        return "strace would trace the emulator, not the program";
    }
    if (test_process::under_test.dynamic) {
        return "the dynamic loader's own calls would take the injected failures";
    }
    if (access("/usr/bin/strace", X_OK) != 0) {
        return "no strace here";
    }
    return std::system("/usr/bin/strace -qq -o /dev/null /bin/true") == 0
               ? nullptr
               : "strace cannot trace here";
#endif
}

// Runs calc16 on input under strace with the injections given (one, or two
// separated by a space), and counts the reads strace reports it tampered
// with. With a time limit, the run is killed (strace with it) once it is up.
left_over run_injected(const std::string& injections, input_kind kind, const std::string& input,
                       int* injected = nullptr, const char* seconds = nullptr) {
    const int log = mkstemp(strace_log);
    if (log < 0) {
        test_fd::fail_system("mkstemp");
    }
    std::size_t n = 0;
    if (seconds != nullptr) {
        for (const char* word : {"/usr/bin/timeout", "-s", "KILL", seconds}) {
            strace_words[n++] = word;
        }
    }
    // strace injects only into the calls it traces: each that is named.
    static std::vector<std::string> words;
    words.clear();
    std::string traced = "trace=read,write";
    for (std::size_t at = 0; at < injections.size();) {
        const std::size_t end = std::min(injections.find(' ', at), injections.size());
        words.push_back(injections.substr(at, end - at));
        const std::size_t call = words.back().find('=') + 1;
        traced += "," + words.back().substr(call, words.back().find(':') - call);
        at = end + 1;
    }
    words.push_back(traced);
    for (const char* word : {"/usr/bin/strace", "-qq", "-o", static_cast<const char*>(strace_log),
                             "-e", words.back().c_str()}) {
        strace_words[n++] = word;
    }
    for (std::size_t k = 0; k + 1 < words.size(); ++k) {
        strace_words[n++] = "-e";
        strace_words[n++] = words[k].c_str();
    }
    strace_words[n++] = "--";
    for (const char* word : test_process::under_test.command) {
        strace_words[n++] = word;
    }
    strace_words[n] = nullptr;
    left_over r = run_and_read_the_rest(kind, input, exec_under_strace);
    const std::string seen = test_fd::read_all(log);
    close(log);
    unlink(strace_log);
    std::strcpy(strace_log + sizeof strace_log - 7, "XXXXXX");
    if (injected != nullptr) {
        *injected = 0;
        for (std::size_t at = 0; (at = seen.find("(INJECTED)", at)) != std::string::npos; ++at) {
            const std::size_t line = seen.rfind('\n', at);
            if (seen.compare(line == std::string::npos ? 0 : line + 1, 5, "read(") == 0) {
                ++*injected;
            }
        }
    }
    return r;
}

struct injection_case {
    const char* what;
    std::string injection;
    input_kind kind;
    std::string input;
    left_over expected;
    const char* seconds = nullptr;  // where the run is killed, as timeout(1) takes it
};

void PrintTo(const injection_case& c, std::ostream* os) {
    *os << c.what << " on a " << name_of(c.kind);
}

class Injected : public testing::TestWithParam<injection_case> {};

TEST_P(Injected, FailureOnceIsRetriedOrSeen) {
    if (const char* why = strace_unusable()) {
        GTEST_SKIP() << why;
    }
    const injection_case& c = GetParam();
    if (c.kind == input_kind::direct_file) {
        const int fd = direct_file("");
        if (fd < 0) {
            GTEST_SKIP() << "no file system here that allows O_DIRECT";
        }
        close(fd);
    }
    EXPECT_EQ(run_injected(c.injection, c.kind, c.input, nullptr, c.seconds), c.expected);
}

std::vector<injection_case> injection_rows() {
    std::vector<injection_case> rows;
    // A pipe run's first read is of the private pipe, just filled by tee:
    // a look that is retried must read it out, not tee again on top of it.
    for (const char* error :
         {"inject=read:error=EAGAIN:when=1", "inject=read:error=EINTR:when=1"}) {
        rows.push_back(
            {"private pipe's read fails once", error, input_kind::pipe, calculation, kept});
        rows.push_back({"private pipe's read fails once, long", error, input_kind::pipe,
                        long_calculation, kept});
    }
    rows.push_back({"private pipe's read refused", "inject=read:error=EPERM:when=1",
                    input_kind::pipe, calculation, left_over{outcome{"", 1}, calculation}});
    // With tee and vmsplice refused, a byte is taken alone by a splice into
    // the private pipe, which is then read out: where that read fails, the
    // byte is in neither the input nor the buffer, and the run says so.
    rows.push_back({"lone byte's read out of the private pipe fails",
                    "inject=tee,vmsplice:error=EPERM inject=read:error=EIO:when=1",
                    input_kind::pipe, calculation,
                    left_over{outcome{"", 1}, calculation.substr(1)}});
    // Each of the calls that consume, give back or tell the kind, once
    // interrupted or told to try again, is made again. The used bytes'
    // read is the second read where splicing them is refused.
    for (const char* error : {"EINTR", "EAGAIN"}) {
        const std::string once = std::string(":error=") + error + ":when=1";
        rows.push_back({"used bytes' splice fails once", "inject=splice" + once, input_kind::pipe,
                        calculation, kept});
        rows.push_back(
            {"used bytes' read fails once",
             "inject=splice:error=EPERM inject=read:error=" + std::string(error) + ":when=2",
             input_kind::pipe, calculation, kept});
        // The first seek asks where the file stands; the second gives back.
        rows.push_back({"give-back fails once",
                        "inject=lseek,_llseek:error=" + std::string(error) + ":when=2",
                        input_kind::file, calculation, kept});
        // A file is chosen by its seek alone: the kind is asked of what
        // does not seek.
        rows.push_back({"file kind fails once", "inject=statx,newfstatat,fstat" + once,
                        input_kind::pipe, calculation, kept});
        // Every time, they are made again for a while and then count as
        // refused: the kind is found by trying, and the give-back fails the
        // run. A run that retried them without end is killed.
        const std::string always = std::string(":error=") + error + ":when=1+";
        rows.push_back({"file kind fails every time", "inject=statx,newfstatat,fstat" + always,
                        input_kind::pipe, calculation, kept, "2"});
        rows.push_back({"give-back fails every time",
                        "inject=lseek,_llseek:error=" + std::string(error) + ":when=2+",
                        input_kind::file, calculation, unreadable, "2"});
    }
    // A file opened with O_DIRECT whose offset is in mid-block is read from
    // the start of the block, found and reached by two seeks, each here
    // interrupted once, as the give-back is (the first seek asks where the
    // file stands). Where that read fails, a third seek puts the offset
    // back, interrupted once too. It is the third read: the first, into the
    // input's few bytes, and the second, into the first buffer, are refused
    // in mid-block.
    rows.push_back({"block start's seeks fail once each",
                    "inject=lseek,_llseek:error=EINTR:when=2+2", input_kind::direct_file,
                    " 12 30 + rest", kept});
    rows.push_back({"block's read fails, the seek back fails once",
                    "inject=lseek,_llseek:error=EINTR:when=4 inject=read:error=EIO:when=3",
                    input_kind::direct_file, " 12 30 + rest",
                    left_over{outcome{"", 1}, " 12 30 + rest"}});
    // A file whose every seek is interrupted is read a byte at a time.
    rows.push_back({"seeks fail every time", "inject=lseek,_llseek:error=EINTR:when=1+",
                    input_kind::file, calculation, kept, "2"});
    // No private pipe, and a writer that refills the pipe while the
    // program is between a read and anything that might count what it
    // holds: each byte must be taken alone. The stream is "1    23    **",
    // which a read of one byte of each packet would see as "1 3 *".
    std::string refilled = "1    23    **  ";
    refilled += std::string(9000, ' ');
    rows.push_back({"no private pipe, packets refilled",
                    "inject=pipe2:error=EPERM inject=read:delay_exit=20000",
                    input_kind::refilled_packets, refilled,
                    left_over{outcome{"23", 0}, refilled.substr(12)}});
    // The system says the first write took one byte, and took none: the
    // next write must start from the second byte, "2" of "42".
    rows.push_back({"a short write", "inject=write:retval=1:when=1", input_kind::file, calculation,
                    left_over{outcome{"2", 0}, " rest"}});
    rows.push_back({"a short write", "inject=write:retval=1:when=1", input_kind::file,
                    "-32768 0 + x", left_over{outcome{"32768", 0}, " x"}});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, Injected, testing::ValuesIn(injection_rows()),
                         [](const testing::TestParamInfo<injection_case>& info) {
                             return test_names::case_name(info.index, info.param.what);
                         });

// A read that answers EINTR without end, or EAGAIN though it is ready, is
// paused on, longer each time up to 50 ms: in half a second, a dozen tries or
// so, where a tight loop would make thousands. So too where ppoll is
// refused, for the wait and for the pause, which then sleeps instead. The
// run is killed at the time given. Where the pause itself goes on being
// interrupted, nothing is left to keep the retries from a tight loop: they
// give up, and the run fails.
struct endless_case {
    const char* what;
    const char* injection;
    const char* seconds;
    int status = 128 + SIGKILL;
};

void PrintTo(const endless_case& c, std::ostream* os) {
    *os << c.what;
}

class EndlessFailure : public testing::TestWithParam<endless_case> {};

TEST_P(EndlessFailure, IsNotRetriedInATightLoop) {
    if (const char* why = strace_unusable()) {
        GTEST_SKIP() << why;
    }
    const endless_case& c = GetParam();
    int injected = 0;
    const left_over r =
        run_injected(c.injection, input_kind::file, calculation, &injected, c.seconds);
    EXPECT_EQ(r.result.status, c.status);
    EXPECT_GT(injected, 5);
    EXPECT_LT(injected, 100);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EndlessFailure,
    testing::Values(endless_case{"read answering EAGAIN", "inject=read:error=EAGAIN:when=1..65534",
                                 "1"},
                    endless_case{"read answering EINTR", "inject=read:error=EINTR:when=1+", "0.5"},
                    endless_case{"read answering EAGAIN, ppoll refused",
                                 "inject=read:error=EAGAIN:when=1+ "
                                 "inject=ppoll,poll,ppoll_time64:error=EPERM:when=1+",
                                 "0.5"},
                    endless_case{"read and pause answering EINTR",
                                 "inject=read:error=EINTR:when=1+ "
                                 "inject=ppoll,poll,ppoll_time64:error=EINTR:when=1+",
                                 "0.5", 1},
                    endless_case{"read and sleep answering EINTR, ppoll refused",
                                 "inject=read:error=EINTR:when=1+ "
                                 "inject=ppoll,poll,ppoll_time64:error=EPERM:when=1+ "
                                 "inject=clock_nanosleep,clock_nanosleep_time64,nanosleep:"
                                 "error=EINTR:when=1+",
                                 "0.5", 1}),
    [](const testing::TestParamInfo<endless_case>& info) {
        return test_names::case_name(info.index, info.param.what);
    });

// --- Too few descriptors -------------------------------------------------------------

// As a shell or supervisor may leave it: room for the standard three and n
// - 3 more. With 3 there is no private pipe, with 4 one once the program's
// own copy of standard error makes room, with 5 the pipe but no /dev/null to
// splice to. A packet-mode pipe is read a byte at a time where there is no
// private pipe, each byte taken alone.
template <rlim_t n>
void descriptors_limited() {
    end_a_hung_run();
    limit_descriptors(n);
}

TEST(FewDescriptors, NothingIsLost) {
    if (test_process::under_emulator()) {
        GTEST_SKIP() << "the limit would bind the emulator, not the program";
    }
    if (test_process::under_test.dynamic) {
        GTEST_SKIP() << "the dynamic loader needs descriptors of its own to open libraries";
    }
    const struct {
        int n;
        void (*prepare)();
    } limits[] = {
        {3, descriptors_limited<3>},
        {4, descriptors_limited<4>},
        {5, descriptors_limited<5>},
    };
    for (const auto& limit : limits) {
        for (const std::string& input : {calculation, long_calculation}) {
            EXPECT_EQ(run_and_read_the_rest(input_kind::pipe, input, limit.prepare), kept)
                << limit.n << " descriptors, " << input.size() << " bytes";
        }
        EXPECT_EQ(run_and_read_the_rest(input_kind::packets, calculation, limit.prepare), kept)
            << limit.n << " descriptors, packets";
    }
}

// --- Packet-mode pipes -----------------------------------------------------------------

#if CALC16_UNDER_WINE
constexpr const char* wine_loses_packets =
    "a Linux pipe cannot be peeked at or asked what it holds through wine: read a byte at a "
    "time, each packet's rest goes unseen";
#endif

TEST(PacketPipe, RunsShareItAsAnOrdinaryPipe) {
#if CALC16_UNDER_WINE
    GTEST_SKIP() << wine_loses_packets;
#endif
    const packet_pipe pipe({"1 2 +3", "4 5 *"});
    EXPECT_EQ(run_calc16({.in = pipe.read_end(), .prepare_child = end_a_hung_run}),
              (outcome{"3", 0}));
    EXPECT_EQ(run_calc16({.in = pipe.read_end(), .prepare_child = end_a_hung_run}),
              (outcome{"170", 0}));
}

// Long enough that a look fills the buffer (16 packets of a page each) and
// the looks go on into the wide buffer (64 packets) and a grown private
// pipe, more than once, whose packets each look must take whole.
TEST(PacketPipe, LongInputInAGrownPipe) {
#if CALC16_UNDER_WINE
    GTEST_SKIP() << wine_loses_packets;
#endif
    std::vector<std::string> packets(150, std::string(4096, ' '));
    packets.push_back(calculation);
    const packet_pipe pipe(packets, 1 << 20);
    EXPECT_EQ(run_calc16({.in = pipe.read_end(), .prepare_child = end_a_hung_run}),
              (outcome{"42", 0}));
    EXPECT_EQ(test_fd::read_all(pipe.read_end()), " rest");
}

// --- Datagram and seqpacket sockets --------------------------------------------------

// A read takes a whole datagram, so each is looked at whole before any of it
// is consumed, in a buffer of its own where it is larger than the run's;
// a calculation may span datagrams, and only the rest of the one in which it
// ends is lost. A datagram larger than calc16 reads at all is left whole.
struct datagram_case {
    const char* what;
    int type;
    std::vector<std::string> datagrams;
    std::vector<outcome> runs;  // one run after another on the socket
    std::string rest;
};

void PrintTo(const datagram_case& c, std::ostream* os) {
    *os << c.what << (c.type == SOCK_DGRAM ? " (datagram)" : " (seqpacket)");
}

class Datagrams : public testing::TestWithParam<datagram_case> {};

TEST_P(Datagrams, AreSeenWholeBeforeAnyIsConsumed) {
#if CALC16_UNDER_WINE
    GTEST_SKIP() << "a Linux socket is not peeked at through wine";
#endif
    const datagram_case& c = GetParam();
    int ends[2];
    if (!datagram_socket(c.type, c.datagrams, ends)) {
        GTEST_SKIP() << "this system sends no datagram that large";
    }
    std::vector<outcome> runs;
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
        runs.push_back(run_calc16({.in = ends[0], .prepare_child = end_a_hung_run}));
    }
    const std::string rest = read_what_waits(ends[0]);
    close(ends[0]);
    close(ends[1]);
    EXPECT_EQ(runs, c.runs);
    EXPECT_TRUE(rest == c.rest) << "left " << rest.size() << " bytes, not " << c.rest.size();
}

std::vector<datagram_case> datagram_rows() {
    const std::string larger = std::string(70000, ' ') + "1 2 +";
    const std::string too_large = std::string(std::size_t{1} << 20, ' ') + "1 2 +";
    const std::string largest = std::string((std::size_t{1} << 20) - 5, ' ') + "1 2 +";
    std::vector<datagram_case> rows;
    for (const int type : {SOCK_SEQPACKET, SOCK_DGRAM}) {
        rows.push_back({"larger than the buffer",
                        type,
                        {larger, "5 6 *"},
                        {outcome{"3", 0}, outcome{"30", 0}},
                        ""});
        rows.push_back({"a calculation spanning them",
                        type,
                        {"1", "2 3", "0 +rest", "7 8 *"},
                        {outcome{"42", 0}, outcome{"56", 0}},
                        ""});
        rows.push_back({"larger than is read",
                        type,
                        {too_large, "5 6 *"},
                        {outcome{"", 1}},
                        too_large + "5 6 *"});
        rows.push_back({"as large as is read",
                        type,
                        {largest, "5 6 *"},
                        {outcome{"3", 0}, outcome{"30", 0}},
                        ""});
    }
    // An empty datagram is the only end a datagram socket has: a run that
    // meets it stops there, as at the end of a pipe, and leaves it for the
    // next run, which stops there too. A seqpacket socket's empty record is
    // an end alike, as its peer's shutdown is.
    rows.push_back({"an empty one ends the input",
                    SOCK_DGRAM,
                    {"1 2 +", "", "3 4 *", "5 6 -"},
                    {outcome{"3", 0}, outcome{"", 0}, outcome{"", 0}},
                    "[empty]3 4 *5 6 -"});
    rows.push_back({"an empty one ends an operand short",
                    SOCK_DGRAM,
                    {"12 30", "", " +"},
                    {outcome{"", 0}, outcome{"", 0}},
                    "[empty] +"});
    rows.push_back({"an empty one ends the input",
                    SOCK_SEQPACKET,
                    {"1 2 +", "", "3 4 *"},
                    {outcome{"3", 0}, outcome{"", 0}, outcome{"", 0}},
                    ""});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, Datagrams, testing::ValuesIn(datagram_rows()),
                         [](const testing::TestParamInfo<datagram_case>& info) {
                             return test_names::case_name(info.index, info.param.what);
                         });

// --- Sockets with a peek offset --------------------------------------------------------

// A peek offset (SO_PEEK_OFF), as a parent may have left one set, starts
// each peek there and moves it on past what the peek saw, 0 included: the
// looks would see other bytes than the reads consume. A stream socket with
// one is read a byte at a time, and nothing is lost; any other is not read
// at all, and keeps its datagrams. Where the system will not tell the
// offset, it is taken to be set; where it will not tell the socket's type
// either, the socket is not read.
struct peek_offset_case {
    const char* what;
    int domain;  // AF_UNIX, or AF_INET for TCP over the loopback
    int type;
    int offset;  // -1: none set
    refusals refused;
    std::vector<std::string> pieces;  // sent one at a time; a stream is then shut down
    std::vector<outcome> runs;        // one run after another on the socket
    std::string rest;
    bool emulated_too = false;           // run under an emulator as well
    bool sees_socket_arguments = false;  // as a refusal_case's
};

void PrintTo(const peek_offset_case& c, std::ostream* os) {
    *os << c.what;
}

// The socket a row reads, at ends[0], and its far end, at ends[1]. False
// where there is no such socket here (no loopback).
bool offset_sockets(int domain, int type, int (&ends)[2]) {
    if (domain == AF_UNIX) {
        return socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends) == 0;
    }
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ends[1] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    const auto* address = reinterpret_cast<const sockaddr*>(&at);
    const bool made = listener >= 0 && ends[1] >= 0 && bind(listener, address, sizeof at) == 0 &&
                      listen(listener, 1) == 0 &&
                      getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size) == 0 &&
                      connect(ends[1], address, sizeof at) == 0 &&
                      (ends[0] = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;
    close(listener);
    if (!made && ends[1] >= 0) {
        close(ends[1]);
    }
    return made;
}

// The socket's peek offset (-1: none), and how many bytes it holds (of a
// datagram socket, its next datagram's).
int peek_offset_of(int fd) {
    int offset = -2;
    socklen_t size = sizeof offset;
    getsockopt(fd, SOL_SOCKET, SO_PEEK_OFF, &offset, &size);
    return offset;
}

int bytes_queued(int fd) {
    int n = 0;
    ioctl(fd, FIONREAD, &n);
    return n;
}

class PeekOffset : public testing::TestWithParam<peek_offset_case> {};

TEST_P(PeekOffset, NothingIsSeenOrLostAmiss) {
#if CALC16_UNDER_WINE
    GTEST_SKIP() << "a Linux socket is not peeked at through wine, and Windows has no peek offset";
#endif
    const peek_offset_case& c = GetParam();
    if (test_process::under_emulator() && !c.emulated_too) {
        GTEST_SKIP() << (c.refused.empty() ? "the same calls as a row that runs under the emulator"
                                           : "the filter would bind the emulator, not the program");
    }
#ifdef SYS_socketcall
    if (c.sees_socket_arguments && !test_process::under_test.freestanding) {
        GTEST_SKIP() << "the C library asks through socketcall, whose arguments a filter cannot "
                        "see";
    }
#endif
    int ends[2] = {-1, -1};
    if (!offset_sockets(c.domain, c.type, ends)) {
        GTEST_SKIP() << "no loopback here";
    }
    if (c.offset >= 0 &&
        setsockopt(ends[0], SOL_SOCKET, SO_PEEK_OFF, &c.offset, sizeof c.offset) != 0) {
        close(ends[0]);
        close(ends[1]);
        GTEST_SKIP() << "this kernel has no peek offset for this protocol";
    }
    for (const std::string& p : c.pieces) {
        ASSERT_EQ(send(ends[1], p.data(), p.size(), 0), static_cast<ssize_t>(p.size()));
    }
    if (c.type != SOCK_DGRAM) {
        shutdown(ends[1], SHUT_WR);
    }
    build_filter(c.refused);
    // A run moves the offset only as its reads do, back by what they take
    // (down to 0): it never peeks where one is set, which would move it on
    // past what the peek saw. An offset of 0 stays 0.
    std::vector<outcome> runs;
    std::vector<int> offsets;
    std::vector<int> moved_by_reads;
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
        const int offset = peek_offset_of(ends[0]);
        const int queued = bytes_queued(ends[0]);
        runs.push_back(run_calc16(
            {.in = ends[0],
             .prepare_child = c.refused.empty() ? end_a_hung_run : refuse_filtered_calls}));
        const int taken = queued - bytes_queued(ends[0]);
        offsets.push_back(peek_offset_of(ends[0]));
        moved_by_reads.push_back(offset < 0 ? offset : std::max(0, offset - taken));
    }
    const std::string rest = read_what_waits(ends[0]);
    close(ends[0]);
    close(ends[1]);
    if (!runs.empty() && runs.front().status == 125) {
        GTEST_SKIP() << "no seccomp filter here";
    }
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(rest, c.rest);
    EXPECT_EQ(offsets, moved_by_reads) << "the peek offset after each run";
}

std::vector<peek_offset_case> peek_offset_rows() {
    // One stream of two calculations, one for each of two runs.
    const std::vector<std::string> calculations = {"1 2 + 3 4 *"};
    const std::vector<outcome> results{outcome{"3", 0}, outcome{"12", 0}};
    const std::vector<std::string> datagrams = {"1 2 +", "3 4 *"};
    const std::vector<outcome> not_read{outcome{"", 1}};
    const std::string kept_datagrams = "1 2 +3 4 *";
    const refusals none;
    // Where the system will not say: its answer on the peek offset alone
    // (which a filter sees only where the call is made itself), or every
    // answer of getsockopt.
    const refusals no_offset{refusal{SYS_getsockopt, EPERM, {2, SO_PEEK_OFF}}};
    refusals no_getsockopt{refusal{SYS_getsockopt, EPERM}};
#ifdef SYS_socketcall
    no_getsockopt.push_back(refusal{SYS_socketcall, EPERM, {0, SYS_GETSOCKOPT}});
#endif
    // 0 is an offset like any other: a peek moves it on.
    std::vector<peek_offset_case> rows = {
        {"Unix stream, offset 0", AF_UNIX, SOCK_STREAM, 0, none, calculations, results, "", true},
        {"Unix stream, offset 3", AF_UNIX, SOCK_STREAM, 3, none, calculations, results, ""},
        {"TCP, offset 0", AF_INET, SOCK_STREAM, 0, none, calculations, results, ""},
        {"Unix datagram, offset 3", AF_UNIX, SOCK_DGRAM, 3, none, datagrams, not_read,
         kept_datagrams, true},
        {"Unix datagram, offset 0", AF_UNIX, SOCK_DGRAM, 0, none, datagrams, not_read,
         kept_datagrams},
        {"Unix stream, offset 3, the offset refused", AF_UNIX, SOCK_STREAM, 3, no_offset,
         calculations, results, "", false, true},
        // Of a socket known by its kind, an answer that it is none tells
        // nothing of its offset either.
        {"Unix stream, offset 3, the offset answered ENOTSOCK", AF_UNIX, SOCK_STREAM, 3,
         refusals{refusal{SYS_getsockopt, ENOTSOCK, {2, SO_PEEK_OFF}}}, calculations, results, "",
         false, true},
        {"Unix stream, getsockopt refused", AF_UNIX, SOCK_STREAM, -1, no_getsockopt, calculations,
         not_read, calculations.front()},
        {"Unix datagram, getsockopt refused", AF_UNIX, SOCK_DGRAM, -1, no_getsockopt, datagrams,
         not_read, kept_datagrams},
        // A socket whose kind cannot be told is found by trying: a look
        // through a private pipe refused, or no private pipe at all.
        {"Unix stream, offset 3, no file kind", AF_UNIX, SOCK_STREAM, 3, file_kind_calls(EPERM),
         calculations, results, ""},
        {"Unix stream, offset 3, no file kind, pipe2 forbidden", AF_UNIX, SOCK_STREAM, 3,
         file_kind_calls(EPERM) + refusals{refusal{SYS_pipe2, EPERM}}, calculations, results, ""},
        {"Unix datagram, offset 3, no file kind", AF_UNIX, SOCK_DGRAM, 3, file_kind_calls(EPERM),
         datagrams, not_read, kept_datagrams},
    };
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, PeekOffset, testing::ValuesIn(peek_offset_rows()),
                         [](const testing::TestParamInfo<peek_offset_case>& info) {
                             return test_names::case_name(info.index, info.param.what);
                         });

// --- Files opened with O_DIRECT --------------------------------------------------------

TEST(DirectFile, ReadLikeAnyFile) {
    const int fd = direct_file("1 2 + 3 4 * rest");
    if (fd < 0) {
        GTEST_SKIP() << "no file system here that allows O_DIRECT";
    }
    EXPECT_EQ(run_calc16({.in = fd}), (outcome{"3", 0}));
    EXPECT_EQ(test_fd::offset_of(fd), 5);
    // The second run starts in mid-block.
    EXPECT_EQ(run_calc16({.in = fd}), (outcome{"12", 0}));
    EXPECT_EQ(test_fd::offset_of(fd), 11);
    close(fd);

    // Nothing after the offset, in mid-block.
    const int ended = direct_file("1 2 +");
    ASSERT_GE(ended, 0);
    EXPECT_EQ(run_calc16({.in = ended}), (outcome{"3", 0}));
    EXPECT_EQ(run_calc16({.in = ended}), (outcome{"", 0}));
    EXPECT_EQ(test_fd::offset_of(ended), 5);
    close(ended);

    // Past the first buffer, into the wide one, from mid-block. (The offset
    // tells what is left: the test's own reads are not aligned for
    // O_DIRECT.)
    const int long_fd = direct_file("1 2 +" + std::string(300000, '\n') + calculation);
    ASSERT_GE(long_fd, 0);
    EXPECT_EQ(run_calc16({.in = long_fd}), (outcome{"3", 0}));
    EXPECT_EQ(run_calc16({.in = long_fd}), (outcome{"42", 0}));
    EXPECT_EQ(test_fd::offset_of(long_fd), 5 + 300000 + 7);
    close(long_fd);
}

// --- Pipes the program is handed ---------------------------------------------------

// A short run leaves the caller's pipe as it found it: only an input that
// fills the buffer asks for a bigger pipe.
TEST(CallersPipe, ShortRunDoesNotGrowIt) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const int before = fcntl(ends[0], F_GETPIPE_SZ);
    ASSERT_TRUE(test_fd::write_fully(ends[1], "5 3"));
    close(ends[1]);
    EXPECT_EQ(run_calc16({.in = ends[0]}), (outcome{"", 0}));
    EXPECT_EQ(fcntl(ends[0], F_GETPIPE_SZ), before);
    close(ends[0]);
}

// A long run asks for the pipe to hold 1 MiB, so that its writer can run
// that far ahead between looks (where a per-user limit allows): from the
// default 64 KiB, and from any size short of it that the caller set.
// The calculation starts past two first buffers' worth: a look takes at
// most one, so whatever the writer's pace, the look that reaches it comes
// after a first buffer's worth was taken, and the run is a long one. (Just
// past one, a run could take 60 KiB, then all the rest, and never be long.)
TEST(CallersPipe, LongRunGrowsIt) {
#if CALC16_UNDER_WINE
    GTEST_SKIP() << "a Linux pipe is read a byte at a time through wine, and never grown";
#endif
    const std::string input = std::string(2 * 65536 + 100, ' ') + calculation;
    for (const int set_by_caller : {0, 1 << 19}) {
        test_fd::fed_pipe pipe(test_fd::chunked(input, 4096));
        if (set_by_caller > 0) {
            ASSERT_EQ(fcntl(pipe.read_end(), F_SETPIPE_SZ, set_by_caller), set_by_caller);
        }
        EXPECT_EQ(run_calc16({.in = pipe.read_end(), .prepare_child = end_a_hung_run}),
                  (outcome{"42", 0}))
            << set_by_caller;
        EXPECT_EQ(fcntl(pipe.read_end(), F_GETPIPE_SZ), 1 << 20) << set_by_caller;
        EXPECT_EQ(test_fd::read_all(pipe.read_end()), " rest") << set_by_caller;
    }
}

// All of the input already in a pipe of 1 MiB when the run starts, more
// than a look can take.
TEST(CallersPipe, FullBeforeTheRunStarts) {
    const std::string inputs[] = {
        std::string(300000, ' ') + "1 2 + tail",
        std::string(200000, '7') + " 2 * rest",
        std::string(65530, '\t') + calculation,
    };
    for (const std::string& input : inputs) {
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        ASSERT_GE(fcntl(ends[1], F_SETPIPE_SZ, 1 << 20), 1 << 20);
        ASSERT_TRUE(test_fd::write_fully(ends[1], input));
        close(ends[1]);
        const outcome r = run_calc16({.in = ends[0], .prepare_child = end_a_hung_run});
        const std::string rest = test_fd::read_all(ends[0]);
        close(ends[0]);
        const reference::run_result model = reference::run(input);
        EXPECT_EQ(r, (outcome{model.output, model.status})) << input.size() << " bytes";
        EXPECT_EQ(rest, input.substr(model.consumed)) << input.size() << " bytes";
    }
}

}  // namespace
