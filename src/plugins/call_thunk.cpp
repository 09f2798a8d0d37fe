// Calling a foreign function with one pointer-sized argument whatever its stack-cleanup
// convention.
#include <windows.h>

#include <cstdint>

#include "plugins/mdi_host.h"

#if defined(__i386__)
// The frame pointer is kept by both conventions: it holds the stack pointer of before
// the push, and restoring it from there undoes whatever the callee removed or left.
extern "C" std::intptr_t tessor_call_one_argument(const void* function, std::intptr_t argument);
asm(".text\n"
    ".globl _tessor_call_one_argument\n"
    "_tessor_call_one_argument:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl 12(%ebp)\n"
    "  call *8(%ebp)\n"
    "  movl %ebp, %esp\n"
    "  popl %ebp\n"
    "  ret\n");
#endif

namespace tessor::plugins {

std::intptr_t CallWithOneArgument(const void* function, std::intptr_t argument) {
  if (function == nullptr) return 0;
#if defined(__i386__)
  return tessor_call_one_argument(function, argument);
#else
  using OneArgument = std::intptr_t (*)(std::intptr_t);
  return reinterpret_cast<OneArgument>(const_cast<void*>(function))(argument);
#endif
}

}  // namespace tessor::plugins
