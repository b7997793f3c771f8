// Byte scanning for the operand reader, kept apart so it can be read alone.
//
// Two questions are asked of the input many bytes at a time:
//   - how many leading bytes of [p, end) belong to a byte class
//     (whitespace, or the digits of a base), and
//   - what a run of digits adds to a 32-bit accumulator.
// Every vector path has a plain byte-at-a-time path beside it, and the
// tests hold each one against the plain one.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if !defined(CALC16_PORTABLE_SCAN) && defined(__SSE2__)
#include <emmintrin.h>
#define CALC16_HAVE_SSE2_SCAN 1
#endif

namespace scan {

enum class byte_class : std::uint8_t { whitespace, octal_digit, decimal_digit, hex_digit };

// --- The plain definitions, one byte at a time -----------------------------

template <byte_class k>
constexpr bool is_in_class(unsigned char c) {
    if constexpr (k == byte_class::whitespace) {
        return c == ' ' || (c >= '\t' && c <= '\r');
    } else if constexpr (k == byte_class::octal_digit) {
        return c >= '0' && c <= '7';
    } else if constexpr (k == byte_class::decimal_digit) {
        return c >= '0' && c <= '9';
    } else {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
}

template <byte_class k>
constexpr std::size_t count_leading_scalar(const unsigned char* p, const unsigned char* end) {
    const unsigned char* q = p;
    while (q < end && is_in_class<k>(*q)) {
        ++q;
    }
    return static_cast<std::size_t>(q - p);
}

// --- Portable path: eight bytes in a 64-bit word ---------------------------

inline constexpr std::uint64_t swar_ones = 0x0101010101010101U;
inline constexpr std::uint64_t swar_high = 0x8080808080808080U;

// Sets the high bit of each byte of w that lies in lo..hi (1 <= lo <= hi <= 127).
// Exact per byte, not just "some byte": only the low seven bits are biased,
// and a seven-bit value plus a bias below 128 cannot carry into the next
// byte; bytes 128-255 are masked off at the end.
constexpr std::uint64_t swar_bytes_in_range(std::uint64_t w, unsigned lo, unsigned hi) {
    const std::uint64_t low7 = w & ~swar_high;
    const std::uint64_t at_least_lo = low7 + swar_ones * (0x80U - lo);
    const std::uint64_t above_hi = low7 + swar_ones * (0x7FU - hi);
    return at_least_lo & ~above_hi & ~w & swar_high;
}

template <byte_class k>
constexpr std::uint64_t swar_class_bytes(std::uint64_t w) {
    if constexpr (k == byte_class::whitespace) {
        return swar_bytes_in_range(w, '\t', '\r') | swar_bytes_in_range(w, ' ', ' ');
    } else if constexpr (k == byte_class::octal_digit) {
        return swar_bytes_in_range(w, '0', '7');
    } else if constexpr (k == byte_class::decimal_digit) {
        return swar_bytes_in_range(w, '0', '9');
    } else {
        // Setting bit 5 maps exactly "A"-"F" and "a"-"f" onto "a"-"f", keeps
        // the decimal digits where they are, and keeps bytes 128-255 out.
        return swar_bytes_in_range(w, '0', '9') |
               swar_bytes_in_range(w | (swar_ones * 0x20U), 'a', 'f');
    }
}

// Index of the first byte, in memory order, whose high bit is set in marks.
constexpr std::size_t first_marked_byte(std::uint64_t marks) {
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
    } else {
        return static_cast<std::size_t>(std::countl_zero(marks)) / 8;
    }
}

template <byte_class k>
inline std::size_t count_leading_swar(const unsigned char* p, const unsigned char* end) {
    const unsigned char* q = p;
    while (end - q >= 8) {
        std::uint64_t w;
        std::memcpy(&w, q, sizeof w);
        const std::uint64_t outside = ~swar_class_bytes<k>(w) & swar_high;
        if (outside != 0) {
            return static_cast<std::size_t>(q - p) + first_marked_byte(outside);
        }
        q += 8;
    }
    return static_cast<std::size_t>(q - p) + count_leading_scalar<k>(q, end);
}

// --- Vector path: SSE2, baseline on x86-64 ---------------------------------

#if CALC16_HAVE_SSE2_SCAN
// 0xFF in each byte of v that lies in lo..hi: subtracting lo (mod 256) moves
// the range to 0..hi-lo, and a byte is in it exactly when the unsigned
// minimum with hi-lo leaves it unchanged.
inline __m128i sse2_bytes_in_range(__m128i v, unsigned char lo, unsigned char hi) {
    const __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(lo)));
    const __m128i span = _mm_set1_epi8(static_cast<char>(hi - lo));
    return _mm_cmpeq_epi8(_mm_min_epu8(shifted, span), shifted);
}

