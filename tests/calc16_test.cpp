// The built executable, end to end: exact bytes written, exit status, and
// what is left of standard input.
#include <elf.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "case_names.h"
#include "process_support.h"
#include "reference_model.h"

namespace test_process {
void PrintTo(const outcome& r, std::ostream* os) {
    *os << test_names::quoted(r.out) << ", status " << r.status;
}
}  // namespace test_process

namespace {

using test_process::capture;
using test_process::closed;
using test_process::outcome;
using test_process::run_calc16;
using test_process::run_on_file;
using test_process::run_on_pipe;

struct run_case {
    const char* input;
    const char* output;
    int status = 0;
};

void PrintTo(const run_case& c, std::ostream* os) {
    *os << test_names::quoted(c.input);
}

std::string run_case_name(const testing::TestParamInfo<run_case>& info) {
    return test_names::case_name(info.index, info.param.input);
}

class WholeRun : public testing::TestWithParam<run_case> {};

TEST_P(WholeRun, WritesExactlyTheResult) {
    const run_case& c = GetParam();
    const std::string typed = std::string(c.input) + "\n";  // as ended by Enter
    const outcome expected{c.output, c.status};
    EXPECT_EQ(run_on_file(typed), expected) << "file holding " << test_names::quoted(typed);
    EXPECT_EQ(run_on_pipe(typed), expected) << "pipe carrying " << test_names::quoted(typed);
}

INSTANTIATE_TEST_SUITE_P(
    Arithmetic, WholeRun,
    testing::Values(run_case{"3 4 +", "7"}, run_case{"3 4+", "7"}, run_case{"3\n4\n+", "7"},
                    run_case{"3 4 -", "-1"}, run_case{"3 -4 -", "7"}, run_case{"5 5 -", "0"},
                    run_case{"200 200 *", "-25536"}, run_case{"-32768 -1 *", "-32768"},
                    run_case{"32767 1 +", "-32768"}, run_case{"-32768 1 -", "32767"},
                    run_case{"7 2 /", "3"}, run_case{"-7 2 /", "-3"}, run_case{"7 -2 /", "-3"},
                    run_case{"7 2 %", "1"}, run_case{"-7 2 %", "-1"}, run_case{"7 -2 %", "1"},
                    run_case{"1 1 /2", "1"}, run_case{"5 3 + 9 9 *", "8"},
                    run_case{"12 30 +", "42"}, run_case{"0 0 *", "0"}, run_case{"-1 1 +", "0"},
                    run_case{"-32768 0 +", "-32768"}),
    run_case_name);

INSTANTIATE_TEST_SUITE_P(NotAnOperator, WholeRun,
                         testing::Values(run_case{"5 3 x", ""}, run_case{"5 3 &", ""},
                                         run_case{"1 2 3", ""}, run_case{"5 3 \xab", ""},
                                         run_case{"5 3 =", ""}),
                         run_case_name);

INSTANTIATE_TEST_SUITE_P(OperandSyntax, WholeRun,
                         testing::Values(run_case{"017 0x11 +", "32"},
                                         run_case{"0x7FFF 1 +", "-32768"},
                                         run_case{"40000 0 +", "-25536"},
                                         run_case{"65536 7 +", "7"}, run_case{"+5 3 -", "2"},
                                         run_case{"00 5 +", "5"}, run_case{"-0 3 -", "-3"},
                                         run_case{"08 1 +", ""}, run_case{"018 1 +", ""},
                                         run_case{"0XfF -0x1 *", "-255"}),
                         run_case_name);

// Division by zero writes nothing and fails; the one quotient with no
// 16-bit form wraps like every other result.
INSTANTIATE_TEST_SUITE_P(Division, WholeRun,
                         testing::Values(run_case{"5 0 /", "", 1}, run_case{"5 0 %", "", 1},
                                         run_case{"0 0 /", "", 1}, run_case{"5 65536 %", "", 1},
                                         run_case{"-32768 -1 /", "-32768"},
                                         run_case{"-32768 -1 %", "0"},
                                         run_case{"-32768 0x10000 /", "", 1}),
                         run_case_name);

// A read that fails leaves every variable at zero and nothing is computed.
INSTANTIATE_TEST_SUITE_P(FailedRead, WholeRun,
                         testing::Values(run_case{"", ""}, run_case{"5", ""}, run_case{"5 3", ""},
                                         run_case{"x 3 +", ""}, run_case{"5 - 3 +", ""},
                                         run_case{"0x +", ""}, run_case{"5 0x", ""},
                                         run_case{"- 0 0 /", ""}, run_case{"0 x 0 /", ""}),
                         run_case_name);

TEST(Input, EndingExactlyAtTheOperatorIsEnough) {
    EXPECT_EQ(run_on_pipe("12 30 +"), (outcome{"42", 0}));
    EXPECT_EQ(run_on_file("12 30 +"), (outcome{"42", 0}));
}

TEST(Input, ArgumentsAndEnvironmentAreIgnored) {
    const char* const argv[] = {"calc16", "--help", "-v", "7", "8", nullptr};
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    setenv("POSIXLY_CORRECT", "1", 1);
    const int fd = test_fd::memory_file("1000 1000 *");
    EXPECT_EQ(run_calc16({.in = fd}, argv), (outcome{"16960", 0}));
    close(fd);
    unsetenv("LC_ALL");
    unsetenv("POSIXLY_CORRECT");
}

// --- What is left of standard input ------------------------------------------

struct offset_case {
    std::string before;  // bytes ahead of the starting offset
    std::string input;
    std::size_t consumed;
};

TEST(InputOffset, StandsJustAfterTheLastConsumedByte) {
    const std::vector<offset_case> cases = {
        {"", "1 2 + 3 4 *", 5},
        {"", "1 1 /2", 5},
        {"", "12abc 1 +", 2},
        {"", "  7\n8\n-\n9", 7},
        {"", "5 0x", 4},
        {"", "0x1G 5 +", 3},
        {"", "5 - 3", 3},
        {"", "5 3", 3},
        {"", "", 0},
        {"junk ", "6 7 *+", 5},
        {std::string(70000, 'j'), "1 1 -", 5},
        {"", std::string(100000, ' ') + "1 2 %", 100005},
        {"", std::string(125, ' ') + "12345 6 - rest", 134},  // across the first read
        {"", "3 4 x 5", 5},
    };
    for (const offset_case& c : cases) {
        const int fd =
            test_fd::memory_file(c.before + c.input, static_cast<off_t>(c.before.size()));
        run_calc16({.in = fd});
        EXPECT_EQ(test_fd::offset_of(fd), static_cast<off_t>(c.before.size() + c.consumed))
            << c.input.substr(0, 20);
        close(fd);
    }
}

TEST(InputOffset, TwoRunsShareOneFile) {
    char path[] = "/tmp/calc16-shared-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(test_fd::write_fully(fd, "1 2 + 3 4 *"));
    close(fd);
    const std::string calc16 = test_process::calc16_shell_command();
    const std::string script = "{ " + calc16 + "; echo; " + calc16 + "; } < " + path;
    const int out = test_fd::memory_file("");
    const char* const sh[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(test_process::seconds_a_run_may_take);
        dup2(out, STDOUT_FILENO);
        execv(sh[0], const_cast<char* const*>(sh));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    unlink(path);
    lseek(out, 0, SEEK_SET);
    EXPECT_EQ(test_fd::read_all(out), "3\n12");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(out);
}

// Offsets past 2, 3 and 4 GiB, where an off_t of 32 bits would have wrapped:
// the calculation sits after a hole in a sparse file, and two runs share it.
TEST(InputOffset, HoldsFarIntoALargeFile) {
    constexpr std::int64_t gib = std::int64_t{1} << 30;
    const std::string input = "1 2 + 3 4 *";
    for (const std::int64_t start : {2 * gib - 3, 3 * gib + 1, 4 * gib + 5}) {
        const int fd = test_fd::memory_file("");
        ASSERT_EQ(pwrite(fd, input.data(), input.size(), static_cast<off_t>(start)),
                  static_cast<ssize_t>(input.size()))
            << "start " << start;
        ASSERT_EQ(lseek(fd, static_cast<off_t>(start), SEEK_SET), start) << "start " << start;
        EXPECT_EQ(run_calc16({.in = fd}), (outcome{"3", 0})) << "start " << start;
        EXPECT_EQ(std::int64_t{test_fd::offset_of(fd)}, start + 5) << "start " << start;
        EXPECT_EQ(run_calc16({.in = fd}), (outcome{"12", 0})) << "start " << start;
        EXPECT_EQ(std::int64_t{test_fd::offset_of(fd)}, start + 11) << "start " << start;
        close(fd);
    }
}

// --- What is left of a pipe or socket -------------------------------------------

// Runs calc16 again and again on one pipe, as `{ calc16; calc16; } < pipe`
// does, then reads what the runs left in it.
struct shared_pipe_case {
    const char* what;
    std::string input;
    int runs;
    std::size_t chunk = 65536;  // the writer's pieces, with a pause between them
    int pause_ms = 0;
    bool ends_at_a_number_end = false;  // the last run stops at the byte that ended a number
};

void PrintTo(const shared_pipe_case& c, std::ostream* os) {
    *os << c.what;
}

std::string shared_pipe_case_name(const testing::TestParamInfo<shared_pipe_case>& info) {
    return test_names::case_name(info.index, info.param.what);
}

// What runs calc16 runs in a row write, and what they leave, by the model.
std::pair<std::vector<outcome>, std::string> model_runs(std::string_view input, int runs) {
    std::vector<outcome> outcomes;
    for (int i = 0; i < runs; ++i) {
        const reference::run_result r = reference::run(input);
        outcomes.push_back({r.output, r.status});
        input.remove_prefix(r.consumed);
    }
    return {outcomes, std::string(input)};
}

#if CALC16_UNDER_WINE
constexpr const char* wine_reads_a_byte_at_a_time =
    "a Linux pipe or socket cannot be peeked at through wine: read a byte at a time, the "
    "number-ending byte goes with the run";
#endif

class SharedPipe : public testing::TestWithParam<shared_pipe_case> {};

TEST_P(SharedPipe, EachRunTakesOnlyWhatItUses) {
    const shared_pipe_case& c = GetParam();
    test_fd::fed_pipe pipe(test_fd::chunked(c.input, c.chunk, c.pause_ms));
    std::vector<outcome> outcomes;
    for (int i = 0; i < c.runs; ++i) {
        outcomes.push_back(run_calc16({.in = pipe.read_end()}));
    }
    const std::string rest = test_fd::read_all(pipe.read_end());
    const auto [expected, expected_rest] = model_runs(c.input, c.runs);
    EXPECT_EQ(outcomes, expected);
#if CALC16_UNDER_WINE
    if (c.ends_at_a_number_end) {
        GTEST_SKIP() << wine_reads_a_byte_at_a_time;
    }
#endif
    EXPECT_EQ(rest, expected_rest);
}

std::string ten_sums() {
    std::string s;
    for (int i = 1; i <= 10; ++i) {
        s += std::to_string(i) + " " + std::to_string(i) + " +\n";
    }
    return s + "left over";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SharedPipe,
    testing::Values(shared_pipe_case{"two runs", "1 2 + 3 4 *", 2},
                    shared_pipe_case{"ten runs", ten_sums(), 10},
                    shared_pipe_case{"rest after a result", "12 30 + and the rest\n", 1},
                    shared_pipe_case{"rest after an unknown operator", "5 3 x tail\n", 1},
                    shared_pipe_case{.what = "rest after a failed operand",
                                     .input = "5 -x 7 +",
                                     .runs = 1,
                                     .ends_at_a_number_end = true},
                    shared_pipe_case{"ending byte kept", "1 1 /2 3 +", 1},
                    shared_pipe_case{"rest after a zero divisor", "7 0 % 9", 1},
                    shared_pipe_case{"slow writer", "  12\n 30\t+ 6 7 * tail", 2, 3, 20},
                    shared_pipe_case{"300 kB of blanks", std::string(300000, ' ') + "1 2 + tail",
                                     1},
                    shared_pipe_case{"200 kB operand", std::string(200000, '7') + " 2 * rest", 1},
                    shared_pipe_case{"across the pipe's capacity",
                                     std::string(65530, '\n') + "12 30 + rest", 1},
                    shared_pipe_case{"across in pieces", std::string(65530, '\t') + "12 30 + 1 2 -",
                                     2, 4099, 5}),
    shared_pipe_case_name);

// The shell's own ways of sharing a pipe: a here-string (a pipe in bash 5.1
// and later) and the next program in a group.
TEST(SharedPipe, ShellGroupsAndHereStrings) {
    const std::string calc16 = test_process::calc16_shell_command();
    const struct {
        std::string script;
        const char* output;
    } cases[] = {
        {"printf '1 2 + 3 4 *' | { " + calc16 + "; echo; " + calc16 + "; }", "3\n12"},
        {"{ " + calc16 + "; echo; " + calc16 + "; } <<< '7 8 * 100 7 %'", "56\n2"},
        {"printf '12 30 + and the rest\\n' | { " + calc16 + "; echo; cat; }",
         "42\n and the rest\n"},
    };
    for (const auto& c : cases) {
        const int out = test_fd::memory_file("");
        const pid_t pid = fork();
        if (pid == 0) {
            alarm(test_process::seconds_a_run_may_take);
            dup2(out, STDOUT_FILENO);
            execl("/bin/bash", "bash", "-c", c.script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        lseek(out, 0, SEEK_SET);
        EXPECT_EQ(test_fd::read_all(out), c.output) << c.script;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.script;
        close(out);
    }
}

TEST(SharedSocket, EachRunTakesOnlyWhatItUses) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const std::string input = "1 2 + " + std::string(200000, ' ') + "3 4 * 0x10 -0x 5 rest";
    std::thread writer([&] {
        test_fd::write_fully(ends[1], input);
        shutdown(ends[1], SHUT_WR);
    });
    std::vector<outcome> outcomes;
    for (int i = 0; i < 3; ++i) {
        outcomes.push_back(run_calc16({.in = ends[0]}));
    }
    writer.join();
    const auto [expected, expected_rest] = model_runs(input, 3);
    EXPECT_EQ(outcomes, expected);
    const std::string rest = test_fd::read_all(ends[0]);
    close(ends[0]);
    close(ends[1]);
#if CALC16_UNDER_WINE
    GTEST_SKIP() << wine_reads_a_byte_at_a_time;  // the third run fails at the blank after -0x
#endif
    EXPECT_EQ(rest, expected_rest);
}

// --- Faults on the standard streams --------------------------------------------

TEST(Faults, StandardInputThatCannotBeRead) {
    const int directory = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int write_only = open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (const int in : {closed, directory, write_only}) {
        EXPECT_EQ(run_calc16({.in = in}), (outcome{"", 1})) << in;
    }
    close(directory);
    close(write_only);
}

TEST(Faults, ResultThatCannotBeWritten) {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    const int read_only = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int gone[2];
    ASSERT_EQ(pipe2(gone, O_CLOEXEC), 0);
    close(gone[0]);
    const int in = test_fd::memory_file("12 30 +");
    for (const int out : {closed, full, read_only, gone[1]}) {
        lseek(in, 0, SEEK_SET);
        EXPECT_EQ(run_calc16({.in = in, .out = out, .sigpipe_ignored = true}).status, 1) << out;
    }
    // With SIGPIPE at its default, a gone reader ends the program the usual way.
    lseek(in, 0, SEEK_SET);
#if CALC16_UNDER_WINE
    // Windows has no SIGPIPE: the write fails like any other.
    EXPECT_EQ(run_calc16({.in = in, .out = gone[1]}).status, 1);
#else
    EXPECT_EQ(run_calc16({.in = in, .out = gone[1]}).status, 128 + SIGPIPE);
#endif
    close(in);
    close(full);
    close(read_only);
    close(gone[1]);
}

// Every write(2) returns 0 and writes nothing, as some devices do at their
// end. A program that took that for progress would loop forever, so an
// alarm ends it instead. 125 says the filter could not be set up here.
void writes_take_nothing() {
    alarm(10);
    static sock_filter filter[] = {
        {BPF_LD | BPF_W | BPF_ABS, 0, 0, static_cast<__u32>(offsetof(seccomp_data, nr))},
        {BPF_JMP | BPF_JEQ | BPF_K, 0, 1, static_cast<__u32>(SYS_write)},
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ERRNO | 0U},
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW},
    };
    static const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        _exit(125);
    }
}

