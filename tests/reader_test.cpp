// The reader over in-memory files and pipes: values, what is left unread,
// failures, and runs that cross buffer refills.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "case_names.h"
#include "fd_support.h"
#include "operand_forms.h"
#include "operand_reader.h"
#include "reference_model.h"

namespace {

constexpr std::int16_t untouched = 12345;

// An input on fd, reading into the reader's one first buffer, as the
// program's input does: one at a time. What the reader took for it is given
// back when it goes, as the program's exit gives it back: the buffer it mapped (the wide
// one, or a datagram's own) and the descriptors it opened. Thousands of
// long runs in one process would otherwise hold a wide buffer each.
class test_input : public input {
public:
    explicit test_input(int fd) : input{.fd = fd} {}
    test_input(const test_input&) = delete;
    test_input& operator=(const test_input&) = delete;
    ~test_input() {
        if (in_mapped_buffer(*this)) {
#ifdef _WIN32
            EXPECT_NE(VirtualFree(data, 0, MEM_RELEASE), 0) << "the reader's buffer";
#else
            EXPECT_EQ(munmap(data, room), 0) << "the reader's buffer";
#endif
        }
        // Where no descriptor was left for /dev/null, the discard is the
        // private pipe's write end.
        for (const int own : {private_pipe[0], private_pipe[1]}) {
            if (own >= 0) {
                test_fd::close_fd(own);
            }
        }
        if (discard >= 0 && discard != private_pipe[1]) {
            test_fd::close_fd(discard);
        }
    }
};

struct operand_read {
    std::int16_t value = untouched;
    input_state state = input_state::good;
    off_t consumed = 0;
};

// One read_operand from the start of a file holding text, with the unread
// read-ahead handed back so the file offset shows what was consumed.
operand_read read_one_operand(std::string_view text) {
    const int fd = test_fd::memory_file(text);
    test_input in{fd};
    operand_read r;
    read_operand(in, r.value);
    leave_the_rest(in);
    r.state = in.state;
    r.consumed = test_fd::offset_of(fd);
    test_fd::close_fd(fd);
    return r;
}

struct operand_case {
    const char* text;
    std::int16_t value;
    const char* left;  // what the read leaves unconsumed
};

void PrintTo(const operand_case& c, std::ostream* os) {
    *os << test_names::quoted(c.text);
}

std::string operand_case_name(const testing::TestParamInfo<operand_case>& info) {
    return test_names::case_name(info.index, info.param.text);
}

class OperandValue : public testing::TestWithParam<operand_case> {};

TEST_P(OperandValue, StoresValueAndLeavesTheEndingByte) {
    const operand_case& c = GetParam();
    const std::string text = c.text;
    SCOPED_TRACE("operand text " + test_names::quoted(text));
    const operand_read r = read_one_operand(text);
    EXPECT_EQ(r.state, input_state::good);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(text.substr(static_cast<std::size_t>(r.consumed)), c.left);
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, OperandValue,
    testing::Values(operand_case{"42", 42, ""}, operand_case{"+42", 42, ""},
                    operand_case{"-42", -42, ""}, operand_case{"017", 15, ""},
                    operand_case{"007", 7, ""}, operand_case{"0x1F", 31, ""},
                    operand_case{"0X1f", 31, ""}, operand_case{"0xffff", -1, ""},
                    operand_case{"-0x10", -16, ""}, operand_case{"0", 0, ""},
                    operand_case{"08", 0, "8"}, operand_case{"018", 1, "8"},
                    operand_case{"0.5", 0, ".5"}, operand_case{"0x1G", 1, "G"},
                    operand_case{"12abc", 12, "abc"}, operand_case{" \t\n\v\f\r7 +", 7, " +"},
                    operand_case{"-0", 0, ""}, operand_case{"00", 0, ""},
                    operand_case{"0777777", -1, ""}, operand_case{"0xdeadBEEF", -16657, ""}),
    operand_case_name);

INSTANTIATE_TEST_SUITE_P(
    WrapsModulo65536, OperandValue,
    testing::Values(operand_case{"32768", -32768, ""}, operand_case{"40000", -25536, ""},
                    operand_case{"65536", 0, ""}, operand_case{"70000", 4464, ""},
                    operand_case{"4294967297", 1, ""}, operand_case{"-32769", 32767, ""},
                    operand_case{"-4294967295", 1, ""},
                    operand_case{"123456789012345678901234567890123456789", -32491, ""},
                    operand_case{"0x123456789abcdef", -12817, ""}),
    operand_case_name);

struct failing_case {
    const char* text;
    off_t consumed;
};

void PrintTo(const failing_case& c, std::ostream* os) {
    *os << test_names::quoted(c.text);
}

std::string failing_case_name(const testing::TestParamInfo<failing_case>& info) {
    return test_names::case_name(info.index, info.param.text);
}

class OperandFailure : public testing::TestWithParam<failing_case> {};

TEST_P(OperandFailure, FailsLeavingTargetAndConsumingOnlyThePrefix) {
    const failing_case& c = GetParam();
    SCOPED_TRACE("operand text " + test_names::quoted(c.text));
    const operand_read r = read_one_operand(c.text);
    EXPECT_EQ(r.state, input_state::failed);
    EXPECT_EQ(r.value, untouched);
    EXPECT_EQ(r.consumed, c.consumed);
}

INSTANTIATE_TEST_SUITE_P(Cases, OperandFailure,
                         testing::Values(failing_case{"x", 0}, failing_case{"- 5", 1},
                                         failing_case{"-", 1}, failing_case{"0x 1", 2},
                                         failing_case{"0x", 2}, failing_case{" \t\n ", 4},
                                         failing_case{"", 0}, failing_case{"+-5", 1},
                                         failing_case{".5", 0}, failing_case{"-0xg", 3},
                                         failing_case{"\x80"
                                                      "5",
                                                      0}),
                         failing_case_name);

TEST(Reader, StaysFailedAndConsumesNothingMore) {
    const int fd = test_fd::memory_file("x 5 +");
    test_input in{fd};
    std::int16_t x = untouched;
    std::int16_t y = untouched;
    std::int8_t z = 7;
    read_operand(in, x);
    read_operand(in, y);
    read_operator(in, z);
    leave_the_rest(in);
    EXPECT_EQ(in.state, input_state::failed);
    EXPECT_EQ(x, untouched);
    EXPECT_EQ(y, untouched);
    EXPECT_EQ(z, 7);
    EXPECT_EQ(test_fd::offset_of(fd), 0);
    test_fd::close_fd(fd);
}

TEST(Reader, OperatorIsAnyByteAfterWhitespaceAndIsSigned) {
    struct {
        std::string_view text;
        std::int8_t z;
        off_t consumed;
    } const cases[] = {{"+", '+', 1},   {" \n\t%5", '%', 4}, {"3 4", '3', 1},
                       {"\xff", -1, 1}, {"\x80", -128, 1},   {{"\0+", 2}, 0, 1}};
    for (const auto& c : cases) {
        const int fd = test_fd::memory_file(c.text);
        test_input in{fd};
        std::int8_t z = 99;
        read_operator(in, z);
        leave_the_rest(in);
        SCOPED_TRACE("operator text " + test_names::quoted(c.text));
        EXPECT_EQ(in.state, input_state::good);
        EXPECT_EQ(z, c.z);
        EXPECT_EQ(test_fd::offset_of(fd), c.consumed);
        test_fd::close_fd(fd);
    }
}

TEST(Reader, OperatorFailsOnlyAtEndOfInput) {
    const int fd = test_fd::memory_file(" \n");
    test_input in{fd};
    std::int8_t z = 99;
    read_operator(in, z);
    EXPECT_EQ(in.state, input_state::failed);
    EXPECT_EQ(z, 99);
    test_fd::close_fd(fd);
}

// Inputs that no read succeeds on, each open (but the last, which is no
// descriptor at all) and closed by the test.
#ifdef _WIN32
std::vector<int> unreadable_inputs() {
    return {test_fd::temporary_file(GENERIC_WRITE), test_fd::null_device(GENERIC_WRITE), -1};
}
#else
std::vector<int> unreadable_inputs() {
    const int directory = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int write_only = open("/dev/null", O_WRONLY | O_CLOEXEC);
    return {directory, write_only, -1};
}
#endif

TEST(Reader, ReadErrorIsUnreadableNotEndOfInput) {
    const std::vector<int> inputs = unreadable_inputs();
    for (const int fd : inputs) {
        test_input in{fd};
        std::int16_t x = untouched;
        read_operand(in, x);
        EXPECT_EQ(in.state, input_state::unreadable) << fd;
        EXPECT_EQ(x, untouched);
        read_operand(in, x);  // later reads cannot turn it into a plain failure
        EXPECT_EQ(in.state, input_state::unreadable);
    }
    for (const int fd : inputs) {
        if (fd != -1) {
            test_fd::close_fd(fd);
        }
    }
}

#ifndef _WIN32
// A socket whose peer wrote 12 and closed with bytes of its own unread: the
// look hands over the two digits, and the next one fails with ECONNRESET
// while the number is still open. The number never ended, so it is not
// stored.
TEST(Reader, ReadErrorInsideANumberKeepsTheOldValue) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    ASSERT_TRUE(test_fd::write_fully(ends[1], "12"));
    ASSERT_TRUE(test_fd::write_fully(ends[0], "unread"));
    close(ends[1]);
    test_input in{ends[0]};
    std::int16_t x = untouched;
    read_operand(in, x);
    EXPECT_EQ(in.state, input_state::unreadable);
    EXPECT_EQ(x, untouched);
    close(ends[0]);
}

