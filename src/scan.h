// Byte scanning for the operand reader, kept apart so it can be read alone.
//
// Two questions are asked of the input many bytes at a time:
//   - how many leading bytes of [p, end) belong to a byte class
//     (whitespace, or the digits of a base), and
//   - what a run of digits adds to a 32-bit accumulator.
// Every vector path has a plain byte-at-a-time path beside it, and the
// tests hold each one against the plain one.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(CALC16_PORTABLE_SCAN)
// The portable path only, whatever the processor has.
#elif defined(__SSE2__)
#include <emmintrin.h>
#define CALC16_HAVE_SSE2_SCAN 1
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define CALC16_HAVE_AVX2_SCAN 1
// Left out only by a build made to measure the AVX2 path on a processor
// that has more (CALC16_AVX512_SCAN=OFF).
#if !defined(CALC16_NO_AVX512_SCAN)
#define CALC16_HAVE_AVX512_SCAN 1
#endif
#endif
#elif defined(__aarch64__) && defined(__ARM_NEON) && defined(__BYTE_ORDER__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// NEON is part of every aarch64 processor. Big-endian aarch64 takes the
// portable path: neon_nibble_bits reads lanes in little-endian order.
#include <arm_neon.h>
#define CALC16_HAVE_NEON_SCAN 1
#endif

namespace scan {

// The classes of byte that runs are scanned for, each defined once, by
// is_in_class. Every path's choice of code for a class is a chain whose last
// branch asserts which class it is, so that a class added here fails to
// compile on each path until that path handles it.
enum class byte_class : std::uint8_t { whitespace, octal_digit, decimal_digit, hex_digit };

// Every class, for whatever must take each in turn: the tests, above all.
inline constexpr std::array every_byte_class{byte_class::whitespace, byte_class::octal_digit,
                                             byte_class::decimal_digit, byte_class::hex_digit};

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
        static_assert(k == byte_class::hex_digit, "a byte class with no definition");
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
        static_assert(k == byte_class::hex_digit, "a byte class the word path does not scan");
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
// 0xFF in each byte of v that lies outside lo..hi. Adding 0x80 - lo (mod 256)
// moves lo..hi onto the lowest signed values, -128 .. -128 + (hi - lo), and
// every other byte above them, so one signed compare sorts them out.
inline __m128i sse2_bytes_outside_range(__m128i v, unsigned char lo, unsigned char hi) {
    const __m128i shifted = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - lo)));
    return _mm_cmpgt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + (hi - lo))));
}

template <byte_class k>
inline __m128i sse2_bytes_outside_class(__m128i v) {
    if constexpr (k == byte_class::whitespace) {
        return _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                                sse2_bytes_outside_range(v, '\t', '\r'));
    } else if constexpr (k == byte_class::octal_digit) {
        return sse2_bytes_outside_range(v, '0', '7');
    } else if constexpr (k == byte_class::decimal_digit) {
        return sse2_bytes_outside_range(v, '0', '9');
    } else {
        static_assert(k == byte_class::hex_digit, "a byte class the SSE2 path does not scan");
        // Same bit-5 fold as the portable path.
        const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
        return _mm_and_si128(sse2_bytes_outside_range(v, '0', '9'),
                             sse2_bytes_outside_range(folded, 'a', 'f'));
    }
}

inline __m128i sse2_load(const unsigned char* q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}

inline std::uint64_t sse2_byte_bits(__m128i v) {
    return static_cast<std::uint16_t>(_mm_movemask_epi8(v));
}

