// SPDX-License-Identifier: MIT
// What the connect prompt offers: the ports of a sysfs tree, the network ports used in this run,
// and the completion in the prompt's line.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "io/serial/port_list.h"
#include "support/ui_fixture.h"
#include "ui/qt_dialogs.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Parent directories are made on the way, so the order of calls in a tree doesn't matter. The text
// gets a newline after it, so an empty text still leaves a file with one blank line.
void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text << "\n";
}

// A machine with a USB adapter, an on-board UART, an empty legacy UART slot, a virtual console
// and an unplugged modem whose node has gone.
struct FakeMachine {
  // Declared before Sys and Dev because both are built from its path, and members are initialised
  // in order of declaration. The tree is deleted with the object.
  QTemporaryDir Dir;
  fs::path Sys, Dev;
  FakeMachine() : Sys(Dir.filePath("sys").toStdString()), Dev(Dir.filePath("dev").toStdString()) {
    // The USB ids and names sit on the device directory, while the tty's device link leads to the
    // interface 1-1:1.0 below it. A listing has to climb from the interface to its parent to
    // describe the port.
    const fs::path usb = Sys / "devices/pci0000:00/usb1/1-1";
    Write(usb / "idVendor", "0403");
    Write(usb / "idProduct", "6001");
    Write(usb / "manufacturer", "FTDI");
    Write(usb / "product", "FT232R USB UART");
    fs::create_directories(usb / "1-1:1.0/ttyUSB0");
    fs::create_directories(Sys / "devices/platform/serial8250/ttyS0");
    fs::create_directories(Sys / "bus/platform/drivers/serial8250");
    fs::create_directories(Sys / "devices/pnp0/00:01");
    fs::create_directories(Sys / "devices/usb2/2-1/2-1:1.0");
    Tty("ttyUSB0", usb / "1-1:1.0", "");
    Tty("ttyS0", Sys / "devices/pnp0/00:01", "4");
    // The target comes first and the link second. The last part of the target, serial8250, is the
    // description the tests expect for ttyS0.
    fs::create_directory_symlink(Sys / "bus/platform/drivers/serial8250", Sys / "devices/pnp0/00:01/driver");
    // Unlike ttyS0 it has type 0 and hangs directly off the platform device. It has a node and a
    // device link, so those alone must not get it offered.
    Tty("ttyS1", Sys / "devices/platform/serial8250", "0");
    // No device link at all: the node exists, yet nothing stands behind it.
    Tty("tty0", "", "");
    Tty("ttyACM0", Sys / "devices/usb2/2-1/2-1:1.0", "");
    // Plain files stand in for the device nodes. ttyACM0 is left out, which makes it the unplugged
    // modem: present in sysfs, gone from Dev.
    for (const char* node : {"ttyUSB0", "ttyS0", "ttyS1", "tty0"}) Write(Dev / node, "");
    fs::create_directories(Dev / "serial/by-id");
    // The target is relative to the link's own directory, so two steps up from serial/by-id lead
    // to Dev/ttyUSB0.
    fs::create_symlink("../../ttyUSB0", Dev / "serial/by-id/usb-FTDI_FT232R_USB_UART_A5XK3RJT-if00-port0");
  }
  // An empty device or type means that the entry is not created, rather than created empty.
  void Tty(const std::string& name, const fs::path& device, const std::string& type) {
    const fs::path dir = Sys / "class/tty" / name;
    fs::create_directories(dir);
    if (!device.empty()) fs::create_directory_symlink(device, dir / "device");
    if (!type.empty()) Write(dir / "type", type);
  }
};

TEST(PortList, OffersPortsWithADeviceBehindThem) {
  FakeMachine m;
  const std::vector<PortChoice> got = ListPlugInPorts(m.Sys.string(), m.Dev.string());
  const std::string usb = "USB 0403:6001 FTDI FT232R USB UART";
  // Five ttys give three choices: ttyS1, tty0 and ttyACM0 drop out, and the adapter counts twice,
  // once by its stable name and once by its node, with the same description. The assertion also
  // guards the indexing below.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].Path, (m.Dev / "serial/by-id/usb-FTDI_FT232R_USB_UART_A5XK3RJT-if00-port0").string());
  EXPECT_EQ(got[0].Description, usb);
  EXPECT_EQ(got[1].Path, (m.Dev / "ttyS0").string());
  EXPECT_EQ(got[1].Description, "serial8250");
  EXPECT_EQ(got[2].Path, (m.Dev / "ttyUSB0").string());
  EXPECT_EQ(got[2].Description, usb);
}

