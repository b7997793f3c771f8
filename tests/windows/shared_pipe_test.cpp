// calc16.exe started one run after another on one Windows pipe, as a batch
// file's pipeline shares it: each run takes exactly the bytes it used and
// leaves the next run, and whoever reads after them, exactly the rest. The
// pipe is fed by a thread of its own, all at once or a few bytes at a time,
// so that runs find it full, empty, or ending in the middle of a number.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../case_names.h"

namespace {

// A handle closed with its owner, on every way out of a test.
class handle {
public:
    handle() = default;
    explicit handle(HANDLE h) : h_(h) {}
    handle(const handle&) = delete;
    handle& operator=(const handle&) = delete;
    handle(handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    handle& operator=(handle&& other) noexcept {
        if (this != &other) {
            close();
            h_ = std::exchange(other.h_, nullptr);
        }
        return *this;
    }
    ~handle() { close(); }

    HANDLE get() const { return h_; }
    void close() {
        if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) {
            CloseHandle(h_);
        }
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

// A pipe, neither end inheritable: a child is handed one end on purpose,
// and a write end handed to a child by mistake would keep the pipe from
// ever ending for the runs after it.
std::pair<handle, handle> make_pipe() {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (CreatePipe(&read_end, &write_end, nullptr, 0) == 0) {
        ADD_FAILURE() << "CreatePipe: error " << GetLastError();
        return {};
    }
    return {handle(read_end), handle(write_end)};
}

bool make_inheritable(const handle& h) {
    if (SetHandleInformation(h.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) == 0) {
        ADD_FAILURE() << "SetHandleInformation: error " << GetLastError();
        return false;
    }
    return true;
}

// Everything from h up to the end of its pipe, which is when every write end
// is closed.
std::string read_to_end(HANDLE h) {
    std::string got;
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (ReadFile(h, buffer, sizeof buffer, &n, nullptr) == 0) {
            if (const DWORD error = GetLastError(); error != ERROR_BROKEN_PIPE) {
                ADD_FAILURE() << "ReadFile: error " << error;
            }
            return got;
        }
        got.append(buffer, n);
    }
}

// The build puts calc16.exe in its own place, and this suite's executable
// in another, and says in CALC16_FROM_SUITE where the one lies from the
// other. The program is found from this executable's own name rather than
// by a path the build tree has on Linux: such a path means something on
// Windows only through the drive wine maps to the Linux root (Z: by default,
// but a prefix may map none), while a relative path holds on every drive
// and wherever the build tree is moved.
std::wstring calc16_path() {
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        if (n == 0) {
            ADD_FAILURE() << "GetModuleFileNameW: error " << GetLastError();
            return {};
        }
        if (n < self.size()) {
            self.resize(n);
            break;
        }
        self.resize(self.size() * 2);
    }
    self.resize(self.find_last_of(L"\\/") + 1);
    const std::string_view relative = CALC16_FROM_SUITE;
    const int n = static_cast<int>(relative.size());
    std::wstring wide(relative.size(), L'\0');  // UTF-8 never takes fewer bytes than UTF-16 units
    const int units = MultiByteToWideChar(CP_UTF8, 0, relative.data(), n, wide.data(), n);
    if (units == 0) {
        ADD_FAILURE() << "MultiByteToWideChar: error " << GetLastError();
        return {};
    }
    wide.resize(static_cast<std::size_t>(units));
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    return self + wide;
}

struct run_result {
    std::string output;
    DWORD status = 0;

    bool operator==(const run_result&) const = default;
};

void PrintTo(const run_result& r, std::ostream* os) {
    *os << test_names::quoted(r.output) << ", status " << r.status;
}

// Long enough for any run, which takes tens of milliseconds: it only stops
// a run that would never end from holding up the test until its own limit.
constexpr DWORD hang_ms = 60000;

// One run of calc16.exe with standard input `in` and its standard output and
// error captured together, so that anything written to either shows. It is
// handed those two handles and no others, and started with no console,
// which it has no use for.
run_result run_calc16(const handle& in) {
    auto [out_read, out_write] = make_pipe();
    if (out_read.get() == nullptr || !make_inheritable(out_write)) {
        return {"", ~DWORD{0}};
    }
    HANDLE inherited[] = {in.get(), out_write.get()};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> list_storage(size);
    const auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
    if (InitializeProcThreadAttributeList(list, 1, 0, &size) == 0) {
        ADD_FAILURE() << "InitializeProcThreadAttributeList: error " << GetLastError();
        return {"", ~DWORD{0}};
    }
    if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                  sizeof inherited, nullptr, nullptr) == 0) {
        ADD_FAILURE() << "UpdateProcThreadAttribute: error " << GetLastError();
        DeleteProcThreadAttributeList(list);
        return {"", ~DWORD{0}};
    }
    STARTUPINFOEXW start{};
    start.StartupInfo.cb = sizeof start;
    start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    start.StartupInfo.hStdInput = in.get();
    start.StartupInfo.hStdOutput = out_write.get();
    start.StartupInfo.hStdError = out_write.get();
    start.lpAttributeList = list;
    const std::wstring program = calc16_path();
    std::wstring command_line = L"calc16";
    PROCESS_INFORMATION started{};
    const BOOL created = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr,
                                        TRUE, EXTENDED_STARTUPINFO_PRESENT | DETACHED_PROCESS,
                                        nullptr, nullptr, &start.StartupInfo, &started);
    const DWORD create_error = GetLastError();
    DeleteProcThreadAttributeList(list);
    if (created == 0) {
        ADD_FAILURE() << "CreateProcessW: error " << create_error;
        return {"", ~DWORD{0}};
    }
    const handle process(started.hProcess);
    const handle thread(started.hThread);
    out_write.close();  // the child's copy is then the pipe's only writer
    if (const DWORD waited = WaitForSingleObject(process.get(), hang_ms); waited != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the run did not end (wait: " << waited << ")";
        if (TerminateProcess(process.get(), 255) == 0) {
            ADD_FAILURE() << "TerminateProcess: error " << GetLastError();
        }
        if (WaitForSingleObject(process.get(), hang_ms) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "the run outlived TerminateProcess";
        }
    }
    run_result r;
    r.output = read_to_end(out_read.get());
    if (GetExitCodeProcess(process.get(), &r.status) == 0) {
        ADD_FAILURE() << "GetExitCodeProcess: error " << GetLastError();
    }
    return r;
}