// A terminal's master side whose other side wrote 12 and hung up: read(2)
// hands over the two digits, then answers EIO, which there is the end of
// the input, as 0 is a pipe's: the number ends with it.
TEST(Reader, MasterSideOfAHungUpTerminalEndsTheNumber) {
    const auto [master, slave] = test_fd::pseudo_terminal();
    ASSERT_TRUE(test_fd::write_fully(slave, "12"));
    close(slave);
    test_input in{master};
    std::int16_t x = untouched;
    read_operand(in, x);
    EXPECT_EQ(in.state, input_state::good);
    EXPECT_EQ(x, 12);
    std::int8_t z = 7;
    read_operator(in, z);
    EXPECT_EQ(in.state, input_state::failed);
    EXPECT_EQ(z, 7);
    close(master);
}
#endif

// A file's first read lands in the input itself: a calculation that fits
// it leaves every byte of the first buffer as it was (its first touch costs
// a run a page fault), and one that does not reads on in the first buffer,
// with nothing lost between the two.
TEST(Reader, FileIsReadFirstIntoTheInputItself) {
    constexpr unsigned char mark = 0xA5;
    const std::string fits = "12 30 + rest";
    const std::string longer = std::string(first_read_size - 2, ' ') + "1234 5 + rest";
    for (const std::string& text : {fits, longer}) {
        std::memset(first_input_buffer, mark, input_buffer_size);
        const int fd = test_fd::memory_file(text);
        test_input in{fd};
        std::int16_t x = untouched;
        std::int16_t y = untouched;
        std::int8_t z = 0;
        read_operand(in, x);
        read_operand(in, y);
        read_operator(in, z);
        leave_the_rest(in);
        const bool untouched_buffer =
            std::all_of(first_input_buffer, first_input_buffer + input_buffer_size,
                        [](unsigned char b) { return b == mark; });
        EXPECT_EQ(untouched_buffer, text.size() <= first_read_size) << text.size();
        EXPECT_EQ(in.state, input_state::good);
        EXPECT_EQ(x, text == fits ? 12 : 1234);
        EXPECT_EQ(y, text == fits ? 30 : 5);
        EXPECT_EQ(z, '+');
        EXPECT_EQ(test_fd::offset_of(fd), static_cast<off_t>(text.size() - 5));
        test_fd::close_fd(fd);
    }
}

