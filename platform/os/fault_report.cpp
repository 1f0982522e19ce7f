/*
 * Turns stack overflows and panics into a short message on standard error before the process ends.
 * Preparing a thread stores its alternate signal stack and guard range in thread-local state, and
 * the fault handler later compares the faulting address with that range. Signal handlers are
 * process-wide but alternate stacks belong to one thread, so installing the handler does not cover
 * threads that skip their own preparation. Panics take a separate path: the terminate handler and
 * panic() both build one line of text, write it and exit without unwinding.
 */
#include "platform/os/fault_report.h"

#include "platform/os/thread_name.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace tervanix::os {

namespace {

// A fault this far below the lowest usable stack address still counts as an
// overflow: a large frame can step over the guard page by that much.
constexpr uintptr_t overflow_reach_bytes = 256 * 1024;

// Belongs to one thread. A guard_high of 0 means no range was recorded, and the handler then
// prints no overflow message.
struct ThreadFaultState {
    void* alternate_stack = nullptr;
    size_t alternate_stack_size = 0;
    uintptr_t guard_low = 0;
    uintptr_t guard_high = 0;

    ~ThreadFaultState()
    {
        if (!alternate_stack)
            return;
        // The kernel must forget the stack before it is unmapped; a signal arriving in between
        // would otherwise run on memory that is gone.
        stack_t disable {};
        disable.ss_flags = SS_DISABLE;
        sigaltstack(&disable, nullptr);
        munmap(alternate_stack, alternate_stack_size);
    }
};

thread_local ThreadFaultState t_fault_state;

// Only async-signal-safe calls from here on: write(2), prctl(2), sigaction(2).
void write_all(std::string_view text)
{
    while (!text.empty()) {
        // write may accept part of the text, so the loop goes on with the rest. An error or a zero
        // result ends it, since there is nowhere left to report to.
        ssize_t const written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written <= 0)
            return;
        text.remove_prefix(static_cast<size_t>(written));
    }
}

void on_fault(int signal_number, siginfo_t* info, void*)
{
    auto const address = reinterpret_cast<uintptr_t>(info->si_addr);
    ThreadFaultState const& state = t_fault_state;
    // Faults outside the recorded range, such as a null pointer access, print nothing here and go
    // straight to the default action.
    if (state.guard_high != 0 && address >= state.guard_low && address < state.guard_high) {
        // The kernel writes at most 16 bytes including the terminating zero, so the zeroed array
        // stays terminated.
        char name[17] = {};
        prctl(PR_GET_NAME, name, 0, 0, 0);
        write_all("\nthread '");
        write_all(name[0] ? std::string_view(name) : std::string_view("<unnamed>"));
        write_all("' has overflowed its stack\nfatal runtime error: stack overflow\n");
    }
    // Back to the default action: returning repeats the fault, which now ends
    // the process the usual way (core dump included).
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
}

void record_stack_guard(ThreadFaultState& state)
{
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return;
    void* stack_low = nullptr;
    size_t stack_size = 0;
    size_t guard_size = 0;
    if (pthread_attr_getstack(&attributes, &stack_low, &stack_size) == 0) {
        pthread_attr_getguardsize(&attributes, &guard_size);
        auto const page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        auto const low = reinterpret_cast<uintptr_t>(stack_low);
        // With a stack starting at 0x100000, a 4096-byte guard and 4096-byte pages, reach is
        // 266240 (0x41000), so the range runs from 0xBF000 up to, but not including, 0x101000. A
        // low address smaller than reach gives 0 instead of wrapping around.
        uintptr_t const reach = guard_size + overflow_reach_bytes;
        state.guard_low = low > reach ? low - reach : 0;
        state.guard_high = low + page;
    }
    pthread_attr_destroy(&attributes);
}

void install_alternate_stack(ThreadFaultState& state)
{
    // sysconf returns -1 when it does not know the value; clamping to 0 keeps the cast from
    // turning that into a huge size.
    size_t const system_minimum = static_cast<size_t>(std::max<long>(sysconf(_SC_MINSIGSTKSZ), 0));
    size_t const size = std::max<size_t>({ fault_stack_bytes, system_minimum * 2, static_cast<size_t>(SIGSTKSZ) });
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED)
        return;
    stack_t stack {};
    stack.ss_sp = memory;
    stack.ss_size = size;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, size);
        return;
    }
    // Recorded after sigaltstack has accepted the memory, so the destructor frees just what is in
    // use and a failed attempt can be repeated by a later preparation.
    state.alternate_stack = memory;
    state.alternate_stack_size = size;
}

[[noreturn]] void report_panic_and_exit(std::string_view message)
{
    // _Exit flushes no stdio buffers, so pending standard output is written out first. It also
    // runs no destructors or atexit handlers.
    std::fflush(stdout);
    std::string const name = current_thread_name();
    std::string line = "thread '" + (name.empty() ? std::string("<unnamed>") : name) + "' panicked: ";
    line += message;
    line += '\n';
    write_all(line);
    std::_Exit(panic_exit_status);
}

[[noreturn]] void on_terminate()
{
    std::string message = "terminate called without an active exception";
    // There is a current exception when an uncaught one led here, and none after a plain
    // std::terminate call. Rethrowing it inside the try is how its type and text are found.
    if (std::exception_ptr const current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& exception) {
            message = exception.what();
        } catch (...) {
            message = "uncaught exception of unknown type";
        }
    }
    report_panic_and_exit(message);
}

} // namespace

void prepare_thread_for_fault_reports()
{
    ThreadFaultState& state = t_fault_state;
    if (state.alternate_stack)
        return;
    install_alternate_stack(state);
    record_stack_guard(state);
}

void install_fault_reports()
{
    std::set_terminate(on_terminate);
    prepare_thread_for_fault_reports();

    struct sigaction action {};
    action.sa_sigaction = on_fault;
    // SA_ONSTACK moves the handler to the alternate stack, without which it could not run after an
    // overflow; SA_SIGINFO supplies the faulting address.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
}

void panic(std::string_view message)
{
    report_panic_and_exit(message);
}

} // namespace tervanix::os
