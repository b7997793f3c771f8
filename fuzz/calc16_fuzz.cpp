// Differential fuzz target: arbitrary bytes go through the real program,
// whose main is built here under another name, with standard output on an
// in-memory file and standard input on an in-memory file, a pipe, a
// socket, a packet-mode pipe or a seqpacket socket, all written before the
// run; the bytes written, the exit status and the bytes consumed must equal
// what the independent model says (of a seqpacket socket, the rest of the
// last packet used goes with the run).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include "operand_reader.h"
#include "reference_model.h"

int calculate(input& in);

namespace {

int must(int result, const char* what) {
    if (result < 0) {
        std::perror(what);
        std::abort();
    }
    return result;
}

// Everything still to be read from fd.
std::size_t bytes_left(int fd) {
    std::size_t n = 0;
    char chunk[4096];
    for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) {
        n += static_cast<std::size_t>(got);
    }
    return n;
}

enum class input_kind { file, pipe, socket, packets, seqpackets, count };

// How large the packets of a packet-mode pipe or a seqpacket socket are: of
// any size from one byte, but no more than eight of them, so that each input
// costs a few calls more than a plain pipe's.
std::size_t packet_size(std::size_t size) {
    return std::max<std::size_t>(1 + size / 5 % 17, (size + 7) / 8);
}

// Standard input holding the bytes: which kind is chosen by the input's
// length, so that the fuzzer's mutations reach every kind, while any one
// input always replays the same way. The bytes are written whole before the
// run (the caller keeps them to what a pipe or a socket surely holds). The
// memory file's descriptor, or the reading end of the pipe or socket.
int make_input(input_kind kind, const std::uint8_t* data, std::size_t size) {
    static const int file = must(memfd_create("fuzz-stdin", MFD_CLOEXEC), "memfd_create");
    if (kind == input_kind::file) {
        must(ftruncate(file, 0), "ftruncate");
        if (size > 0 && pwrite(file, data, size, 0) != static_cast<ssize_t>(size)) {
            std::abort();
        }
        must(static_cast<int>(lseek(file, 0, SEEK_SET)), "lseek");
        return file;
    }
    int ends[2];
    switch (kind) {
    case input_kind::pipe:
        must(pipe2(ends, O_CLOEXEC), "pipe2");
        break;
    case input_kind::packets:
        must(pipe2(ends, O_CLOEXEC | O_DIRECT), "pipe2");
        must(fcntl(ends[1], F_SETPIPE_SZ, 1 << 20), "F_SETPIPE_SZ");
        break;
    default: {
        const int type = kind == input_kind::socket ? SOCK_STREAM : SOCK_SEQPACKET;
        must(socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends), "socketpair");
        const int big = 1 << 23;
        if (setsockopt(ends[1], SOL_SOCKET, SO_SNDBUFFORCE, &big, sizeof big) != 0) {
            must(setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big), "SO_SNDBUF");
        }
    }
    }
    const std::size_t piece =
        kind == input_kind::packets || kind == input_kind::seqpackets ? packet_size(size) : size;
    for (std::size_t at = 0; at < size; at += piece) {
        const std::size_t n = std::min(piece, size - at);
        const ssize_t done = kind == input_kind::pipe || kind == input_kind::packets
                                 ? write(ends[1], data + at, n)
                                 : send(ends[1], data + at, n, MSG_DONTWAIT);
        if (done != static_cast<ssize_t>(n)) {
            std::abort();
        }
    }
    close(ends[1]);
    return ends[0];
}

// The descriptors a run of the reader opened, which a process of its own
// would close by exiting.
void close_reader_descriptors(const input& in) {
    for (const int fd : {in.private_pipe[0], in.private_pipe[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    // Where no descriptor was left for /dev/null, the discard is the private
    // pipe's write end, closed already.
    if (in.discard >= 0 && in.discard != in.private_pipe[1]) {
        close(in.discard);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Standard output is the memory file for the whole fuzzing run (the
    // fuzzer itself writes only to standard error); each run's output is
    // what it wrote from the start of the file on.
    static const int out = [] {
        const int fd = must(memfd_create("fuzz-stdout", MFD_CLOEXEC), "memfd_create");
        must(dup2(fd, STDOUT_FILENO), "dup2");
        return fd;
    }();

    // A pipe or socket written whole before the run holds no more than this.
    if (size > 32768) {
        return -1;  // not kept in the corpus
    }
    const auto kind = static_cast<input_kind>(size % static_cast<std::size_t>(input_kind::count));
    const int in = make_input(kind, data, size);
    must(static_cast<int>(lseek(out, 0, SEEK_SET)), "lseek");
    must(dup2(in, STDIN_FILENO), "dup2");

    // Each run starts afresh, as main starts it, and gives back what a
    // process of its own would take with it: the descriptors the reader
    // opened, and the buffer a long input or a datagram made it map.
    input reader{.fd = 0};
    const int status = calculate(reader);
    close_reader_descriptors(reader);
    if (in_mapped_buffer(reader)) {
        munmap(reader.data, reader.room);
    }

    std::size_t consumed = 0;
    if (kind == input_kind::file) {
        consumed = static_cast<std::size_t>(lseek(in, 0, SEEK_CUR));
    } else {
        consumed = size - bytes_left(in);
        close(in);
    }
    // Bytes past the offset may be an earlier run's.
    const auto length =
        static_cast<std::size_t>(must(static_cast<int>(lseek(out, 0, SEEK_CUR)), "lseek"));
    char written[64];
    const ssize_t n =
        must(static_cast<int>(pread(out, written, std::min(length, sizeof written), 0)), "pread");

    const std::string_view input(reinterpret_cast<const char*>(data), size);
    reference::run_result expected = reference::run(input);
    if (kind == input_kind::seqpackets && expected.consumed > 0) {
        const std::size_t piece = packet_size(size);
        expected.consumed = std::min(size, (expected.consumed + piece - 1) / piece * piece);
    }
    const reference::run_result actual{std::string(written, static_cast<std::size_t>(n)), status,
                                       consumed};
    if (!(actual == expected)) {
        std::fprintf(stderr,
                     "mismatch: wrote \"%s\" status %d consumed %zu; model wrote \"%s\" status %d "
                     "consumed %zu\n",
                     actual.output.c_str(), actual.status, actual.consumed, expected.output.c_str(),
                     expected.status, expected.consumed);
        std::abort();
    }
    return 0;
}
