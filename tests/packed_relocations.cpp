// A test build's addresses for the start-up to relocate in the packed form
// (RELR), which a builder's -z pack-relative-relocs makes and no preset's
// link leaves: a table of the addresses of distinct objects, word after
// word, long enough that the link packs them as an address and then
// several bitmaps in a row (63 words each with 64-bit words, 31 with
// 32-bit ones), with some entries null, which need no relocation, so that
// the bitmaps have holes. The start-up check (src/linux/start.cpp) calls
// the check below once the start-up has run.
#include <cstddef>
#include <cstdint>

// Where the start-up finds the packed records (the build's linker script).
extern "C" {
[[gnu::visibility("hidden")]] extern const std::uintptr_t calc16_relr[];
[[gnu::visibility("hidden")]] extern const std::uintptr_t calc16_relr_end[];
}

namespace {

constexpr std::size_t entries = 200;

constexpr bool left_null(std::size_t i) {
    return i % 7 == 3;
}

char objects[entries];

struct address_table {
    const char* at[entries];
};

constexpr address_table table_of_addresses() {
    address_table table{};
    for (std::size_t i = 0; i < entries; ++i) {
        table.at[i] = left_null(i) ? nullptr : &objects[i];
    }
    return table;
}

const address_table addresses = table_of_addresses();

}  // namespace

// 0 where every address in the table is its object's in the running
// process; 92 where one is not; 91 where the link left no two bitmaps in a
// row, so that the table would not show a bitmap's span or its bits read
// wrong.
[[gnu::noinline]] int packed_relocation_check() {
    const address_table* stored = &addresses;
    asm("" : "+r"(stored));  // read from memory, not folded to the addresses it was given
    for (std::size_t i = 0; i < entries; ++i) {
        if (stored->at[i] != (left_null(i) ? nullptr : &objects[i])) {
            return 92;
        }
    }
    for (const std::uintptr_t* record = calc16_relr; record + 1 < calc16_relr_end; ++record) {
        if ((record[0] & 1) != 0 && (record[1] & 1) != 0) {
            return 0;
        }
    }
    return 91;
}
