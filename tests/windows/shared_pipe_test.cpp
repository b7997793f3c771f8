// calc16.exe started one run after another on one Windows pipe, as a batch
// file's pipeline shares it: each run takes exactly the bytes it used and
// leaves the next run, and whoever reads after them, exactly the rest. The
// pipe is fed by a thread of its own, all at once or a few bytes at a time,
// so that runs find it full, empty, or ending in the middle of a number.
#include <windows.h>
#include <winsock2.h>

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

bool make_inheritable(HANDLE h) {
    if (SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) == 0) {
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

enum class console { none, this_ones };

// One run of calc16.exe with standard input in and standard output and
// error out, both made inheritable; its exit status, once it has ended. It
// is handed those two handles and no others, and started with no console,
// which it has no use for, unless it is to share this process's. The
// caller's own copy of out is closed once the run has started, and then the
// run's is the only one.
DWORD run_calc16_with(HANDLE in, handle& out, console on = console::none) {
    if (!make_inheritable(in) || !make_inheritable(out.get())) {
        return ~DWORD{0};
    }
    HANDLE inherited[] = {in, out.get()};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> list_storage(size);
    const auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
    if (InitializeProcThreadAttributeList(list, 1, 0, &size) == 0) {
        ADD_FAILURE() << "InitializeProcThreadAttributeList: error " << GetLastError();
        return ~DWORD{0};
    }
    if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                  sizeof inherited, nullptr, nullptr) == 0) {
        ADD_FAILURE() << "UpdateProcThreadAttribute: error " << GetLastError();
        DeleteProcThreadAttributeList(list);
        return ~DWORD{0};
    }
    STARTUPINFOEXW start{};
    start.StartupInfo.cb = sizeof start;
    start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    start.StartupInfo.hStdInput = in;
    start.StartupInfo.hStdOutput = out.get();
    start.StartupInfo.hStdError = out.get();
    start.lpAttributeList = list;
    const std::wstring program = calc16_path();
    std::wstring command_line = L"calc16";
    PROCESS_INFORMATION started{};
    const BOOL created =
        CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                       EXTENDED_STARTUPINFO_PRESENT | (on == console::none ? DETACHED_PROCESS : 0),
                       nullptr, nullptr, &start.StartupInfo, &started);
    const DWORD create_error = GetLastError();
    DeleteProcThreadAttributeList(list);
    if (created == 0) {
        ADD_FAILURE() << "CreateProcessW: error " << create_error;
        return ~DWORD{0};
    }
    const handle process(started.hProcess);
    const handle thread(started.hThread);
    out.close();
    if (const DWORD waited = WaitForSingleObject(process.get(), hang_ms); waited != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the run did not end (wait: " << waited << ")";
        if (TerminateProcess(process.get(), 255) == 0) {
            ADD_FAILURE() << "TerminateProcess: error " << GetLastError();
        }
        if (WaitForSingleObject(process.get(), hang_ms) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "the run outlived TerminateProcess";
        }
    }
    DWORD status = ~DWORD{0};
    if (GetExitCodeProcess(process.get(), &status) == 0) {
        ADD_FAILURE() << "GetExitCodeProcess: error " << GetLastError();
    }
    return status;
}

