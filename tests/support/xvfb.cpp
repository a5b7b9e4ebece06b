// SPDX-License-Identifier: MIT
// A private X server (Xvfb) for the tests that run a real window.
#include "support/xvfb.h"

#include <QByteArray>
#include <QStandardPaths>

namespace quorvel::test {

// Launches Xvfb in the caller's QProcess and reads the display number from its standard output;
// the server keeps running after the return, so the caller must keep that object alive.
QString StartXvfb(QProcess& server, QString& why, const QString& screen) {
  const QString program = QStandardPaths::findExecutable("Xvfb");
  if (program.isEmpty()) {
    why = "Xvfb is not installed";
    return {};
  }
  server.start(program, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", screen});
  if (!server.waitForStarted(5000)) {
    why = "Xvfb did not start: " + server.errorString();
    return {};
  }
  QByteArray number;
  // The number may arrive in pieces, so only the newline marks it complete; ten seconds bounds
  // each wait, not the loop.
  while (!number.contains('\n') && server.state() == QProcess::Running && server.waitForReadyRead(10000))
    number += server.readAllStandardOutput();
  if (!number.contains('\n')) {
    why = "Xvfb gave no display: " + QString::fromLocal8Bit(server.readAllStandardError()).trimmed();
    return {};
  }
  // Output "99\n" becomes ":99".
  return ":" + QString::fromLatin1(number.trimmed());
}

}  // namespace quorvel::test
