// Formatted reads of two operands and an operator from one input stream.
//
// The reader takes bytes into a buffer of its own and knows exactly which of
// them it has consumed: the byte that ends a number is looked at but left
// unread for the next read, and whatever follows the last byte consumed is
// left in the input for whoever reads it next, wherever that can be done.
#pragma once

#include <cstddef>
#include <cstdint>

enum class input_state : std::uint8_t {
    good,
    failed,      // the input ended, or held no number where one was due
    unreadable,  // reading itself failed; the input was never seen whole
};

// How bytes are taken from the input, chosen once, at the first read, from
// what kind of file it is.
enum class input_source : std::uint8_t {
    undecided,
    // read(2) in blocks. A seekable file is handed back what was read ahead
    // and not used; anything else (a terminal, a device) loses it.
    read_ahead,
    // A pipe: tee(2) copies what it holds into a private pipe without
    // consuming it, and the copy is looked at. What was used is then
    // consumed for good, spliced to /dev/null or read, and the rest stays in
    // the pipe.
    pipe,
    // A socket: recv(2) with MSG_PEEK looks, read(2) consumes.
    socket,
};

// Two sizes of buffer. A run starts with the first, 64 KiB in static
// storage: small enough that calc16 starts in a 256 KiB address space,
// beside the 128 KiB of stack the kernel maps at exec. A run whose input
// fills it is a long one, and reads on into the second, 128 KiB mapped then
// (the size cat reads in: half the system calls of 64 KiB), or stays with
// the first if the address space has no room. Test and fuzz builds choose
// small primes instead, which line up with no vector width, so that every
// path through a refill is taken by short inputs.
#ifndef CALC16_INPUT_BUFFER_SIZE
#define CALC16_INPUT_BUFFER_SIZE 65536
#endif
#ifndef CALC16_WIDE_BUFFER_SIZE
#define CALC16_WIDE_BUFFER_SIZE 131072
#endif
inline constexpr std::size_t input_buffer_size = CALC16_INPUT_BUFFER_SIZE;
inline constexpr std::size_t wide_buffer_size = CALC16_WIDE_BUFFER_SIZE;

// One input stream and everything read from it so far. Once a read fails,
// state stays failed (or unreadable) and every later read does nothing.
// The program keeps its one input in static storage, where no stack limit
// can break it and the zeroed buffer costs nothing until a page is touched;
// the small fields come first, on the same page as the buffer's start, so a
// short run touches that one page.
//
// When the input is looked at rather than read (a pipe or a socket), the
// bytes in buffer are still in the input too, and so are those of earlier
// buffers (owed): they are consumed from it before the next look, which
// would otherwise see them again, or when the run is over.
struct input {
    int fd = 0;
    input_state state = input_state::good;
    input_source source = input_source::undecided;
    bool at_end = false;             // the input has reported its end
    bool pipes_grown = false;        // a long run has asked for bigger pipes
    int private_pipe[2] = {-1, -1};  // read and write ends, for looking at a pipe
    int discard = -1;                // /dev/null for splicing used bytes to; -2: none
    std::size_t looked_ahead = 0;    // in the private pipe, not yet in buffer
    std::size_t owed = 0;            // used bytes before buffer, still in the input
    bool widened = false;            // the wide buffer has been asked for
    unsigned char* data = nullptr;   // the buffer in use: buffer, or the wide one
    std::size_t room = 0;            // its size
    std::size_t pos = 0;             // next unconsumed byte in data
    std::size_t end = 0;             // one past the last byte taken into data
    alignas(64) unsigned char buffer[input_buffer_size]{};
};

// An integer with an optional sign, in decimal, in octal after "0" or in
// hexadecimal after "0x" or "0X", of any length, reduced modulo 65536.
// On failure target is left as it was.
void read_operand(input& in, std::int16_t& target);

// The next byte that is not whitespace, whatever it is.
// On failure target is left as it was.
void read_operator(input& in, std::int8_t& target);

// Leaves the input just after the last byte consumed: a seekable file gets
// back what was read ahead, and a pipe or socket gives up exactly the bytes
// that were used. A terminal or device cannot take bytes back; what was read
// ahead there is dropped. Failing to consume makes the input unreadable.
void leave_the_rest(input& in);
