// What the freestanding build must know of the architecture it is built
// for, which is all the header arch/<name>.h holds. CMake names that header
// (CALC16_ARCH_HEADER) from its list of architectures, the only place that
// says which there are; the header stops the build if the compiler targets
// another.
//
// Each header answers, in namespace kernel:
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
//                           arguments travel in registers or in memory;
// and, in the one file that defines CALC16_ENTRY_POINT first, _start, which
// calls start_main and ends the process with exit_group and its result.
// Each answer is named where it is used, so a header without one does not
// compile.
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

#if !defined(CALC16_ARCH_HEADER)
#error "no architecture header named: configure with CMake, or with CALC16_FREESTANDING=OFF"
#endif
#include CALC16_ARCH_HEADER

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