enum class feed { whole, trickled };

const char* feed_name(feed how) {
    return how == feed::whole ? "whole" : "trickled";
}

void PrintTo(feed how, std::ostream* os) {
    *os << feed_name(how);
}

// The input in the pieces it is written in. Trickled, the pieces are 1, 2
// and 3 units in turn, a unit being a byte for a short input and about a
// hundredth of a long one, so that a long input too arrives in many
// pieces and the pauses between them stay few.
std::vector<std::string_view> pieces(std::string_view input, feed how) {
    if (how == feed::whole) {
        return {input};
    }
    const std::size_t unit = input.size() / 100 + 1;
    std::vector<std::string_view> out;
    for (std::size_t i = 0; !input.empty(); ++i) {
        const std::size_t n = std::min(input.size(), unit * (i % 3 + 1));
        out.push_back(input.substr(0, n));
        input.remove_prefix(n);
    }
    return out;
}

// A few of these outlast a run's start, so that a trickled input is still
// arriving while the runs look at it, and they find the pipe empty in the
// middle of a number and wait.
constexpr DWORD pause_ms = 15;

// One pipe shared by the runs, its write end in a thread of this process
// that writes the input and closes it. Whatever the runs leave is read out
// before the thread is joined, so a writer blocked on a full pipe always
// finishes, however a test ends.
class fed_pipe {
public:
    fed_pipe(std::string input, feed how) : input_(std::move(input)) {
        auto [read_end, write_end] = make_pipe();
        read_end_ = std::move(read_end);
        if (read_end_.get() == nullptr || !make_inheritable(read_end_)) {
            return;
        }
        writer_ = std::thread([this, how, w = std::move(write_end)]() {
            bool first = true;
            for (const std::string_view piece : pieces(input_, how)) {
                if (!first) {
                    Sleep(pause_ms);
                }
                first = false;
                for (std::string_view left = piece; !left.empty();) {
                    DWORD n = 0;
                    if (WriteFile(w.get(), left.data(), static_cast<DWORD>(left.size()), &n,
                                  nullptr) == 0) {
                        write_error_ = GetLastError();
                        return;
                    }
                    left.remove_prefix(n);
                }
            }
        });
    }
    fed_pipe(const fed_pipe&) = delete;
    fed_pipe& operator=(const fed_pipe&) = delete;
    ~fed_pipe() { (void)rest(); }

    const handle& read_end() const { return read_end_; }

    // What is left once the writer is done: the pipe read to its end.
    std::string rest() {
        std::string left;
        if (writer_.joinable()) {
            left = read_to_end(read_end_.get());
            writer_.join();
            EXPECT_EQ(write_error_, DWORD{0}) << "the writer's WriteFile failed";
        }
        return left;
    }

private:
    std::string input_;
    handle read_end_;
    std::thread writer_;
    DWORD write_error_ = 0;
};

struct shared_pipe_case {
    const char* what;
    std::string input;
    std::vector<run_result> runs;
    std::string rest;
};

using shared_pipe_row = std::tuple<shared_pipe_case, feed>;

void PrintTo(const shared_pipe_case& c, std::ostream* os) {
    *os << c.what;
}

std::string row_name(const testing::TestParamInfo<shared_pipe_row>& info) {
    const auto& [c, how] = info.param;
    return test_names::case_name(info.index, c.what) + '_' + feed_name(how);
}

// Blanks of every kind the reader skips, n bytes of them.
std::string blanks(std::size_t n) {
    constexpr std::string_view kinds = " \t\n\v\f\r";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += kinds[i % kinds.size()];
    }
    return s;
}

