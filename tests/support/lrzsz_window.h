// SPDX-License-Identifier: MIT
// The real window on the real serial layer and files, shown offscreen, with an lrzsz board on
// the far side of its pseudo-terminal (support/lrzsz_board.h): the transfers as a user meets them.
#pragma once

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <memory>

#include "io/serial/posix_serial.h"
#include "os/posix_text_file.h"
#include "support/lrzsz_board.h"
#include "support/ui_fixture.h"

namespace quorvel::test {

class LrzszWindowTest : public LrzszBoardTest {
 protected:
  using LrzszBoardTest::LrzszBoardTest;

  void SetUp() override {
    LrzszBoardTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    form1_ = std::make_unique<TForm1>(form2_, PlatformBundle{nullptr, &sound_, &serial_, &files_, &dialogs_, nullptr});
    form1_->show();
    ASSERT_TRUE(WaitExposed(form1_.get()));
  }
  void TearDown() override {
    peer_.reset();
    form1_.reset();
  }

  // The window online on the pair's port.
  void Connect() {
    form1_->ConnectPortSpec(pty_.Path + ":115200");
    ASSERT_TRUE(form1_->State().Online);
  }

  // The event loop as the program runs it, asleep only until a descriptor or a timer is ready,
  // until done holds or ms have passed. QTest::qWaitFor sleeps 10 ms between its passes, which
  // would put 10 ms of its own into every round trip of a protocol.
  template <class Done>
  static bool RunUntil(int ms, Done done) {
    QEventLoop loop;
    QTimer look;
    QDeadlineTimer deadline(ms);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
      if (done() || deadline.hasExpired()) loop.quit();
    });
    look.start(10);
    if (!done()) loop.exec();
    return done();
  }

  FakeSound sound_;
  PosixSerial serial_;
  PosixTextFileFactory files_;
  FakeDialogs dialogs_;
  TForm2 form2_;
  std::unique_ptr<TForm1> form1_;
};

}  // namespace quorvel::test