template <byte_class k>
inline std::size_t count_leading_sse2(const unsigned char* p, const unsigned char* end) {
    const unsigned char* q = p;
    // 64 bytes a step, tested together with one movemask; only the step that
    // stops gathers its four masks into one word to find the byte.
    while (end - q >= 64) {
        const __m128i a = sse2_bytes_outside_class<k>(sse2_load(q));
        const __m128i b = sse2_bytes_outside_class<k>(sse2_load(q + 16));
        const __m128i c = sse2_bytes_outside_class<k>(sse2_load(q + 32));
        const __m128i d = sse2_bytes_outside_class<k>(sse2_load(q + 48));
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) {
            const std::uint64_t outside = sse2_byte_bits(a) | sse2_byte_bits(b) << 16 |
                                          sse2_byte_bits(c) << 32 | sse2_byte_bits(d) << 48;
            return static_cast<std::size_t>(q - p) +
                   static_cast<std::size_t>(std::countr_zero(outside));
        }
        q += 64;
    }
    while (end - q >= 16) {
        const std::uint64_t outside = sse2_byte_bits(sse2_bytes_outside_class<k>(sse2_load(q)));
        if (outside != 0) {
            return static_cast<std::size_t>(q - p) +
                   static_cast<std::size_t>(std::countr_zero(outside));
        }
        q += 16;
    }
    return static_cast<std::size_t>(q - p) + count_leading_swar<k>(q, end);
}
#endif

// --- Vector path: NEON, baseline on aarch64 ---------------------------------

#if CALC16_HAVE_NEON_SCAN
// 0xFF in each byte of v that lies in lo..hi. Subtracting lo (mod 256) moves
// lo..hi onto 0 .. hi - lo and every other byte above hi - lo, so one
// unsigned compare sorts them out.
inline uint8x16_t neon_bytes_in_range(uint8x16_t v, unsigned char lo, unsigned char hi) {
    return vcleq_u8(vsubq_u8(v, vdupq_n_u8(lo)), vdupq_n_u8(static_cast<unsigned char>(hi - lo)));
}

// 0xFF in each byte of v that is whitespace. Each whitespace byte has its own
// low nibble and stands in the table at that nibble; every other entry is 0,
// whose low nibble is not its slot's, so a byte equals the entry for its low
// nibble exactly when it is whitespace.
inline uint8x16_t neon_whitespace_bytes(uint8x16_t v) {
    static constexpr std::uint8_t own[16] = {' ', 0,    0,    0,    0,    0,    0, 0,
                                             0,   '\t', '\n', '\v', '\f', '\r', 0, 0};
    return vceqq_u8(vqtbl1q_u8(vld1q_u8(own), vandq_u8(v, vdupq_n_u8(0x0F))), v);
}

// 0xFF in each byte of v that is a hexadecimal digit: the low nibble picks
// the rows it can be a digit in (bit 0: "0"-"9", bit 1: "A"-"F" and "a"-"f"),
// the high nibble the row the byte is in, and the two must share a bit.
// Bytes 128-255 have a high nibble of 8 or more, whose rows are 0.
inline uint8x16_t neon_hex_digit_bytes(uint8x16_t v) {
    static constexpr std::uint8_t rows_by_low[16] = {1, 3, 3, 3, 3, 3, 3, 1,
                                                     1, 1, 0, 0, 0, 0, 0, 0};
    static constexpr std::uint8_t row_by_high[16] = {0, 0, 0, 1, 2, 0, 2, 0,
                                                     0, 0, 0, 0, 0, 0, 0, 0};
    return vtstq_u8(vqtbl1q_u8(vld1q_u8(rows_by_low), vandq_u8(v, vdupq_n_u8(0x0F))),
                    vqtbl1q_u8(vld1q_u8(row_by_high), vshrq_n_u8(v, 4)));
}

template <byte_class k>
inline uint8x16_t neon_bytes_in_class(uint8x16_t v) {
    if constexpr (k == byte_class::whitespace) {
        return neon_whitespace_bytes(v);
    } else if constexpr (k == byte_class::octal_digit) {
        return neon_bytes_in_range(v, '0', '7');
    } else if constexpr (k == byte_class::decimal_digit) {
        return neon_bytes_in_range(v, '0', '9');
    } else {
        static_assert(k == byte_class::hex_digit, "a byte class the NEON path does not scan");
        return neon_hex_digit_bytes(v);
    }
}

