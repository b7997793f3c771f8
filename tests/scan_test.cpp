// Every scanning path against the plain byte-at-a-time definitions, for
// every byte class.
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "operand_forms.h"
#include "reference_model.h"
#include "scan.h"

namespace {

using scan::byte_class;

const char* name_of(byte_class k) {
    switch (k) {
    case byte_class::whitespace:
        return "whitespace";
    case byte_class::octal_digit:
        return "octal";
    case byte_class::decimal_digit:
        return "decimal";
    case byte_class::hex_digit:
        return "hex";
    }
    return "unnamed";  // not reached: the switch names every class
}

// Each class as the model reads bytes, apart from the scanner's definitions.
bool model_puts_in_class(byte_class k, int b) {
    switch (k) {
    case byte_class::whitespace:
        return reference::is_blank(b);
    case byte_class::octal_digit:
        return reference::digit_in_base(b, 8) >= 0;
    case byte_class::decimal_digit:
        return reference::digit_in_base(b, 10) >= 0;
    case byte_class::hex_digit:
        return reference::digit_in_base(b, 16) >= 0;
    }
    return false;  // not reached: the switch covers every class
}

// The members of class k by the model, in byte order.
std::string model_members(byte_class k) {
    std::string members;
    for (int b = 0; b < 256; ++b) {
        if (model_puts_in_class(k, b)) {
            members += static_cast<char>(b);
        }
    }
    return members;
}

// Runs f.template operator()<k>() for the class k named at run time, so that
// each test can take its class as a parameter from the class list.
template <typename F>
void with_class(byte_class k, F&& f) {
    [&]<std::size_t... i>(std::index_sequence<i...>) {
        ((k == scan::every_byte_class[i] ? f.template operator()<scan::every_byte_class[i]>()
                                         : void()),
         ...);
    }
    (std::make_index_sequence<scan::every_byte_class.size()>{});
}

using count_fn = std::size_t (*)(const unsigned char*, const unsigned char*);

struct scan_path {
    const char* name;
    count_fn count;
    // Runs up to this long take every step of the path and every tail.
    std::size_t longest = 300;
};

// The paths every processor of the build's architecture runs. AVX2 and
// AVX-512, which depend on the processor, have tests of their own that skip
// visibly.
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

// Every byte value at every position of a run of class members, and runs of
// every length ending in an outsider or in the end of the buffer: each path
// must stop exactly where the plain loop stops. The run cycles through every
// member, so each lane meets each of them; the default length goes past the
// 256 bytes from which the dispatch takes a wide path.
template <byte_class k>
void expect_path_finds_the_first_outsider(const scan_path& path) {
    const std::string members = model_members(k);
    ASSERT_FALSE(members.empty()) << name_of(k);
    std::vector<unsigned char> run(path.longest);
    for (std::size_t i = 0; i < run.size(); ++i) {
        run[i] = static_cast<unsigned char>(members[i % members.size()]);
    }
    std::vector<unsigned char> bytes = run;
    const unsigned char* begin = bytes.data();
    for (std::size_t at = 0; at < path.longest; ++at) {
        for (unsigned b = 0; b < 256; ++b) {
            bytes[at] = static_cast<unsigned char>(b);
            ASSERT_EQ(path.count(begin, begin + path.longest),
                      scan::count_leading_scalar<k>(begin, begin + path.longest))
                << path.name << " " << name_of(k) << " byte " << b << " at " << at;
        }
        bytes[at] = run[at];
    }
    for (std::size_t length = 0; length <= path.longest; ++length) {
        ASSERT_EQ(path.count(begin, begin + length), length)
            << path.name << " " << name_of(k) << " run of " << length;
        if (length > 0) {
            bytes[length - 1] = 'z';
            ASSERT_EQ(path.count(begin, begin + length), length - 1)
                << path.name << " " << name_of(k) << " run of " << length << " ending in z";
            bytes[length - 1] = run[length - 1];
        }
    }
}

class Scan : public testing::TestWithParam<byte_class> {};
INSTANTIATE_TEST_SUITE_P(Classes, Scan, testing::ValuesIn(scan::every_byte_class),
                         [](const testing::TestParamInfo<byte_class>& info) {
                             return std::string(name_of(info.param));
                         });

TEST_P(Scan, EveryPathEveryByteEveryLane) {
    with_class(GetParam(), []<byte_class k>() {
        for (const scan_path& path : paths_for<k>()) {
            expect_path_finds_the_first_outsider<k>(path);
        }
    });
}

#if CALC16_HAVE_AVX2_SCAN
TEST_P(Scan, Avx2EveryByteEveryLane) {
    if (scan::widest_path_the_processor_runs() < scan::wide_path::avx2) {
        GTEST_SKIP() << "this processor, or its kernel, does not run AVX2";
    }
    with_class(GetParam(), []<byte_class k>() {
        expect_path_finds_the_first_outsider<k>({"avx2", scan::count_leading_avx2<k>});
    });
}
#endif

#if CALC16_HAVE_AVX512_SCAN
TEST_P(Scan, Avx512VbmiEveryByteEveryLane) {
    if (scan::widest_path_the_processor_runs() < scan::wide_path::avx512_vbmi) {
        GTEST_SKIP() << "this processor, or its kernel, does not run AVX-512 VBMI";
    }
    // Two 256-byte steps, then 64-byte ones, then every tail.
    with_class(GetParam(), []<byte_class k>() {
        expect_path_finds_the_first_outsider<k>(
            {"avx512", scan::count_leading_avx512<k>, 2 * 256 + 2 * 64 + 63});
    });
}
#endif

// The plain definition against the model's own reading of each byte.
TEST_P(Scan, PlainClassAgreesWithTheModel) {
    with_class(GetParam(), []<byte_class k>() {
        for (int b = 0; b < 256; ++b) {
            EXPECT_EQ(scan::is_in_class<k>(static_cast<unsigned char>(b)),
                      model_puts_in_class(k, b))
                << name_of(k) << " byte " << b;
        }
    });
}

// fold_digits keeps only a tail of long runs; the model's fold keeps all.
std::uint32_t fold_every_digit(unsigned base, std::uint32_t value, const std::string& run) {
    for (const char c : run) {
        value = value * base + static_cast<unsigned>(reference::digit_in_base(
                                   static_cast<unsigned char>(c), static_cast<int>(base)));
    }
    return value;
}

// Random runs of each form's digits: the scanner takes all of each run as
// the form's class, and folds it as the model does.
template <std::size_t form_index>
void expect_fold_matches_plain_fold() {
    constexpr operand_form form = operand_forms[form_index];
    std::mt19937 rng(form.base);
    for (std::size_t n = 0; n <= 80; ++n) {
        for (int trial = 0; trial < 50; ++trial) {
            const std::string run =
                random_digits(form, n, [&rng](std::size_t choices) { return rng() % choices; });
            const auto* digits = reinterpret_cast<const unsigned char*>(run.data());
            ASSERT_EQ(scan::count_leading<form.digits>(digits, digits + n), n)
                << "prefix \"" << form.prefix << "\" run " << run;
            const auto start = static_cast<std::uint32_t>(rng());
            ASSERT_EQ(scan::fold_digits<form.base>(start, digits, n),
                      fold_every_digit(form.base, start, run))
                << "prefix \"" << form.prefix << "\" run " << run;
        }
    }
}

TEST(ScanFold, FoldOfATailEqualsFoldOfTheWholeRun) {
    [&]<std::size_t... i>(std::index_sequence<i...>) {
        (expect_fold_matches_plain_fold<i>(), ...);
    }
    (std::make_index_sequence<std::size(operand_forms)>{});
}

}  // namespace
