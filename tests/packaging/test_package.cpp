// SPDX-License-Identifier: MIT
// The Debian package as a user gets it: fields, files, licences, validators and lintian, the
// same bytes when made again, and the installed program on its command line and under Xvfb.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QXmlStreamReader>
#include <map>
#include <set>

#include "io/serial/port_list.h"
#include "packaging/program_run.h"
#include "support/no_display.h"
#include "support/xvfb.h"

namespace quorvel::test {
namespace {

// Set in the child process that grabs the X server's screen: where to save the picture.
constexpr const char* GrabVariable = "QUORVEL_PACKAGE_GRAB";

// Used twice: for the PNG paths the package must hold, and for the pixel size each of those
// pictures must really have. A size added here needs its own installed icon.
const int IconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
// These paths have no leading slash, so they can be joined to the unpack folder and also compare
// equal to the relative paths the file listing gives.
const QString DesktopFile = "usr/share/applications/io.github.quorvel.Quorvel.desktop";
const QString MetainfoFile = "usr/share/metainfo/io.github.quorvel.Quorvel.metainfo.xml";
const QString ManFile = "usr/share/man/man1/quorvel.1.gz";
const QString DocDir = "usr/share/doc/quorvel/";
const QString ProgramFile = "usr/bin/quorvel";

// Empty when the tool is not on the PATH; tests that need an optional tool skip on that.
QString Tool(const QString& name) { return QStandardPaths::findExecutable(name); }

// Runs a tool to its end in the test's own environment. The 30-second limit of RunToEnd applies,
// so a slow tool comes back with Finished false.
ProgramRun RunTool(const QString& name, const QStringList& args) {
  return RunToEnd(Tool(name), args, QProcessEnvironment::systemEnvironment());
}

// The .deb that the ctest fixture built with cpack into its own folder.
QString FindPackage() {
  // Exactly one match counts. With none, or with two because an older version was left in the
  // folder, the result is empty and SetUp fails instead of testing the wrong package.
  const QStringList debs = QDir(QUORVEL_PACKAGE_DIR).entryList({"quorvel_*.deb"}, QDir::Files);
  return debs.size() == 1 ? QStringLiteral(QUORVEL_PACKAGE_DIR "/") + debs.front() : QString();
}

// Unpacks the package afresh for each test, without installing it, so the tests need no root
// rights and cannot disturb one another's files.
class Package : public ::testing::Test {
 protected:
  // Removed with the fixture, and the unpacked tree under it too.
  QTemporaryDir Dir;
  QString Deb;
  QString Root;

  // The order matters: the screen-grabbing child leaves first, then come the reasons to skip, and
  // only then the checks that fail. A skip or a fatal failure here keeps the test body from
  // running.
  void SetUp() override {
    // The child only takes a picture, so Deb and Root stay empty in it; nothing on its path may
    // use them.
    if (qEnvironmentVariableIsSet(GrabVariable)) return;
    if (Tool("dpkg-deb").isEmpty()) GTEST_SKIP() << "dpkg-deb is not installed";
    // The build can define a reason not to test the package; it is then printed as the skip
    // message.
    if (QStringLiteral(QUORVEL_PACKAGE_SKIP) != "") GTEST_SKIP() << QUORVEL_PACKAGE_SKIP;
    Deb = FindPackage();
    ASSERT_FALSE(Deb.isEmpty()) << "no package in " QUORVEL_PACKAGE_DIR " (the package_build test makes it)";
    ASSERT_TRUE(Dir.isValid());
    Root = Dir.path() + "/root";
    // dpkg -x only extracts the files: no maintainer script runs and the system's package database
    // is not touched.
    const ProgramRun x = RunTool("dpkg", {"-x", Deb, Root});
    ASSERT_EQ(x.ExitCode, 0) << x.Err;
  }

  // The path must be relative, as in "usr/bin/quorvel".
  QString Installed(const QString& path) const { return Root + "/" + path; }