// A 200,000-digit operand, and its sum with 1 as calc16 should write it:
// the digits folded modulo 65536 one at a time, then taken as 16-bit two's
// complement.
std::pair<std::string, std::string> long_operand_plus_one() {
    std::string digits;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 200000; ++i) {
        const auto d = static_cast<std::uint32_t>((i * 7 + 3) % 10);
        digits += static_cast<char>('0' + d);
        value = (value * 10 + d) % 65536;
    }
    const auto sum = static_cast<std::int16_t>(static_cast<std::uint16_t>(value + 1));
    return {digits, std::to_string(sum)};
}

std::vector<shared_pipe_case> shared_pipe_cases() {
    const auto [digits, digits_plus_one] = long_operand_plus_one();
    return {
        {"two runs", "1 2 + 3 4 *", {{"3", 0}, {"12", 0}}, ""},
        {"tail after the operator", "12 30 + rest", {{"42", 0}}, " rest"},
        {"three runs", "1 1 + 2 2 + 3 3 +", {{"2", 0}, {"4", 0}, {"6", 0}}, ""},
        // The second run meets the end of the pipe, which comes only once
        // the writer has closed it, and no run holds a write end.
        {"input ends in a run", "1 2 + 3", {{"3", 0}, {"", 0}}, ""},
        // No number at x: the blank before it goes, the x stays.
        {"no number at x", "12 x 5 6 +", {{"", 0}}, "x 5 6 +"},
        // A sign alone is no number: the sign goes, the blank after it stays
        // for the next run, which begins there.
        {"sign alone", "12 + 5 6 +", {{"", 0}, {"11", 0}}, ""},
        // The second minus ends a number that never began and stays: the
        // next run reads -5, not 5.
        {"sign ended by a sign", "12 --5 6 +", {{"", 0}, {"1", 0}}, ""},
        {"0x ended by a sign", "0x-5 6 +", {{"", 0}, {"1", 0}}, ""},
        // The minus that ends 2 is looked at by the operand, used as the
        // operator; the next run starts right after it.
        {"operand ended by the operator", "1 2-3 4 *", {{"-1", 0}, {"12", 0}}, ""},
        // The 9 that ends octal 077 is the second operand.
        {"octal ended by a 9", "0779+1 2 -", {{"72", 0}, {"-1", 0}}, ""},
        // An unknown operator is one byte, and only that byte goes.
        {"unknown operator", "7 8 x9 1 +", {{"", 0}, {"10", 0}}, ""},
        {"division by zero", "7 0 / 9 4 %", {{"", 1}, {"1", 0}}, ""},
        {"remainder by zero", "5 0 %3 2 - rest", {{"", 1}, {"1", 0}}, " rest"},
        {"300 kB of blanks",
         blanks(300000) + "12 30 +" + " 7 6 - rest",
         {{"42", 0}, {"1", 0}},
         " rest"},
        {"200 kB operand",
         digits + " 1 +" + " 6 7 * rest",
         {{digits_plus_one, 0}, {"42", 0}},
         " rest"},
    };
}

class SharedWindowsPipe : public testing::TestWithParam<shared_pipe_row> {};

TEST_P(SharedWindowsPipe, EachRunLeavesTheNextExactlyTheRest) {
    const auto& [c, how] = GetParam();
    fed_pipe pipe(c.input, how);
    ASSERT_NE(pipe.read_end().get(), nullptr);
    std::vector<run_result> runs;
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
        runs.push_back(run_calc16(pipe.read_end()));
    }
    const std::string rest = pipe.rest();
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(rest, c.rest);
}

INSTANTIATE_TEST_SUITE_P(Rows, SharedWindowsPipe,
                         testing::Combine(testing::ValuesIn(shared_pipe_cases()),
                                          testing::Values(feed::whole, feed::trickled)),
                         row_name);

// A message-mode pipe hands a read that asks for less than a message the
// bytes asked for, keeps the rest of the message for the next read, and
// says so with ERROR_MORE_DATA, which is no failure: one message shared by
// two runs is read by both.
TEST(SharedMessagePipe, ReadShorterThanAMessageIsNoFailure) {
    const std::wstring name = L"\\\\.\\pipe\\calc16-test-" + std::to_wstring(GetCurrentProcessId());
    handle read_end(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND,
                                     PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096,
                                     4096, 0, nullptr));
    ASSERT_NE(read_end.get(), INVALID_HANDLE_VALUE) << "CreateNamedPipeW: error " << GetLastError();
    handle write_end(
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(write_end.get(), INVALID_HANDLE_VALUE) << "CreateFileW: error " << GetLastError();
    ASSERT_TRUE(make_inheritable(read_end));
    constexpr std::string_view message = "1 2 + 3 4 * rest";
    DWORD n = 0;
    ASSERT_NE(
        WriteFile(write_end.get(), message.data(), static_cast<DWORD>(message.size()), &n, nullptr),
        0)
        << "WriteFile: error " << GetLastError();
    write_end.close();
    EXPECT_EQ(run_calc16(read_end), (run_result{"3", 0}));
    EXPECT_EQ(run_calc16(read_end), (run_result{"12", 0}));
    EXPECT_EQ(read_to_end(read_end.get()), " rest");
}

}  // namespace
