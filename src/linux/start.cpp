// Where the kernel starts the freestanding build: _start hands start_main
// the stack the kernel built, start_main makes the process what a loader
// would have made it, calls main, and _start ends the process with
// exit_group and main's result.
//
// The program is a static position-independent executable: the kernel maps
// it at a random address and nothing else looks at it, so before anything
// reads an address stored in memory, start_main applies the relocations the
// link left (relative ones only: the program refers to nothing outside
// itself), sets the stack protector's canary from the random bytes the
// kernel leaves in the auxiliary vector (AT_RANDOM), and makes the pages the
// linker marked read-only after relocation read-only (RELRO). It has no
// constructors to run (its globals are constant-initialised, and the tests
// check that .init_array stays empty), and it reads no arguments or
// environment. What each architecture answers here is in linux/arch.h.
#include <elf.h>

#include <cerrno>

#include <cstddef>
#include <cstdint>

// This file alone asks the architecture's header for its _start.
#define CALC16_ENTRY_POINT
#include "linux/arch.h"

namespace {

using address = std::uintptr_t;

#if UINTPTR_MAX > 0xffffffffU
using dynamic_entry = Elf64_Dyn;
using elf_header = Elf64_Ehdr;
using program_header = Elf64_Phdr;
using relocation_with_addend = Elf64_Rela;
using relocation = Elf64_Rel;
#define CALC16_ELF_RELOCATION_TYPE ELF64_R_TYPE
#else
using dynamic_entry = Elf32_Dyn;
using elf_header = Elf32_Ehdr;
using program_header = Elf32_Phdr;
using relocation_with_addend = Elf32_Rela;
using relocation = Elf32_Rel;
#define CALC16_ELF_RELOCATION_TYPE ELF32_R_TYPE
#endif

// A relocation's type, as ELF_R_TYPE reads it from r_info, or as the
// architecture's header reads it (CALC16_RELOCATION_TYPE) where r_info is
// packed its own way.
constexpr address relocation_type(address info) {
#if defined(CALC16_RELOCATION_TYPE)
    return CALC16_RELOCATION_TYPE(info);
#else
    return CALC16_ELF_RELOCATION_TYPE(info);
#endif
}

}  // namespace

// What the linker defines: the dynamic section and the ELF header, which the
// kernel maps at the program's base, and (the build's linker script) where
// the relocations of each form lie, RELA with addends, REL without and RELR
// packed; a form the link cannot leave is an empty range. Hidden, so that
// the code reaches them relative to itself, before any address in memory
// is right.
extern "C" {
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the linker's names
[[gnu::visibility("hidden")]] extern const dynamic_entry _DYNAMIC[];
[[gnu::visibility("hidden")]] extern const char __ehdr_start[];
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
[[gnu::visibility("hidden")]] extern const relocation_with_addend calc16_rela[];
[[gnu::visibility("hidden")]] extern const relocation_with_addend calc16_rela_end[];
[[gnu::visibility("hidden")]] extern const relocation calc16_rel[];
[[gnu::visibility("hidden")]] extern const relocation calc16_rel_end[];
[[gnu::visibility("hidden")]] extern const address calc16_relr[];
[[gnu::visibility("hidden")]] extern const address calc16_relr_end[];
}