// --- The fast reader against the byte-by-byte model ---------------------------

// Under wine each file made, and each write to a pipe, is a round trip to
// the wine server, a hundred times what it costs on Linux. There the runs
// across refills take every eleventh pair of lead and length, the short
// inputs a twentieth as many, and the pipe's small chunks carry a short
// input, still many looks long, rather than the long one.
#ifdef _WIN32
constexpr std::size_t model_pairs_taken_every = 11;
constexpr int short_random_inputs = 1000;
constexpr std::size_t chunks_carrying_long_input = 4096;
#else
constexpr std::size_t model_pairs_taken_every = 1;
constexpr int short_random_inputs = 20000;
constexpr std::size_t chunks_carrying_long_input = 0;
#endif

// Picks among at most 256 choices, four to a draw of rng: the long runs take
// millions of digits, and under an emulator the draws were most of the time
// their cases took. (The choices that 256 does not divide evenly by come up
// a little more often than the rest, which is of no matter here.)
class byte_picks {
public:
    explicit byte_picks(std::mt19937& rng) : rng_(rng) {}
    std::size_t operator()(std::size_t choices) {
        if (left_ == 0) {
            bits_ = rng_();
            left_ = 4;
        }
        const std::size_t pick = (bits_ & 0xFFU) % choices;
        bits_ >>= 8;
        --left_;
        return pick;
    }

private:
    std::mt19937& rng_;
    std::uint_fast32_t bits_ = 0;
    int left_ = 0;
};

