// The Debian package as a user gets it: fields, files, validators, the installed program on Xvfb.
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

#include "packaging/program_run.h"
#include "support/xvfb.h"

namespace quorvel::test {
namespace {

// Set in the child process that grabs the X server's screen: where to save the picture.
constexpr const char* GrabVariable = "QUORVEL_PACKAGE_GRAB";

const int IconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
const QString DesktopFile = "usr/share/applications/quorvel.desktop";
const QString MetainfoFile = "usr/share/metainfo/io.github.quorvel.Quorvel.metainfo.xml";
const QString ManFile = "usr/share/man/man1/quorvel.1.gz";

QString Tool(const QString& name) { return QStandardPaths::findExecutable(name); }

ProgramRun RunTool(const QString& name, const QStringList& args) {
  return RunToEnd(Tool(name), args, QProcessEnvironment::systemEnvironment());
}

// The .deb that the ctest fixture built with cpack into its own folder.
QString FindPackage() {
  const QStringList debs = QDir(QUORVEL_PACKAGE_DIR).entryList({"quorvel_*.deb"}, QDir::Files);
  return debs.size() == 1 ? QStringLiteral(QUORVEL_PACKAGE_DIR "/") + debs.front() : QString();
}

class Package : public ::testing::Test {
 protected:
  QTemporaryDir Dir;
  QString Deb;
  QString Root;

  void SetUp() override {
    if (qEnvironmentVariableIsSet(GrabVariable)) return;
    if (Tool("dpkg-deb").isEmpty()) GTEST_SKIP() << "dpkg-deb is not installed";
    if (QStringLiteral(QUORVEL_PACKAGE_SKIP) != "") GTEST_SKIP() << QUORVEL_PACKAGE_SKIP;
    Deb = FindPackage();
    ASSERT_FALSE(Deb.isEmpty()) << "no package in " QUORVEL_PACKAGE_DIR " (the package_build test makes it)";
    ASSERT_TRUE(Dir.isValid());
    Root = Dir.path() + "/root";
    const ProgramRun x = RunTool("dpkg", {"-x", Deb, Root});
    ASSERT_EQ(x.ExitCode, 0) << x.Err;
  }

  QString Installed(const QString& path) const { return Root + "/" + path; }

