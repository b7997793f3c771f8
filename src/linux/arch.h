// What the freestanding build must know of the architecture it is built
// for. Each architecture is a folder of arch/ (cmake/architecture.cmake
// reads them): configure compiles each folder's system_calls.h and names
// the one that compiles (CALC16_ARCH_SYSTEM_CALLS, CALC16_ARCH_START), so
// each stops the build with #error where the compiler targets another. The
// folder's arch.cmake holds the facts the build, the tests and the
// packaging take from it.
//
// system_calls.h answers, in namespace kernel, for src/linux/sys.cpp:
//   syscall2 ... syscall6   the system call instruction, answering as the
//                           program's calls do: minus the error number on
//                           failure, whatever the architecture's convention;
//   file_status             fstat's struct, the kernel's own from
//                           <asm/stat.h>: the C library's may be laid out
//                           otherwise, and the kernel writes its own;
//   file_status_call        the call that fills it;
//   seek_call, seek_offset  the call that seeks, and how its 64-bit offset
//                           travels (in two halves where a long has 32 bits);
//   map_call, map_arguments the call that maps memory, and whether its six
//                           arguments travel in registers or in memory.
//
// start.h, included only by src/linux/start.cpp (which defines
// CALC16_ENTRY_POINT first), answers for the start-up, which relocates the
// static position-independent program, sets the stack protector's canary
// and makes the relocated pages read-only:
//   page_size               the page size, or 0 where the kernel tells it
//                           (AT_PAGESZ), as where it has more than one;
//   relative_relocation     the type of the one relocation the link leaves
//                           (R_<arch>_RELATIVE), as relocation_type reads it;
//   CALC16_RELOCATION_TYPE  optional: a macro naming the function that reads
//                           the type from r_info, where the architecture
//                           packs it otherwise than ELF_R_TYPE (MIPS n64);
//                           with it, a record of type 0 is passed over;
//   relocate_more(base, dynamic)
//                           what else needs the base once the records are
//                           applied (nothing, so far, on every architecture);
//   place_canary(canary)    puts the canary where the compiler reads it, if
//                           not in __stack_chk_guard (s390x's thread block);
//   note_auxiliary(type, value)
//                           what to keep of each auxiliary vector entry
//                           before AT_RANDOM (i686's system call entry);
//   CALC16_START_UP_WORDS   optional: a macro naming, as pointers, the words
//                           the start-up writes beside the guard and the
//                           relocations' targets (what place_canary and
//                           note_auxiliary write, the ends of what _start
//                           moves), which the start-up check finds
//                           read-only before main; each must lie among the
//                           data read-only once relocated (a section of its
//                           own under .data.rel.ro, or the global offset
//                           table the build's linker script moves there);
//   branch_to_no_landing_pad()
//                           where the facts name a processor with branch
//                           protection (calc16_arch_branch_protection_cpu),
//                           the test build's indirect branch to an
//                           instruction that is no landing pad (asked only
//                           with CALC16_CHECK_BRANCH_TARGET);
// and _start, which hands start_main the kernel's stack pointer, with the
// stack aligned as the ABI wants it, and ends the process with exit_group
// and its result. Nothing may load an address from memory before
// start_main has relocated the program: where the ABI's code does so
// before any C++ runs (MIPS's global offset table, 32-bit PowerPC's .got2),
// _start itself makes those words right first.
// Each answer is named where it is used, so a header without one does not
// compile, and configure, which compiles each before the build, names the
// ones missing.
//
// These headers give call numbers, flag values and struct layouts, nothing
// that is linked. The kernel's struct stat cannot stand beside the C
// library's, so no file that includes this one includes <sys/stat.h> or
// <fcntl.h>.
#pragma once

#include <asm/stat.h>
#include <asm/unistd.h>

#define CALC16_TEXT(x) #x
#define CALC16_NUMBER_TEXT(x) CALC16_TEXT(x)

namespace kernel {

enum class offset_form { one_register, two_halves };
enum class argument_form { registers, memory };

}  // namespace kernel

#if !defined(CALC16_ARCH_SYSTEM_CALLS) || !defined(CALC16_ARCH_START)
#error "no architecture folder named: configure with CMake, or with CALC16_FREESTANDING=OFF"
#endif
#include CALC16_ARCH_SYSTEM_CALLS

// A file offset has 64 bits; where a long has fewer it cannot travel in one.
static_assert((kernel::seek_offset == kernel::offset_form::two_halves) == (sizeof(long) == 4),
              "a 64-bit offset travels in two halves exactly where a long has 32 bits");
// So has a file's size, which fstat's own struct holds in a long: where a
// long has 32 bits it is fstat64's, whose call the kernel offers there
// (qemu-user answers the other call with the size cut short, where the
// kernel fails it with EOVERFLOW past 2 GiB, so no run under the emulator
// would show the wrong one).
static_assert(sizeof(kernel::file_status{}.st_size) == 8,
              "fstat's struct holds a 64-bit size: fstat64's where a long has 32 bits");
#if defined(__NR_fstat64)
static_assert(kernel::file_status_call == __NR_fstat64,
              "where the kernel has fstat64, it is the call that fills a 64-bit size");
#endif

#if defined(CALC16_ENTRY_POINT)
#include CALC16_ARCH_START
#endif
