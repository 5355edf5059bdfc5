/*
 * Runs a handler on an ordinary thread after SIGINT, SIGTERM or SIGHUP. Few functions may be
 * called inside a signal handler, so onSignal only writes a byte to a pipe; a thread waiting on
 * that pipe then calls the handler, once.
 */
#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace platform {

namespace {

int wakePipe[2] = {-1, -1};

void onSignal(int sig) {
    // write can change errno, which the interrupted code may be about to read.
    int saved = errno;
    char c = static_cast<char>(sig);
    [[maybe_unused]] auto n = write(wakePipe[1], &c, 1);
    errno = saved;
}

}  // namespace

void onTermination(std::function<void()> handler) {
    // The pipe must exist before the signals are hooked up, since onSignal writes to it.
    if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    std::thread([handler = std::move(handler)] {
        char c;
        for (;;) {
            ssize_t n = read(wakePipe[0], &c, 1);
            if (n == 1) break;
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        handler();
    }).detach();
}

}  // namespace platform
