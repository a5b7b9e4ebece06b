// SPDX-License-Identifier: MIT
// tools/check_layers.sh against a copy of the sources with one fault planted in it: each fault
// fails the check that is about it, and the copy without one passes them all.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// Code stays at -1 when the script times out, can't be started or crashes. The tests expect
// exactly 0 or 1, so a run that never finished can pass neither as a clean result nor as a
// reported fault.
struct CheckRun {
  int Code = -1;
  std::string Out;
};

// Each test works on its own copy in a temporary folder, so planting a fault never touches the
// real sources.
class LayerCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = fs::path(dir_.path().toStdString());
    Fresh();
  }

  // The copy as the sources are.
  void Fresh() {
    // Both trees go first, for two reasons: a fault from the previous case must not linger, and
    // fs::copy without an overwrite option throws on a file that already exists. On the first call
    // there is nothing to remove, which remove_all accepts.
    fs::remove_all(root_ / "src");
    fs::remove_all(root_ / "docs");
    fs::copy(fs::path(QUORVEL_SOURCE_DIR) / "src", root_ / "src", fs::copy_options::recursive);
    fs::create_directory(root_ / "docs");
    for (const char* doc : {"rooms.txt", "ARCHITECTURE.md"})
      fs::copy(fs::path(QUORVEL_SOURCE_DIR) / "docs" / doc, root_ / "docs" / doc);
  }

  // The script itself is started from the real source tree; only the environment variable points
  // it at the copy.
  CheckRun Run(const std::string& mode) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORVEL_SOURCE_ROOT", QString::fromStdString(root_.string()));
    p.setProcessEnvironment(env);
    // Error output is merged into standard output, so Out holds the script's messages whichever
    // stream they were written to.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(QUORVEL_SOURCE_DIR "/tools/check_layers.sh"), {QString::fromStdString(mode)});
    CheckRun r;
    // After a timeout the process is killed and waited for again, so that it has ended before the
    // QProcess is destroyed. The result goes back with Code -1 and an empty Out.
    if (!p.waitForFinished(60000)) {
      p.kill();
      p.waitForFinished();
      return r;
    }
    // exitCode() means something only after a normal exit, so a crash is mapped to -1.
    r.Code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = p.readAll().toStdString();
    return r;
  }

  // A file that can't be opened reads as empty text; Plant and Replace then stop at their ASSERT
  // because their search finds nothing.
  std::string Read(const std::string& file) {
    std::ifstream in(root_ / file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Parent folders are made as needed, so a test can add a file in a new folder. The temporary
  // stream closes at the end of its statement, so the text is on disk before the script runs.
  void Write(const std::string& file, const std::string& text) {
    fs::create_directories((root_ / file).parent_path());
    std::ofstream(root_ / file) << text;
  }

  // The line goes in before the file's first include, where a developer would put it.
  void Plant(const std::string& file, const std::string& line) {
    std::string text = Read(file);
    const size_t at = text.find("#include");
    // A fatal assertion leaves only this helper, not the calling test, which goes on to run the
    // script on the unchanged file.
    ASSERT_NE(at, std::string::npos) << file;
    text.insert(at, line + "\n");
    Write(file, text);
  }

  // Only the first match is changed, and an empty `to` deletes it.
  void Replace(const std::string& file, const std::string& from, const std::string& to) {
    std::string text = Read(file);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << file << ": " << from;
    text.replace(at, from.size(), to);
    Write(file, text);
  }

  // The folder is deleted with this object at the end of each test.
  QTemporaryDir dir_;
  fs::path root_;
};

constexpr const char* Modes[] = {"rooms", "relative", "qt", "system", "map"};

TEST_F(LayerCheck, TheSourcesAsTheyArePassEveryCheck) {
  for (const char* mode : Modes) {
    const CheckRun r = Run(mode);
    EXPECT_EQ(r.Code, 0) << mode << ":\n" << r.Out;
  }
}

// Both the exit code and the message are checked, so a script that fails for some other reason
// doesn't count as catching the fault.
TEST_F(LayerCheck, EachPlantedIncludeFailsItsCheck) {
  struct Case {
    const char* File;
    const char* Line;
    const char* Mode;
    const char* Says;
  } cases[] = {
      {"src/engine/char_output.cpp", "#include \"../serial/port_spec.h\"", "relative",
       "name a file of src/ by its room"},
      {"src/serial/line_edge.cpp", "#include \"port_spec.h\"", "relative", "name a file of src/ by its room"},
      {"src/engine/serial_link.h", "#include \"serial/port_spec.h\"", "rooms", "not a room engine/ may use"},
      {"src/engine/serial_link.h", "#include <serial/port_spec.h>", "rooms", "not a room engine/ may use"},
      {"src/serial/line_edge.cpp", "#include <QImage>", "qt", "serial/ is no Qt room"},
      {"src/serial/line_edge.cpp", "#include <qt6/QtGui/QImage>", "qt", "serial/ is no Qt room"},
      {"src/platform/clock.h", "#include <QtCore/QObject>", "qt", "platform/ is no Qt room"},
      {"src/transfer/screen_redraw.cpp", "#include <QtWidgets/QWidget>", "qt", "Qt Widgets is not given to transfer/"},
      {"src/graphics/gfx_overlay.cpp", "#include <QWidget>", "qt", "Qt Widgets is not given to graphics/"},
      {"src/serial/line_edge.cpp", "#include <unistd.h>", "system", "<unistd.h>: system headers belong"},
      {"src/engine/serial_link.h", "#include <windows.h>", "system", "<windows.h>: system headers belong"},
      {"src/ui/key_map.cpp", "#include <sys/ioctl.h>", "system", "<sys/ioctl.h>: system headers belong"},
      {"src/transfer/log_file.cpp", "#include <cerrno>", "system", "<cerrno>: system headers belong"},
      {"src/main.cpp", "#include <termios.h>", "system", "<termios.h>: system headers belong"},
  };
  for (const Case& c : cases) {
    // Each case starts from a clean copy, so the result comes from its own line alone.
    Fresh();
    Plant(c.File, c.Line);
    const CheckRun r = Run(c.Mode);
    EXPECT_EQ(r.Code, 1) << c.File << ": " << c.Line << "\n" << r.Out;
    EXPECT_NE(r.Out.find(c.Says), std::string::npos) << c.File << ": " << c.Line << "\n" << r.Out;
  }
}

// An errno code reaches a file through <string> as well, so the check looks for the names.
TEST_F(LayerCheck, ASystemCodeNamedOutsideTheAdaptersFails) {
  struct Case {
    const char* File;
    const char* Code;
    const char* Says;  // nullptr: passes
  } cases[] = {
      {"src/serial/line_edge.cpp", "int Gone() { return ETIMEDOUT; }", "names ETIMEDOUT"},
      {"src/engine/char_output.cpp", "int Saved() { return errno; }", "names errno"},
      {"src/ui/key_map.cpp", "int Pipe() { return SIGPIPE; }", "names SIGPIPE"},
      {"src/transfer/log_file.cpp", "int Flags() { return O_NONBLOCK; }", "names O_NONBLOCK"},
      {"src/serial/line_edge.cpp", "unsigned Missing() { return ERROR_FILE_NOT_FOUND; }", "names ERROR_FILE_NOT_FOUND"},
      {"src/serial/line_edge.cpp", "// EIO and errno, in a comment\nconst char* Text() { return \"EIO\"; }", nullptr},
      {"src/io/serial/posix_serial.cpp", "int Gone() { return ENXIO; }", nullptr},
  };
  for (const Case& c : cases) {
    Fresh();
    // Read finishes before Write is entered, so the file's old text is in memory before the file
    // is truncated. The code goes at the end of the file.
    Write(c.File, Read(c.File) + c.Code + "\n");
    const CheckRun r = Run("system");
    // The two cases without a message must exit with 0: one has the names only in a comment and a
    // string, the other sits in src/io/serial/.
    EXPECT_EQ(r.Code, c.Says ? 1 : 0) << c.File << ": " << c.Code << "\n" << r.Out;
    if (c.Says) {
      EXPECT_NE(r.Out.find(c.Says), std::string::npos) << c.File << ": " << c.Code << "\n" << r.Out;
    }
  }
}

TEST_F(LayerCheck, AFolderTheTableDoesNotKnowFails) {
  Write("src/engine/extra/cells.h", "#pragma once\n");
  const CheckRun r = Run("rooms");
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Out.find("a folder docs/rooms.txt does not know"), std::string::npos) << r.Out;
}

TEST_F(LayerCheck, AMapThatDiffersFromTheTableFails) {
  // Only the map in the copy is edited; docs/rooms.txt stays as it was, so the two disagree about
  // graphics.
  Replace("docs/ARCHITECTURE.md", "| graphics | - | no |", "| graphics, serial | - | no |");
  const CheckRun r = Run("map");
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Out.find("differs from docs/rooms.txt"), std::string::npos) << r.Out;
}

// The exceptions only shrink: one whose include has gone must go too.
TEST_F(LayerCheck, AnExceptionNoLongerNeededFails) {
  Replace("src/serial/tx_unsent.cpp", "#include <cerrno>\n", "");
  const CheckRun r = Run("system");
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Out.find("take it off the exceptions"), std::string::npos) << r.Out;
}

}  // namespace
}  // namespace quorvel::test
