# The DOS program's compiler: Debian's GCC for freestanding 32-bit code that an i386 with an FPU
# runs, with the DOS runtime's small header set in place of the system's C library, whose headers
# do not serve such a build. Used by the `dos` preset.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
# Nothing links without the runtime, which the compiler checks do not have.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

execute_process(COMMAND gcc -print-file-name=include OUTPUT_VARIABLE compiler_headers
                OUTPUT_STRIP_TRAILING_WHITESPACE)
set(target_flags "-m32 -march=i386 -ffreestanding -fno-pic -fno-pie")
# The compiler's own freestanding headers (stddef.h, stdint.h, stdarg.h) and the runtime's.
set(header_flags
    "-nostdinc -isystem ${CMAKE_CURRENT_LIST_DIR}/runtime/include -isystem ${compiler_headers}")
# No unwinding, no guard variables, no stack protector: nothing in the runtime provides them.
# sqrt is the FPU's own instruction, which sets no errno.
set(code_flags "-fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables \
-fno-stack-protector -fno-math-errno")
set(CMAKE_CXX_FLAGS_INIT "${target_flags} ${header_flags} ${code_flags}")
set(CMAKE_ASM_FLAGS_INIT "${target_flags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -nostdlib -static -no-pie")