// Four bits for each byte of a 0x00/0xFF mask, byte i at bits 4i..4i+3: NEON
// has no movemask, but shifting each 16-bit lane right by 4 and keeping its
// low 8 bits keeps half of each of its two bytes, in memory order on a
// little-endian processor.
inline std::uint64_t neon_nibble_bits(uint8x16_t mask) {
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(mask), 4)), 0);
}

// Index of the first byte outside the class in a mask from neon_bytes_in_class,
// or 16 when there is none: each byte owns four bits of neon_nibble_bits, so
// the lowest bit set in their complement, over four, is that byte's index.
inline std::size_t neon_first_outsider(uint8x16_t members) {
    const std::uint64_t outside = ~neon_nibble_bits(members);
    return outside == 0 ? 16 : static_cast<std::size_t>(std::countr_zero(outside)) / 4;
}

template <byte_class k>
inline std::size_t count_leading_neon(const unsigned char* p, const unsigned char* end) {
    const unsigned char* q = p;
    // 64 bytes a step, tested together; only the step that stops is looked
    // at 16 bytes at a time.
    while (end - q >= 64) {
        const uint8x16x4_t v = vld1q_u8_x4(q);
        const uint8x16_t a = neon_bytes_in_class<k>(v.val[0]);
        const uint8x16_t b = neon_bytes_in_class<k>(v.val[1]);
        const uint8x16_t c = neon_bytes_in_class<k>(v.val[2]);
        const uint8x16_t d = neon_bytes_in_class<k>(v.val[3]);
        if (~neon_nibble_bits(vandq_u8(vandq_u8(a, b), vandq_u8(c, d))) != 0) {
            break;
        }
        q += 64;
    }
    while (end - q >= 16) {
        const std::size_t at = neon_first_outsider(neon_bytes_in_class<k>(vld1q_u8(q)));
        if (at < 16) {
            return static_cast<std::size_t>(q - p) + at;
        }
        q += 16;
    }
    return static_cast<std::size_t>(q - p) + count_leading_swar<k>(q, end);
}
#endif

// --- Vector path: AVX2, where the processor has it ---------------------------

#if CALC16_HAVE_AVX2_SCAN
#define CALC16_AVX2 __attribute__((target("avx2")))

CALC16_AVX2 inline __m256i avx2_load(const unsigned char* q) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
}

// The AVX2 twin of sse2_bytes_outside_range, 32 bytes at a time.
CALC16_AVX2 inline __m256i avx2_bytes_outside_range(__m256i v, unsigned char lo, unsigned char hi) {
    const __m256i shifted = _mm256_add_epi8(v, _mm256_set1_epi8(static_cast<char>(0x80 - lo)));
    return _mm256_cmpgt_epi8(shifted, _mm256_set1_epi8(static_cast<char>(-128 + (hi - lo))));
}

// 0xFF in each byte of v that is whitespace. Each whitespace byte has its own
// low nibble, so a byte is whitespace exactly when the table entry for its
// low nibble is the byte itself; bytes 128-255 look up 0 and never match.
CALC16_AVX2 inline __m256i avx2_whitespace_bytes(__m256i v) {
    const __m256i own =
        _mm256_setr_epi8(' ', -1, -1, -1, -1, -1, -1, -1, -1, '\t', '\n', '\v', '\f', '\r', -1, -1,
                         ' ', -1, -1, -1, -1, -1, -1, -1, -1, '\t', '\n', '\v', '\f', '\r', -1, -1);
    return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(own, v), v);
}

