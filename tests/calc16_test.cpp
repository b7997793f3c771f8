// The built executable, end to end: exact bytes written, exit status, and
// what is left of standard input.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "process_support.h"
#include "reference_model.h"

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
    *os << '"' << c.input << '"';
}

class WholeRun : public testing::TestWithParam<run_case> {};

TEST_P(WholeRun, WritesExactlyTheResult) {
    const run_case& c = GetParam();
    const std::string typed = std::string(c.input) + "\n";  // as ended by Enter
    const outcome expected{c.output, c.status};
    EXPECT_EQ(run_on_file(typed), expected);
    EXPECT_EQ(run_on_pipe(typed), expected);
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
                    run_case{"-32768 0 +", "-32768"}));

INSTANTIATE_TEST_SUITE_P(NotAnOperator, WholeRun,
                         testing::Values(run_case{"5 3 x", ""}, run_case{"5 3 &", ""},
                                         run_case{"1 2 3", ""}, run_case{"5 3 \xab", ""},
                                         run_case{"5 3 =", ""}));

INSTANTIATE_TEST_SUITE_P(OperandSyntax, WholeRun,
                         testing::Values(run_case{"017 0x11 +", "32"},
                                         run_case{"0x7FFF 1 +", "-32768"},
                                         run_case{"40000 0 +", "-25536"},
                                         run_case{"65536 7 +", "7"}, run_case{"+5 3 -", "2"},
                                         run_case{"00 5 +", "5"}, run_case{"-0 3 -", "-3"},
                                         run_case{"08 1 +", ""}, run_case{"018 1 +", ""},
                                         run_case{"0XfF -0x1 *", "-255"}));

// Division by zero writes nothing and fails; the one quotient with no
// 16-bit form wraps like every other result.
INSTANTIATE_TEST_SUITE_P(Division, WholeRun,
                         testing::Values(run_case{"5 0 /", "", 1}, run_case{"5 0 %", "", 1},
                                         run_case{"0 0 /", "", 1}, run_case{"5 65536 %", "", 1},
                                         run_case{"-32768 -1 /", "-32768"},
                                         run_case{"-32768 -1 %", "0"},
                                         run_case{"-32768 0x10000 /", "", 1}));

// A read that fails leaves every variable at zero and nothing is computed.
INSTANTIATE_TEST_SUITE_P(FailedRead, WholeRun,
                         testing::Values(run_case{"", ""}, run_case{"5", ""}, run_case{"5 3", ""},
                                         run_case{"x 3 +", ""}, run_case{"5 - 3 +", ""},
                                         run_case{"0x +", ""}, run_case{"5 0x", ""},
                                         run_case{"- 0 0 /", ""}, run_case{"0 x 0 /", ""}));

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
    EXPECT_EQ(run_calc16({.in = in, .out = gone[1]}).status, 128 + SIGPIPE);
    close(in);
    close(full);
    close(read_only);
    close(gone[1]);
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

// --- Hostile and unusual input, held against the byte-by-byte model ---------------

outcome model_outcome(const std::string& input) {
    const reference::run_result r = reference::run(input);
    return {r.output, r.status};
}

constexpr std::string_view hostile_run = "-12 0x3f *";

// A test for each position, so that ctest spreads the runs over the cores:
// under an emulator every start of calc16 costs tens of milliseconds.
class NulAndHighBytes : public testing::TestWithParam<std::size_t> {};

TEST_P(NulAndHighBytes, InsertedAtOrReplacingThePosition) {
    const std::string run{hostile_run};
    const std::size_t at = GetParam();
    std::vector<char> odd_bytes{'\0'};
    for (int b = 128; b < 256; ++b) {
        odd_bytes.push_back(static_cast<char>(b));
    }
    for (const char b : odd_bytes) {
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
    // n nines then 12345 is 10^(n+5) - 87655, and 10^(n+5) vanishes modulo
    // 65536: the operand is -87655, read as -22119, and doubled wraps to
    // 21298. The distinct tail shows the value survives every refill.
    const std::string input = std::string(100'000'000, '9') + "12345 2 *";
    EXPECT_EQ(run_on_pipe(input), (outcome{"21298", 0}));
}

TEST(HostileInput, TypedAFewBytesAtATimeLikeAllAtOnce) {
    for (const char* input : {"12 30 +\n", "  -7\n\n2 %\n", "0x 1 +\n", "40000 2 *  \n"}) {
        const outcome expected = model_outcome(input);
        EXPECT_EQ(run_on_pipe(input, 3, 15), expected) << input;
        EXPECT_EQ(run_on_pipe(input), expected) << input;
    }
}

}  // namespace