TEST(Faults, WriteThatTakesNothingIsAFailure) {
#if CALC16_UNDER_WINE
    GTEST_SKIP() << "a seccomp filter breaks wine itself, and wine blocks the alarm";
#endif
    if (test_process::under_emulator()) {
        GTEST_SKIP() << "the filter would bind the emulator, not the program";
    }
    const int in = test_fd::memory_file("12 30 +");
    const outcome r = run_calc16({.in = in, .prepare_child = writes_take_nothing});
    close(in);
    if (r.status == 125) {
        GTEST_SKIP() << "no seccomp filter here";
    }
    EXPECT_EQ(r.status, 1);
}

// A file may grow to two bytes; past them write(2) fails with EFBIG.
void file_size_limited_to_two_bytes() {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit two{2, 2};
    setrlimit(RLIMIT_FSIZE, &two);
}

TEST(Faults, ShortWriteIsNotTakenAsComplete) {
    char path[] = "/tmp/calc16-short-XXXXXX";
    const int out = mkstemp(path);
    ASSERT_GE(out, 0);
    unlink(path);
    const int in = test_fd::memory_file("200 200 *");
    EXPECT_EQ(
        run_calc16({.in = in, .out = out, .prepare_child = file_size_limited_to_two_bytes}).status,
        1);
    lseek(out, 0, SEEK_SET);
    EXPECT_EQ(test_fd::read_all(out), "-2");
    close(in);
    close(out);
}

