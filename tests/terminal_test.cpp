// calc16 on a real pseudo-terminal, checked as a person would see the screen.
// The terminal's own echo and line editing do the work; the program sets
// nothing on the terminal.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "calc16_command.h"
#include "fd_support.h"
#include "process_support.h"
#include "seccomp_support.h"

namespace test_process {
void PrintTo(const outcome& r, std::ostream* os) {
    *os << '"' << r.out << "\", status " << r.status;
}
}  // namespace test_process

namespace {

struct terminal_run {
    std::string shown;  // every byte the terminal put on the screen
    int status = -1;
    bool settings_unchanged = false;
    int left_unread = -1;  // bytes in the terminal's input queue once the program ended
};

#if CALC16_UNDER_WINE
// wine's console takes the terminal over (non-canonical, its own echo and
// line editing) some time after the start, and keys typed before that are
// lost: a person waits for the program, and so does the test, up to 30 s.
bool console_has_taken(int slave) {
    for (int waited_ms = 0; waited_ms < 30000; waited_ms += 5) {
        termios now{};
        if (tcgetattr(slave, &now) != 0) {
            return false;
        }
        if ((now.c_lflag & ICANON) == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// wine's console hides the cursor around everything it draws and shows it
// again: nothing a person reads, and nothing the program wrote.
std::string without_cursor_visibility(std::string shown) {
    for (const std::string_view escape : {"\x1b[?25l", "\x1b[?25h"}) {
        for (std::size_t at = shown.find(escape); at != std::string::npos;
             at = shown.find(escape, at)) {
            shown.erase(at, escape.size());
        }
    }
    return shown;
}

// Of its other control sequences (ESC [, parameters, a final byte from @
// to ~) one changes what the tests read: ESC [ K (or ESC [ 0 K), with which
// the console redraws a line after a backspace, clears the line from the
// cursor on. The rest are passed over.
struct control_sequence {
    enum class where { outside, after_escape, inside };
    where state = where::outside;
    std::string parameters;

    // Whether c belongs to a control sequence; line is the one the cursor
    // is on, at column.
    bool take(char c, std::string& line, std::size_t column) {
        switch (state) {
        case where::outside:
            if (c != '\x1b') {
                return false;
            }
            state = where::after_escape;
            break;
        case where::after_escape:
            state = c == '[' ? where::inside : where::outside;
            parameters.clear();
            break;
        case where::inside:
            if (c < '@' || c > '~') {
                parameters += c;
                break;
            }
            state = where::outside;
            if (c == 'K' && (parameters.empty() || parameters == "0") && column < line.size()) {
                line.erase(column);
            }
            break;
        }
        return true;
    }
};
#endif

// Starts calc16 on a fresh terminal, types each keystroke chunk with a pause
// before it, and collects the screen until the program has ended. Where
// given, prepare_child runs in the child just before exec, async-signal-safe
// calls only.
terminal_run type_at_terminal(const std::vector<std::string>& keystrokes,
                              void (*prepare_child)() = nullptr) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        test_fd::fail_system("posix_openpt");
    }
    const std::string slave_name = ptsname(master);
    // Held open here too, so the terminal stays up until the screen is read.
    const int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios before{};
    tcgetattr(slave, &before);

    const pid_t pid = fork();
    if (pid == 0) {
        alarm(test_process::seconds_a_run_may_take);
        setsid();
        const int tty = open(slave_name.c_str(), O_RDWR);  // becomes the controlling terminal
        dup2(tty, STDIN_FILENO);
        dup2(tty, STDOUT_FILENO);
        dup2(tty, STDERR_FILENO);
        if (prepare_child != nullptr) {
            prepare_child();
        }
        const char* const argv[] = {"calc16", nullptr};
        test_process::exec_calc16(argv);
    }

    terminal_run r;
#if CALC16_UNDER_WINE
    if (!console_has_taken(slave)) {
        ADD_FAILURE() << "wine's console never took the terminal";
        kill(pid, SIGKILL);
    }
#endif
    auto drain = [&](int quiet_ms) {
        pollfd ready{master, POLLIN, 0};
        while (poll(&ready, 1, quiet_ms) > 0) {
            char chunk[256];
            const ssize_t n = read(master, chunk, sizeof chunk);
            if (n <= 0) {
                break;
            }
            r.shown.append(chunk, static_cast<std::size_t>(n));
        }
    };
    for (const std::string& keys : keystrokes) {
        drain(60);  // a person's pause, and time for the program to answer
        test_fd::write_fully(master, keys);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    drain(100);
#if CALC16_UNDER_WINE
    r.shown = without_cursor_visibility(r.shown);
#endif
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ioctl(slave, FIONREAD, &r.left_unread);

    termios after{};
    tcgetattr(slave, &after);
    r.settings_unchanged = before.c_iflag == after.c_iflag && before.c_oflag == after.c_oflag &&
                           before.c_cflag == after.c_cflag && before.c_lflag == after.c_lflag &&
                           std::memcmp(before.c_cc, after.c_cc, sizeof before.c_cc) == 0;
    close(slave);
    close(master);
    return r;
}

// The lines of a screen after the bytes are drawn: carriage return, line
// feed and backspace move the cursor, printable bytes overwrite.
std::vector<std::string> screen_lines(const std::string& shown) {
    std::vector<std::string> lines{""};
    std::size_t column = 0;
#if CALC16_UNDER_WINE
    control_sequence sequence;
#endif
    for (const char c : shown) {
#if CALC16_UNDER_WINE
        if (sequence.take(c, lines.back(), column)) {
            continue;
        }
#endif
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else if (c == '\b') {
            column = column > 0 ? column - 1 : 0;
        } else if (static_cast<unsigned char>(c) >= ' ') {
            std::string& line = lines.back();
            if (line.size() <= column) {
                line.resize(column + 1, ' ');
            }
            line[column++] = c;
        }
    }
    for (std::string& line : lines) {
        line.erase(line.find_last_not_of(' ') + 1);
    }
    return lines;
}

using lines = std::vector<std::string>;

struct typing_case {
    const char* what;
    std::vector<std::string> keystrokes;  // each chunk typed after a pause
    lines screen;
};

// The result, or nothing, sits at the start of the line after the typed
// ones with nothing after it; the program exits 0 and leaves the terminal's
// settings as it found them.
TEST(Terminal, ScreenAsAPersonSeesIt) {
    const typing_case cases[] = {
        {"one line", {"12 30 +\r"}, {"12 30 +", "42"}},
        {"three lines", {"12\r", "30\r", "+\r"}, {"12", "30", "+", "42"}},
        {"corrected with backspace", {"12 39", "\x7f", "0 +\r"}, {"12 30 +", "42"}},
        {"not an operator", {"5 3 x\r"}, {"5 3 x", ""}},
    };
    for (const typing_case& c : cases) {
        const terminal_run r = type_at_terminal(c.keystrokes);
        EXPECT_EQ(screen_lines(r.shown), c.screen) << c.what;
        EXPECT_TRUE(r.shown.ends_with("\n" + c.screen.back())) << c.what << ": " << r.shown;
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_TRUE(r.settings_unchanged) << c.what;
    }
}

// The row's filter, installed in the child; 125 says this system sets up
// none.
void refuse_filtered_calls() {
    if (!test_seccomp::install_filter()) {
        _exit(125);
    }
}

// The rest of a typed line goes with the program: left in the terminal's
// queue, the shell would run it as a command. So too where the system will
// not tell the kind of file (a sandbox's filter), and the terminal is known
// only by its own request.
TEST(Terminal, RestOfTheTypedLineIsNotLeftForTheShell) {
    const struct {
        const char* what;
        void (*prepare_child)();
    } cases[] = {
        {"kind told", nullptr},
        {"kind refused", refuse_filtered_calls},
    };
    for (const auto& c : cases) {
        if (c.prepare_child != nullptr) {
            // A filter would bind the emulator (wine among them), not the
            // program.
            if (test_process::under_emulator()) {
                continue;
            }
            test_seccomp::build_filter(test_seccomp::file_kind_calls(EPERM));
        }
        const terminal_run r = type_at_terminal({"12 30 + echo LEAKED\r"}, c.prepare_child);
        if (r.status == 125) {
            GTEST_SKIP() << c.what << ": no seccomp filter here";
        }
        EXPECT_EQ(screen_lines(r.shown), (lines{"12 30 + echo LEAKED", "42"}))
            << c.what << ": " << r.shown;
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.left_unread, 0) << c.what;
    }
}

// End of input stays the end: once Ctrl-D on an empty line has ended the
// second number, the operator read sees the end too, and what is typed
// afterwards belongs to whoever reads the terminal next.
TEST(Terminal, EndOfInputIsFinal) {
#if CALC16_UNDER_WINE
    GTEST_SKIP()
        << "wine's console has no end-of-input key on a Linux terminal: Ctrl-D arrives "
           "as the byte 0x04, Ctrl-Z is the terminal's suspend key (0x1A where that is off)";
#endif
    const terminal_run r = type_at_terminal({"5 3", "\x04", "\x04", "+\r"});
    EXPECT_EQ(screen_lines(r.shown), (lines{"5 3+", ""})) << r.shown;
    EXPECT_EQ(r.status, 0);
}

}  // namespace

namespace {

// A pseudo-terminal's master side is where a program on the terminal writes
// and where a terminal emulator reads it: a stream, not a line typed by a
// person, and what follows the calculation is the next reader's, line by
// line. Once the program has closed its side, the master hands over what
// is left and then answers EIO: there, the end of the input, as a pipe's
// end is. So too where the system will not tell the kind of file, and the
// master side is known only by its number. (The slave side is raw, so that
// its bytes come out unchanged.)
struct master_side_case {
    const char* what;
    std::string written;  // by the program on the terminal
    bool closed;          // and then its side closed
    test_process::outcome result;
    std::string rest;
    void (*prepare_child)() = nullptr;
};

TEST(Terminal, MasterSideIsReadAsAStream) {
#if CALC16_UNDER_WINE
    GTEST_SKIP() << "wine's console takes a terminal given to it for its own";
#endif
    const master_side_case cases[] = {
        {"a stream whose rest is left", "12 30 + rest\nnext\n", false, {"42", 0}, " rest\nnext\n"},
        {"ended before the operator", "12 30", true, {"", 0}, ""},
        {"ended with nothing written", "", true, {"", 0}, ""},
        {"a stream whose rest is left, kind refused",
         "12 30 + rest\nnext\n",
         false,
         {"42", 0},
         " rest\nnext\n",
         refuse_filtered_calls},
        {"ended before the operator, kind refused",
         "12 30",
         true,
         {"", 0},
         "",
         refuse_filtered_calls},
    };
    test_seccomp::build_filter(test_seccomp::file_kind_calls(EPERM));
    for (const master_side_case& c : cases) {
        // A filter would bind the emulator, not the program.
        if (c.prepare_child != nullptr && test_process::under_emulator()) {
            continue;
        }
        const test_fd::terminal_ends terminal = test_fd::pseudo_terminal();
        termios raw{};
        ASSERT_EQ(tcgetattr(terminal.slave, &raw), 0);
        cfmakeraw(&raw);
        ASSERT_EQ(tcsetattr(terminal.slave, TCSANOW, &raw), 0);
        ASSERT_TRUE(test_fd::write_fully(terminal.slave, c.written));
        ASSERT_EQ(tcdrain(terminal.slave), 0);
        if (c.closed) {
            close(terminal.slave);
        }
        const test_process::outcome r =
            test_process::run_calc16({.in = terminal.master, .prepare_child = c.prepare_child});
        std::string rest;
        char chunk[64];
        pollfd ready{terminal.master, POLLIN, 0};
        for (ssize_t n;
             poll(&ready, 1, 100) > 0 && (n = read(terminal.master, chunk, sizeof chunk)) > 0;) {
            rest.append(chunk, static_cast<std::size_t>(n));
        }
        close(terminal.master);
        if (!c.closed) {
            close(terminal.slave);
        }
        if (r.status == 125) {
            GTEST_SKIP() << c.what << ": no seccomp filter here";
        }
        EXPECT_EQ(r, c.result) << c.what;
        EXPECT_EQ(rest, c.rest) << c.what;
    }
}

}  // namespace
