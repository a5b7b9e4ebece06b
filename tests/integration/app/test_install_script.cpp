// SPDX-License-Identifier: MIT
// tools/install.sh and the program-only build as a lab's machine meets them: the packages they
// install, with everything those pull in, hold no test or benchmark tool, and the build they
// configure makes no test or benchmark.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <set>

namespace quorvel::test {
namespace {

struct ScriptRun {
  int Code = -1;
  QString Out, Err;
};

ScriptRun Start(const QString& program, const QStringList& args, const QProcessEnvironment& env = {}) {
  QProcess p;
  QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
  for (const QString& key : env.keys()) all.insert(key, env.value(key));
  p.setProcessEnvironment(all);
  p.start(program, args);
  ScriptRun r;
  if (!p.waitForFinished(240000)) {
    p.kill();
    p.waitForFinished();
    r.Err = program + " did not finish";
    return r;
  }
  r.Code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.Out = QString::fromLocal8Bit(p.readAllStandardOutput());
  r.Err = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

QStringList Packages(const QString& script, const QStringList& args) {
  const ScriptRun r = Start(QStringLiteral(QUORVEL_SOURCE_DIR "/") + script, args);
  EXPECT_EQ(r.Code, 0) << script.toStdString() << ": " << r.Err.toStdString();
  return r.Out.split('\n', Qt::SkipEmptyParts);
}

// What building, running and testing Quorvel's tests and benchmarks takes, and nothing else does.
const std::set<QString> TestTools{"libgtest-dev",     "libgmock-dev", "googletest", "google-mock",
                                  "libbenchmark-dev", "xvfb",         "xterm",      "libxtst-dev"};

TEST(InstallScript, InstallsThePackagesOfTheProgramAndNoTestTool) {
  const QStringList install = Packages("tools/install.sh", {"--print-packages"});
  for (const char* needed : {"g++", "cmake", "qt6-base-dev", "dpkg-dev"})
    EXPECT_TRUE(install.contains(needed)) << needed << " missing from: " << install.join(' ').toStdString();
  // The developer's list is the program's and the tests' tools; the program's lacks every one.
  const QStringList developer = Packages("tools/setup.sh", {"--print-packages"});
  const QStringList program = Packages("tools/setup.sh", {"--print-packages", "--program"});
  for (const QString& tool : TestTools) {
    if (tool == "googletest" || tool == "google-mock") continue;
    EXPECT_TRUE(developer.contains(tool)) << tool.toStdString() << ": the developer's build installs it";
  }
  for (const QStringList* list : {&install, &program})
    for (const QString& p : *list) EXPECT_FALSE(TestTools.count(p)) << p.toStdString();

  // Nor do they come in with what install.sh asks for: its dependencies and recommendations
  // (apt-get installs both), all the way down.
  const QString aptCache = QStandardPaths::findExecutable("apt-cache");
  if (aptCache.isEmpty()) GTEST_SKIP() << "apt-cache is not installed";
  const ScriptRun closure = Start(aptCache, QStringList{"depends", "--recurse", "--no-suggests", "--no-conflicts",
                                                        "--no-breaks", "--no-replaces", "--no-enhances"} +
                                                install);
  ASSERT_EQ(closure.Code, 0) << closure.Err.toStdString();
  int pulled = 0;
  for (const QString& line : closure.Out.split('\n', Qt::SkipEmptyParts)) {
    if (line.startsWith(' ')) continue;
    ++pulled;
    EXPECT_FALSE(TestTools.count(line.trimmed())) << line.toStdString() << " is pulled in";
  }
  EXPECT_GT(pulled, install.size()) << "apt-cache followed the dependencies";
}

// The build the program-only path configures has the program and no test or benchmark target,
// and never looks for GoogleTest.
TEST(InstallScript, ProgramBuildHasNoTestOrBenchmarkTarget) {
  for (const QString& p : Packages("tools/setup.sh", {"--print-packages", "--program"})) {
    const ScriptRun status = Start("dpkg-query", {"-W", "-f=${Status}", p});
    if (!status.Out.contains("install ok installed"))
      GTEST_SKIP() << p.toStdString() << " is not installed (the script would install it)";
  }
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QProcessEnvironment env;
  env.insert("QUORVEL_BUILD_DIR", dir.path());
  env.insert("QUORVEL_BUILD_TARGET", "help");  // lists the targets, builds none
  const ScriptRun r = Start(QStringLiteral(QUORVEL_SOURCE_DIR "/tools/setup.sh"), {"--program"}, env);
  ASSERT_EQ(r.Code, 0) << r.Out.toStdString() << r.Err.toStdString();
  const QStringList targets = r.Out.split('\n', Qt::SkipEmptyParts);
  EXPECT_TRUE(targets.contains("... quorvel")) << r.Out.toStdString();
  for (const QString& t : targets) {
    EXPECT_FALSE(t.contains(QRegularExpression("\\.\\.\\. (test_|.*_bench$|quorvel_test_support|gtest|gmock)")))
        << t.toStdString();
  }
  QFile cache(dir.filePath("CMakeCache.txt"));
  ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
  const QByteArray text = cache.readAll();
  EXPECT_TRUE(text.contains("\nQUORVEL_TESTS:BOOL=OFF\n"));
  EXPECT_FALSE(text.contains("GTest_DIR")) << "GoogleTest was looked for";
}

}  // namespace
}  // namespace quorvel::test