TEST(Faults, NonBlockingFullStandardOutputIsWaitedFor) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    // Full to the last byte, so that the program's write meets EAGAIN.
    std::string filled;
    for (const std::size_t piece : {std::size_t{4096}, std::size_t{1}}) {
        const std::string bytes(piece, 'f');
        while (write(ends[1], bytes.data(), piece) == static_cast<ssize_t>(piece)) {
            filled += bytes;
        }
    }
    std::string drained;
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        drained = test_fd::read_all(ends[0]);
    });
    const int in = test_fd::memory_file("12 30 +");
    const int status = run_calc16({.in = in, .out = ends[1]}).status;
    close(ends[1]);
    reader.join();
    close(ends[0]);
    close(in);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(drained, filled + "42");
}

TEST(Faults, NothingToWriteIsNoErrorWhateverStandardOutputIs) {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    for (const char* input : {"5 3 x", "5 x", ""}) {
        for (const int out : {closed, full}) {
            const int in = test_fd::memory_file(input);
            EXPECT_EQ(run_calc16({.in = in, .out = out}).status, 0) << input;
            close(in);
        }
    }
    close(full);
}

TEST(Faults, NonBlockingStandardInputIsWaitedFor) {
    test_fd::fed_pipe pipe(test_fd::chunked("12 30 +", 2, 30));
    fcntl(pipe.read_end(), F_SETFL, fcntl(pipe.read_end(), F_GETFL) | O_NONBLOCK);
    EXPECT_EQ(run_calc16({.in = pipe.read_end()}), (outcome{"42", 0}));
}

