// The listening side of the instance socket on Qt's event loop: socket notifiers on the
// listening descriptor and on each accepted connection, which is read as data arrives.
#include "native/requests.h"
#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr int most_connections = 8;           // read at once; more are closed unread
constexpr int connection_milliseconds = 1000; // a request takes microseconds
constexpr std::size_t read_size = 64;

struct Served {
    int listening = -1;
    QSocketNotifier* acceptable = nullptr; // the application's, as it lives for the process
    std::string message;
    int reading = 0; // connections open
    bool pending = false;
};
Served served;

bool same_user(int connection) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// One accepted connection, read until its peer closes it, a byte too many, or its time is up.
class Connection : public QObject {
public:
    explicit Connection(int descriptor)
        : QObject(qApp), m_descriptor(descriptor), m_readable(descriptor, QSocketNotifier::Read) {
        ++served.reading;
        connect(&m_readable, &QSocketNotifier::activated, this, &Connection::read);
        QTimer::singleShot(connection_milliseconds, this, &Connection::finish);
    }
    ~Connection() override {
        m_readable.setEnabled(false);
        ::close(m_descriptor);
        --served.reading;
    }

private:
    void read() {
        char buffer[read_size];
        for (;;) {
            const ssize_t got = ::recv(m_descriptor, buffer, sizeof buffer, 0);
            if (got > 0) {
                m_received.append(buffer, std::size_t(got));
                if (m_received.size() > served.message.size()) return ignore();
            } else if (got == 0) {
                if (m_received != served.message) return ignore();
                served.pending = true;
                return finish();
            } else if (errno != EINTR) {
                if (errno != EAGAIN && errno != EWOULDBLOCK) finish();
                return;
            }
        }
    }
    void ignore() {
        std::fputs("Ignored a message on the instance socket\n", stderr);
        finish();
    }
    void finish() {
        m_readable.setEnabled(false);
        deleteLater(); // safe to ask twice
    }

    int m_descriptor;
    QSocketNotifier m_readable;
    std::string m_received;
};

void accept_all() {
    for (;;) {
        const int connection = ::accept4(served.listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR) continue;
            return; // none waiting, or none can be taken now
        }
        if (!same_user(connection)) {
            std::fputs("Ignored a connection of another user to the instance socket\n", stderr);
            ::close(connection);
        } else if (served.reading >= most_connections) {
            ::close(connection);
        } else {
            new Connection(connection); // deletes itself
        }
    }
}

} // namespace

extern "C" {

void pet_requests_serve(int descriptor, const char* message, std::size_t length) {
    delete std::exchange(served.acceptable, nullptr);
    if (served.listening >= 0) ::close(served.listening);
    served.listening = descriptor;
    served.message.assign(message, length);
    if (!QCoreApplication::instance()) {
        std::fputs("Requests unavailable: no application object\n", stderr);
        return;
    }
    served.acceptable = new QSocketNotifier(descriptor, QSocketNotifier::Read, qApp);
    QObject::connect(served.acceptable, &QSocketNotifier::activated, [] { accept_all(); });
}

bool pet_requests_take(void) { return std::exchange(served.pending, false); }

} // extern "C"
