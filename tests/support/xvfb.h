// SPDX-License-Identifier: MIT
// A private X server (Xvfb) for the tests that run a real window.
#pragma once

#include <QProcess>
#include <QString>

namespace quorvel::test {

// Starts Xvfb on a display number it picks itself and returns ":N"; empty, with the reason in
// why, when no server could start. screen is the size and depth of its screen.
QString StartXvfb(QProcess& server, QString& why, const QString& screen = QStringLiteral("1024x768x24"));

}  // namespace quorvel::test