namespace {

// Nothing here may be instrumented by the stack protector, whose canary it
// sets, nor read an address from memory before the relocations are applied.

// What lies at an address that arrived as a number, from the kernel or the
// link.
template <class T>
[[gnu::always_inline]] inline T* at_address(address where) {
    return reinterpret_cast<T*>(where);  // NOLINT(performance-no-int-to-ptr)
}

[[gnu::always_inline]] inline void add_base(address base, address at) {
    *at_address<address>(base + at) += base;
}

// Packed relative relocations (RELR): an address, then bitmaps of the
// words after it that also need the base. Each word they name is handed to
// visit, as its offset from the base.
template <class Visit>
[[gnu::always_inline]] inline void each_packed(Visit visit) {
    address next = 0;
    for (const address* packed = calc16_relr; packed != calc16_relr_end; ++packed) {
        constexpr address word = sizeof(address);
        if ((*packed & 1) == 0) {
            visit(*packed);
            next = *packed + word;
        } else {
            address at = next;
            for (address bits = *packed >> 1; bits != 0; bits >>= 1, at += word) {
                if ((bits & 1) != 0) {
                    visit(at);
                }
            }
            next += (8 * word - 1) * word;
        }
    }
}

[[gnu::no_stack_protector]] void apply_packed(address base) {
    each_packed([base](address at) { add_base(base, at); });
}

// Relative relocations only, in whichever of the three forms the link left
// them. An empty record (type 0), which a linker that packs r_info its own
// way may leave, does nothing; any other kind stops the process at once: it
// would name a symbol, which nothing here could resolve. The bounds come
// from the link itself rather than from the dynamic section, whose walk
// would cost more than the relocations do.
[[gnu::no_stack_protector]] void relocate(address base) {
    for (const relocation_with_addend* r = calc16_rela; r != calc16_rela_end; ++r) {
        if (relocation_type(r->r_info) != kernel::relative_relocation) {
            __builtin_trap();
        }
        *at_address<address>(base + r->r_offset) = base + static_cast<address>(r->r_addend);
    }
    for (const relocation* r = calc16_rel; r != calc16_rel_end; ++r) {
        const address type = relocation_type(r->r_info);
#if defined(CALC16_RELOCATION_TYPE)
        if (type == 0) {
            continue;
        }
#endif
        if (type != kernel::relative_relocation) {
            __builtin_trap();
        }
        add_base(base, r->r_offset);
    }
    apply_packed(base);
    kernel::relocate_more(base, _DYNAMIC);
}

// The pages the linker marks read-only once relocated (PT_GNU_RELRO): the
// dynamic section, and any address that never changes after relocation.
// Only whole pages inside the segment are protected, as a loader does. The
// program headers follow the ELF header the kernel mapped; the linker puts
// this one among the last, where the search starts.
[[gnu::no_stack_protector]] void protect_after_relocation(address base, address page) {
    const auto* elf = at_address<const elf_header>(base);
    const auto* headers = at_address<const program_header>(base + elf->e_phoff);
    for (address i = elf->e_phnum; i > 0; --i) {
        const program_header& h = headers[i - 1];
        if (h.p_type == PT_GNU_RELRO) {
            const address start = (base + h.p_vaddr) & ~(page - 1);
            const address end = (base + h.p_vaddr + h.p_memsz) & ~(page - 1);
            if (end > start &&
                kernel::syscall3(__NR_mprotect, static_cast<long>(start),
                                 static_cast<long>(end - start), 1 /* PROT_READ */) < 0) {
                __builtin_trap();
            }
            return;
        }
    }
}

}  // namespace

// The stack protector's canary, which protected functions compare on their
// way out, and what they call when it has changed: the stack is overwritten
// and nothing it holds can be trusted, so the process stops there, with
// nothing written.
// The names are the compiler's.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" {
// Kept, and visible, under link-time optimisation, which sees no reference
// to it: the compiler's own come only as code is generated.
// Among the data that is read-only once relocated, as a C library keeps its
// guard: set here before the RELRO pages are protected, it cannot be
// rewritten afterwards by a stray write, which would then pass every check.
// A section of its own under .data.rel.ro, which the linker's script places
// inside the region (one shared with the compiler's own read-only data
// would be given a conflicting type).
[[gnu::used, gnu::externally_visible,
  gnu::section(".data.rel.ro.calc16_stack_guard")]] std::uintptr_t __stack_chk_guard;
[[noreturn, gnu::used, gnu::externally_visible]] void __stack_chk_fail() {
    __builtin_trap();
}
// What 32-bit x86's position-independent code calls instead, needing no
// address from the global offset table.
[[noreturn, gnu::used, gnu::externally_visible, gnu::visibility("hidden")]] void
__stack_chk_fail_local() {
    __builtin_trap();
}
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

#if defined(CALC16_CHECK_START_UP)
#if defined(CALC16_CHECK_PACKED_RELOCATIONS)
// A test build's table of addresses that its link packs (RELR), and its
// check of them: 0 where each was relocated (tests/packed_relocations.cpp).
int packed_relocation_check();
#endif