// --- Tight limits -----------------------------------------------------------

void stack_limited_to_64_kib() {
    const rlimit small{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_STACK, &small);
}

TEST(Limits, SmallStackIsEnough) {
    if (test_process::under_emulator()) {
        GTEST_SKIP() << "the limit would bind the emulator, not the program";
    }
    const int in = test_fd::memory_file("12 30 +");
    EXPECT_EQ(run_calc16({.in = in, .prepare_child = stack_limited_to_64_kib}), (outcome{"42", 0}));
    close(in);
}

// 256 KiB for everything mapped, and the kernel alone takes 132 KiB of it
// for the stack of any new process whose stack limit allows that much, as
// the usual 8 MiB does. The stack limit is left as it is here: a smaller
// one would only make room.
void address_space_limited_to_256_kib() {
    const rlimit small{256 * 1024, 256 * 1024};
    setrlimit(RLIMIT_AS, &small);
}

TEST(Limits, SmallAddressSpaceIsEnough) {
    if (test_process::under_emulator()) {
        GTEST_SKIP() << "the limit would bind the emulator, not the program";
    }
    if (!test_process::under_test.freestanding) {
        GTEST_SKIP() << "the C library's own start-up needs more";
    }
    // The second fills the whole read buffer, again and again.
    for (const std::string& input :
         {std::string("12 30 +"), std::string(1 << 20, ' ') + "12 30 +"}) {
        const int in = test_fd::memory_file(input);
        EXPECT_EQ(run_calc16({.in = in, .prepare_child = address_space_limited_to_256_kib}),
                  (outcome{"42", 0}))
            << input.size() << " bytes";
        close(in);
    }
}