template <byte_class k>
inline __m128i sse2_class_bytes(__m128i v) {
    if constexpr (k == byte_class::whitespace) {
        return _mm_or_si128(sse2_bytes_in_range(v, '\t', '\r'),
                            _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')));
    } else if constexpr (k == byte_class::octal_digit) {
        return sse2_bytes_in_range(v, '0', '7');
    } else if constexpr (k == byte_class::decimal_digit) {
        return sse2_bytes_in_range(v, '0', '9');
    } else {
        // Same bit-5 fold as the portable path.
        const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
        return _mm_or_si128(sse2_bytes_in_range(v, '0', '9'),
                            sse2_bytes_in_range(folded, 'a', 'f'));
    }
}

// One bit per byte of 32 bytes at q, set where the byte is in class k.
template <byte_class k>
inline std::uint32_t sse2_class_bits32(const unsigned char* q) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16));
    const auto lo_bits = static_cast<std::uint32_t>(_mm_movemask_epi8(sse2_class_bytes<k>(lo)));
    const auto hi_bits = static_cast<std::uint32_t>(_mm_movemask_epi8(sse2_class_bytes<k>(hi)));
    return lo_bits | (hi_bits << 16);
}

template <byte_class k>
inline std::size_t count_leading_sse2(const unsigned char* p, const unsigned char* end) {
    const unsigned char* q = p;
    while (end - q >= 32) {
        const std::uint32_t inside = sse2_class_bits32<k>(q);
        if (inside != 0xFFFFFFFFU) {
            return static_cast<std::size_t>(q - p) +
                   static_cast<std::size_t>(std::countr_one(inside));
        }
        q += 32;
    }
    return static_cast<std::size_t>(q - p) + count_leading_swar<k>(q, end);
}
#endif

// How many leading bytes of [p, end) are in class k, by the fastest path built.
template <byte_class k>
inline std::size_t count_leading(const unsigned char* p, const unsigned char* end) {
#if CALC16_HAVE_SSE2_SCAN
    return count_leading_sse2<k>(p, end);
#else
    return count_leading_swar<k>(p, end);
#endif
}

// --- Digit values ----------------------------------------------------------

// The value of a byte already known to be a digit of base 8, 10 or 16.
constexpr unsigned digit_value(unsigned char c) {
    return static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
}

// The least n for which base^n is a multiple of 2^32. A digit n or more places
// from the right end of a run is multiplied by such a power, so it cannot
// change a 32-bit accumulator: only the last n digits of a run matter
// (32 decimal, 11 octal, 8 hexadecimal).
constexpr std::size_t tail_digits(unsigned base) {
    const auto twos = static_cast<std::size_t>(std::countr_zero(base));
    return (32 + twos - 1) / twos;
}

// value * base^n + (the n digits at p), modulo 2^32.
template <unsigned base>
constexpr std::uint32_t fold_digits(std::uint32_t value, const unsigned char* p, std::size_t n) {
    constexpr std::size_t tail = tail_digits(base);
    if (n >= tail) {
        p += n - tail;
        n = tail;
        value = 0;
    }
    for (std::size_t i = 0; i < n; ++i) {
        value = value * base + digit_value(p[i]);
    }
    return value;
}

}  // namespace scan
