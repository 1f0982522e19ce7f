#pragma once
// Reports of faults the process cannot recover from.
//
// Stack overflow: each prepared thread owns an alternate signal stack, so the
// SIGSEGV handler still has room to run when the thread's own stack is used
// up. When the faulting address lies in the thread's stack guard, the handler
// writes
//     thread 'main' has overflowed its stack
//     fatal runtime error: stack overflow
// to standard error; then the default action ends the process.
//
// Panic: an uncaught exception, std::terminate or panic() writes
//     thread 'main' panicked: <message>
// to standard error and ends the process with exit status 101.

#include <cstddef>
#include <string_view>

namespace tervanix::os {

inline constexpr int panic_exit_status = 101;

// Space kept for handling a stack overflow on each prepared thread.
inline constexpr size_t fault_stack_bytes = 20480;

// Installs the process-wide SIGSEGV/SIGBUS handler and the terminate handler,
// and prepares the calling thread. Call once, first thing in main().
void install_fault_reports();

// Gives the calling thread its alternate signal stack (at least
// fault_stack_bytes) and records its stack guard. Every thread the program
// starts calls this before its work; a second call on one thread does nothing.
void prepare_thread_for_fault_reports();

// Writes the panic report and ends the process with panic_exit_status.
[[noreturn]] void panic(std::string_view message);

} // namespace tervanix::os