// Operands and blanks of any length are read in constant memory: the 20 MB
// of this input pass through the same buffers, and the pipe through the
// kernel's memory, not the program's. The peak counts the test process too,
// whose pages the child shares until exec: the input is written as it
// goes, so that it is only a few MiB, where a buffer mapped at every refill
// would add 20 MiB.
TEST(Limits, LongInputInBoundedMemory) {
#if CALC16_UNDER_WINE
    GTEST_SKIP() << "the peak would be wine's, not the program's";
#endif
    if (test_process::under_emulator()) {
        GTEST_SKIP() << "the peak would be the emulator's, not the program's";
    }
    if (test_process::under_test.dynamic) {
        GTEST_SKIP() << "a dynamic loader's and its libraries' pages would count too";
    }
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    std::thread writer([&] {
        const std::string blanks(1 << 16, ' ');
        for (int i = 0; i < 305 && test_fd::write_fully(ends[1], blanks); ++i) {
        }
        test_fd::write_fully(ends[1], "12 30 +");
        close(ends[1]);
    });
    long peak_kib = 0;
    const outcome r = run_calc16({.in = ends[0], .peak_kib = &peak_kib});
    writer.join();
    close(ends[0]);
    EXPECT_EQ(r, (outcome{"42", 0}));
    EXPECT_LT(peak_kib, 8192) << "KiB at the peak";
}