  // Asked for a single field, dpkg-deb prints its value without the name. Trimming takes off the
  // final newline but keeps the inner ones, so a Description still has its separate lines.
  std::string Field(const QString& name) const {
    const ProgramRun f = RunTool("dpkg-deb", {"-f", Deb, name});
    return QString::fromStdString(f.Out).trimmed().toStdString();
  }
};

// Reads the fields back from the finished archive, so what is checked is what the packaging step
// wrote and not what it was configured with.
TEST_F(Package, ControlFields) {
  EXPECT_EQ(Field("Package"), "quorvel");
  EXPECT_EQ(Field("Version"), QUORVEL_VERSION);
  EXPECT_EQ(Field("Section"), "comm");
  // The package is built for the machine the test runs on, so dpkg's own answer is the expected
  // value and no architecture is written down here.
  EXPECT_EQ(Field("Architecture"),
            QString::fromStdString(RunTool("dpkg", {"--print-architecture"}).Out).trimmed().toStdString());
  // Debian's form is a name, a space and an address in angle brackets.
  EXPECT_TRUE(QString::fromStdString(Field("Maintainer")).contains(QRegularExpression("^[^<]+ <[^@> ]+@[^> ]+>$")))
      << Field("Maintainer");
  const std::string description = Field("Description");
  EXPECT_GT(description.find('\n'), 10u) << "a summary line, then the long description";
  EXPECT_NE(description.find("serial line"), std::string::npos);
  // Shared-library dependencies found in the program itself.
  const std::string depends = Field("Depends");
  for (const char* package : {"libc6", "libqt6core6", "libqt6gui6", "libqt6widgets6", "liblua5.4-0"})
    EXPECT_NE(depends.find(package), std::string::npos) << package << " missing from: " << depends;
  EXPECT_NE(depends.find("libqt6widgets6 (>="), std::string::npos) << "versions come from the shlibs files";
}

// Compares the complete file list, so a file too many fails just as a missing one does. Whoever
// installs a new file must add it here.
TEST_F(Package, HoldsTheProgramLauncherIconsMetainfoManPageAndDocumentationOnly) {
  std::set<QString> expected{ProgramFile,
                             DesktopFile,
                             MetainfoFile,
                             ManFile,
                             "usr/share/icons/hicolor/scalable/apps/quorvel.svg",
                             DocDir + "copyright",
                             DocDir + "changelog.gz",
                             DocDir + "README.md.gz",
                             DocDir + "docs/screenshot.png",
                             DocDir + "docs/codepage.png",
                             "usr/share/lintian/overrides/quorvel"};
  for (int size : IconSizes) expected.insert(QString("usr/share/icons/hicolor/%1x%1/apps/quorvel.png").arg(size));
  // Read from the source folder, so a new example there is expected in the package without a
  // change to this test.
  for (const QString& example : QDir(QUORVEL_SOURCE_DIR "/examples").entryList(QDir::Files))
    expected.insert(DocDir + "examples/" + example);
  // Only files are collected; folders are not compared. Both sets are sorted the same way, so the
  // joined texts are equal exactly when the sets are, and a failure prints both lists in full.
  std::set<QString> found;
  for (QDirIterator it(Root, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
    found.insert(QDir(Root).relativeFilePath(it.next()));
  EXPECT_EQ(QStringList(found.begin(), found.end()).join(' ').toStdString(),
            QStringList(expected.begin(), expected.end()).join(' ').toStdString());

  EXPECT_TRUE(QFileInfo(Installed("usr/bin/quorvel")).isExecutable());
  // The pictures are decoded, not just found: a 48x48 folder must hold an image of 48 by 48
  // pixels. A file that cannot be read gives a null image, which fails the size check.
  for (int size : IconSizes) {
    const QImage icon(Installed(QString("usr/share/icons/hicolor/%1x%1/apps/quorvel.png").arg(size)));
    EXPECT_EQ(icon.size(), QSize(size, size)) << size;
    EXPECT_TRUE(icon.hasAlphaChannel()) << size;
  }
  QFile svg(Installed("usr/share/icons/hicolor/scalable/apps/quorvel.svg"));
  ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
  // Reads no further than the root element, which is enough to tell an SVG from some other file
  // under that name.
  QXmlStreamReader xml(&svg);
  ASSERT_TRUE(xml.readNextStartElement());
  EXPECT_EQ(xml.name().toString(), "svg");
}

// Key=value lines of the [Desktop Entry] group.
std::map<std::string, std::string> DesktopEntry(const QString& path) {
  QFile file(path);
  std::map<std::string, std::string> entry;
  // An unreadable file gives an empty map, which the caller notices by the missing keys.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return entry;
  for (const QByteArray& raw : file.readAll().split('\n')) {
    const std::string line = raw.toStdString();
    const size_t eq = line.find('=');
    // Splits at the first '=', so a value may hold more of them: "Exec=quorvel" becomes Exec and
    // quorvel. Group headers and blank lines have no '=' and drop out; that test comes first, so
    // line[0] exists when it is looked at.
    if (eq != std::string::npos && line[0] != '#') entry[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return entry;
}

TEST_F(Package, LauncherValidatesAndNamesTheInstalledProgramAndIcon) {
  if (Tool("desktop-file-validate").isEmpty())
    GTEST_SKIP() << "desktop-file-validate is not installed (desktop-file-utils)";
  const ProgramRun check = RunTool("desktop-file-validate", {Installed(DesktopFile)});
  EXPECT_EQ(check.ExitCode, 0);
  // The validator can exit with 0 and still print advice, so its output must be empty as well.
  EXPECT_EQ(check.Out + check.Err, "") << "no warnings or hints either";

  // Not const, because operator[] adds an empty value for a missing key; that value then fails the
  // comparison below instead of ending the test with an exception.
  auto entry = DesktopEntry(Installed(DesktopFile));
  EXPECT_EQ(entry["Exec"], "quorvel");
  // Exec is a bare name that the desktop finds on the PATH; here it is looked up in the package's
  // own usr/bin.
  EXPECT_TRUE(QFileInfo(Installed("usr/bin/" + QString::fromStdString(entry["Exec"]))).isExecutable());
  EXPECT_TRUE(QFileInfo::exists(
      Installed("usr/share/icons/hicolor/48x48/apps/" + QString::fromStdString(entry["Icon"]) + ".png")));
  // The list is separated by semicolons, and contains() compares whole entries with their case, so
  // "Serial" would not count as "serial".
  const QStringList keywords = QString::fromStdString(entry["Keywords"]).split(';');
  for (const char* word : {"serial", "UART", "BASIC"}) EXPECT_TRUE(keywords.contains(word)) << word;
}

// What the test needs from the metainfo file; an element that is missing leaves its field empty.
struct Metainfo {
  QString Id, Launchable, NewestRelease, ScreenshotUrl, ProjectLicense;
  QSize ScreenshotSize;
};

// Walks the XML as a flat run of start tags at any depth. For release and image the first one
// found is kept, so the newest release has to stand first in the file.
Metainfo ReadMetainfo(const QString& path) {
  QFile file(path);
  Metainfo m;
  if (!file.open(QIODevice::ReadOnly)) return m;
  QXmlStreamReader xml(&file);
  // readNextStartElement() also returns false at an end tag, which would stop the loop at the
  // first closed element. Going on until atEnd() carries it through the whole tree, and the check
  // below passes over those end tags. Malformed XML sets atEnd() too, so the loop still ends.
  while (xml.readNextStartElement() || !xml.atEnd()) {
    if (!xml.isStartElement()) continue;
    const QString name = xml.name().toString();
    const auto attr = xml.attributes();
    if (name == "id") m.Id = xml.readElementText();
    else if (name == "launchable") m.Launchable = xml.readElementText();
    else if (name == "project_license") m.ProjectLicense = xml.readElementText();
    else if (name == "release" && m.NewestRelease.isEmpty()) m.NewestRelease = attr.value("version").toString();
    else if (name == "image" && m.ScreenshotUrl.isEmpty()) {
      // The size comes from the start tag's attributes and the address from the element's text;
      // reading the text moves the reader on to the end tag.
      m.ScreenshotSize = QSize(attr.value("width").toInt(), attr.value("height").toInt());
      m.ScreenshotUrl = xml.readElementText();
    }
  }
  return m;
}

TEST_F(Package, MetainfoValidatesAndMatchesTheProgram) {
  if (Tool("appstreamcli").isEmpty()) GTEST_SKIP() << "appstreamcli is not installed (appstream)";
  // With --no-net the validator does not try the addresses in the file, so the result does not
  // depend on a connection. With --strict lesser findings fail too, not only errors.
  const ProgramRun file = RunTool("appstreamcli", {"validate", "--no-net", "--strict", Installed(MetainfoFile)});
  EXPECT_EQ(file.ExitCode, 0) << file.Out << file.Err;
  // The tree check also finds the launcher the metainfo names.
  const ProgramRun tree = RunTool("appstreamcli", {"validate-tree", "--no-net", "--strict", Root});
  EXPECT_EQ(tree.ExitCode, 0) << tree.Out << tree.Err;

  const Metainfo m = ReadMetainfo(Installed(MetainfoFile));
  EXPECT_EQ(m.Id, "io.github.quorvel.Quorvel");
  EXPECT_EQ(m.Launchable, "io.github.quorvel.Quorvel.desktop") << "the launcher is named by the AppStream id";
  EXPECT_EQ(m.ProjectLicense, "MIT AND OFL-1.1") << "our code, and the cell font compiled in";
  // A version change therefore needs a new release entry at the top of the metainfo.
  EXPECT_EQ(m.NewestRelease, QUORVEL_VERSION) << "the newest release entry is this version";
  // The screenshot is the README's picture, at its real size.
  EXPECT_TRUE(m.ScreenshotUrl.endsWith("/docs/screenshot.png")) << m.ScreenshotUrl.toStdString();
  // The width and height are written by hand in the metainfo, so a new screenshot of another size
  // must be entered there as well.
  EXPECT_EQ(QImage(QUORVEL_SOURCE_DIR "/docs/screenshot.png").size(), m.ScreenshotSize);
}

// Checks the page as packed: unpacked to memory, searched as roff source, then given to groff for
// its warnings.
TEST_F(Package, ManPageFormatsWithoutWarnings) {
  const QString groff = Tool("groff");
  if (groff.isEmpty()) GTEST_SKIP() << "groff is not installed (groff-base)";
  const ProgramRun page = RunTool("gzip", {"-dc", Installed(ManFile)});
  ASSERT_EQ(page.ExitCode, 0) << page.Err;
  EXPECT_NE(page.Out.find(".TH QUORVEL 1 "), std::string::npos);
  EXPECT_NE(page.Out.find("\"Quorvel " QUORVEL_VERSION "\""), std::string::npos);
  QProcess format;
  // -ww turns on all warnings and -z drops the formatted page, so anything on standard error is a
  // complaint about the source.
  format.start(groff, {"-man", "-ww", "-z"});
  ASSERT_TRUE(format.waitForStarted());
  format.write(page.Out.data(), static_cast<qint64>(page.Out.size()));
  // groff reads its input to the end; without this close it would wait for more until the time
  // limit below ran out.
  format.closeWriteChannel();
  ASSERT_TRUE(format.waitForFinished(30000));
  EXPECT_EQ(format.exitCode(), 0);
  EXPECT_EQ(format.readAllStandardError().toStdString(), "");
  // The search is in the roff source, where a hyphen of an option is written as a backslash and a
  // hyphen, so --help appears there in its escaped form.
  for (const char* word : {"PORT", "BAUD", "\\-\\-help", "\\-\\-version", "dialout", "rfc2217://", "tcp://",
                           ".SH EXIT STATUS", "128+", ".SH FILES", "/run/lock", ".SH ENVIRONMENT", "QT_QPA_PLATFORM",
                           "QT_SCALE_FACTOR", ".SH SEE ALSO", ".BR ser2net (8)"})
    EXPECT_NE(page.Out.find(word), std::string::npos) << word;
}

// Counts the pixels of exactly this colour. The mask drops the alpha byte, so rgb is given as
// 0xRRGGBB, and a shade only one step away does not count.
uint32_t Count(const QImage& image, uint32_t rgb) {
  uint32_t n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == rgb;
  return n;
}

// What the peer shows: ten cells on the palette's red, and a 1-pixel magenta line across the
// overlay, 640 pixels long (the end point may be left out).
constexpr uint32_t CellRed = 0x800000, LineMagenta = 0xFF00FF;
// 960 pixels: ten cells of 8 by 12. The count is compared exactly, so the program must draw
// unscaled and nothing else on the screen may use this red.
constexpr uint32_t RedCells = 10 * 8 * 12;
// Clears the screen, goes to the top left and writes ten spaces on a red background, then sets the
// ink to 255 0 255, which is LineMagenta, and draws from x 0 to 639. A \x escape takes in every
// hex digit after it, so a command that began with A to F would need the string split after \x10.
const std::string PeerBytes =
    "\x1b[2J\x1b[1;1H\x1b[41m          \x1b[0m\r\n\x10INK 255 0 255 1\r\n"
    "\x10LINE 0 100 639 100\r\n";

// Both parts must be there at once, so a screen caught halfway through the drawing does not count.
bool Shown(const QImage& shot) {
  const uint32_t line = Count(shot, LineMagenta);
  return Count(shot, CellRed) == RedCells && line >= 639 && line <= 640;
}

// Child: grabs the whole X screen until the peer's picture is there (30 s at most), then saves it.
void GrabScreen(const QString& png) {
  // Grabbing window 0 as the whole screen is meant for X; on another platform plugin the picture
  // would not show the program's window.
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  QImage shot;
  const QDeadlineTimer deadline(30000);
  // Sleeps first, so the program gets time between looks. When the time runs out the last picture
  // is saved all the same, and the parent reports the pixel counts it finds there.
  do {
    QThread::msleep(200);
    shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  } while (!Shown(shot) && !deadline.hasExpired());
  ASSERT_TRUE(shot.save(png, "PNG"));
}

// This body runs in two processes. The parent starts an X server and the program, has the peer
// send the drawing, then starts this same test binary again as a client of that server to
// photograph the screen, and counts the pixels of the saved picture.
TEST_F(Package, InstalledProgramConnectsFromTheCommandLineAndDrawsUnderXvfb) {
  // The child's part. This must come before anything is started, or the child would start a server
  // and a child of its own.
  if (qEnvironmentVariableIsSet(GrabVariable)) {
    GrabScreen(qEnvironmentVariable(GrabVariable));
    return;
  }
  QProcess server;
  QString why;
  const QString display = StartXvfb(server, why);
  if (display.isEmpty()) GTEST_SKIP() << "no X server: " << why.toStdString();
  Pty pty;
  ASSERT_FALSE(pty.Path.empty()) << "no pseudo-terminal";

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("DISPLAY", display);
  // The session's X authority file and Wayland display belong to the user's desktop, not to the
  // server started here.
  env.remove("XAUTHORITY");
  env.remove("WAYLAND_DISPLAY");
  QProcess program;
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(Installed("usr/bin/quorvel"), {QString::fromStdString(pty.Path + ":38400")});
  ASSERT_TRUE(program.waitForStarted(10000));
  // The ACK shows that the program has opened the port and handles what arrives; only then is the
  // drawing sent.
  const bool online = pty.Answers("\x05", '\x06', 20000);
  if (online) pty.Send(PeerBytes);

  const QString png = QStringLiteral(QUORVEL_BINARY_DIR "/installed_screenshot.png");
  // A picture left by an earlier run would otherwise be counted if the grabber saved none.
  QFile::remove(png);
  QProcess grabber;
  // Only the grabber gets the variable; the program under test runs without it.
  QProcessEnvironment grabEnv = env;
  grabEnv.insert(GrabVariable, png);
  grabber.setProcessEnvironment(grabEnv);
  grabber.setProcessChannelMode(QProcess::MergedChannels);
  if (online) {
    // The filter repeats this test's name and must be changed with it: with another name it would
    // match no test, and no picture would be saved.
    grabber.start(QCoreApplication::applicationFilePath(),
                  {"--gtest_filter=Package.InstalledProgramConnectsFromTheCommandLineAndDrawsUnderXvfb"});
    grabber.waitForFinished(60000);
  }
  // Asked before kill(), which would hide a program that had already ended by itself. The checks
  // come after the clean-up, because an ASSERT leaves the function at once and would skip it.
  const bool running = program.state() == QProcess::Running;
  program.kill();
  program.waitForFinished(5000);
  server.terminate();
  server.waitForFinished(5000);
  const std::string programOutput = program.readAll().toStdString();
  ASSERT_TRUE(running) << programOutput;
  ASSERT_TRUE(online) << "no ACK for ENQ: not connected from the command line\n" << programOutput;
  const std::string grabOutput = grabber.readAll().toStdString();
  ASSERT_EQ(grabber.exitCode(), 0) << grabOutput;

  const QImage shot(png);
  ASSERT_FALSE(shot.isNull()) << grabOutput;
  // The same conditions as in Shown(), one by one, so that a failure prints the count it found.
  EXPECT_EQ(Count(shot, CellRed), RedCells);
  EXPECT_GE(Count(shot, LineMagenta), 639u);
  EXPECT_LE(Count(shot, LineMagenta), 640u);
}

// The paragraphs of a machine-readable copyright file: fields by name, continuation lines joined
// with a newline, " ." as an empty line.
using Paragraph = std::map<std::string, std::string>;
// Reads the text line by line into the last paragraph of the list. "License: MIT" followed by "
// Permission" gives License the value "MIT\nPermission".
std::vector<Paragraph> Dep5(const std::string& text) {
  // Starts with one empty paragraph so that back() is valid from the first line on.
  std::vector<Paragraph> paragraphs(1);
  std::string field;
  for (const QString& raw : QString::fromStdString(text).split('\n')) {
    const std::string line = raw.toStdString();
    if (line.empty()) {
      // Several blank lines in a row make one break, not empty paragraphs.
      if (!paragraphs.back().empty()) paragraphs.emplace_back();
    } else if (line[0] == ' ') {
      // Belongs to the field named last, which is why field outlives the loop step. Only the one
      // leading space goes; further indentation is kept.
      paragraphs.back()[field] += "\n" + (line == " ." ? std::string() : line.substr(1));
    } else {
      const size_t colon = line.find(':');
      field = line.substr(0, colon);
      paragraphs.back()[field] = QString::fromStdString(line.substr(colon + 1)).trimmed().toStdString();
    }
  }
  // Left by blank lines at the end, or by an empty text, which so gives no paragraphs at all.
  if (paragraphs.back().empty()) paragraphs.pop_back();
  return paragraphs;
}

// A file that cannot be opened gives an empty text; the callers notice by the content they do not
// find.
std::string ReadText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// Our code is MIT and the cell font OFL 1.1; each Files paragraph names files that exist in the
// sources, and each licence is given in full, as the files beside the sources have it.
TEST_F(Package, CopyrightIsMachineReadableAndCoversOurCodeAndTheFont) {
  const std::vector<Paragraph> p = Dep5(ReadText(Installed(DocDir + "copyright")));
  // Fatal, because p[0] is read next and an unreadable file gives an empty list.
  ASSERT_GE(p.size(), 5u);
  EXPECT_EQ(p[0].at("Format"), "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
  EXPECT_EQ(p[0].at("Upstream-Name"), "Quorvel");
  std::map<std::string, std::string> licenceOf, licenceText;
  for (const Paragraph& para : p) {
    // Files paragraphs have a License field too, so they must be recognised first; what remains
    // with a License is a licence text standing by itself.
    if (para.count("Files")) {
      const std::string files = para.at("Files");
      licenceOf[files] = para.at("License");
      EXPECT_TRUE(para.count("Copyright")) << files;
      // The names are separated by spaces on one line, and each but "*" is taken as a plain path,
      // so another wildcard would be reported as a missing file.
      for (const QString& f : QString::fromStdString(files).split(' ', Qt::SkipEmptyParts)) {
        if (f == "*") continue;
        EXPECT_TRUE(QFile::exists(QUORVEL_SOURCE_DIR "/" + f)) << f.toStdString();
      }
    } else if (para.count("License")) {
      const std::string value = para.at("License");
      // The first line is the short name and the rest the text: "MIT\nPermission..." is filed
      // under MIT.
      licenceText[value.substr(0, value.find('\n'))] = value.substr(value.find('\n') + 1);
    }
  }
  EXPECT_EQ(licenceOf["*"], "MIT");
  size_t fontParagraphs = 0;
  // Adds one for a paragraph that names the font data under OFL-1.1; under any other licence it
  // adds nothing and the count below fails.
  for (const auto& [files, licence] : licenceOf)
    if (files.find("cell_font_data") != std::string::npos) fontParagraphs += licence == "OFL-1.1";
  EXPECT_EQ(fontParagraphs, 1u);

  const std::string mit = ReadText(QUORVEL_SOURCE_DIR "/LICENSE");
  EXPECT_NE(mit.find(QString::fromStdString(licenceText["MIT"]).trimmed().toStdString()), std::string::npos)
      << "the MIT text is the one of LICENSE";
  // rfind with position 0 can only match at the very start, so this asks what the text begins
  // with.
  EXPECT_EQ(licenceText["MIT"].rfind("Permission is hereby granted", 0), 0u);
  EXPECT_EQ(licenceText["OFL-1.1"].rfind("SIL OPEN FONT LICENSE Version 1.1", 0), 0u);
  EXPECT_NE(licenceText["OFL-1.1"].find("DISCLAIMER"), std::string::npos) << "the whole licence";
}

// Every link of the installed README that leads to a file leads to one the package holds beside it.
TEST_F(Package, InstalledReadmeLinksOnlyFilesThePackageHolds) {
  const ProgramRun readme = RunTool("gzip", {"-dc", Installed(DocDir + "README.md.gz")});
  ASSERT_EQ(readme.ExitCode, 0) << readme.Err;
  // Takes what stands between "](" and ")" unless it begins with '#', a link within the page:
  // "![x](docs/screenshot.png)" gives docs/screenshot.png.
  const QRegularExpression link(R"(\]\(([^)#][^)]*)\))");
  int files = 0;
  for (auto m = link.globalMatch(QString::fromStdString(readme.Out)); m.hasNext();) {
    const QString target = m.next().captured(1);
    if (target.contains("://")) continue;
    ++files;
    EXPECT_TRUE(QFileInfo::exists(Installed(DocDir + target))) << target.toStdString() << " is not installed";
  }
  // Without this the test would pass on a README in which the pattern matched nothing.
  EXPECT_GT(files, 0) << "the README shows its pictures";
}

TEST_F(Package, ChangelogIsDebiansFormatForThisVersion) {
  const ProgramRun log = RunTool("gzip", {"-dc", Installed(DocDir + "changelog.gz")});
  ASSERT_EQ(log.ExitCode, 0) << log.Err;
  // The newest entry stands first in a Debian changelog, so the file must begin with this version.
  EXPECT_EQ(log.Out.rfind("quorvel (" QUORVEL_VERSION ") ", 0), 0u) << log.Out;
  // Returns instead of skipping: the check above has run, and its result should count.
  if (Tool("dpkg-parsechangelog").isEmpty()) return;
  QTemporaryDir dir;
  QFile plain(dir.filePath("changelog"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.write(log.Out.data(), static_cast<qint64>(log.Out.size()));
  // Writes out the buffer before another process reads the file.
  plain.close();
  const ProgramRun parsed = RunTool("dpkg-parsechangelog", {"-l", plain.fileName(), "-S", "Version"});
  EXPECT_EQ(parsed.ExitCode, 0) << parsed.Err;
  EXPECT_EQ(parsed.Err, "");
  EXPECT_EQ(parsed.Out, QUORVEL_VERSION "\n");
}

// Debian's own judge, at every level down to the informational and pedantic tags; a tag the
// package carries on purpose is overridden in the package itself.
TEST_F(Package, LintianFindsNothingAtAnyLevel) {
  if (Tool("lintian").isEmpty()) GTEST_SKIP() << "lintian is not installed";
  const ProgramRun run =
      RunTool("lintian", {"-I", "-E", "--pedantic", "--fail-on", "error,warning,info,pedantic", Deb});
  ASSERT_TRUE(run.Finished);
  EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
  // Lintian's output must be empty as well as its exit code 0; each line it prints becomes a
  // failure of its own.
  for (const QString& line : QString::fromStdString(run.Out).split('\n'))
    EXPECT_TRUE(line.isEmpty()) << line.toStdString();
}

// PIE, BIND_NOW and RELRO, the stack protector and fortified libc calls, seen in the program.
TEST_F(Package, ProgramIsBuiltWithDebiansHardening) {
  if (Tool("readelf").isEmpty()) GTEST_SKIP() << "readelf is not installed (binutils)";
  const ProgramRun elf = RunTool("readelf", {"-W", "-h", "-d", "-l", "--dyn-syms", Installed(ProgramFile)});
  ASSERT_EQ(elf.ExitCode, 0) << elf.Err;
  // The last two are imported symbols. "_chk@GLIBC" fits fortified calls such as __memcpy_chk but
  // not __stack_chk_fail, where "_fail" comes in between, so each needs its own evidence.
  for (const char* mark :
       {"DYN (Position-Independent Executable file)", "BIND_NOW", "GNU_RELRO", "__stack_chk_fail", "_chk@GLIBC"})
    EXPECT_NE(elf.Out.find(mark), std::string::npos) << mark;
  EXPECT_NE(elf.Out.find("Flags: NOW PIE"), std::string::npos);
}

// Made again from the same build, a second later, the package is the same bytes: its times come
// from the last commit (or SOURCE_DATE_EPOCH), not from the clock.
TEST_F(Package, MadeAgainItIsTheSameBytes) {
  QTemporaryDir again;
  ASSERT_TRUE(again.isValid());
  // Archive times count whole seconds; more than one must pass, or a package stamped by the clock
  // could come out equal by chance.
  QThread::msleep(1100);
  // Packs into a folder of its own, so the package under test is neither replaced nor joined by a
  // second one that FindPackage() would refuse.
  const ProgramRun pack = RunTool(QUORVEL_CPACK, {"-G", "DEB", "--config", QUORVEL_CPACK_CONFIG, "-B", again.path()});
  ASSERT_EQ(pack.ExitCode, 0) << pack.Out << pack.Err;
  const QStringList debs = QDir(again.path()).entryList({"quorvel_*.deb"}, QDir::Files);
  ASSERT_EQ(debs.size(), 1);
  QFile first(Deb), second(again.filePath(debs.front()));
  ASSERT_TRUE(first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly));
  // Compared inside EXPECT_TRUE so that a failure does not print the binary contents.
  EXPECT_TRUE(first.readAll() == second.readAll()) << "the two packages differ";
}

// The modes of the ar archive's members, from their headers (8 octal digits at byte 40 of each).
std::vector<std::string> ArMemberModes(const QByteArray& deb) {
  std::vector<std::string> modes;
  // An ar archive begins with an 8-byte signature; the first member's header follows it.
  qsizetype at = 8;
  while (at + 60 <= deb.size()) {
    modes.push_back(deb.mid(at + 40, 8).trimmed().toStdString());
    bool ok = false;
    const qsizetype length = deb.mid(at + 48, 10).trimmed().toLongLong(&ok);
    // Without a length the next header cannot be found. The modes read so far are returned, and
    // the caller's comparison fails on the short list.
    if (!ok) break;
    // A header is 60 bytes, and members begin at even offsets, so an odd length has one byte of
    // padding. A first member of 4 bytes puts the next header at 8 + 60 + 4 = 72.
    at += 60 + length + length % 2;
  }
  return modes;
}

// Made by a builder whose umask lets the group write, or keeps everything private, the package
// holds Debian's modes and is the same bytes: neither its folders nor the archive's members
// follow the umask.
TEST_F(Package, MadeUnderAnyUmaskItHoldsTheSameModesAndBytes) {
  QFile first(Deb);
  ASSERT_TRUE(first.open(QIODevice::ReadOnly));
  const QByteArray expected = first.readAll();
  for (const char* umask : {"0002", "0077"}) {
    QTemporaryDir again;
    ASSERT_TRUE(again.isValid());
    // The umask is set in a shell of its own, so the test process keeps its own. exec hands the
    // exit code of cpack straight back, and the paths go in as $0, $1 and $2, so the shell does
    // not split them at spaces.
    const ProgramRun pack =
        RunTool("sh", {"-c", QString("umask %1 && exec \"$0\" -G DEB --config \"$1\" -B \"$2\"").arg(umask),
                       QUORVEL_CPACK, QUORVEL_CPACK_CONFIG, again.path()});
    ASSERT_EQ(pack.ExitCode, 0) << pack.Out << pack.Err;
    const QStringList debs = QDir(again.path()).entryList({"quorvel_*.deb"}, QDir::Files);
    ASSERT_EQ(debs.size(), 1);
    QFile second(again.filePath(debs.front()));
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    const QByteArray made = second.readAll();
    // A .deb has three members: the format version, the control archive and the data archive.
    // 100644 is a regular file that its owner may write and everyone may read.
    EXPECT_EQ(ArMemberModes(made), (std::vector<std::string>{"100644", "100644", "100644"})) << umask;
    const ProgramRun list = RunTool("dpkg-deb", {"-c", second.fileName()});
    ASSERT_EQ(list.ExitCode, 0) << list.Err;
    // The listing looks like that of tar, with the mode as the first word. Only folders, plain
    // files and executables with Debian's usual rights pass; a symbolic link would fail here.
    for (const QString& line : QString::fromStdString(list.Out).split('\n', Qt::SkipEmptyParts)) {
      const QString mode = line.section(' ', 0, 0);
      EXPECT_TRUE(mode == "drwxr-xr-x" || mode == "-rw-r--r--" || mode == "-rwxr-xr-x")
          << "umask " << umask << ": " << line.toStdString();
    }
    EXPECT_TRUE(made == expected) << "umask " << umask << ": the package differs from the one made before";
  }
}

QProcessEnvironment Offscreen() { return WithoutDisplay("offscreen"); }

// Holds the packaged program's list against the port listing function called in this process: the
// same devices in the same order.
TEST_F(Package, InstalledProgramListsThePortsConnectOffers) {
  const ProgramRun run = RunToEnd(Installed(ProgramFile), {"--list"}, Offscreen());
  ASSERT_TRUE(run.Finished);
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  QStringList devices;
  // Only the first word of a line is the device; any text after it is not compared.
  for (const QString& line : QString::fromStdString(run.Out).split('\n', Qt::SkipEmptyParts))
    devices << line.section(' ', 0, 0);
  QStringList plugged;
  for (const PluggedPort& p : ListPluggedPorts()) plugged << QString::fromStdString(p.Device);
  EXPECT_EQ(devices, plugged);
  EXPECT_EQ(run.Err, plugged.isEmpty() ? "quorvel: no serial ports found\n" : "");
}

// -b sets the speed of a port given alone, and alone it connects at 115200.
TEST_F(Package, InstalledProgramConnectsAtTheBaudOptionsSpeedOrTheDefault) {
  const struct {
    QStringList Args;
    speed_t Speed;
  } cases[] = {{{"-b", "9600"}, B9600}, {{}, B115200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    Pty pty;
    ASSERT_FALSE(pty.Path.empty()) << "no pseudo-terminal";
    QProcess program;
    program.setProcessEnvironment(Offscreen());
    program.start(Installed(ProgramFile), c.Args + QStringList{QString::fromStdString(pty.Path)});
    ASSERT_TRUE(program.waitForStarted(10000));
    const bool answered = pty.Answers("\x05", '\x06', 20000);
    // Read while the program still runs and has the port open, before the kill below.
    const speed_t speed = pty.Speed();
    program.kill();
    program.waitForFinished(5000);
    EXPECT_TRUE(answered) << program.readAllStandardError().toStdString();
    EXPECT_EQ(speed, c.Speed);
  }
}

// A port that is not there: the window's message, with its reason, on standard error too, while
// the window goes on to its prompt.
TEST_F(Package, InstalledProgramTellsWhyThePortDidNotOpen) {
  // Takes the first of ttyUSB0 to ttyUSB99 that does not exist, so a real adapter on this machine
  // is not opened. The name is passed without /dev/.
  QString name;
  for (int n = 0; n < 100 && name.isEmpty(); ++n)
    if (!QFile::exists(QString("/dev/ttyUSB%1").arg(n))) name = QString("ttyUSB%1").arg(n);
  ASSERT_FALSE(name.isEmpty());
  const std::string told = "quorvel: Serial I/O error: CreateFile failed\nquorvel: (2)  No such file or directory\n";
  QProcess program;
  program.setProcessEnvironment(Offscreen());
  program.start(Installed(ProgramFile), {name});
  ASSERT_TRUE(program.waitForStarted(10000));
  std::string err;
  const QDeadlineTimer deadline(20000);
  // Ends at the message, at the time limit, or when the program exits. The output is gathered in
  // err because one read may bring only part of the two lines.
  while (err.find(told) == std::string::npos && !deadline.hasExpired() && program.state() == QProcess::Running) {
    // The wait is on standard output, the channel read by default, so it mostly serves as a pause
    // of up to 200 ms between looks at standard error.
    program.waitForReadyRead(200);
    err += program.readAllStandardError().toStdString();
  }
  const bool running = program.state() == QProcess::Running;
  program.kill();
  program.waitForFinished(5000);
  EXPECT_NE(err.find(told), std::string::npos) << err;
  EXPECT_TRUE(running) << "the window stays, with its prompt";
}

TEST_F(Package, InstalledProgramWithoutADisplaySaysSoInOneLine) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // With all three gone, neither a chosen platform nor a display of the session running the tests
  // can reach the program.
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(name);
  const ProgramRun run = RunToEnd(Installed(ProgramFile), {}, env);
  ASSERT_TRUE(run.Finished);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(
      run.Err,
      "quorvel: cannot open a display: Quorvel is a desktop program; run it in a graphical session, or use --render\n");
}

}  // namespace
}  // namespace quorvel::test
