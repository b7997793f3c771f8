// Every scanning path against the plain byte-at-a-time definitions.
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "scan.h"

namespace {

using scan::byte_class;

using count_fn = std::size_t (*)(const unsigned char*, const unsigned char*);

struct scan_path {
    const char* name;
    count_fn count;
};

template <byte_class k>
std::vector<scan_path> paths_for() {
    std::vector<scan_path> paths{{"swar", scan::count_leading_swar<k>},
                                 {"dispatch", scan::count_leading<k>}};
#if CALC16_HAVE_SSE2_SCAN
    paths.push_back({"sse2", scan::count_leading_sse2<k>});
#endif
#if CALC16_HAVE_NEON_SCAN
    paths.push_back({"neon", scan::count_leading_neon<k>});
#endif
#if CALC16_HAVE_AVX2_SCAN
    if (scan::use_avx2()) {
        paths.push_back({"avx2", scan::count_leading_avx2<k>});
    }
#endif
    return paths;
}

// A byte that belongs to class k, for padding runs.
template <byte_class k>
unsigned char member_of() {
    return k == byte_class::whitespace ? ' ' : '7';
}

// Every byte value at every position of a run of class members, and runs of
// every length ending in an outsider or in the end of the buffer: each path
// must stop exactly where the plain loop stops. The runs go past the 256
// bytes from which the dispatch takes AVX2, so every lane of every path
// meets every byte.
template <byte_class k>
void expect_every_path_finds_the_first_outsider() {
    constexpr std::size_t longest = 300;
    std::array<unsigned char, longest> bytes{};
    const unsigned char* begin = bytes.data();
    for (const scan_path& path : paths_for<k>()) {
        for (std::size_t at = 0; at < longest; ++at) {
            for (unsigned b = 0; b < 256; ++b) {
                bytes.fill(member_of<k>());
                bytes[at] = static_cast<unsigned char>(b);
                ASSERT_EQ(path.count(begin, begin + longest),
                          scan::count_leading_scalar<k>(begin, begin + longest))
                    << path.name << " byte " << b << " at " << at;
            }
        }
        for (std::size_t length = 0; length <= longest; ++length) {
            bytes.fill(member_of<k>());
            ASSERT_EQ(path.count(begin, begin + length), length) << path.name;
            if (length > 0) {
                bytes[length - 1] = 'z';
                ASSERT_EQ(path.count(begin, begin + length), length - 1) << path.name;
            }
        }
    }
}

TEST(Scan, WhitespaceEveryByteEveryLane) {
    expect_every_path_finds_the_first_outsider<byte_class::whitespace>();
}
TEST(Scan, OctalEveryByteEveryLane) {
    expect_every_path_finds_the_first_outsider<byte_class::octal_digit>();
}
TEST(Scan, DecimalEveryByteEveryLane) {
    expect_every_path_finds_the_first_outsider<byte_class::decimal_digit>();
}
TEST(Scan, HexEveryByteEveryLane) {
    expect_every_path_finds_the_first_outsider<byte_class::hex_digit>();
}

TEST(Scan, PlainClassesAreTheDocumentedSets) {
    for (unsigned b = 0; b < 256; ++b) {
        const auto c = static_cast<unsigned char>(b);
        const bool space = b == 9 || b == 10 || b == 11 || b == 12 || b == 13 || b == 32;
        EXPECT_EQ(scan::is_in_class<byte_class::whitespace>(c), space) << b;
        EXPECT_EQ(scan::is_in_class<byte_class::octal_digit>(c), b >= '0' && b < '8') << b;
        EXPECT_EQ(scan::is_in_class<byte_class::decimal_digit>(c), b >= '0' && b <= '9') << b;
        const bool hex = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F');
        EXPECT_EQ(scan::is_in_class<byte_class::hex_digit>(c), hex) << b;
    }
}

// fold_digits keeps only a tail of long runs; the plain fold keeps all.
template <unsigned base>
std::uint32_t fold_every_digit(std::uint32_t value, const std::vector<unsigned char>& run) {
    for (const unsigned char c : run) {
        const unsigned d = c <= '9' ? c - '0' : (c | 0x20U) - 'a' + 10;
        value = value * base + d;
    }
    return value;
}

template <unsigned base>
void expect_fold_matches_plain_fold() {
    std::mt19937 rng(base);
    static constexpr char digits[] = "0123456789abcdefABCDEF";
    const std::size_t choices = base == 16 ? 22 : base;
    for (std::size_t n = 0; n <= 80; ++n) {
        for (int trial = 0; trial < 50; ++trial) {
            std::vector<unsigned char> run(n);
            for (unsigned char& c : run) {
                c = static_cast<unsigned char>(digits[rng() % choices]);
            }
            const auto start = static_cast<std::uint32_t>(rng());
            ASSERT_EQ(scan::fold_digits<base>(start, run.data(), n),
                      fold_every_digit<base>(start, run))
                << "base " << base << " length " << n;
        }
    }
}

TEST(Scan, FoldOfATailEqualsFoldOfTheWholeRun) {
    expect_fold_matches_plain_fold<8>();
    expect_fold_matches_plain_fold<10>();
    expect_fold_matches_plain_fold<16>();
}

}  // namespace