// --- Hostile and unusual input, held against the byte-by-byte model ---------------

outcome model_outcome(const std::string& input) {
    const reference::run_result r = reference::run(input);
    return {r.output, r.status};
}

constexpr std::string_view hostile_run = "-12 0x3f *";

// The bytes put in: NUL and every byte with the high bit set, where calc16 runs
// natively. Under an emulator or wine each run is a start of it, and all of
// them would be nine in ten of the suites' starts: there a few bytes stand for
// the rest. What one build of the reader does with a byte and another does not
// lies in the word the bytes are scanned in (its byte order, the masks that
// keep bytes 128-255 out of every class) and in whether char is signed; the
// grammar past them is the same code everywhere, held to the model for every
// byte by each native build. So: NUL; 128 and 255, the ends of the high bytes
// (-128 and -1, which is EOF, where char is signed); and the high-bit twin of
// each byte the grammar tells apart at an edge of its classes (blanks, signs
// and operators, digits of each base, the x of the prefix), which a reading
// that let the high bit through would take for that byte. Every position still
// gets each of them, inserted and in place.
std::vector<char> odd_bytes() {
    std::vector<char> bytes{'\0'};
    if (!test_process::under_emulator()) {
        for (int b = 128; b < 256; ++b) {
            bytes.push_back(static_cast<char>(b));
        }
        return bytes;
    }
    bytes.push_back(static_cast<char>(0x80));
    bytes.push_back(static_cast<char>(0xff));
    for (const char twin : std::string_view("\t\r +-*/%0789afAFxX")) {
        bytes.push_back(static_cast<char>(twin | 0x80));
    }
    return bytes;
}

// A test for each position, so that ctest spreads the runs over the cores:
// under an emulator every start of calc16 costs tens of milliseconds.
class NulAndHighBytes : public testing::TestWithParam<std::size_t> {};

