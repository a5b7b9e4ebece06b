// SPDX-License-Identifier: MIT
// The Alt+X window as the user first meets it: which controls can be used, with and without
// lrzsz on the path.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <cstdlib>

#include "support/ui_fixture.h"
#include "ui/transfer_window.h"

namespace quorvel::test {
namespace {

using TransferOpen = UiTest;

std::vector<QWidget*> IdleControls(TransferWindow& w) {
  return {w.SendChoice, w.ReceiveChoice, w.ProtocolChoice, w.PathEdit, w.ChooseButton, w.StartButton};
}

// PATH for the test's length, restored after.
struct PathOverride {
  std::string Saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  explicit PathOverride(const std::string& path) { qputenv("PATH", QByteArray::fromStdString(path)); }
  ~PathOverride() { qputenv("PATH", QByteArray::fromStdString(Saved)); }
};

TEST_F(TransferOpen, TheFirstAltXWithLrzszOffersEveryControl) {
  Type(Qt::Key_X, Qt::AltModifier);
  ASSERT_NE(Form1->Transfer(), nullptr);
  TransferWindow& w = *Form1->Transfer();
  if (!w.LrzszFound()) GTEST_SKIP() << "lrzsz is not installed";
  for (QWidget* control : IdleControls(w)) EXPECT_TRUE(control->isEnabled()) << control->metaObject()->className();
  EXPECT_FALSE(w.CancelButton->isEnabled()) << "nothing to cancel yet";
  EXPECT_TRUE(w.Message->text().isEmpty()) << w.Message->text().toStdString();
}

// Missing, the window says so and offers nothing; installed meanwhile, the next Alt+X offers all.
TEST_F(TransferOpen, LrzszInstalledAfterTheMessageIsFoundAtTheNextAltX) {
  QTemporaryDir empty;
  {
    PathOverride none(empty.path().toStdString());
    Type(Qt::Key_X, Qt::AltModifier);
  }
  TransferWindow& w = *Form1->Transfer();
  EXPECT_FALSE(w.LrzszFound());
  for (QWidget* control : IdleControls(w)) EXPECT_FALSE(control->isEnabled()) << control->metaObject()->className();
  EXPECT_NE(w.Message->text().indexOf("lrzsz"), -1);
  w.close();
  Type(Qt::Key_X, Qt::AltModifier);
  if (!w.LrzszFound()) GTEST_SKIP() << "lrzsz is not installed";
  for (QWidget* control : IdleControls(w)) EXPECT_TRUE(control->isEnabled()) << control->metaObject()->className();
  EXPECT_TRUE(w.Message->text().isEmpty()) << w.Message->text().toStdString();
}

}  // namespace
}  // namespace quorvel::test