// One run of calc16.exe with standard input in and its standard output and
// error captured together, so that anything written to either shows.
run_result run_calc16(HANDLE in) {
    auto [out_read, out_write] = make_pipe();
    if (out_read.get() == nullptr) {
        return {"", ~DWORD{0}};
    }
    run_result r;
    r.status = run_calc16_with(in, out_write);
    r.output = read_to_end(out_read.get());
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
        if (read_end_.get() == nullptr || !make_inheritable(read_end_.get())) {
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
        runs.push_back(run_calc16(pipe.read_end().get()));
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
    ASSERT_TRUE(make_inheritable(read_end.get()));
    constexpr std::string_view message = "1 2 + 3 4 * rest";
    DWORD n = 0;
    ASSERT_NE(
        WriteFile(write_end.get(), message.data(), static_cast<DWORD>(message.size()), &n, nullptr),
        0)
        << "WriteFile: error " << GetLastError();
    write_end.close();
    EXPECT_EQ(run_calc16(read_end.get()), (run_result{"3", 0}));
    EXPECT_EQ(run_calc16(read_end.get()), (run_result{"12", 0}));
    EXPECT_EQ(read_to_end(read_end.get()), " rest");
}

// Windows Sockets, started once for the suite.
bool winsock_started() {
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// A socket closed with its owner, on every way out of a test.
class owned_socket {
public:
    owned_socket() = default;
    explicit owned_socket(SOCKET s) : s_(s) {}
    owned_socket(const owned_socket&) = delete;
    owned_socket& operator=(const owned_socket&) = delete;
    owned_socket(owned_socket&& other) noexcept : s_(std::exchange(other.s_, INVALID_SOCKET)) {}
    owned_socket& operator=(owned_socket&& other) noexcept {
        if (this != &other) {
            close();
            s_ = std::exchange(other.s_, INVALID_SOCKET);
        }
        return *this;
    }
    ~owned_socket() { close(); }

    SOCKET get() const { return s_; }
    // The socket as the handle a run is handed for standard input.
    HANDLE as_handle() const { return reinterpret_cast<HANDLE>(s_); }
    void close() {
        if (s_ != INVALID_SOCKET) {
            closesocket(s_);
        }
        s_ = INVALID_SOCKET;
    }

private:
    SOCKET s_ = INVALID_SOCKET;
};

struct socket_ends {
    owned_socket read;   // handed to the runs
    owned_socket write;  // the test's own
};

// A socket of the type given, bound to a port of the loopback address,
// which address is set to.
owned_socket bound_socket(int type, sockaddr_in& address) {
    if (!winsock_started()) {
        ADD_FAILURE() << "WSAStartup failed";
        return {};
    }
    owned_socket s(socket(AF_INET, type, 0));
    address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (s.get() == INVALID_SOCKET ||
        bind(s.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(s.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "a socket on the loopback address: error " << WSAGetLastError();
        return {};
    }
    return s;
}

// A TCP connection over the loopback address.
socket_ends tcp_connection() {
    sockaddr_in address{};
    const owned_socket listener = bound_socket(SOCK_STREAM, address);
    owned_socket writer(socket(AF_INET, SOCK_STREAM, 0));
    if (listener.get() == INVALID_SOCKET || listen(listener.get(), 1) != 0 ||
        writer.get() == INVALID_SOCKET ||
        connect(writer.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "a TCP connection: error " << WSAGetLastError();
        return {};
    }
    owned_socket reader(accept(listener.get(), nullptr, nullptr));
    if (reader.get() == INVALID_SOCKET) {
        ADD_FAILURE() << "accept: error " << WSAGetLastError();
        return {};
    }
    return {std::move(reader), std::move(writer)};
}

// Two UDP sockets on the loopback address, the one that sends connected to
// the one the runs read.
socket_ends udp_sockets() {
    sockaddr_in address{};
    owned_socket reader = bound_socket(SOCK_DGRAM, address);
    owned_socket writer(socket(AF_INET, SOCK_DGRAM, 0));
    if (reader.get() == INVALID_SOCKET || writer.get() == INVALID_SOCKET ||
        connect(writer.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "UDP sockets: error " << WSAGetLastError();
        return {};
    }
    return {std::move(reader), std::move(writer)};
}

// Sends all the bytes, on a stream socket; true when all were sent.
bool send_all(SOCKET s, std::string_view bytes) {
    while (!bytes.empty()) {
        const int n = send(s, bytes.data(), static_cast<int>(bytes.size()), 0);
        if (n == SOCKET_ERROR) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Everything from the stream socket s up to its end.
std::string receive_to_end(SOCKET s) {
    std::string got;
    char buffer[65536];
    for (;;) {
        const int n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) {
            if (n < 0) {
                ADD_FAILURE() << "recv: error " << WSAGetLastError();
            }
            return got;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

// The datagrams still queued on s, each whole, taken without waiting.
std::vector<std::string> queued_datagrams(SOCKET s) {
    std::vector<std::string> got;
    for (;;) {
        fd_set readable{};
        readable.fd_count = 1;
        readable.fd_array[0] = s;
        timeval no_wait{};
        if (select(0, &readable, nullptr, nullptr, &no_wait) != 1) {
            return got;
        }
        char buffer[65536];
        const int n = recv(s, buffer, sizeof buffer, 0);
        if (n < 0) {
            ADD_FAILURE() << "recv: error " << WSAGetLastError();
            return got;
        }
        got.emplace_back(buffer, static_cast<std::size_t>(n));
    }
}

// A TCP connection shared by the runs, as fed_pipe shares a pipe: a thread
// of this process sends the input in the pieces of the feed, then shuts
// its side down and closes it.
class fed_socket {
public:
    fed_socket(std::string input, feed how) : input_(std::move(input)) {
        socket_ends ends = tcp_connection();
        read_end_ = std::move(ends.read);
        if (read_end_.get() == INVALID_SOCKET) {
            return;
        }
        writer_ = std::thread([this, how, w = std::move(ends.write)]() {
            bool first = true;
            for (const std::string_view piece : pieces(input_, how)) {
                if (!first) {
                    Sleep(pause_ms);
                }
                first = false;
                if (!send_all(w.get(), piece)) {
                    send_error_ = WSAGetLastError();
                    return;
                }
            }
            shutdown(w.get(), SD_SEND);
        });
    }
    fed_socket(const fed_socket&) = delete;
    fed_socket& operator=(const fed_socket&) = delete;
    ~fed_socket() { (void)rest(); }

    HANDLE read_end() const { return read_end_.as_handle(); }

    // What is left once the writer is done: the socket read to its end.
    std::string rest() {
        std::string left;
        if (writer_.joinable()) {
            left = receive_to_end(read_end_.get());
            writer_.join();
            EXPECT_EQ(send_error_, 0) << "the writer's send failed";
        }
        return left;
    }

private:
    std::string input_;
    owned_socket read_end_;
    std::thread writer_;
    int send_error_ = 0;
};

// Windows hands a program a socket as a handle that says it is a pipe
// (Git for Windows' bash: `calc16 <&3` after `exec 3<>/dev/tcp/HOST/PORT`).
// A TCP socket shared by the runs is looked at in place, as a pipe is, and
// each run leaves the next exactly the rest.
class SharedTcpSocket : public testing::TestWithParam<shared_pipe_row> {};

TEST_P(SharedTcpSocket, EachRunLeavesTheNextExactlyTheRest) {
    const auto& [c, how] = GetParam();
    fed_socket socket(c.input, how);
    ASSERT_NE(socket.read_end(), reinterpret_cast<HANDLE>(INVALID_SOCKET));
    std::vector<run_result> runs;
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
        runs.push_back(run_calc16(socket.read_end()));
    }
    const std::string rest = socket.rest();
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(rest, c.rest);
}

INSTANTIATE_TEST_SUITE_P(Rows, SharedTcpSocket,
                         testing::Combine(testing::ValuesIn(shared_pipe_cases()),
                                          testing::Values(feed::whole, feed::trickled)),
                         row_name);

struct datagram_case {
    const char* what;
    std::vector<std::string_view> datagrams;
    std::vector<run_result> runs;
    std::vector<std::string> rest;  // the datagrams left queued
};

void PrintTo(const datagram_case& c, std::ostream* os) {
    *os << c.what;
}

class DatagramSocket : public testing::TestWithParam<datagram_case> {};

// A UDP socket is no pipe either: each datagram is looked at whole before
// any of it is consumed, a calculation may span datagrams, and the rest of
// the one it ends in is lost with it, as on Linux. A datagram read a byte
// at a time would lose the rest of each, and compute from what is left.
TEST_P(DatagramSocket, IsSeenWholeBeforeAnyIsConsumed) {
    const datagram_case& c = GetParam();
    const socket_ends ends = udp_sockets();
    ASSERT_NE(ends.read.get(), INVALID_SOCKET);
    for (const std::string_view datagram : c.datagrams) {
        ASSERT_EQ(send(ends.write.get(), datagram.data(), static_cast<int>(datagram.size()), 0),
                  static_cast<int>(datagram.size()))
            << "send: error " << WSAGetLastError();
    }
    std::vector<run_result> runs;
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
        runs.push_back(run_calc16(ends.read.as_handle()));
    }
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(queued_datagrams(ends.read.get()), c.rest);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DatagramSocket,
    testing::Values(datagram_case{"calculations spanning datagrams",
                                  {"12 30 +", "5", " ", "6", " ", "*", "7 8 -"},
                                  {{"42", 0}, {"30", 0}, {"-1", 0}},
                                  {}},
                    datagram_case{"an operand spanning datagrams",
                                  {"1", "2 3", "0 +", "9 9 +"},
                                  {{"42", 0}},
                                  {"9 9 +"}},
                    // The rest of the datagram is lost: the next run starts at the next.
                    datagram_case{"a calculation ending inside a datagram",
                                  {"12 30 + rest", "1 2 *"},
                                  {{"42", 0}, {"2", 0}},
                                  {}}),
    [](const testing::TestParamInfo<datagram_case>& info) {
        return test_names::case_name(info.index, info.param.what);
    });

// One ReadFile of h given an OVERLAPPED and an event, which every handle
// takes, opened for overlapped I/O or not, waited for to its end; on a file
// it starts at offset. Nonzero with done set, or zero with the error left
// for GetLastError.
BOOL read_at(HANDLE h, char* buffer, DWORD n, std::int64_t offset, DWORD& done) {
    done = 0;
    OVERLAPPED request{};
    request.Offset = static_cast<DWORD>(offset);
    request.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    request.hEvent = event.get();
    BOOL ok = ReadFile(h, buffer, n, nullptr, &request);
    if (ok != 0 || GetLastError() == ERROR_IO_PENDING) {
        ok = GetOverlappedResult(h, &request, &done, TRUE);
    }
    return ok;
}

// The same for WriteFile, of all the bytes.
bool write_at(HANDLE h, std::string_view bytes, std::int64_t offset) {
    OVERLAPPED request{};
    request.Offset = static_cast<DWORD>(offset);
    request.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    request.hEvent = event.get();
    BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &request);
    DWORD done = 0;
    if (ok != 0 || GetLastError() == ERROR_IO_PENDING) {
        ok = GetOverlappedResult(h, &request, &done, TRUE);
    }
    if (ok == 0 || done != bytes.size()) {
        ADD_FAILURE() << "WriteFile: error " << GetLastError() << ", " << done << " bytes written";
        return false;
    }
    return true;
}

// What is left in the pipe h once every writer has gone, read with an
// OVERLAPPED, which an overlapped end needs and every other takes. A pipe
// left non-blocking reports its end as a blocking one does.
std::string rest_of_pipe(HANDLE h) {
    std::string got;
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (read_at(h, buffer, sizeof buffer, 0, n) == 0) {
            if (const DWORD error = GetLastError(); error != ERROR_BROKEN_PIPE) {
                ADD_FAILURE() << "ReadFile: error " << error;
            }
            return got;
        }
        got.append(buffer, n);
    }
}

// The read ends of a pipe that Windows programs are really handed, beside
// the blocking one whose results they must all give.
enum class read_end {
    blocking,  // a named pipe's server end, PIPE_WAIT
    // The same made PIPE_NOWAIT, and a client end set PIPE_NOWAIT later, as
    // Cygwin and MSYS2 set theirs. On an empty pipe wine lets a read of no
    // bytes succeed at once on the first, and fails it with ERROR_NO_DATA
    // on the second, as Windows does on both: only the two together take
    // every way through a wait.
    non_blocking,
    non_blocking_client,
    overlapped_server,  // a server end made with FILE_FLAG_OVERLAPPED
    overlapped_client,  // a client end opened with FILE_FLAG_OVERLAPPED, the server writing
};

const char* read_end_name(read_end end) {
    switch (end) {
    case read_end::blocking:
        return "blocking";
    case read_end::non_blocking:
        return "non_blocking";
    case read_end::non_blocking_client:
        return "non_blocking_client";
    case read_end::overlapped_server:
        return "overlapped_server";
    case read_end::overlapped_client:
        return "overlapped_client";
    }
    return "unknown";
}

void PrintTo(read_end end, std::ostream* os) {
    *os << read_end_name(end);
}

enum class pipe_type { bytes, messages };

const char* pipe_type_name(pipe_type type) {
    return type == pipe_type::bytes ? "bytes" : "messages";
}

void PrintTo(pipe_type type, std::ostream* os) {
    *os << pipe_type_name(type);
}

std::wstring new_pipe_name() {
    static unsigned made = 0;
    return L"\\\\.\\pipe\\calc16-shared-" + std::to_wstring(GetCurrentProcessId()) + L'-' +
           std::to_wstring(made++);
}

struct named_pipe {
    std::wstring name;
    handle read;
    handle write;  // blocking and synchronous, whichever end it is
};

bool server_reads(read_end end) {
    return end != read_end::overlapped_client && end != read_end::non_blocking_client;
}

// The client end of the named pipe name that writes to a server end.
handle open_writing_client(const std::wstring& name) {
    handle client(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (client.get() == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "CreateFileW of a named pipe: error " << GetLastError();
        return {};
    }
    return client;
}

// A named pipe of the type asked for, read at the end asked for. The read
// end of a message pipe reads in message mode; the server's end is made so,
// and a client's is set so. A server end read is left with no client, and
// no write end, where the writer is to connect later.
named_pipe make_named_pipe(pipe_type type, read_end end, bool connect_now = true) {
    const std::wstring name = new_pipe_name();
    const DWORD modes = type == pipe_type::messages ? PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE
                                                    : PIPE_TYPE_BYTE | PIPE_READMODE_BYTE;
    const bool at_server = server_reads(end);
    const DWORD open_mode = (at_server ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND) |
                            (end == read_end::overlapped_server ? FILE_FLAG_OVERLAPPED : 0);
    const DWORD wait = end == read_end::non_blocking ? PIPE_NOWAIT : PIPE_WAIT;
    handle server(
        CreateNamedPipeW(name.c_str(), open_mode, modes | wait, 1, 65536, 65536, 0, nullptr));
    if (server.get() == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "CreateNamedPipeW: error " << GetLastError();
        return {};
    }
    if (at_server && !connect_now) {
        return {name, std::move(server), {}};
    }
    handle client(CreateFileW(
        name.c_str(), at_server ? GENERIC_WRITE : GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0, nullptr,
        OPEN_EXISTING, end == read_end::overlapped_client ? FILE_FLAG_OVERLAPPED : 0, nullptr));
    if (client.get() == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "CreateFileW of a named pipe: error " << GetLastError();
        return {};
    }
    named_pipe p;
    p.name = name;
    p.read = std::move(at_server ? server : client);
    p.write = std::move(at_server ? client : server);
    if (end == read_end::non_blocking_client ||
        (end == read_end::overlapped_client && type == pipe_type::messages)) {
        DWORD mode = (type == pipe_type::messages ? PIPE_READMODE_MESSAGE : PIPE_READMODE_BYTE) |
                     (end == read_end::non_blocking_client ? PIPE_NOWAIT : PIPE_WAIT);
        if (SetNamedPipeHandleState(p.read.get(), &mode, nullptr, nullptr) == 0) {
            ADD_FAILURE() << "SetNamedPipeHandleState: error " << GetLastError();
            return {};
        }
    }
    return p;
}

// Far longer than a run takes to start and reach the input, so that the
// run finds the pipe empty and waits.
constexpr DWORD long_pause_ms = 1000;

// What the writer does, in turn: pause, then write the bytes (a message of
// a message pipe), if any. After the last it closes its end.
struct piece {
    DWORD pause_ms;
    std::string_view bytes;
};

struct schedule_case {
    const char* what;
    std::vector<piece> pieces;
    std::vector<run_result> runs;
    std::string rest;
    // A server end read has no client until the writer's first pause is
    // over: the runs meet a pipe still listening for its writer.
    bool writer_connects_late = false;
};

void PrintTo(const schedule_case& c, std::ostream* os) {
    *os << c.what;
}

// Each as a blocking pipe gives it, whatever the end and the type.
std::vector<schedule_case> schedule_cases() {
    return {
        {"written at once", {{0, "12 30 + 1 2 * rest"}}, {{"42", 0}, {"2", 0}}, " rest"},
        {"writer starts late",
         {{long_pause_ms, "12 30 + 1 2 * rest"}},
         {{"42", 0}, {"2", 0}},
         " rest"},
        {"writer pauses in an operand",
         {{0, "12 3"}, {long_pause_ms, "0 + 1 2 * rest"}},
         {{"42", 0}, {"2", 0}},
         " rest"},
        // The first run ends with no wait; the second starts on an empty pipe.
        {"writer pauses between runs",
         {{0, "12 30 +"}, {long_pause_ms, " 1 2 * rest"}},
         {{"42", 0}, {"2", 0}},
         " rest"},
        {"writer ends in an operand after a pause",
         {{0, "12 3"}, {long_pause_ms, ""}},
         {{"", 0}},
         ""},
        {"writer connects late",
         {{long_pause_ms, "12 30 + 1 2 * rest"}},
         {{"42", 0}, {"2", 0}},
         " rest",
         true},
    };
}

using pipe_row = std::tuple<schedule_case, read_end, pipe_type>;

std::string pipe_row_name(const testing::TestParamInfo<pipe_row>& info) {
    const auto& [c, end, type] = info.param;
    return test_names::case_name(info.index, c.what) + '_' + read_end_name(end) + '_' +
           pipe_type_name(type);
}

class PipesWindowsProgramsAreHanded : public testing::TestWithParam<pipe_row> {};

// Two runs share the pipe, as a pipeline's commands do; each gives the
// result and status a blocking pipe gives, and leaves the next the same
// rest.
TEST_P(PipesWindowsProgramsAreHanded, AreReadAsABlockingPipeIs) {
    const auto& [c, end, type] = GetParam();
    if (c.writer_connects_late && !server_reads(end)) {
        GTEST_SKIP() << "a client end is connected once open: the writer starts late";
    }
    named_pipe p = make_named_pipe(type, end, !c.writer_connects_late);
    ASSERT_NE(p.read.get(), nullptr);
    DWORD write_error = 0;
    std::thread writer([&c, &write_error, &name = p.name, w = std::move(p.write)]() mutable {
        for (const piece& next : c.pieces) {
            Sleep(next.pause_ms);
            if (w.get() == nullptr) {
                w = open_writing_client(name);
            }
            DWORD n = 0;
            if (!next.bytes.empty() &&
                (WriteFile(w.get(), next.bytes.data(), static_cast<DWORD>(next.bytes.size()), &n,
                           nullptr) == 0 ||
                 n != next.bytes.size())) {
                write_error = GetLastError();
                return;
            }
        }
    });
    std::vector<run_result> runs;
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
        runs.push_back(run_calc16(p.read.get()));
    }
    writer.join();
    EXPECT_EQ(write_error, DWORD{0}) << "the writer's WriteFile failed";
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(rest_of_pipe(p.read.get()), c.rest);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PipesWindowsProgramsAreHanded,
    testing::Combine(testing::ValuesIn(schedule_cases()),
                     testing::Values(read_end::blocking, read_end::non_blocking,
                                     read_end::non_blocking_client, read_end::overlapped_server,
                                     read_end::overlapped_client),
                     testing::Values(pipe_type::bytes, pipe_type::messages)),
    pipe_row_name);

class DisconnectedPipe : public testing::TestWithParam<read_end> {};

// A named pipe whose server's owner has disconnected the client
// (DisconnectNamedPipe), what the client wrote unread and gone with it: no
// writer comes to either end again, and a run meets the end of the input,
// as at any end, rather than wait for ever. A server end is left
// disconnected, as its owner left it, not listening for a new client.
TEST_P(DisconnectedPipe, IsTheEndOfTheInput) {
    const read_end end = GetParam();
    const named_pipe p = make_named_pipe(pipe_type::bytes, end);
    ASSERT_NE(p.read.get(), nullptr);
    static constexpr std::string_view input = "1 2 +";
    DWORD n = 0;
    ASSERT_NE(WriteFile(p.write.get(), input.data(), static_cast<DWORD>(input.size()), &n, nullptr),
              0)
        << "WriteFile: error " << GetLastError();
    ASSERT_NE(DisconnectNamedPipe(server_reads(end) ? p.read.get() : p.write.get()), 0)
        << "DisconnectNamedPipe: error " << GetLastError();
    EXPECT_EQ(run_calc16(p.read.get()), (run_result{"", 0}));
    if (server_reads(end)) {
        const handle late(
            CreateFileW(p.name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        const DWORD error = late.get() == INVALID_HANDLE_VALUE ? GetLastError() : DWORD{0};
        EXPECT_EQ(error, DWORD{ERROR_PIPE_BUSY}) << "a client could open the end again";
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, DisconnectedPipe,
                         testing::Values(read_end::blocking, read_end::non_blocking,
                                         read_end::overlapped_server, read_end::overlapped_client),
                         [](const testing::TestParamInfo<read_end>& info) {
                             return std::string(read_end_name(info.param));
                         });

// What a run given standard input holding input and standard output out
// does: its status, and what it leaves of the input.
std::pair<DWORD, std::string> run_writing_to(handle& out, std::string_view input) {
    auto [in_read, in_write] = make_pipe();
    DWORD n = 0;
    if (in_read.get() == nullptr || WriteFile(in_write.get(), input.data(),
                                              static_cast<DWORD>(input.size()), &n, nullptr) == 0) {
        ADD_FAILURE() << "a pipe holding the input: error " << GetLastError();
        return {~DWORD{0}, ""};
    }
    in_write.close();
    const DWORD status = run_calc16_with(in_read.get(), out);
    return {status, read_to_end(in_read.get())};
}

// Standard output a named pipe's server end that no client has opened yet
// is waited on until one has, as standard input is, and the client that
// opens it late reads the result; one whose owner disconnected the client
// has no reader to come, and the write fails. Either way the run consumes
// just the calculation.
TEST(ServerEndAsStandardOutput, IsWaitedOnWhileListeningAndFailsOnceDisconnected) {
    static constexpr std::string_view input = "12 30 + rest";
    const std::wstring listening_name = new_pipe_name();
    handle listening(CreateNamedPipeW(listening_name.c_str(), PIPE_ACCESS_OUTBOUND,
                                      PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
    ASSERT_NE(listening.get(), INVALID_HANDLE_VALUE)
        << "CreateNamedPipeW: error " << GetLastError();
    std::string got;
    DWORD open_error = 0;
    std::thread late_reader([&got, &open_error, &listening_name]() {
        Sleep(long_pause_ms);
        const handle reader(CreateFileW(listening_name.c_str(), GENERIC_READ, 0, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
        if (reader.get() == INVALID_HANDLE_VALUE) {
            open_error = GetLastError();  // the run has ended, and the pipe with it
            return;
        }
        got = read_to_end(reader.get());
    });
    const auto [waited_status, waited_rest] = run_writing_to(listening, input);
    listening.close();  // should the run not have started, the reader still meets the end
    late_reader.join();
    EXPECT_EQ(waited_status, DWORD{0});
    EXPECT_EQ(open_error, DWORD{0}) << "the reader came too late";
    EXPECT_EQ(got, "42");
    EXPECT_EQ(waited_rest, " rest");

    const std::wstring disconnected_name = new_pipe_name();
    handle disconnected(CreateNamedPipeW(disconnected_name.c_str(), PIPE_ACCESS_OUTBOUND,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
    ASSERT_NE(disconnected.get(), INVALID_HANDLE_VALUE)
        << "CreateNamedPipeW: error " << GetLastError();
    const handle gone(CreateFileW(disconnected_name.c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(gone.get(), INVALID_HANDLE_VALUE) << "CreateFileW: error " << GetLastError();
    ASSERT_NE(DisconnectNamedPipe(disconnected.get()), 0)
        << "DisconnectNamedPipe: error " << GetLastError();
    EXPECT_EQ(run_writing_to(disconnected, input), std::make_pair(DWORD{1}, std::string(" rest")));
}

struct file_case {
    const char* what;
    std::string_view content;
    std::int64_t start;  // where the file pointer is when the first run starts
    std::vector<run_result> runs;
    std::string_view rest;  // the file from where the last run leaves the pointer
};

void PrintTo(const file_case& c, std::ostream* os) {
    *os << c.what;
}

using file_row = std::tuple<file_case, DWORD>;

std::string file_row_name(const testing::TestParamInfo<file_row>& info) {
    const auto& [c, flags] = info.param;
    return test_names::case_name(info.index, c.what) +
           (flags == 0 ? "_synchronous" : "_overlapped");
}

class FileOpenedEitherWay : public testing::TestWithParam<file_row> {};

// A new file of the test's own in the temporary directory, opened with
// flags, gone once closed; nullptr where it cannot be made.
handle temporary_file(DWORD flags) {
    static unsigned made = 0;
    wchar_t directory[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, directory);
    if (length == 0 || length > MAX_PATH) {
        ADD_FAILURE() << "GetTempPathW: error " << GetLastError();
        return {};
    }
    const std::wstring name = std::wstring(directory, length) + L"calc16-shared-" +
                              std::to_wstring(GetCurrentProcessId()) + L'-' +
                              std::to_wstring(made++);
    handle file(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            CREATE_ALWAYS,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE | flags, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "CreateFileW: error " << GetLastError();
        return {};
    }
    return file;
}

// A file on disk opened for overlapped I/O has no file pointer that a read
// moves, yet runs that share it each leave the next the rest, as from a
// synchronous one, and leave the pointer just after the last byte used.
TEST_P(FileOpenedEitherWay, EachRunLeavesTheNextExactlyTheRest) {
    const auto& [c, flags] = GetParam();
    const handle file = temporary_file(flags);
    ASSERT_NE(file.get(), nullptr);
    ASSERT_TRUE(write_at(file.get(), c.content, 0));
    LARGE_INTEGER at{};
    at.QuadPart = c.start;
    ASSERT_NE(SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN), 0);
    std::vector<run_result> runs;
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
        runs.push_back(run_calc16(file.get()));
    }
    ASSERT_NE(SetFilePointerEx(file.get(), {}, &at, FILE_CURRENT), 0);
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(at.QuadPart <= static_cast<std::int64_t>(c.content.size())
                  ? c.content.substr(static_cast<std::size_t>(at.QuadPart))
                  : "<past the end>",
              c.rest);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FileOpenedEitherWay,
    testing::Combine(
        testing::Values(
            file_case{"at the start", "12 30 + 1 2 * rest", 0, {{"42", 0}, {"2", 0}}, " rest"},
            file_case{
                "at an offset", "5 5 - 12 30 + 1 2 * rest", 5, {{"42", 0}, {"2", 0}}, " rest"},
            file_case{"to the end", "6 7 * 1 1", 0, {{"42", 0}, {"", 0}}, ""}),
        testing::Values(DWORD{0}, DWORD{FILE_FLAG_OVERLAPPED})),
    file_row_name);

// The handles a parent built on an I/O completion port hands a child: its
// own overlapped ends, tied to its port (libuv's, and so Node's, for a
// pipe it makes for the child's standard input).
enum class tied_input { overlapped_pipe, overlapped_file, tcp_socket };

const char* tied_input_name(tied_input input) {
    switch (input) {
    case tied_input::overlapped_pipe:
        return "overlapped_pipe";
    case tied_input::overlapped_file:
        return "overlapped_file";
    case tied_input::tcp_socket:
        return "tcp_socket";
    }
    return "unknown";
}

void PrintTo(tied_input input, std::ostream* os) {
    *os << tied_input_name(input);
}

// The packets queued on port, taken without waiting.
int packets_on(HANDLE port) {
    int packets = 0;
    DWORD n = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* request = nullptr;
    while (GetQueuedCompletionStatus(port, &n, &key, &request, 0) != 0 || request != nullptr) {
        ++packets;
    }
    return packets;
}

bool tie(HANDLE h, HANDLE port) {
    if (CreateIoCompletionPort(h, port, 0x16, 0) != port) {
        ADD_FAILURE() << "CreateIoCompletionPort: error " << GetLastError();
        return false;
    }
    return true;
}

// One run with standard input in and standard output an overlapped pipe's
// server end, both tied to port.
run_result run_tied(HANDLE in, HANDLE port) {
    const std::wstring name = new_pipe_name();
    handle out(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED,
                                PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
    const handle reader(
        CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (out.get() == INVALID_HANDLE_VALUE || reader.get() == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "an overlapped output pipe: error " << GetLastError();
        return {"", ~DWORD{0}};
    }
    if (!tie(out.get(), port)) {
        return {"", ~DWORD{0}};
    }
    run_result r;
    r.status = run_calc16_with(in, out);
    r.output = read_to_end(reader.get());
    return r;
}

class CompletionPortOfTheParent : public testing::TestWithParam<tied_input> {};

// Such a parent takes each packet on its port for the end of a request of
// its own, at the OVERLAPPED the packet names. A run's reads and writes
// post none there, whichever way it reads.
TEST_P(CompletionPortOfTheParent, GetsNoPacketFromARun) {
    static constexpr std::string_view input = "12 30 + 1 2 * rest";
    const handle port(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
    ASSERT_NE(port.get(), nullptr) << "CreateIoCompletionPort: error " << GetLastError();
    named_pipe pipe;
    handle file;
    socket_ends connection;
    HANDLE in = nullptr;
    switch (GetParam()) {
    case tied_input::overlapped_pipe: {
        pipe = make_named_pipe(pipe_type::bytes, read_end::overlapped_server);
        DWORD n = 0;
        ASSERT_NE(pipe.write.get(), nullptr);
        ASSERT_NE(WriteFile(pipe.write.get(), input.data(), static_cast<DWORD>(input.size()), &n,
                            nullptr),
                  0);
        pipe.write.close();
        in = pipe.read.get();
        break;
    }
    case tied_input::overlapped_file:
        file = temporary_file(FILE_FLAG_OVERLAPPED);
        ASSERT_NE(file.get(), nullptr);
        ASSERT_TRUE(write_at(file.get(), input, 0));
        in = file.get();
        break;
    case tied_input::tcp_socket:
        connection = tcp_connection();
        ASSERT_NE(connection.write.get(), INVALID_SOCKET);
        ASSERT_TRUE(send_all(connection.write.get(), input));
        shutdown(connection.write.get(), SD_SEND);
        in = connection.read.as_handle();
        break;
    }
    ASSERT_TRUE(tie(in, port.get()));
    const std::vector<run_result> runs = {run_tied(in, port.get()), run_tied(in, port.get())};
    EXPECT_EQ(runs, (std::vector<run_result>{{"42", 0}, {"2", 0}}));
    EXPECT_EQ(packets_on(port.get()), 0);
}

INSTANTIATE_TEST_SUITE_P(Inputs, CompletionPortOfTheParent,
                         testing::Values(tied_input::overlapped_pipe, tied_input::overlapped_file,
                                         tied_input::tcp_socket),
                         [](const testing::TestParamInfo<tied_input>& info) {
                             return std::string(tied_input_name(info.param));
                         });

// calc16's standard output a pipe left non-blocking (PIPE_NOWAIT), full when
// the run starts, whose reader makes room only later: the run waits for
// the room and writes its result after what was there, as to a blocking
// pipe. Where the system takes every write whole, full or not, the pipe
// can never be full, and there is nothing to show.
TEST(NonBlockingStandardOutput, IsWaitedOnWhileFull) {
    const std::wstring name = new_pipe_name();
    handle out(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND,
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_NOWAIT, 1, 4096, 4096, 0,
                                nullptr));
    ASSERT_NE(out.get(), INVALID_HANDLE_VALUE) << "CreateNamedPipeW: error " << GetLastError();
    const handle reader(
        CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(reader.get(), INVALID_HANDLE_VALUE) << "CreateFileW: error " << GetLastError();
    std::string filled;
    for (const std::string block(4096, '.'); filled.size() < (std::size_t{16} << 20);) {
        DWORD n = 0;
        ASSERT_NE(WriteFile(out.get(), block.data(), static_cast<DWORD>(block.size()), &n, nullptr),
                  0)
            << "WriteFile: error " << GetLastError();
        if (n == 0) {
            break;
        }
        filled.append(block, 0, n);
    }
    if (filled.size() >= (std::size_t{16} << 20)) {
        GTEST_SKIP() << "a PIPE_NOWAIT pipe took " << filled.size()
                     << " bytes with no reader reading and never said it was full";
    }
    auto [in_read, in_write] = make_pipe();
    ASSERT_NE(in_read.get(), nullptr);
    static constexpr std::string_view input = "12 30 +";
    DWORD n = 0;
    ASSERT_NE(
        WriteFile(in_write.get(), input.data(), static_cast<DWORD>(input.size()), &n, nullptr), 0);
    in_write.close();
    std::string got;
    std::thread slow_reader([&got, &reader]() {
        Sleep(long_pause_ms);
        got = read_to_end(reader.get());
    });
    const DWORD status = run_calc16_with(in_read.get(), out);
    out.close();  // should the run not have started, the reader still meets the end
    slow_reader.join();
    EXPECT_EQ(status, DWORD{0});
    EXPECT_EQ(got.size(), filled.size() + 2);
    EXPECT_EQ(got.substr(filled.size()), "42");
}

// Ctrl-C at the console ends a run waiting on an empty pipe, as it ends
// any console program, with nothing written; what is written to the pipe
// after it is all left for the next reader. The run shares a console of
// this process's own, where this process ignores Ctrl-C once the run has
// started. Should the Ctrl-C never arrive, the input is written after a
// while all the same, and the run writes its result.
TEST(ConsoleCtrlC, EndsARunWaitingAndConsumesNothing) {
    FreeConsole();  // a process may have one console at most
    if (AllocConsole() == 0) {
        GTEST_SKIP() << "no console to be had: AllocConsole: error " << GetLastError();
    }
    auto [in_read, in_write] = make_pipe();
    ASSERT_NE(in_read.get(), nullptr);
    static constexpr std::string_view input = "12 30 +";
    auto [out_read, out_write] = make_pipe();
    ASSERT_NE(out_read.get(), nullptr);
    const handle ended(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    bool sent = false;
    std::thread ctrl_c([&sent, &ended, &in_write]() {
        Sleep(500);  // long enough for the run to start and wait
        // Only now: a program started after this would ignore Ctrl-C too.
        sent = SetConsoleCtrlHandler(nullptr, TRUE) != 0 &&
               GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
        WaitForSingleObject(ended.get(), 10000);
        DWORD n = 0;
        (void)WriteFile(in_write.get(), input.data(), static_cast<DWORD>(input.size()), &n,
                        nullptr);
        in_write.close();
    });
    const DWORD status = run_calc16_with(in_read.get(), out_write, console::this_ones);
    SetEvent(ended.get());
    ctrl_c.join();
    SetConsoleCtrlHandler(nullptr, FALSE);
    FreeConsole();
    ASSERT_TRUE(sent) << "GenerateConsoleCtrlEvent failed: error " << GetLastError();
    // STATUS_CONTROL_C_EXIT, as Windows ends a console program on Ctrl-C;
    // wine 8 ends it with status 0.
    EXPECT_TRUE(status == STATUS_CONTROL_C_EXIT || status == 0) << status;
    EXPECT_EQ(read_to_end(out_read.get()), "");
    EXPECT_EQ(read_to_end(in_read.get()), input);
}

}  // namespace
