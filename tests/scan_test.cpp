// Every scanning path against the plain byte-at-a-time definitions.
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "reference_model.h"
#include "scan.h"

namespace {

using scan::byte_class;

using count_fn = std::size_t (*)(const unsigned char*, const unsigned char*);

struct scan_path {
    const char* name;
    count_fn count;
};

// The paths every processor of the build's architecture runs. AVX2, which
// depends on the processor, has tests of its own that skip visibly.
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
void expect_path_finds_the_first_outsider(const scan_path& path) {
    constexpr std::size_t longest = 300;
    std::array<unsigned char, longest> bytes{};
    const unsigned char* begin = bytes.data();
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

template <byte_class k>
void expect_every_path_finds_the_first_outsider() {
    for (const scan_path& path : paths_for<k>()) {
        expect_path_finds_the_first_outsider<k>(path);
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

#if CALC16_HAVE_AVX2_SCAN
TEST(Scan, Avx2EveryClassEveryByteEveryLane) {
    if (!scan::use_avx2()) {
        GTEST_SKIP() << "this processor, or its kernel, does not run AVX2";
    }
    expect_path_finds_the_first_outsider<byte_class::whitespace>(
        {"avx2", scan::count_leading_avx2<byte_class::whitespace>});
    expect_path_finds_the_first_outsider<byte_class::octal_digit>(
        {"avx2", scan::count_leading_avx2<byte_class::octal_digit>});
    expect_path_finds_the_first_outsider<byte_class::decimal_digit>(
        {"avx2", scan::count_leading_avx2<byte_class::decimal_digit>});
    expect_path_finds_the_first_outsider<byte_class::hex_digit>(
        {"avx2", scan::count_leading_avx2<byte_class::hex_digit>});
}
#endif

// The byte classes against the model's own reading of each byte.
TEST(Scan, PlainClassesAgreeWithTheModel) {
    for (int b = 0; b < 256; ++b) {
        const auto c = static_cast<unsigned char>(b);
        EXPECT_EQ(scan::is_in_class<byte_class::whitespace>(c), reference::is_blank(b)) << b;
        EXPECT_EQ(scan::is_in_class<byte_class::octal_digit>(c),
                  reference::digit_in_base(b, 8) >= 0)
            << b;
        EXPECT_EQ(scan::is_in_class<byte_class::decimal_digit>(c),
                  reference::digit_in_base(b, 10) >= 0)
            << b;
        EXPECT_EQ(scan::is_in_class<byte_class::hex_digit>(c), reference::digit_in_base(b, 16) >= 0)
            << b;
    }
}

// fold_digits keeps only a tail of long runs; the model's fold keeps all.
template <unsigned base>
std::uint32_t fold_every_digit(std::uint32_t value, const std::vector<unsigned char>& run) {
    for (const unsigned char c : run) {
        value = value * base + static_cast<unsigned>(reference::digit_in_base(c, base));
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
