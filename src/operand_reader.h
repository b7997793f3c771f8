// Formatted reads of two operands and an operator from one input stream.
//
// The reader takes bytes with read(2) into a buffer of its own and knows
// exactly which of them it has consumed: the byte that ends a number is
// looked at but left unread for the next read.
#pragma once

#include <cstddef>
#include <cstdint>

enum class input_state : std::uint8_t {
    good,
    failed,      // the input ended, or held no number where one was due
    unreadable,  // read(2) itself failed; the input was never seen whole
};

// 128 KiB (131072 bytes), the size cat reads in. Test and fuzz builds choose a small
// prime instead, which lines up with no vector width, so that every path
// through a refill is taken by short inputs.
#ifndef CALC16_INPUT_BUFFER_SIZE
#define CALC16_INPUT_BUFFER_SIZE 131072
#endif
inline constexpr std::size_t input_buffer_size = CALC16_INPUT_BUFFER_SIZE;

// One input stream and everything read from it so far. Once a read fails,
// state stays failed (or unreadable) and every later read does nothing.
// The program keeps its one input in static storage, where no stack limit
// can break it and the zeroed buffer costs nothing until a page is touched;
// the small fields come first, on the same page as the buffer's start, so a
// short run touches that one page.
struct input {
    int fd = 0;
    input_state state = input_state::good;
    bool at_end = false;  // read(2) has reported end of file
    std::size_t pos = 0;  // next unconsumed byte in buffer
    std::size_t end = 0;  // one past the last byte read into buffer
    alignas(64) unsigned char buffer[input_buffer_size]{};
};

// An integer with an optional sign, in decimal, in octal after "0" or in
// hexadecimal after "0x" or "0X", of any length, reduced modulo 65536.
// On failure target is left as it was.
void read_operand(input& in, std::int16_t& target);

// The next byte that is not whitespace, whatever it is.
// On failure target is left as it was.
void read_operator(input& in, std::int8_t& target);

// Hands the bytes read ahead but not consumed back to the file, so that on
// a seekable input the offset stands just after the last byte consumed.
// Pipes and terminals cannot take bytes back; there they are dropped.
void give_back_unread(input& in);