namespace {

// An address the link can only store as a relocation, among the pages made
// read-only after it.
const int relocation_target = 1;
const int* const relocated_address = &relocation_target;

// Whether each word lies on a read-only page: a system call asked to write
// there fails with EFAULT (and where one does not, the check stops the
// process at once, before anything reads what it wrote).
template <class... Words>
[[gnu::always_inline]] inline bool read_only(const Words*... words) {
    constexpr long monotonic_clock = 1;
    return (... &&
            (kernel::syscall2(__NR_clock_gettime, monotonic_clock,
                              static_cast<long>(reinterpret_cast<address>(words))) == -EFAULT));
}

// Whether every word the start-up relocated lies on a read-only page.
[[gnu::always_inline]] inline bool relocated_read_only(address base) {
    bool all = true;
    for (const relocation_with_addend* r = calc16_rela; r != calc16_rela_end; ++r) {
        all = all && read_only(at_address<const address>(base + r->r_offset));
    }
    for (const relocation* r = calc16_rel; r != calc16_rel_end; ++r) {
        all = all && read_only(at_address<const address>(base + r->r_offset));
    }
    each_packed(
        [&all, base](address at) { all = all && read_only(at_address<const address>(base + at)); });
    return all;
}

// A test build's checks of what the start-up did, each failure its own
// status: the stack aligned as the ABI wants it on entry to C++ code (a
// local of 16-byte alignment lies on a 16-byte boundary only if the stack
// pointer was where the compiler takes it to be), the canary the kernel's
// random bytes, an address in memory relocated, every word the start-up
// wrote read-only by now (the dynamic section's page, each relocation's
// target, the guard, and what else the architecture's start.h names,
// CALC16_START_UP_WORDS: i686's system-call entry, s390x's block with the
// canary's copy, the ends of MIPS's global offset table), which a system
// call asked to write there shows (EFAULT), and in the build linked with
// packed relocations, every address of a table of them.
[[gnu::noinline, gnu::no_stack_protector]] int start_up_check(const address* stack) {
    alignas(16) unsigned char probe[16];
    auto where = reinterpret_cast<unsigned long>(probe);
    asm("" : "+r"(where));  // the compiler may not assume the alignment it gave
    if (where % 16 != 0) {
        return 99;
    }
    const address* at = stack + 1 + stack[0] + 1;
    while (*at != 0) {
        ++at;
    }
    for (++at; at[0] != AT_NULL && at[0] != AT_RANDOM; at += 2) {
    }
    if (at[0] != AT_RANDOM || __stack_chk_guard == 0 ||
        __stack_chk_guard != (*at_address<const address>(at[1]) & ~address{0xff})) {
        return 98;
    }
    if (!read_only(_DYNAMIC)) {
        return 97;
    }
    const int* const* stored = &relocated_address;
    asm("" : "+r"(stored));  // read from memory, not folded to the address it was given
    if (*stored != &relocation_target) {
        return 96;
    }
    if (!relocated_read_only(reinterpret_cast<address>(__ehdr_start))) {
        return 95;
    }
    if (!read_only(&__stack_chk_guard)) {
        return 94;
    }
#if defined(CALC16_START_UP_WORDS)
    if (!read_only(CALC16_START_UP_WORDS)) {
        return 93;
    }
#endif
#if defined(CALC16_CHECK_PACKED_RELOCATIONS)
    if (const int wrong = packed_relocation_check(); wrong != 0) {
        return wrong;
    }
#endif
    return 0;
}

}  // namespace
#endif

#if defined(CALC16_CHECK_STACK_SMASH)
namespace {

// A test build's function that writes far past its own array, as an overrun
// would: the stack protector must stop the process before it returns.
// (Through a pointer the compiler cannot see through, so that it does not
// take the overrun for a bound on the loop.)
[[gnu::noinline]] unsigned char overrun(std::size_t n) {
    volatile unsigned char bytes[8] = {};
    volatile unsigned char* volatile into = bytes;
    for (std::size_t i = 0; i < n; ++i) {
        into[i] = 0xa5;
    }
    return bytes[0];
}

}  // namespace
#endif

// main, by its symbol: C++ does not let the program call ::main by name.
extern "C" int program_main() asm("main");

// main is called from here, where the compiler sees the call, and not from
// _start's assembly, which link-time optimisation cannot read: it would
// drop a main that nothing it sees calls. This function is kept, and under
// its own name, for the assembly to call, with the stack pointer the kernel
// left: the argument count, the arguments, the environment, and then the
// auxiliary vector's pairs.
extern "C" [[gnu::used, gnu::externally_visible, gnu::no_stack_protector]] int start_main(
    const address* stack) {
    const auto base = reinterpret_cast<address>(__ehdr_start);
    relocate(base);
    const address* at = stack + 1 + stack[0] + 1;  // the environment
    while (*at != 0) {
        ++at;
    }
    // The kernel lists AT_PAGESZ before AT_RANDOM, and the search stops at
    // AT_RANDOM, which every kernel since 2.6.29 gives (where an older one
    // gives none, the canary stays zero, which still stops an overrun by a
    // string). The architecture's pages have one size, or the kernel tells
    // it.
    address page = kernel::page_size;
    for (++at; at[0] != AT_NULL; at += 2) {
        if (at[0] == AT_RANDOM) {
            // The first byte is zero, so that a string overrun cannot copy the
            // canary nor an unterminated string end in it.
            __stack_chk_guard = *at_address<const address>(at[1]) & ~address{0xff};
            kernel::place_canary(__stack_chk_guard);
            break;
        }
        if (kernel::page_size == 0 && at[0] == AT_PAGESZ) {
            page = at[1];
        }
        kernel::note_auxiliary(at[0], at[1]);
    }
    protect_after_relocation(base, page);
#if defined(CALC16_CHECK_STACK_SMASH)
    (void)overrun(64);
#endif
#if defined(CALC16_CHECK_BRANCH_TARGET)
    kernel::branch_to_no_landing_pad();
#endif
#if defined(CALC16_CHECK_START_UP)
    if (const int wrong = start_up_check(stack); wrong != 0) {
        return wrong;
    }
#endif
    return program_main();
}
