// SPDX-License-Identifier: MIT
// A board behind a USB adapter that can be unplugged and plugged in again: the master side of a
// raw pseudo-terminal pair, and the links to it made as udev makes them.
#pragma once

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace quorvel::test {

// Raw, so that what the board sends before Quorvel opens the other side arrives as sent.
struct Board {
  int Master = -1;
  std::string Path;  // empty when no pair could be made
  Board() {
    termios raw{};
    cfmakeraw(&raw);
    int slave = -1;
    char name[128] = {};
    if (openpty(&Master, &slave, name, &raw, nullptr) != 0) return;
    ::close(slave);
    Path = name;
  }
  ~Board() { Unplug(); }
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  void Send(const std::string& bytes) const { (void)!::write(Master, bytes.data(), bytes.size()); }
  // What the board has been sent and not yet read, without waiting.
  std::string Received() const {
    std::string got;
    char buf[256];
    for (;;) {
      pollfd p{Master, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) break;
      const ssize_t n = ::read(Master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  void Unplug() {
    if (Master >= 0) ::close(Master);
    Master = -1;
  }
};

// udev's way: the link is made under another name and renamed into place, so that a watcher
// never sees it missing or half made.
inline void LinkIntoPlace(const std::string& target, const std::string& link) {
  const std::string temp = link + ".new";
  std::filesystem::remove(temp);
  std::filesystem::create_symlink(target, temp);
  std::filesystem::rename(temp, link);
}

}  // namespace quorvel::test