TEST_P(NulAndHighBytes, InsertedAtOrReplacingThePosition) {
    const std::string run{hostile_run};
    const std::size_t at = GetParam();
    for (const char b : odd_bytes()) {
        for (const bool replace : {false, true}) {
            if (replace && at == run.size()) {
                continue;
            }
            std::string input = run;
            if (replace) {
                input[at] = b;
            } else {
                input.insert(at, 1, b);
            }
            ASSERT_EQ(run_on_file(input), model_outcome(input))
                << "byte " << (b & 0xff) << (replace ? " replacing " : " inserted at ") << at;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(HostileInput, NulAndHighBytes,
                         testing::Range<std::size_t>(0, hostile_run.size() + 1));

TEST(HostileInput, CutAtEveryPosition) {
    for (const std::string run : {"-017 +0x1F *", "32767 1 +", "12 30 +", "\t-0 -0 %"}) {
        for (std::size_t n = 0; n <= run.size(); ++n) {
            const std::string input = run.substr(0, n);
            ASSERT_EQ(run_on_pipe(input), model_outcome(input)) << '"' << input << '"';
        }
    }
}

TEST(HostileInput, HundredMegabyteOperandThroughAPipe) {
#if CALC16_UNDER_WINE
    GTEST_SKIP() << "a Linux pipe cannot be peeked at through wine: read a byte at a time, "
                    "100 MB take over an hour";
#endif
    // n nines then 12345 is 10^(n+5) - 87655, and 10^(n+5) vanishes modulo
    // 65536: the operand is -87655, read as -22119, and doubled wraps to
    // 21298. Its last two digits arrive after a pause, in a read of their
    // own, so the value folded from the rest must be carried across a refill.
    const std::string head = std::string(100'000'000, '9') + "123";
    test_fd::fed_pipe pipe([&head](int fd) {
        test_fd::write_fully(fd, head);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        test_fd::write_fully(fd, "45 2 *");
    });
    EXPECT_EQ(run_calc16({.in = pipe.read_end()}), (outcome{"21298", 0}));
}

TEST(HostileInput, TypedAFewBytesAtATimeLikeAllAtOnce) {
    for (const char* input : {"12 30 +\n", "  -7\n\n2 %\n", "0x 1 +\n", "40000 2 *  \n"}) {
        const outcome expected = model_outcome(input);
        EXPECT_EQ(run_on_pipe(input, 3, 15), expected) << input;
        EXPECT_EQ(run_on_pipe(input), expected) << input;
    }
}

// Where the program is position-independent (ET_DYN), the kernel maps it at
// a random address: two runs stand in different places. Either way, no page
// of it is both writable and executable. Read from the running process,
// which waits for its input meanwhile.
struct mapped_run {
    std::uintptr_t base = 0;  // the lowest address of the program's own pages
    bool writable_and_executable = false;
};

mapped_run map_of_a_waiting_run() {
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0) {
        test_fd::fail_system("pipe2");
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(input[0], 0);
        const int nowhere = open("/dev/null", O_WRONLY);
        dup2(nowhere, 1);
        const char* const argv[] = {test_process::under_test.command[0], nullptr};
        test_process::exec_calc16(argv);
    }
    close(input[0]);
    // Its own image is mapped once /proc says it runs the program and it
    // sleeps, waiting for its input: the kernel names the new program before
    // it has mapped all of it.
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(pid));
    char status_path[64];
    std::snprintf(status_path, sizeof status_path, "/proc/%d/stat", static_cast<int>(pid));
    char target[4096] = {};
    char real[4096] = {};
    const char* program = realpath(test_process::under_test.command[0], real);
    for (int tries = 0; tries < 10000; ++tries) {
        const ssize_t n = readlink(link, target, sizeof target - 1);
        const int stat = open(status_path, O_RDONLY | O_CLOEXEC);
        const std::string state = stat >= 0 ? test_fd::read_all(stat) : "";
        close(stat);
        // "pid (name) S ...": the state follows the name's closing parenthesis.
        const std::size_t name_end = state.rfind(')');
        const bool sleeping = name_end != std::string::npos && name_end + 2 < state.size() &&
                              state[name_end + 2] == 'S';
        if (n > 0 && program != nullptr &&
            std::string_view(target, static_cast<std::size_t>(n)) == program && sleeping) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::snprintf(link, sizeof link, "/proc/%d/maps", static_cast<int>(pid));
    const int maps = open(link, O_RDONLY | O_CLOEXEC);
    const std::string lines = maps >= 0 ? test_fd::read_all(maps) : "";
    close(maps);
    test_fd::write_fully(input[1], "12 30 +");
    close(input[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    mapped_run r;
    for (std::size_t at = 0; at < lines.size();) {
        const std::size_t end = std::min(lines.find('\n', at), lines.size());
        const std::string line = lines.substr(at, end - at);
        at = end + 1;
        if (program == nullptr || !line.ends_with(program)) {
            continue;
        }
        const auto start = static_cast<std::uintptr_t>(std::strtoull(line.c_str(), nullptr, 16));
        r.base = r.base == 0 ? start : std::min(r.base, start);
        const std::string permissions = line.substr(line.find(' ') + 1, 4);
        r.writable_and_executable |= permissions[1] == 'w' && permissions[2] == 'x';
    }
    return r;
}

bool position_independent(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    unsigned char header[18] = {};
    const bool read = fd >= 0 && ::read(fd, header, sizeof header) == sizeof header;
    close(fd);
    return read && header[16] == 3;  // e_type, ET_DYN, in either byte order's low byte
}

TEST(Hardening, MappedAtARandomAddressNeverWritableAndExecutable) {
#if CALC16_UNDER_WINE
    GTEST_SKIP() << "wine maps a Windows program its own way";
#endif
    if (test_process::under_emulator()) {
        GTEST_SKIP() << "the emulator's own pages are what /proc shows";
    }
    if (test_process::under_test.dynamic) {
        GTEST_SKIP() << "the dynamic loader maps the program, as the C library's build has it";
    }
    const mapped_run first = map_of_a_waiting_run();
    const mapped_run second = map_of_a_waiting_run();
    ASSERT_NE(first.base, 0U);
    EXPECT_FALSE(first.writable_and_executable);
    if (position_independent(test_process::under_test.command[0])) {
        EXPECT_NE(first.base, second.base);
    }
}

// Whether the executable marks pages to be made read-only once relocated
// (PT_GNU_RELRO). Read as this machine's ELF, which a program that runs
// here without an emulator is.
bool read_only_after_relocation(const char* path) {
    using elf_header = std::conditional_t<sizeof(void*) == 8, Elf64_Ehdr, Elf32_Ehdr>;
    using program_header = std::conditional_t<sizeof(void*) == 8, Elf64_Phdr, Elf32_Phdr>;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    const std::string image = fd >= 0 ? test_fd::read_all(fd) : "";
    close(fd);
    elf_header header{};
    if (image.size() < sizeof header) {
        return false;
    }
    std::memcpy(&header, image.data(), sizeof header);
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        program_header segment{};
        const std::size_t at = header.e_phoff + i * sizeof segment;
        if (at + sizeof segment > image.size()) {
            return false;
        }
        std::memcpy(&segment, image.data() + at, sizeof segment);
        if (segment.p_type == PT_GNU_RELRO) {
            return true;
        }
    }
    return false;
}

// mprotect(2) always refused. 125 says the filter could not be set up here.
void protection_refused() {
    static sock_filter filter[] = {
        {BPF_LD | BPF_W | BPF_ABS, 0, 0, static_cast<__u32>(offsetof(seccomp_data, nr))},
        {BPF_JMP | BPF_JEQ | BPF_K, 0, 1, static_cast<__u32>(SYS_mprotect)},
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ERRNO | static_cast<__u32>(EPERM)},
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW},
    };
    static const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        _exit(125);
    }
}

// The freestanding start-up makes the relocated pages read-only before
// anything else runs; where the system refuses, it stops there, by a
// signal, having read and written nothing, rather than run with the
// addresses it relies on still writable.
TEST(Hardening, PagesThatCannotBeMadeReadOnlyStopTheStartUp) {
    if (test_process::under_emulator()) {
        GTEST_SKIP() << "the filter would bind the emulator, not the program";
    }
    if (!test_process::under_test.freestanding ||
        !read_only_after_relocation(test_process::under_test.command[0])) {
        GTEST_SKIP() << "no pages for calc16's own start-up to make read-only (the C library's "
                        "start-up, or none, protects them)";
    }
    const int in = test_fd::memory_file("12 30 + rest");
    const outcome r = run_calc16({.in = in, .prepare_child = protection_refused});
    const off_t offset = lseek(in, 0, SEEK_CUR);
    close(in);
    if (r.status == 125) {
        GTEST_SKIP() << "no seccomp filter here";
    }
    EXPECT_GT(r.status, 128) << "not ended by a signal";
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(offset, 0);
}

}  // namespace