// An operand of a random form and sign whose digit run is n digits long,
// behind `lead` bytes of whitespace and followed by something that ends it.
std::string random_operand(std::mt19937& rng, std::size_t lead, std::size_t n) {
    static const std::string blanks = [] {
        std::mt19937 blank_rng(1);
        std::string pool(std::max(3 * wide_buffer_size, std::size_t{100000}), ' ');
        for (char& c : pool) {
            c = " \t\n\v\f\r"[blank_rng() % 6];
        }
        return pool;
    }();
    static constexpr std::string_view enders[] = {"", " ", "+", "8", "9", "g", "x", "\xff"};
    std::string s = blanks.substr(rng() % (blanks.size() - lead + 1), lead);
    s += std::string_view("+-\0", 3).substr(rng() % 3, 1);
    if (s.back() == '\0') {
        s.pop_back();
    }
    const operand_form& form = operand_forms[rng() % std::size(operand_forms)];
    s += form.prefix;
    s += random_digits(form, n, byte_picks(rng));
    s += enders[rng() % std::size(enders)];
    return s;
}

void expect_reader_matches_model(const std::string& text, int fd) {
    test_input in{fd};
    std::int16_t x = untouched;
    std::int16_t y = untouched;
    read_operand(in, x);
    read_operand(in, y);
    leave_the_rest(in);

    reference::text_cursor model{text};
    const std::optional<int> mx = reference::operand(model);
    const std::optional<int> my = reference::operand(model);
    const std::string where = "input of " + std::to_string(text.size()) + " bytes";
    EXPECT_EQ(in.state == input_state::good, mx && my) << where;
    EXPECT_EQ(x, mx.value_or(untouched)) << where;
    EXPECT_EQ(y, my.value_or(untouched)) << where;
    if (test_fd::offset_of(fd) >= 0) {
        EXPECT_EQ(test_fd::offset_of(fd), static_cast<off_t>(model.at)) << where;
    } else {
        // A pipe keeps, to the byte, whatever the reads did not consume.
        EXPECT_EQ(test_fd::read_all(fd), text.substr(model.at)) << where;
    }
}

// Run lengths where the fast paths change their mind: the vector widths and
// the digits that can still change a 32-bit value, then the buffer size.
std::vector<std::size_t> lengths_around(std::initializer_list<std::size_t> centres) {
    std::vector<std::size_t> lengths;
    for (const std::size_t centre : centres) {
        for (std::size_t d = 0; d <= 6; ++d) {
            lengths.push_back(centre + d);
            if (centre >= d) {
                lengths.push_back(centre - d);
            }
        }
    }
    return lengths;
}

TEST(ReaderAgainstModel, RunsOfEveryInterestingLengthAcrossRefills) {
    std::mt19937 rng(20261222);
    const std::vector<std::size_t> short_runs = lengths_around({0, 8, 11, 16, 32});
    // A file's first refill comes after its first read, the second after
    // the first buffer's worth that follows, the next ones after each wide
    // buffer's worth.
    constexpr std::size_t first_refill = first_read_size;
    constexpr std::size_t second_refill = first_refill + input_buffer_size;
    constexpr std::size_t third_refill = second_refill + wide_buffer_size;
    const std::vector<std::size_t> long_runs =
        lengths_around({second_refill, third_refill, third_refill + wide_buffer_size});
    // Leading whitespace that puts the start of the run at, or just before,
    // the first or second refill, so that every short run is cut at every
    // point of each.
    std::vector<std::size_t> leads{0, 1, 7};
    for (std::size_t d = 1; d <= 40; ++d) {
        if (first_refill >= d) {
            leads.push_back(first_refill - d);
        }
        leads.push_back(second_refill - d);
    }
    auto check = [&rng, pair = std::size_t{0}](std::size_t lead, std::size_t n) mutable {
        if (pair++ % model_pairs_taken_every != 0) {
            return;
        }
        const std::string text =
            random_operand(rng, lead, n) + random_operand(rng, rng() % 40, rng() % 40);
        const int fd = test_fd::memory_file(text);
        expect_reader_matches_model(text, fd);
        test_fd::close_fd(fd);
    };
    for (const std::size_t lead : leads) {
        for (const std::size_t n : short_runs) {
            check(lead, n);
        }
    }
    for (const std::size_t lead : {std::size_t{0}, std::size_t{1}, second_refill - 17}) {
        for (const std::size_t n : long_runs) {
            check(lead, n);
        }
    }
}

TEST(ReaderAgainstModel, ShortRandomInputsInMemory) {
    std::mt19937 rng(7);
    static constexpr std::string_view alphabet = "0123456789abcdefxX+- \t\n.\xff";
    for (int i = 0; i < short_random_inputs; ++i) {
        std::string text;
        const std::size_t n = rng() % 24;
        for (std::size_t k = 0; k < n; ++k) {
            text += alphabet[rng() % alphabet.size()];
        }
        const int fd = test_fd::memory_file(text);
        expect_reader_matches_model(text, fd);
        test_fd::close_fd(fd);
    }
}

