// SPDX-License-Identifier: MIT
// The CONNECT prompt as a user meets it: a right press, the CONNECT button, the line typed into
// with its list of remembered texts open, one Enter, and the port (a real pseudo-terminal) open.
#include <poll.h>
#include <unistd.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialog>
#include <QLineEdit>
#include <QTest>

#include "support/pty_pair.h"
#include "support/ui_fixture.h"

namespace quorvel::test {
namespace {

class ConnectPrompt : public ::testing::Test {
 protected:
  FakeSound Sound;
  FakeTextFileFactory Files;
  FakeClipboard Clipboard;
  TForm2 Form2;
  PtyPair Board{true};
  std::unique_ptr<TForm1> Form1;
  WindowDriver Win() const { return WindowDriver(*Form1); }

  // The real clock, port, prompt and timers.
  void SetUp() override {
    ASSERT_FALSE(Board.Path.empty());
    Form1 = std::make_unique<TForm1>(Form2, PlatformBundle{nullptr, &Sound, nullptr, &Files, nullptr, &Clipboard});
    Form1->show();
    ASSERT_TRUE(WaitExposed(Form1.get()));
  }
  void TearDown() override {
    Form1->close();
    Form1.reset();
  }

  // What the board reads within a second.
  std::string BoardReads(size_t want) {
    std::string got;
    const QDeadlineTimer deadline(1000);
    while (got.size() < want && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      pollfd p{Board.Master, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      char buf[256];
      const ssize_t n = ::read(Board.Master, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
};

// What the user saw and did in the prompt.
struct PromptSeen {
  bool Opened = false;
  QString StartText;
  QStringList Offered;
  bool ListShown = false;
  bool OpenAfterOneEnter = false;
};

// Runs inside the prompt's own event loop: reads the prompt, types text key by key into its
// window (so that keys go where the keyboard would send them: the list while it is open), then
// one Enter. A prompt still open after it is closed with Esc, so that the click returns.
void AnswerPrompt(const QString& text, PromptSeen& seen) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, text, &seen] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->windowHandle() || !dialog->windowHandle()->isExposed()) return;
    poll->stop();
    poll->deleteLater();
    seen.Opened = true;
    QLineEdit* edit = dialog->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    seen.StartText = edit->text();
    ASSERT_NE(edit->completer(), nullptr);
    QAbstractItemModel* model = edit->completer()->model();
    for (int row = 0; row < model->rowCount(); ++row)
      seen.Offered << model->index(row, 0).data(Qt::UserRole).toString();
    QWindow* window = dialog->windowHandle();
    for (QChar c : text) QTest::keyClick(window, c.toLatin1());
    seen.ListShown = edit->completer()->popup()->isVisible();
    QTest::keyClick(window, Qt::Key_Return);
    QTest::qWait(50);
    seen.OpenAfterOneEnter = dialog->isVisible();
    if (seen.OpenAfterOneEnter) dialog->reject();
  });
  poll->start(10);
}

TEST_F(ConnectPrompt, StartsEmptyOffersTheRememberedTextAndOneEnterConnects) {
  const std::string remembered = Board.Path + ":9600";
  UserSettings settings;
  settings.RecentConnects = {remembered, "/dev/ttyS7:115200"};
  Form1->UseSettings(settings, nullptr, settings);

  Pointer(Form1.get(), QEvent::MouseButtonPress, {320, 200}, Qt::RightButton);
  Pointer(Form1.get(), QEvent::MouseButtonRelease, {320, 200}, Qt::RightButton);
  ASSERT_TRUE(Form1->PanelOpen());
  ASSERT_EQ(Win().EntryCaption(Entry::Connect), "CONNECT");
  PromptSeen seen;
  AnswerPrompt(QString::fromStdString(remembered), seen);
  QTest::mouseClick(Win().EntryButton(Entry::Connect), Qt::LeftButton);

  ASSERT_TRUE(seen.Opened);
  EXPECT_EQ(seen.StartText.toStdString(), "") << "nothing preselected";
  ASSERT_GE(seen.Offered.size(), 2);
  EXPECT_EQ(seen.Offered[0].toStdString(), remembered);
  EXPECT_EQ(seen.Offered[1], "/dev/ttyS7:115200");
  EXPECT_TRUE(seen.ListShown) << "typing the remembered text shows it in the list";
  EXPECT_FALSE(seen.OpenAfterOneEnter) << "the first Enter only closed the list";
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form1->State().Online; }, 2000));
  EXPECT_EQ(Form1->State().PortSpec, remembered);
  EXPECT_FALSE(Form1->PanelOpen());
  EXPECT_EQ(Win().EntryCaption(Entry::Connect), "DISCONNECT");
  // The line is the board's: a typed key reaches it.
  QTest::keyClick(Form1.get(), 'x');
  EXPECT_EQ(BoardReads(1), "x");
}

}  // namespace
}  // namespace quorvel::test