TEST(PortList, AMachineWithoutSerialPortsOffersNothing) {
  QTemporaryDir empty;
  // Neither directory exists below the temporary one, so a missing tree has to give an empty list
  // and not an error.
  EXPECT_TRUE(ListPlugInPorts(empty.path().toStdString() + "/sys", empty.path().toStdString() + "/dev").empty());
  EXPECT_TRUE(ListPluggedPorts(empty.path().toStdString() + "/sys", empty.path().toStdString() + "/dev").empty());
}

// The same ports one per device, as the command line lists them: a tty's by-id names sit with
// it, and a by-id name whose tty sysfs does not show is still there, under its link's target.
TEST(PortList, ListsEachDeviceOnceWithItsStableNames) {
  FakeMachine m;
  const fs::path byId = m.Dev / "serial/by-id";
  fs::create_symlink("../../ttyUSB0", byId / "usb-FTDI_FT232R_USB_UART_A5XK3RJT-if00-port1");
  // The link dangles: ttyUSB9 has neither a node nor a sysfs entry. It is still listed, with the
  // target resolved to a path under Dev and an empty description.
  fs::create_symlink("../../ttyUSB9", byId / "usb-Prolific_PL2303-if00-port0");
  const std::string usb = "USB 0403:6001 FTDI FT232R USB UART";
  const struct {
    std::string Device;
    std::vector<std::string> ById;
    std::string Description;
  } expected[] = {
      {(m.Dev / "ttyS0").string(), {}, "serial8250"},
      {(m.Dev / "ttyUSB0").string(),
       {(byId / "usb-FTDI_FT232R_USB_UART_A5XK3RJT-if00-port0").string(),
        (byId / "usb-FTDI_FT232R_USB_UART_A5XK3RJT-if00-port1").string()},
       usb},
      {(m.Dev / "ttyUSB9").string(), {(byId / "usb-Prolific_PL2303-if00-port0").string()}, ""},
  };
  const std::vector<PluggedPort> got = ListPluggedPorts(m.Sys.string(), m.Dev.string());
  ASSERT_EQ(got.size(), std::size(expected));
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].Device, expected[i].Device);
    EXPECT_EQ(got[i].ById, expected[i].ById);
    EXPECT_EQ(got[i].Description, expected[i].Description);
  }
}

// The window keeps the PortSpecs of the network ports it was online with; local ports and
// failed attempts are not kept.
class RecentPorts : public test::UiTest {};

TEST_F(RecentPorts, NetworkPortsOpenedInThisRunAreOfferedFirst) {
  const std::string first = "tcp://127.0.0.1:2000:9600", second = "rfc2217://board:23:115200";
  // Both network ports are opened twice and the local one once. The list checked below holds each
  // network port once, with the one opened last in front.
  for (const std::string& portSpec : {first, std::string("ttyS0:9600"), second, first, second}) {
    Form1->ConnectPortSpec(portSpec, AfterFailedConnect::Stop);
    ASSERT_TRUE(St().Online) << portSpec;
    // The same entry disconnects while online, so each round starts offline.
    Win().ClickEntry(test::Entry::Connect);
    ASSERT_FALSE(St().Online);
  }
  // From here on opening a port fails, so the last address must not show up in the list.
  Serial.Fail["CreateFile"] = true;
  Form1->ConnectPortSpec("tcp://127.0.0.1:9:9600", AfterFailedConnect::Stop);
  EXPECT_EQ(Form1->RecentPortSpecs(), (std::vector<std::string>{second, first}));
  const std::vector<PortChoice> choices = ConnectChoices(Form1->RecentPortSpecs());
  // Only a lower bound, and only the first two entries are compared, so choices that follow the
  // recent ones do not disturb the test.
  ASSERT_GE(choices.size(), 2u);
  EXPECT_EQ(choices[0].Path, second);
  EXPECT_EQ(choices[1].Path, first);
  EXPECT_EQ(choices[0].Description, "used before");
}

