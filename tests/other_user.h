// Runs a step of a test as another user: a forked child that becomes the user nobody. The
// child may call only what is safe after a fork in a program with threads (system calls, no
// allocation), so callers prepare every path and address before.
#pragma once
#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <optional>

namespace other_user {

// The user nobody's ids, when this process may become it (it runs as root).
struct Ids {
    uid_t uid;
    gid_t gid;
};
inline std::optional<Ids> nobody() {
    if (::geteuid() != 0) return std::nullopt;
    const passwd* entry = ::getpwnam("nobody");
    if (!entry) return std::nullopt;
    return Ids{entry->pw_uid, entry->pw_gid};
}

// Starts body() in a child running as that user; its result becomes the child's exit status.
template <class Body> pid_t start(Ids ids, Body body) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    if (::setgroups(0, nullptr) != 0 || ::setgid(ids.gid) != 0 || ::setuid(ids.uid) != 0) ::_exit(125);
    ::_exit(body());
}

// The child's exit status, or -1 when it did not exit.
inline int finish(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

} // namespace other_user
