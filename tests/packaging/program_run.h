// SPDX-License-Identifier: MIT
// The real program as a separate process, and a pseudo-terminal for it to open as its port.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <string>

#include "support/pty_pair.h"

namespace quorvel::test {

struct ProgramRun {
  int ExitCode = -1;
  bool Finished = false;
  std::string Out, Err;
};

// Runs a program to its end (at most 30 s) in env, with no input.
inline ProgramRun RunToEnd(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.setStandardInputFile(QProcess::nullDevice());
  p.start(program, args);
  ProgramRun run;
  run.Finished = p.waitForFinished(30000);
  if (!run.Finished) p.kill(), p.waitForFinished(5000);
  run.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  run.Out = p.readAllStandardOutput().toStdString();
  run.Err = p.readAllStandardError().toStdString();
  return run;
}

// A pseudo-terminal pair: the test is the peer on the master; the program opens Path.
struct Pty : PtyPair {
  Pty() : PtyPair(true) {}

  void Send(const std::string& bytes) const {
    size_t done = 0;
    const QDeadlineTimer deadline(5000);
    while (done < bytes.size() && !deadline.hasExpired()) {
      const ssize_t n = ::write(Master, bytes.data() + done, bytes.size() - done);
      if (n > 0) done += static_cast<size_t>(n);
      else ::usleep(1000);
    }
  }

  // Sends probe every 200 ms until what the program sends back holds reply; false after ms.
  bool Answers(const std::string& probe, char reply, int ms) const {
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
      Send(probe);
      const QDeadlineTimer tick(200);
      while (!tick.hasExpired()) {
        pollfd p{Master, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(tick.remainingTime())) <= 0) break;
        char buf[256];
        const ssize_t n = ::read(Master, buf, sizeof buf);
        if (n > 0 && std::string(buf, static_cast<size_t>(n)).find(reply) != std::string::npos) return true;
        if (n <= 0) ::usleep(20000);  // hung up: the program has not opened its side yet
      }
    }
    return false;
  }

  // The line speed the program set, as the master side sees the shared settings.
  speed_t Speed() const {
    termios t{};
    return ::tcgetattr(Master, &t) == 0 ? cfgetospeed(&t) : B0;
  }
};

}  // namespace quorvel::test
