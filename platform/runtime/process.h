// A child process with piped standard input and output, on the worker that started it.
//
// The child gets exactly the environment given (never the parent's), the parent's standard
// error, default signal handling and no other descriptor of the parent: every descriptor made
// here is close-on-exec and the child closes all but 0, 1 and 2 before it runs. Writing to a
// child that has gone never kills this process (SIGPIPE is ignored). A child is always reaped:
// `wait`, `kill` or the destructor collects it, so none is left as a zombie.
#pragma once
#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "platform/runtime/runtime.h"

namespace runtime {

struct Command {
    std::string program; // a path; PATH is not searched
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment; // the child's whole environment
};

class Process {
public:
    // Starts the child; the error names what failed (for example a missing program).
    static Task<std::expected<Process, std::string>> start(Command);

    Process(Process&&) noexcept;
    Process& operator=(Process&&) noexcept;
    ~Process(); // kills the child if it still runs, and reaps it

    // The next line of the child's output without its newline. Fails at the end of the output,
    // on a read error, or when a line grows past `limit` bytes. One reader at a time.
    Task<std::expected<std::string, std::string>> read_line(std::size_t limit);

    // Queues data for the child's input and returns at once. Writes keep their order; once a
    // write fails (the child closed its input) later data is dropped.
    void write(std::string_view data);
    void close_input(); // after the queued data has been written

    // Waits for the child to end and reaps it; the exit status, or 128 plus the signal number.
    Task<int> wait();
    void terminate(); // SIGTERM, when the child still runs
    void kill();      // SIGKILL, reap, and close the pipes; ends a pending read_line
    int id() const;

    struct State;

private:
    explicit Process(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state; // shared with a write in progress
};

} // namespace runtime
