/*
 * Starts a child on two pipes and drives it from the worker's event loop. launch makes the pipes,
 * spawns the child and opens a pidfd, so that its end can be awaited like any other readable
 * descriptor. Output collects in a buffer from which read_line cuts lines; input goes straight to
 * the pipe, and what does not fit is queued for the flush coroutine. All of this shares one State
 * without a lock, so every call belongs on that worker. The recorded exit status marks the child
 * as reaped, after which its pid is no longer signalled.
 */
#include "platform/runtime/process.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <asio/experimental/as_tuple.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

namespace runtime {

// Held by shared_ptr because a suspended read_line, wait or flush keeps its own reference: buffers
// and descriptors stay valid even if the Process is destroyed meanwhile.
struct Process::State {
    State(const asio::any_io_executor& executor, pid_t pid, int exit, int input, int output)
        : pid(pid), exit(executor, exit), input(executor, input), output(executor, output) {}

    pid_t pid;
    std::optional<int> status;           // set once reaped
    asio::posix::stream_descriptor exit; // a pidfd: readable once the child has ended
    asio::posix::stream_descriptor input;
    asio::posix::stream_descriptor output;

    std::string queued; // input waiting for the pipe to take it
    // True from the spawning of flush until it has emptied the queue. Meanwhile write only
    // appends, which keeps the bytes in order and allows one flush at a time.
    bool writing = false;
    bool input_failed = false;
    bool close_after_writing = false;

