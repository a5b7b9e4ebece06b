// SPDX-License-Identifier: MIT
// Test entry point: a Qt application (offscreen unless told otherwise) around GoogleTest. Only the
// window's tests need widgets; the rest run in a GUI application, which the glyph renderer needs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "os/process_signals.h"
#include "support/child_test.h"

#ifdef QUORVEL_TEST_WIDGETS
#include <QApplication>

#include "ui/program_fonts.h"
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // As the program does at its start: a write into a pipe whose reader has gone (lrzsz that ended
  // while the relay still fed it) is an error the code handles, not the end of the process.
  quorvel::IgnoreWriteSignals();
  // Settings are read and written in a folder of the run's own, by this process and every program
  // it starts: never the user's ~/.config.
  QTemporaryDir config;
  if (config.isValid()) qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  ::testing::InitGoogleMock(&argc, argv);
  TestApplication app(argc, argv);
#ifdef QUORVEL_TEST_WIDGETS
  // The window's faces as the program has them (the Windows build's own, beside the program).
  quorvel::LoadProgramFonts();
#endif
  quorvel::test::RegisterChildTests();
  return RUN_ALL_TESTS();
}
