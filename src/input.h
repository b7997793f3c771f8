// One input stream, and how bytes are taken from it: the kind of file it
// is, the ways of looking at it or reading it, the fall-backs where the
// system refuses one, and what is left for the next reader at the end.
#pragma once

#include <cstddef>
#include <cstdint>

enum class input_state : std::uint8_t {
    good,
    failed,      // the input ended, or held no number where one was due
    unreadable,  // reading itself failed; the input was never seen whole
};

// How bytes are taken from the input, chosen once, at the first read: by
// whether it seeks, and where it does not, by what kind of file it is. The
// rule: read ahead only where what is not used can be given back, or where
// it was only looked at.
enum class input_source : std::uint8_t {
    undecided,
    // A seekable file: read(2) in blocks, and what was read ahead and not
    // used is given back by seeking back over it.
    file,
    // A terminal: read(2) hands over what was typed, a line at a time. The
    // rest of the line goes with the run, so that the shell never runs it.
    terminal,
    // A pipe: tee(2) copies what it holds into a private pipe without
    // consuming it, and the copy is read. What was used is then consumed for
    // good, spliced to /dev/null or read, and the rest stays in the pipe.
    pipe,
    // A socket, or a pipe with no private pipe to look through (a Windows
    // pipe, always): a peek looks in place, recvmsg(2) with MSG_PEEK or
    // PeekNamedPipe, and read(2) consumes.
    peek,
    // Anything that can be neither looked at nor given back: read(2) of one
    // byte at a time, so that nothing is taken that is not used.
    exact,
};

// Two sizes of buffer, and before them, for a seekable file, a few bytes in
// the input itself (first_read, below). A run starts with the first buffer,
// 64 KiB in static storage: small enough that calc16 starts in a 256 KiB
// address space, beside the 132 KiB of stack the kernel maps at exec (128
// KiB below the page of arguments and environment). A run that has taken as
// many bytes as it holds, in however many fills, is a long one (a count, not
// one fill that filled it, which a look through a private pipe smaller than
// the buffer never would), and reads on into the second, 256 KiB mapped then
// (the fastest measured: a quarter of the system calls of 64 KiB, and still
// inside the processor's second-level cache, which 1 MiB is not), or stays
// with the first if the address space has no room. Both start on a 4 KiB
// boundary and are whole multiples of 4 KiB, as a file opened with O_DIRECT
// wants them on devices whose blocks are no larger. Test and fuzz builds
// choose small primes instead, which line up with no vector width, so that
// every path through a refill is taken by short inputs.
#ifndef CALC16_FIRST_READ_SIZE
#define CALC16_FIRST_READ_SIZE 128
#endif
#ifndef CALC16_INPUT_BUFFER_SIZE
#define CALC16_INPUT_BUFFER_SIZE 65536
#endif
#ifndef CALC16_WIDE_BUFFER_SIZE
#define CALC16_WIDE_BUFFER_SIZE 262144
#endif
inline constexpr std::size_t first_read_size = CALC16_FIRST_READ_SIZE;
inline constexpr std::size_t input_buffer_size = CALC16_INPUT_BUFFER_SIZE;
inline constexpr std::size_t wide_buffer_size = CALC16_WIDE_BUFFER_SIZE;
inline constexpr std::size_t input_buffer_alignment = 4096;

// The first buffer, in zeroed static storage, which the file does not carry
// and which costs nothing until a page is touched. There is one: the
// program reads one input, and a test holds one at a time. The reader
// reaches it as the symbol it is, relative to its own code, so that no
// address of it is stored in memory: a stored one would be a word the
// position-independent program's start-up relocates and then only reads,
// and so one more to keep from being overwritten.
alignas(input_buffer_alignment) extern unsigned char first_input_buffer[input_buffer_size];

// One input stream and everything read from it so far. Once a read fails,
// state stays failed (or unreadable) and every later read does nothing.
// The program keeps it on main's stack (main.cpp says why).
//
// Where the input is looked at before it is consumed (a pipe or a socket),
// it stands, from the first byte not yet consumed, as
//
//   [data[0, end): looked at, not yet consumed] [not yet seen]
//
// with data[0, pos) used. A look never takes more than the buffer holds, so
// nothing looked at is kept anywhere else; the next look comes only once all
// of data[0, end) is used, and consumes it first, exactly, since a look
// always starts at the input's first byte. At the end of the run data[0,
// pos) is consumed. Where the input is read, data[0, end) has left the
// input, and data[pos, end) is what a file is given back.
struct input {
    int fd = 0;
    input_state state = input_state::good;
    input_source source = input_source::undecided;
    bool at_end = false;             // the input has reported its end
    bool long_run = false;           // a first buffer's worth has been taken in
    bool splice_refused = false;     // used bytes are read instead of spliced
    long kind = 0;                   // what kind_of said, a sys::kind; 0: it would not
    int private_pipe[2] = {-1, -1};  // read and write ends, for looking at a pipe
    int discard = -1;                // where used bytes are spliced to, once opened
    std::int64_t offset = 0;         // a seekable file's, after the reads so far
    std::size_t taken = 0;           // bytes taken in before the run is a long one
    unsigned char* data = nullptr;   // the buffer in use: the first, the wide one, a datagram's
    std::size_t room = 0;            // its size
    std::size_t pos = 0;             // next unconsumed byte in data
    std::size_t end = 0;             // one past the last byte taken into data
    // A seekable file's first read lands here rather than in the first
    // buffer. The program's input is on main's stack, on the page where the
    // kernel put the arguments and the environment, which the process
    // already has: a short calculation from a file, most runs, then writes
    // no page of the first buffer, whose first touch costs a page fault, a
    // fiftieth of the whole start-up. 128 bytes hold any calculation written
    // out by hand, and leave the frame on that page in most runs (the
    // kernel starts the stack at a random place within it). A run that
    // reads on goes on in the first buffer, as does an O_DIRECT file, which
    // reads only into aligned buffers. Only a file: the other sources look
    // at the input (a packet or a datagram must be seen whole) or take what
    // a terminal hands over, a line, and keep the first buffer's size.
    unsigned char first_read[first_read_size] = {};
};

// Whether the buffer in use is one the reader mapped (the wide one, or a
// datagram's own), for a test that runs many inputs in one process to
// give back.
inline bool in_mapped_buffer(const input& in) {
    return in.data != nullptr && in.data != first_input_buffer && in.data != in.first_read;
}

// Takes more of the input into data once data[pos, end) is used up. False
// at the end of the input or when reading fails; a failure marks the input
// unreadable.
bool refill(input& in);

// Makes sure at least one unconsumed byte is in data[pos, end). Inline, as
// the grammar asks it before nearly every byte.
inline bool fill(input& in) {
    return in.pos < in.end || refill(in);
}

// Leaves the input just after the last byte consumed: a seekable file gets
// back what was read ahead, and a pipe or socket gives up exactly the bytes
// that were used. On a terminal the rest of the line read goes. Failing to
// consume or give back makes the input unreadable.
void leave_the_rest(input& in);