// Nonzero in each byte of v that is a hexadecimal digit, zero elsewhere: the
// low nibble picks the rows it can be a digit in (bit 0: "0"-"9", bit 1:
// "A"-"F" and "a"-"f"), the high nibble the row the byte is in. Bytes
// 128-255 look up 0 for their low nibble.
CALC16_AVX2 inline __m256i avx2_hex_digit_bytes(__m256i v) {
    const __m256i rows_by_low = _mm256_setr_epi8(1, 3, 3, 3, 3, 3, 3, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1,
                                                 3, 3, 3, 3, 3, 3, 1, 1, 1, 0, 0, 0, 0, 0, 0);
    const __m256i row_by_high = _mm256_setr_epi8(0, 0, 0, 1, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                 0, 0, 1, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
    return _mm256_and_si256(_mm256_shuffle_epi8(rows_by_low, v),
                            _mm256_shuffle_epi8(row_by_high, high));
}

template <byte_class k>
CALC16_AVX2 inline __m256i avx2_bytes_outside_class(__m256i v) {
    if constexpr (k == byte_class::whitespace) {
        return _mm256_cmpeq_epi8(avx2_whitespace_bytes(v), _mm256_setzero_si256());
    } else if constexpr (k == byte_class::octal_digit) {
        return avx2_bytes_outside_range(v, '0', '7');
    } else if constexpr (k == byte_class::decimal_digit) {
        return avx2_bytes_outside_range(v, '0', '9');
    } else {
        static_assert(k == byte_class::hex_digit, "a byte class the AVX2 path does not scan");
        return _mm256_cmpeq_epi8(avx2_hex_digit_bytes(v), _mm256_setzero_si256());
    }
}

// Whether all 128 bytes at q are in class k, as cheaply as each class allows:
// the table lookups are combined before their one compare.
template <byte_class k>
CALC16_AVX2 inline bool avx2_all_in_class_128(const unsigned char* q) {
    if constexpr (k == byte_class::whitespace) {
        const __m256i all =
            _mm256_and_si256(_mm256_and_si256(avx2_whitespace_bytes(avx2_load(q)),
                                              avx2_whitespace_bytes(avx2_load(q + 32))),
                             _mm256_and_si256(avx2_whitespace_bytes(avx2_load(q + 64)),
                                              avx2_whitespace_bytes(avx2_load(q + 96))));
        return _mm256_testc_si256(all, _mm256_set1_epi8(-1)) != 0;
    } else if constexpr (k == byte_class::hex_digit) {
        const __m256i least =
            _mm256_min_epu8(_mm256_min_epu8(avx2_hex_digit_bytes(avx2_load(q)),
                                            avx2_hex_digit_bytes(avx2_load(q + 32))),
                            _mm256_min_epu8(avx2_hex_digit_bytes(avx2_load(q + 64)),
                                            avx2_hex_digit_bytes(avx2_load(q + 96))));
        const __m256i zero = _mm256_cmpeq_epi8(least, _mm256_setzero_si256());
        return _mm256_testz_si256(zero, zero) != 0;
    } else {
        // Any other class by its own test, which is exhaustive itself.
        const __m256i any =
            _mm256_or_si256(_mm256_or_si256(avx2_bytes_outside_class<k>(avx2_load(q)),
                                            avx2_bytes_outside_class<k>(avx2_load(q + 32))),
                            _mm256_or_si256(avx2_bytes_outside_class<k>(avx2_load(q + 64)),
                                            avx2_bytes_outside_class<k>(avx2_load(q + 96))));
        return _mm256_testz_si256(any, any) != 0;
    }
}

CALC16_AVX2 inline std::uint64_t avx2_byte_bits(__m256i v) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
}

template <byte_class k>
CALC16_AVX2 std::size_t count_leading_avx2(const unsigned char* p, const unsigned char* end) {
    const unsigned char* q = p;
    while (end - q >= 128) {
        if (!avx2_all_in_class_128<k>(q)) {
            const std::uint64_t low = avx2_byte_bits(avx2_bytes_outside_class<k>(avx2_load(q))) |
                                      avx2_byte_bits(avx2_bytes_outside_class<k>(avx2_load(q + 32)))
                                          << 32;
            const std::uint64_t high =
                avx2_byte_bits(avx2_bytes_outside_class<k>(avx2_load(q + 64))) |
                avx2_byte_bits(avx2_bytes_outside_class<k>(avx2_load(q + 96))) << 32;
            const auto at = low != 0 ? std::countr_zero(low) : 64 + std::countr_zero(high);
            return static_cast<std::size_t>(q - p) + static_cast<std::size_t>(at);
        }
        q += 128;
    }
    return static_cast<std::size_t>(q - p) + count_leading_sse2<k>(q, end);
}

