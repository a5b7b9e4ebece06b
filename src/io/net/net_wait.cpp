// Bounded network waits: poll in slices of one pump tick, with the events handled in between.
#include "io/net/net_wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>

namespace quorvel {

namespace {

// Waits end at a fixed point on the steady clock, so time spent handling events between polls
// counts against the same limit. A host lookup is first tried as a numeric address on the calling
// thread. If that fails because the host is a name, a detached worker resolves it and signals an
// eventfd, which the caller waits on just as it would on a socket. Both threads hold the lookup's
// record through a shared pointer, and its mutex settles who takes the result.
constexpr int SliceMs = 5;

// Only the application's own thread pumps events; elsewhere, or with no application object, one
// poll can cover the whole wait.
bool OnEventThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

// Rounds down to whole milliseconds and stops at zero, because a negative timeout would make poll
// wait forever.
int RemainingMs(NetDeadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<int64_t>(0, left.count()));
}

// The lookup's result, shared with the worker so that either side may finish last.
struct Lookup {
  std::mutex Lock;
  bool Abandoned = false;
  int Result = EAI_AGAIN;
  int Errno = 0;
  addrinfo* List = nullptr;
  int Signal = -1;
  ~Lookup() {
    if (List != nullptr) freeaddrinfo(List);
    if (Signal >= 0) ::close(Signal);
  }
};

addrinfo StreamHints(int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = flags | AI_NUMERICSERV;
  return hints;
}

}  // namespace

bool WaitForDescriptor(int fd, short events, NetDeadline deadline) {
  const bool pumpEvents = OnEventThread();
  for (;;) {
    // Measured before polling, so an expired deadline still gets one poll with timeout 0 and a
    // ready descriptor is reported rather than timed out.
    const int left = RemainingMs(deadline);
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, pumpEvents ? std::min(left, SliceMs) : left);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return true;  // let the caller's own call report the fault
    if (left == 0) return false;
    // Timers and notifiers run inside this call, so the caller's state can change before the wait
    // returns.
    if (pumpEvents) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
}

int ResolveStream(const std::string& host, const std::string& port, NetDeadline deadline, addrinfo** list) {
  *list = nullptr;
  const addrinfo numeric = StreamHints(AI_NUMERICHOST);
  const int rc = getaddrinfo(host.c_str(), port.c_str(), &numeric, list);
  // EAI_NONAME here means the host is not a numeric address; success and other errors are final.
  if (rc != EAI_NONAME) return rc;
  auto lookup = std::make_shared<Lookup>();
  lookup->Signal = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (lookup->Signal < 0) return EAI_SYSTEM;
  // The strings are captured by value because the detached thread may outlive this call.
  std::thread([lookup, host, port] {
    const addrinfo hints = StreamHints(AI_ADDRCONFIG);
    addrinfo* found = nullptr;
    const int result = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    // errno is per thread, so it is saved for the caller to restore.
    const int error = errno;
    std::lock_guard<std::mutex> hold(lookup->Lock);
    lookup->Result = result;
    lookup->Errno = error;
    lookup->List = found;
    const uint64_t one = 1;
    if (!lookup->Abandoned) (void)!::write(lookup->Signal, &one, sizeof one);
  }).detach();
  const bool answered = WaitForDescriptor(lookup->Signal, POLLIN, deadline);
  std::lock_guard<std::mutex> hold(lookup->Lock);
  // A result arriving between the time-out and this lock still counts as late; its list is freed
  // with the record.
  if (!answered) {
    lookup->Abandoned = true;
    return EAI_AGAIN;
  }
  *list = std::exchange(lookup->List, nullptr);
  errno = lookup->Errno;
  return lookup->Result;
}

}  // namespace quorvel