  std::string Field(const QString& name) const {
    const ProgramRun f = RunTool("dpkg-deb", {"-f", Deb, name});
    return QString::fromStdString(f.Out).trimmed().toStdString();
  }
};

TEST_F(Package, ControlFields) {
  EXPECT_EQ(Field("Package"), "quorvel");
  EXPECT_EQ(Field("Version"), QUORVEL_VERSION);
  EXPECT_EQ(Field("Section"), "comm");
  EXPECT_EQ(Field("Architecture"),
            QString::fromStdString(RunTool("dpkg", {"--print-architecture"}).Out).trimmed().toStdString());
  EXPECT_TRUE(QString::fromStdString(Field("Maintainer")).contains(QRegularExpression("^[^<]+ <[^@> ]+@[^> ]+>$")))
      << Field("Maintainer");
  const std::string description = Field("Description");
  EXPECT_GT(description.find('\n'), 10u) << "a summary line, then the long description";
  EXPECT_NE(description.find("serial line"), std::string::npos);
  // Shared-library dependencies found in the program itself.
  const std::string depends = Field("Depends");
  for (const char* package : {"libc6", "libqt6core6", "libqt6gui6", "libqt6widgets6"})
    EXPECT_NE(depends.find(package), std::string::npos) << package << " missing from: " << depends;
  EXPECT_NE(depends.find("libqt6widgets6 (>="), std::string::npos) << "versions come from the shlibs files";
}

TEST_F(Package, HoldsTheProgramLauncherIconsMetainfoManPageAndFontLicenceOnly) {
  std::set<QString> expected{"usr/bin/quorvel",
                             DesktopFile,
                             MetainfoFile,
                             ManFile,
                             "usr/share/icons/hicolor/scalable/apps/quorvel.svg",
                             "usr/share/doc/quorvel/cell-font-OFL.txt"};
  for (int size : IconSizes) expected.insert(QString("usr/share/icons/hicolor/%1x%1/apps/quorvel.png").arg(size));
  std::set<QString> found;
  for (QDirIterator it(Root, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
    found.insert(QDir(Root).relativeFilePath(it.next()));
  EXPECT_EQ(QStringList(found.begin(), found.end()).join(' ').toStdString(),
            QStringList(expected.begin(), expected.end()).join(' ').toStdString());

  EXPECT_TRUE(QFileInfo(Installed("usr/bin/quorvel")).isExecutable());
  for (int size : IconSizes) {
    const QImage icon(Installed(QString("usr/share/icons/hicolor/%1x%1/apps/quorvel.png").arg(size)));
    EXPECT_EQ(icon.size(), QSize(size, size)) << size;
    EXPECT_TRUE(icon.hasAlphaChannel()) << size;
  }
  QFile svg(Installed("usr/share/icons/hicolor/scalable/apps/quorvel.svg"));
  ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&svg);
  ASSERT_TRUE(xml.readNextStartElement());
  EXPECT_EQ(xml.name().toString(), "svg");
}

// Key=value lines of the [Desktop Entry] group.
std::map<std::string, std::string> DesktopEntry(const QString& path) {
  QFile file(path);
  std::map<std::string, std::string> entry;
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return entry;
  for (const QByteArray& raw : file.readAll().split('\n')) {
    const std::string line = raw.toStdString();
    const size_t eq = line.find('=');
    if (eq != std::string::npos && line[0] != '#') entry[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return entry;
}

TEST_F(Package, LauncherValidatesAndNamesTheInstalledProgramAndIcon) {
  if (Tool("desktop-file-validate").isEmpty())
    GTEST_SKIP() << "desktop-file-validate is not installed (desktop-file-utils)";
  const ProgramRun check = RunTool("desktop-file-validate", {Installed(DesktopFile)});
  EXPECT_EQ(check.ExitCode, 0);
  EXPECT_EQ(check.Out + check.Err, "") << "no warnings or hints either";

  auto entry = DesktopEntry(Installed(DesktopFile));
  EXPECT_EQ(entry["Exec"], "quorvel");
  EXPECT_TRUE(QFileInfo(Installed("usr/bin/" + QString::fromStdString(entry["Exec"]))).isExecutable());
  EXPECT_TRUE(QFileInfo::exists(
      Installed("usr/share/icons/hicolor/48x48/apps/" + QString::fromStdString(entry["Icon"]) + ".png")));
  const QStringList keywords = QString::fromStdString(entry["Keywords"]).split(';');
  for (const char* word : {"serial", "UART", "BASIC"}) EXPECT_TRUE(keywords.contains(word)) << word;
}

struct Metainfo {
  QString Id, Launchable, NewestRelease, ScreenshotUrl;
  QSize ScreenshotSize;
};

Metainfo ReadMetainfo(const QString& path) {
  QFile file(path);
  Metainfo m;
  if (!file.open(QIODevice::ReadOnly)) return m;
  QXmlStreamReader xml(&file);
  while (xml.readNextStartElement() || !xml.atEnd()) {
    if (!xml.isStartElement()) continue;
    const QString name = xml.name().toString();
    const auto attr = xml.attributes();
    if (name == "id") m.Id = xml.readElementText();
    else if (name == "launchable") m.Launchable = xml.readElementText();
    else if (name == "release" && m.NewestRelease.isEmpty()) m.NewestRelease = attr.value("version").toString();
    else if (name == "image" && m.ScreenshotUrl.isEmpty()) {
      m.ScreenshotSize = QSize(attr.value("width").toInt(), attr.value("height").toInt());
      m.ScreenshotUrl = xml.readElementText();
    }
  }
  return m;
}

TEST_F(Package, MetainfoValidatesAndMatchesTheProgram) {
  if (Tool("appstreamcli").isEmpty()) GTEST_SKIP() << "appstreamcli is not installed (appstream)";
  const ProgramRun file = RunTool("appstreamcli", {"validate", "--no-net", "--strict", Installed(MetainfoFile)});
  EXPECT_EQ(file.ExitCode, 0) << file.Out << file.Err;
  // The tree check also finds the launcher the metainfo names.
  const ProgramRun tree = RunTool("appstreamcli", {"validate-tree", "--no-net", "--strict", Root});
  EXPECT_EQ(tree.ExitCode, 0) << tree.Out << tree.Err;

  const Metainfo m = ReadMetainfo(Installed(MetainfoFile));
  EXPECT_EQ(m.Id, "io.github.quorvel.Quorvel");
  EXPECT_EQ(m.Launchable, "quorvel.desktop");
  EXPECT_EQ(m.NewestRelease, QUORVEL_VERSION) << "the newest release entry is this version";
  // The screenshot is the README's picture, at its real size.
  EXPECT_TRUE(m.ScreenshotUrl.endsWith("/docs/screenshot.png")) << m.ScreenshotUrl.toStdString();
  EXPECT_EQ(QImage(QUORVEL_SOURCE_DIR "/docs/screenshot.png").size(), m.ScreenshotSize);
}

TEST_F(Package, ManPageFormatsWithoutWarnings) {
  const QString groff = Tool("groff");
  if (groff.isEmpty()) GTEST_SKIP() << "groff is not installed (groff-base)";
  const ProgramRun page = RunTool("gzip", {"-dc", Installed(ManFile)});
  ASSERT_EQ(page.ExitCode, 0) << page.Err;
  EXPECT_NE(page.Out.find(".TH QUORVEL 1 "), std::string::npos);
  EXPECT_NE(page.Out.find("\"Quorvel " QUORVEL_VERSION "\""), std::string::npos);
  QProcess format;
  format.start(groff, {"-man", "-ww", "-z"});
  ASSERT_TRUE(format.waitForStarted());
  format.write(page.Out.data(), static_cast<qint64>(page.Out.size()));
  format.closeWriteChannel();
  ASSERT_TRUE(format.waitForFinished(30000));
  EXPECT_EQ(format.exitCode(), 0);
  EXPECT_EQ(format.readAllStandardError().toStdString(), "");
  for (const char* word : {"PORT", "BAUD", "\\-\\-help", "\\-\\-version", "dialout"})
    EXPECT_NE(page.Out.find(word), std::string::npos) << word;
}

uint32_t Count(const QImage& image, uint32_t rgb) {
  uint32_t n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == rgb;
  return n;
}

// What the peer shows: ten cells on the palette's red, and a 1-pixel magenta line across the
// overlay, 640 pixels long (the end point may be left out).
constexpr uint32_t CellRed = 0x800000, LineMagenta = 0xFF00FF;
constexpr uint32_t RedCells = 10 * 8 * 12;
const std::string PeerBytes =
    "\x1b[2J\x1b[1;1H\x1b[41m          \x1b[0m\r\n\x10INK 255 0 255 1\r\n"
    "\x10LINE 0 100 639 100\r\n";

bool Shown(const QImage& shot) {
  const uint32_t line = Count(shot, LineMagenta);
  return Count(shot, CellRed) == RedCells && line >= 639 && line <= 640;
}

// Child: grabs the whole X screen until the peer's picture is there (30 s at most), then saves it.
void GrabScreen(const QString& png) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  QImage shot;
  const QDeadlineTimer deadline(30000);
  do {
    QThread::msleep(200);
    shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  } while (!Shown(shot) && !deadline.hasExpired());
  ASSERT_TRUE(shot.save(png, "PNG"));
}

TEST_F(Package, InstalledProgramConnectsFromTheCommandLineAndDrawsUnderXvfb) {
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
  env.remove("XAUTHORITY");
  env.remove("WAYLAND_DISPLAY");
  QProcess program;
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(Installed("usr/bin/quorvel"), {QString::fromStdString(pty.Path + ":38400")});
  ASSERT_TRUE(program.waitForStarted(10000));
  const bool online = pty.Answers("\x05", '\x06', 20000);
  if (online) pty.Send(PeerBytes);

  const QString png = QStringLiteral(QUORVEL_BINARY_DIR "/installed_screenshot.png");
  QFile::remove(png);
  QProcess grabber;
  QProcessEnvironment grabEnv = env;
  grabEnv.insert(GrabVariable, png);
  grabber.setProcessEnvironment(grabEnv);
  grabber.setProcessChannelMode(QProcess::MergedChannels);
  if (online) {
    grabber.start(QCoreApplication::applicationFilePath(),
                  {"--gtest_filter=Package.InstalledProgramConnectsFromTheCommandLineAndDrawsUnderXvfb"});
    grabber.waitForFinished(60000);
  }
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
  EXPECT_EQ(Count(shot, CellRed), RedCells);
  EXPECT_GE(Count(shot, LineMagenta), 639u);
  EXPECT_LE(Count(shot, LineMagenta), 640u);
}

}  // namespace
}  // namespace quorvel::test