    std::string lines; // output read but not yet returned, from `line_start`
    std::size_t line_start = 0;
    std::size_t scanned = 0; // no newline before this offset
    std::array<char, 65536> chunk;
};

namespace {

std::string system_message(std::string_view what, int error) {
    return std::string(what) + ": " + std::error_code(error, std::generic_category()).message();
}

// Exit code 3 stays 3, while a child killed by SIGKILL, signal 9, gives 137.
int decode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Collects the child at most once. The early return matters: after the first waitpid the system
// may give the pid to another process.
void reap(Process::State& state, bool block) {
    if (state.status) return;
    int status = 0;
    for (;;) {
        pid_t got = ::waitpid(state.pid, &status, block ? 0 : WNOHANG);
        if (got == state.pid) {
            state.status = decode(status);
            return;
        }
        if (got == 0) return;
        if (errno == EINTR) continue;
        state.status = -1; // reaped elsewhere: nothing is left to collect
        return;
    }
}

void close_pipes(Process::State& state) {
    std::error_code ignored;
    state.input.close(ignored);
    state.output.close(ignored);
    state.exit.close(ignored);
}

// Pipe ends are kept above 2 so that placing them on the child's 0 and 1 cannot clash
// with each other when this process runs with a standard descriptor closed.
std::expected<void, std::string> make_pipe(int (&ends)[2]) {
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(system_message("pipe", errno));
    for (int& end : ends) {
        if (end > 2) continue;
        int moved = ::fcntl(end, F_DUPFD_CLOEXEC, 3);
        // Saved before close, which may change errno.
        int error = errno;
        ::close(end);
        end = moved;
        if (moved < 0) return std::unexpected(system_message("pipe", error));
    }
    return {};
}

void close_all(std::initializer_list<int> descriptors) {
    for (int descriptor : descriptors)
        if (descriptor >= 0) ::close(descriptor);
}

std::expected<pid_t, std::string> spawn(const Command& command, int input, int output) {
    std::vector<std::string> words{command.program};
    words.insert(words.end(), command.arguments.begin(), command.arguments.end());
    // The pointers refer into `words`, so that vector must be complete first: growing it later
    // could move the strings. The same holds for `variables` and `envp`.
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    std::vector<std::string> variables;
    for (const auto& [name, value] : command.environment) variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    // Has to come after both dup2 actions, since it closes the original pipe ends, which are all
    // above 2.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // This process ignores SIGPIPE; the child starts with default handling and no signal blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, mask;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&mask);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &mask);
    // Without these flags posix_spawn ignores the signal sets stored above.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    // posix_spawn returns the error number itself rather than setting errno.
    int error = ::posix_spawn(&pid, command.program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return std::unexpected(system_message("cannot start " + command.program, error));
    return pid;
}

std::expected<std::shared_ptr<Process::State>, std::string> launch(const asio::any_io_executor& executor,
                                                                   const Command& command) {
    static std::once_flag ignore_sigpipe;
    std::call_once(ignore_sigpipe, [] { std::signal(SIGPIPE, SIG_IGN); });

    int input[2] = {-1, -1}, output[2] = {-1, -1};
    if (auto made = make_pipe(input); !made) return std::unexpected(made.error());
    if (auto made = make_pipe(output); !made) {
        close_all({input[0], input[1]});
        return std::unexpected(made.error());
    }
    auto pid = spawn(command, input[0], output[1]);
    // The child has its own copies by now. If the parent kept the output's write end, read_line
    // would never see the end of the output; if it kept the input's read end, writing to a child
    // that has gone would not fail.
    close_all({input[0], output[1]});
    if (!pid) {
        close_all({input[1], output[0]});
        return std::unexpected(pid.error());
    }
    // Called directly: glibc 2.36 declares pidfd_open without C linkage for C++.
    int exit = static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0));
    // Without a pidfd the child's end could not be awaited, so the child is killed and reaped
    // here, before any State owns it.
    if (exit < 0) {
        int error = errno;
        ::kill(*pid, SIGKILL);
        while (::waitpid(*pid, nullptr, 0) < 0 && errno == EINTR) {}
        close_all({input[1], output[0]});
        return std::unexpected(system_message("pidfd_open", error));
    }
    auto state = std::make_shared<Process::State>(executor, *pid, exit, input[1], output[0]);
    std::error_code ignored;
    // Process::write calls write_some directly on the worker; on a blocking pipe a full buffer
    // would stall the whole loop.
    state->input.non_blocking(true, ignored);
    return state;
}

// Writes the queue until it is empty, including what write adds while a round is under way.
Task<void> flush(std::shared_ptr<Process::State> state) {
    while (!state->queued.empty()) {
        std::string sending;
        // The pending write points into `sending`, because an append to `queued` could reallocate
        // its memory.
        std::swap(sending, state->queued);
        auto [error, written] = co_await asio::async_write(state->input, asio::buffer(sending),
                                                           asio::experimental::as_tuple(asio::use_awaitable));
        // Clearing the queue ends the loop, and input_failed makes write drop later data.
        if (error) {
            state->input_failed = true;
            state->queued.clear();
        }
    }
    // Nothing suspends between the last check of the queue and this line, so no write can slip in
    // and be left without a flush.
    state->writing = false;
    if (state->close_after_writing) {
        std::error_code ignored;
        state->input.close(ignored);
    }
}

bool cancelled(const asio::cancellation_state& state) { return state.cancelled() != asio::cancellation_type::none; }

} // namespace

Task<std::expected<Process, std::string>> Process::start(Command command) {
    auto state = launch(co_await asio::this_coro::executor, command);
    if (!state) co_return std::unexpected(state.error());
    co_return Process(std::move(*state));
}

Process::Process(Process&&) noexcept = default;

// A child already held is killed and reaped before the other one is taken over.
Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        if (m_state) kill();
        m_state = std::move(other.m_state);
    }
    return *this;
}

Process::~Process() {
    if (m_state) kill();
}

