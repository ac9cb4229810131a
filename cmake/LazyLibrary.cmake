# qm_lazy_library(TARGET SONAME soname SYMBOLS file [HEADERS target] [START
# function]): a static
# library of entry points named as the shared library `soname`'s functions
# listed in `file` (one a line). A program linked with it instead of the shared
# library neither loads nor relocates that library (and what it pulls in) at
# its start: the first call of any entry point opens it (LoadedLibrary) and
# binds that entry point, which from then on jumps straight to the library's
# function. Varargs calls pass through unchanged. A function used but not
# listed fails the link; a library that cannot be opened ends the program
# with its loader's message at the first call. START names a function
# `bool platform::function(const platform::LoadedLibrary&)` run once right
# after the library is opened, before any call reaches it. x86-64 only.
function(qm_lazy_library target)
  cmake_parse_arguments(ARG "" "SONAME;SYMBOLS;HEADERS;START" "" ${ARGN})
  set(start_declaration "")
  set(start_call "")
  if(ARG_START)
    set(start_declaration "namespace platform {\nbool ${ARG_START}(const LoadedLibrary& library);\n}\n")
    set(start_call "    static const bool started = platform::${ARG_START}(library);\n    (void)started;\n")
  endif()
  file(STRINGS ${ARG_SYMBOLS} symbols REGEX "^[A-Za-z_][A-Za-z0-9_]*$")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_SYMBOLS})
  list(LENGTH symbols count)
  set(names "")
  set(stubs "")
  set(binders "")
  set(index 0)
  foreach(symbol IN LISTS symbols)
    string(APPEND names "    \"${symbol}\",\n")
    string(APPEND stubs
      "    .globl ${symbol}\n    .hidden ${symbol}\n    .type ${symbol}, @function\n${symbol}:\n"
      "    jmp *${target}_slots+${index}*8(%rip)\n")
    string(APPEND binders "${target}_bind_${index}:\n    mov $${index}, %r11d\n"
                          "    jmp ${target}_bind\n")
    math(EXPR index "${index} + 1")
  endforeach()
  set(slots "")
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    string(APPEND slots "    .quad ${target}_bind_${index}\n")
  endforeach()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  file(CONFIGURE OUTPUT ${source} @ONLY CONTENT [=[
// Made by qm_lazy_library from @ARG_SYMBOLS@.
#include <cstdio>
#include <cstdlib>

#include "platform/LoadedLibrary.hpp"

extern "C" __attribute__((visibility("hidden"))) void* @target@_slots[];
@start_declaration@
namespace {

const char* const names[] = {
@names@};

}  // namespace

// The function `index` of the library, put in its slot for the calls to come.
extern "C" __attribute__((visibility("hidden"))) void* @target@_resolve(unsigned index) {
    static const platform::LoadedLibrary library{"@ARG_SONAME@"};
    if (!library.isLoaded()) {
        std::fprintf(stderr, "cannot load @ARG_SONAME@: %s\n", ::dlerror());
        std::abort();
    }
@start_call@    void* function = library.symbol<void>(names[index]);
    if (!function) {
        std::fprintf(stderr, "@ARG_SONAME@ has no %s\n", names[index]);
        std::abort();
    }
    __atomic_store_n(&@target@_slots[index], function, __ATOMIC_RELEASE);
    return function;
}

// Each entry point jumps through its slot, at first to a binder that keeps
// the argument registers (and %al, the vector count of a varargs call)
// around the resolving call, then jumps to the function found.
asm(R"(
    .text
@stubs@
@binders@
    .type @target@_bind, @function
@target@_bind:
    push %rbp
    mov %rsp, %rbp
    push %rdi
    push %rsi
    push %rdx
    push %rcx
    push %r8
    push %r9
    push %rax
    push %r10
    sub $128, %rsp
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    mov %r11d, %edi
    call @target@_resolve
    mov %rax, %r11
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    add $128, %rsp
    pop %r10
    pop %rax
    pop %r9
    pop %r8
    pop %rcx
    pop %rdx
    pop %rsi
    pop %rdi
    pop %rbp
    jmp *%r11

    .data
    .balign 8
    .globl @target@_slots
    .hidden @target@_slots
@target@_slots:
@slots@
    .text
)");
]=])
  add_library(${target} STATIC ${source})
  target_include_directories(${target} PRIVATE ${QM_ROOT})
  target_link_libraries(${target} PUBLIC ${ARG_HEADERS} ${CMAKE_DL_LIBS})
endfunction()