#undef CALC16_AVX2
#endif

// --- Vector path: AVX-512 VBMI, where the processor has it ------------------

#if CALC16_HAVE_AVX512_SCAN
#define CALC16_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// Entry c is 0x80 when byte c is in class k, for c below 128; no class holds a
// byte of 128 or more. Built from the plain definition, so this path has no
// per-class code of its own to fall out of step with it.
template <byte_class k>
inline constexpr std::array<std::uint8_t, 128> avx512_members = [] {
    std::array<std::uint8_t, 128> table{};
    for (unsigned c = 0; c < table.size(); ++c) {
        table[c] = is_in_class<k>(static_cast<unsigned char>(c)) ? 0x80 : 0;
    }
    return table;
}();

// The class's table, as the two halves one lookup reads.
struct avx512_table {
    __m512i low;
    __m512i high;
};

template <byte_class k>
CALC16_AVX512 inline avx512_table avx512_table_of() {
    return {_mm512_loadu_si512(avx512_members<k>.data()),
            _mm512_loadu_si512(avx512_members<k>.data() + 64)};
}

// GCC 12's _mm512_andnot_si512 passes _mm512_undefined_epi32() on, which it
// then takes for a use of an uninitialised value (fixed in GCC 13).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Bit 7 set in each byte of v that is in the class: its low seven bits pick
// the entry, and the byte's own bit 7 clears it again for bytes of 128 or
// more, which would otherwise read the entry of their low seven bits.
CALC16_AVX512 inline __m512i avx512_members_of(__m512i v, const avx512_table& t) {
    return _mm512_andnot_si512(v, _mm512_permutex2var_epi8(t.low, v, t.high));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

CALC16_AVX512 inline std::uint64_t avx512_outsiders(__m512i v, const avx512_table& t) {
    return ~static_cast<std::uint64_t>(_mm512_movepi8_mask(avx512_members_of(v, t)));
}

CALC16_AVX512 inline __m512i avx512_load(const unsigned char* q) {
    return _mm512_loadu_si512(q);
}

template <byte_class k>
CALC16_AVX512 std::size_t count_leading_avx512(const unsigned char* p, const unsigned char* end) {
    const avx512_table t = avx512_table_of<k>();
    const unsigned char* q = p;
    // 256 bytes a step, their four lookups tested together with one mask;
    // only the step that stops is looked at 64 bytes at a time.
    while (end - q >= 256) {
        const __m512i all =
            _mm512_and_si512(_mm512_and_si512(avx512_members_of(avx512_load(q), t),
                                              avx512_members_of(avx512_load(q + 64), t)),
                             _mm512_and_si512(avx512_members_of(avx512_load(q + 128), t),
                                              avx512_members_of(avx512_load(q + 192), t)));
        if (_mm512_movepi8_mask(all) != ~__mmask64{0}) {
            break;
        }
        q += 256;
    }
    while (end - q >= 64) {
        const std::uint64_t outside = avx512_outsiders(avx512_load(q), t);
        if (outside != 0) {
            return static_cast<std::size_t>(q - p) +
                   static_cast<std::size_t>(std::countr_zero(outside));
        }
        q += 64;
    }
    // The last bytes, fewer than 64, in one masked load, which reads nothing
    // past end: the lanes past end read 0, an outsider, so the count stops
    // there at the latest.
    static_assert(!is_in_class<k>(0), "the masked load's empty lanes would count as members");
    const std::uint64_t lanes = (std::uint64_t{1} << static_cast<unsigned>(end - q)) - 1;
    const std::uint64_t outside = avx512_outsiders(_mm512_maskz_loadu_epi8(lanes, q), t);
    return static_cast<std::size_t>(q - p) + static_cast<std::size_t>(std::countr_zero(outside));
}
#undef CALC16_AVX512
#endif

// --- Choosing a wide path at run time ----------------------------------------

#if CALC16_HAVE_AVX2_SCAN
// The widest path this processor and its kernel run, above the SSE2 baseline.
enum class wide_path : std::uint8_t { sse2, avx2, avx512_vbmi };

// XCR0 bits 1 and 2: the kernel saves the SSE registers and the upper halves
// of the 256-bit AVX registers on a context switch.
inline constexpr unsigned xcr0_sse_and_avx_state = 0b110U;
// And bits 5 to 7: the mask registers, the upper halves of zmm0-15, and
// zmm16-31.
inline constexpr unsigned xcr0_avx512_state = 0b1110'0110U;

// The kernel must save the wider registers as well as the processor having
// the instructions, or the first of them faults. XCR0 may only be read where
// CPUID.1 reports OSXSAVE.
__attribute__((target("xsave"))) inline wide_path widest_path_the_processor_runs() {
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    unsigned d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) {
        return wide_path::sse2;
    }
    const auto xcr0 = _xgetbv(0);
    if ((xcr0 & xcr0_sse_and_avx_state) != xcr0_sse_and_avx_state ||
        __get_cpuid_count(7, 0, &a, &b, &c, &d) == 0 || (b & bit_AVX2) == 0) {
        return wide_path::sse2;
    }
#if CALC16_HAVE_AVX512_SCAN
    if ((xcr0 & xcr0_avx512_state) == xcr0_avx512_state && (b & bit_AVX512F) != 0 &&
        (b & bit_AVX512BW) != 0 && (c & bit_AVX512VBMI) != 0) {
        return wide_path::avx512_vbmi;
    }
#endif
    return wide_path::avx2;
}