TEST(PortChoices, ThePromptCompletesFromTheChoicesAndReturnsWhatWasTyped) {
  QWidget parent;
  FileDialogSettings open, save;
  QtDialogs dialogs(&parent, open, save);
  dialogs.SetCompletions([] {
    return std::vector<PortChoice>{{"/dev/ttyUSB0", "USB 0403:6001 FTDI FT232R USB UART"},
                                   {"/dev/ttyS0", ""},
                                   {"rfc2217://127.0.0.1:2000:115200", "used before"}};
  });
  QString prompt, shownRow;
  QStringList usbMatches, netMatches;
  // Queued before InputQuery because that call blocks in the dialog's event loop; the timer fires
  // inside it and plays the user.
  QTimer::singleShot(0, [&] {
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr);
    prompt = w->findChild<QLabel*>()->text();
    QLineEdit* edit = w->findChild<QLineEdit*>();
    QCompleter* completer = edit->completer();
    ASSERT_NE(completer, nullptr);
    const auto matches = [&](const QString& prefix) {
      completer->setCompletionPrefix(prefix);
      QStringList paths;
      // setCurrentRow returns false past the last match, which ends the loop. currentCompletion is
      // the text that would go into the line: the path without its description.
      for (int i = 0; completer->setCurrentRow(i); ++i) paths << completer->currentCompletion();
      return paths;
    };
    // Lower case and from the middle of the path, so matching must ignore case and not be tied to
    // the start.
    usbMatches = matches("usb");
    netMatches = matches("rfc");
    // The last call of matches left the prefix at "rfc"; it is set back so that row 0 is the
    // adapter. The row shown carries the description, unlike the completion itself.
    completer->setCompletionPrefix("usb");
    shownRow = completer->completionModel()->index(0, 0).data(Qt::DisplayRole).toString();
    // Differs from the offered network port only in its speed, so a prompt that swapped in the
    // nearest choice would be caught.
    edit->setText("rfc2217://127.0.0.1:2000:9600");
    static_cast<QDialog*>(w)->accept();
  });
  std::string text = "ttyS0:9600";
  ASSERT_TRUE(dialogs.InputQuery("CONNECT", "enter <port>:<baud>", text));
  EXPECT_EQ(prompt, "enter <port>:<baud>");
  EXPECT_EQ(usbMatches, QStringList{"/dev/ttyUSB0"});
  EXPECT_EQ(netMatches, QStringList{"rfc2217://127.0.0.1:2000:115200"});
  EXPECT_TRUE(shownRow.contains("FT232R")) << shownRow.toStdString();
  EXPECT_EQ(text, "rfc2217://127.0.0.1:2000:9600");
}

// Enter with the list open: a text typed in full is the answer at once, as without the list; an
// entry moved to with the arrow keys is taken into the line and the prompt stays for more.
TEST(PortChoices, EnterConfirmsTheTypedTextWhileTheListIsOpen) {
  QWidget parent;
  FileDialogSettings open, save;
  QtDialogs dialogs(&parent, open, save);
  dialogs.SetCompletions([] {
    // The first path begins with the whole of the second. Typing /dev/ttyUSB0 therefore matches
    // both, and Enter must not turn it into the longer entry above it.
    return std::vector<PortChoice>{{"/dev/ttyUSB0:115200", "used before"}, {"/dev/ttyUSB0", "USB FTDI"}};
  });
  struct Case {
    const char* Typed;
    int Downs;  // arrow-key moves into the list before Enter
    bool ListShown;
    // False for "usb" with two moves down: the first Enter only puts the second entry,
    // /dev/ttyUSB0, into the line, and another one is needed to confirm.
    bool ConfirmedAtOnce;
    const char* Line;  // the line after the first Enter
  } cases[] = {
      {"/dev/ttyUSB0:115200", 0, true, true, "/dev/ttyUSB0:115200"},
      {"/dev/ttyUSB0", 0, true, true, "/dev/ttyUSB0"},
      {"/dev/ttyS3:9600", 0, false, true, "/dev/ttyS3:9600"},
      {"usb", 2, true, false, "/dev/ttyUSB0"},
  };
  for (const Case& c : cases) {
    bool listShown = false, openAfterEnter = false;
    QString line;
    QTimer::singleShot(0, [&] {
      auto* w = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(w, nullptr);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
      QLineEdit* edit = w->findChild<QLineEdit*>();
      // The keys go to the window and not straight to the line edit, so an open list gets them
      // first, as it does with real typing.
      for (char ch : std::string(c.Typed)) QTest::keyClick(w->windowHandle(), ch);
      // Read before Enter, which closes the list.
      listShown = edit->completer()->popup()->isVisible();
      for (int i = 0; i < c.Downs; ++i) QTest::keyClick(w->windowHandle(), Qt::Key_Down);
      QTest::keyClick(w->windowHandle(), Qt::Key_Return);
      QTest::qWait(20);
      // The dialog still exists even if Enter accepted it, because InputQuery cannot return before
      // this callback does.
      openAfterEnter = w->isVisible();
      line = edit->text();
      // Without this second Enter the prompt would stay open and InputQuery would not return.
      if (openAfterEnter) QTest::keyClick(w->windowHandle(), Qt::Key_Return);
    });
    std::string text;
    EXPECT_TRUE(dialogs.InputQuery("CONNECT", "enter <port>:<baud>", text)) << c.Typed;
    EXPECT_EQ(listShown, c.ListShown) << c.Typed;
    EXPECT_EQ(!openAfterEnter, c.ConfirmedAtOnce) << c.Typed;
    EXPECT_EQ(line.toStdString(), c.Line) << c.Typed;
    EXPECT_EQ(text, c.Line) << c.Typed;
  }
}

}  // namespace
}  // namespace quorvel