Task<std::expected<std::string, std::string>> Process::read_line(std::size_t limit) {
    auto state = m_state;
    for (;;) {
        // Searching from `scanned` avoids rereading a long partial line after every chunk.
        auto newline = state->lines.find('\n', state->scanned);
        // A read may bring a line's newline together with bytes past the limit.
        const auto length = (newline == std::string::npos ? state->lines.size() : newline) - state->line_start;
        // With a limit of 10, 8 buffered bytes pass, but if the next read brings 4 more and then a
        // newline, the length is 12 and the line is refused. Nothing is consumed, so a further
        // call with the same limit fails again.
        if (length > limit) co_return std::unexpected("output line longer than " + std::to_string(limit) + " bytes");
        if (newline != std::string::npos) {
            std::string line = state->lines.substr(state->line_start, newline - state->line_start);
            state->line_start = state->scanned = newline + 1;
            // Returned lines are erased when the buffer is used up or more than 65536 bytes lie
            // before the next line; erasing after every line would move the remainder each time.
            if (state->line_start == state->lines.size() || state->line_start > 65536) {
                state->lines.erase(0, state->line_start);
                state->line_start = state->scanned = 0;
            }
            co_return line;
        }
        state->scanned = state->lines.size();
        auto [error, count] = co_await state->output.async_read_some(asio::buffer(state->chunk),
                                                                     asio::experimental::as_tuple(asio::use_awaitable));
        // Closing the pipe in kill also aborts the read. Only a cancelled task throws; otherwise
        // the caller gets a read failure. Bytes buffered so far stay for the next call.
        if (error == asio::error::operation_aborted && cancelled(co_await asio::this_coro::cancellation_state))
            throw std::system_error(error);
        state->lines.append(state->chunk.data(), count);
        if (error == asio::error::eof) co_return std::unexpected(std::string("end of output"));
        if (error) co_return std::unexpected("read failed: " + error.message());
    }
}

void Process::write(std::string_view data) {
    auto& state = *m_state;
    if (state.input_failed || state.close_after_writing || !state.input.is_open()) return;
    if (!state.writing) {
        std::error_code error;
        // Tries the pipe at once: if it takes 4096 of 10000 bytes, the other 5904 are queued for
        // flush. A full pipe reports would_block with nothing written, and everything is queued.
        std::size_t written = state.input.write_some(asio::buffer(data.data(), data.size()), error);
        if (error && error != asio::error::would_block && error != asio::error::try_again) {
            state.input_failed = true;
            return;
        }
        data.remove_prefix(written);
        if (data.empty()) return;
        state.writing = true;
        state.queued.append(data);
        asio::co_spawn(state.input.get_executor(), flush(m_state), asio::detached);
        return;
    }
    state.queued.append(data);
}

void Process::close_input() {
    if (m_state->writing) {
        // From here on write drops new data, and flush closes the pipe once the queue is empty.
        m_state->close_after_writing = true;
        return;
    }
    std::error_code ignored;
    m_state->input.close(ignored);
}

Task<int> Process::wait() {
    auto state = m_state;
    if (!state->status) {
        auto [error] = co_await state->exit.async_wait(asio::posix::descriptor_base::wait_read,
                                                       asio::experimental::as_tuple(asio::use_awaitable));
        if (error == asio::error::operation_aborted && cancelled(co_await asio::this_coro::cancellation_state))
            throw std::system_error(error);
        // The pidfd is readable by now, so this does not block for long. If kill closed it during
        // the wait, the status is already set and reap returns at once.
        reap(*state, true);
    }
    co_return *state->status;
}

void Process::terminate() {
    // Until it is reaped, even an ended child keeps its pid, so the signal cannot reach another
    // process.
    if (!m_state->status) ::kill(m_state->pid, SIGTERM);
}

void Process::kill() {
    // After SIGKILL the child ends at once, so waiting for it here stays short.
    if (!m_state->status) {
        ::kill(m_state->pid, SIGKILL);
        reap(*m_state, true);
    }
    // Also done for a child that wait has already reaped; closing aborts whatever read or write is
    // still pending.
    close_pipes(*m_state);
}

int Process::id() const { return m_state->pid; }

} // namespace runtime