// Zero until asked, then one more than the widest path: zero, so that it
// lies in the zeroed data rather than on a page of initialised data of its
// own. constinit, because a static that needed dynamic initialisation would
// get a guard, and the guard pulls the C++ runtime's locking and exception
// code into the static executable; a race only ever stores the same answer.
inline constinit std::atomic<int> widest_path_known{0};

// Asked once, at the first scan that starts with 256 bytes or more of the
// buffer left (count_leading), however long the run there is: a short
// calculation with more input after it in the same read asks it too, which
// costs about 15 us where CPUID leaves for a hypervisor (bench/README.md).
inline wide_path widest_path() {
    int known = widest_path_known.load(std::memory_order_relaxed);
    if (known == 0) {
        known = static_cast<int>(widest_path_the_processor_runs()) + 1;
        widest_path_known.store(known, std::memory_order_relaxed);
    }
    return static_cast<wide_path>(known - 1);
}
#endif

#if CALC16_HAVE_AVX2_SCAN
// A long run by the widest path the processor runs. Kept out of line, so
// that the short runs of a typical input carry none of this where they are
// scanned.
template <byte_class k>
[[gnu::noinline]] std::size_t count_leading_wide(const unsigned char* p, const unsigned char* end) {
    switch (widest_path()) {
    case wide_path::avx512_vbmi:
#if CALC16_HAVE_AVX512_SCAN
        return count_leading_avx512<k>(p, end);
#endif
    case wide_path::avx2:
        return count_leading_avx2<k>(p, end);
    case wide_path::sse2:
        break;
    }
    return count_leading_sse2<k>(p, end);
}
#endif

// How many leading bytes of [p, end) are in class k, by the fastest path built.
template <byte_class k>
inline std::size_t count_leading(const unsigned char* p, const unsigned char* end) {
#if CALC16_HAVE_AVX2_SCAN
    if (end - p >= 256) {
        return count_leading_wide<k>(p, end);
    }
#endif
#if CALC16_HAVE_SSE2_SCAN
    return count_leading_sse2<k>(p, end);
#elif CALC16_HAVE_NEON_SCAN
    return count_leading_neon<k>(p, end);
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