TEST(ReaderAgainstModel, PipeDeliveringChunksOfAnySize) {
    std::mt19937 rng(99);
    for (const std::size_t chunk : {1U, 3U, 7U, 31U, 4096U, 65535U}) {
        const std::size_t n = chunk >= chunks_carrying_long_input ? 70000 : 300;
        const std::string text = random_operand(rng, n, 100) + random_operand(rng, 5, n);
        test_fd::fed_pipe pipe(test_fd::chunked(text, chunk));
        expect_reader_matches_model(text, pipe.read_end());
    }
}

#if defined(__linux__)
// A packet-mode pipe whose used bytes are read rather than spliced away (as
// where splice is refused): each read takes whole packets up to the last
// byte used, so a look that ends inside a packet must leave that packet to
// be looked at again; only the rest of the packet in which the reads end is
// lost. The small-buffer build cuts packets at nearly every look.
TEST(ReaderAgainstModel, PacketPipeConsumedByReads) {
    std::mt19937 rng(2024);
    for (const std::size_t packet : {2U, 5U, 7U, 60U}) {
        for (int i = 0; i < 20; ++i) {
            // Short enough that a dropped byte changes a value (a decimal
            // operand's value is its last 16 digits alone), and that the
            // packets fit the pipe.
            const std::string text =
                random_operand(rng, rng() % 70, rng() % 60) + random_operand(rng, 1, 8) + "rest";
            int ends[2];
            ASSERT_EQ(pipe2(ends, O_CLOEXEC | O_DIRECT), 0);
            ASSERT_GE(fcntl(ends[1], F_SETPIPE_SZ, 1 << 20), 1 << 20);
            for (std::size_t at = 0; at < text.size(); at += packet) {
                const std::string piece = text.substr(at, packet);
                ASSERT_EQ(write(ends[1], piece.data(), piece.size()),
                          static_cast<ssize_t>(piece.size()));
            }
            close(ends[1]);
            test_input in{ends[0]};
            in.splice_refused = true;
            std::int16_t x = untouched;
            std::int16_t y = untouched;
            read_operand(in, x);
            read_operand(in, y);
            leave_the_rest(in);

            reference::text_cursor model{text};
            const std::optional<int> mx = reference::operand(model);
            const std::optional<int> my = reference::operand(model);
            const std::size_t packet_end = (model.at + packet - 1) / packet * packet;
            const std::string where =
                test_names::quoted(text) + " in " + std::to_string(packet) + "-byte packets";
            EXPECT_EQ(in.state == input_state::good, mx && my) << where;
            EXPECT_EQ(x, mx.value_or(untouched)) << where;
            EXPECT_EQ(y, my.value_or(untouched)) << where;
            EXPECT_EQ(test_fd::read_all(ends[0]), text.substr(std::min(packet_end, text.size())))
                << where;
            close(ends[0]);
        }
    }
}

// A long input is one that has gone on past the first buffer, however
// little each look at it saw: a writer that hands over a few kilobytes at a
// time, each only once the pipe is empty, still makes a long run of it, with
// the wide buffer (and bigger pipes, which a per-user limit may refuse).
TEST(Reader, LongRunIsTheBytesTakenNotOneFullLook) {
    const std::string text = std::string(300000, ' ') + "12 30 + rest";
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    std::thread writer([&] {
        constexpr std::size_t chunk = 4000;
        for (std::size_t at = 0; at < text.size(); at += chunk) {
            for (int held = 1; ioctl(ends[1], FIONREAD, &held) == 0 && held > 0;) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            if (!test_fd::write_fully(ends[1], std::string_view(text).substr(at, chunk))) {
                break;
            }
        }
        close(ends[1]);
    });
    test_input in(ends[0]);
    std::int16_t x = untouched;
    std::int16_t y = untouched;
    std::int8_t z = 0;
    read_operand(in, x);
    read_operand(in, y);
    read_operator(in, z);
    const bool long_run = in.long_run;
    const std::size_t room = in.room;
    leave_the_rest(in);
    writer.join();
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 30);
    EXPECT_EQ(z, '+');
    EXPECT_TRUE(long_run);
    EXPECT_EQ(room, std::max(wide_buffer_size, input_buffer_size));
    EXPECT_EQ(test_fd::read_all(ends[0]), " rest");
    close(ends[0]);
}
#endif

}  // namespace
