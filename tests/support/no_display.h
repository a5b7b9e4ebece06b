// SPDX-License-Identifier: MIT
// The environment of a program the tests run with no display at all: one that tried to open a
// window on the tester's display would fail instead of doing what is tested.
#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace quorvel::test {

// platform is the QT_QPA_PLATFORM the program is given; empty, it is given none.
inline QProcessEnvironment WithoutDisplay(const QString& platform) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  if (platform.isEmpty()) env.remove("QT_QPA_PLATFORM");
  else env.insert("QT_QPA_PLATFORM", platform);
  return env;
}

}  // namespace quorvel::test
