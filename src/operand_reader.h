// Formatted reads of two operands and an operator from one input stream.
//
// The reader takes bytes into a buffer of its own and knows exactly which of
// them it has consumed: the byte that ends a number is looked at but left
// unread for the next read, and whatever follows the last byte consumed is
// left in the input for whoever reads it next, wherever that can be done.
#pragma once

#include <cstdint>

#include "input.h"

// An integer with an optional sign, in decimal, in octal after "0" or in
// hexadecimal after "0x" or "0X", of any length, reduced modulo 65536.
// On failure target is left as it was.
void read_operand(input& in, std::int16_t& target);

// The next byte that is not whitespace, whatever it is.
// On failure target is left as it was.
void read_operator(input& in, std::int8_t& target);
