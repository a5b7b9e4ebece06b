// SPDX-License-Identifier: MIT
// What the settings file costs at start and at each save: loading a file of a gigabyte (memory
// and bytes read, which must stay those of a small file), and a save merged with a full file.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fstream>
#include <string>

#include "bench_main.h"
#include "ui/user_settings.h"

namespace {

using namespace quorvel;

long PeakResidentKiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The bytes this process has read so far, as the kernel counts them; 0 where it does not.
long long BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// A settings file of 1 GiB (a hole after a few settings: no disk used). The peak resident size
// the loads added and the bytes each read are the figures; both must stay near nothing.
void BM_LoadAFileOfAGigabyte(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Quorvel.conf");
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
      state.SkipWithError("cannot write the file");
      return;
    }
    f.write("[line]\nlocal-echo=true\n");
  }
  QFile::resize(path, qint64(1) << 30);
  const long peakBefore = PeakResidentKiB();
  const long long readBefore = BytesRead();
  for (auto _ : state) {
    SettingsStore store(path.toStdString(), [](const std::string&) {});
    benchmark::DoNotOptimize(store.Load());
  }
  state.counters["peak_rss_added_MiB"] = static_cast<double>(PeakResidentKiB() - peakBefore) / 1024.0;
  state.counters["bytes_read_per_load"] =
      benchmark::Counter(static_cast<double>(BytesRead() - readBefore), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LoadAFileOfAGigabyte)->Unit(benchmark::kMillisecond);

// A save on the GUI thread: the lock, the file as it is (20 texts), the merge and the new file.
void BM_SaveMergedWithAFullFile(benchmark::State& state) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("Quorvel.conf").toStdString();
  UserSettings full;
  for (int i = 0; i < static_cast<int>(RecentConnectLimit); ++i)
    RememberConnect(full, "ttyUSB" + std::to_string(i) + ":115200");
  SettingsStore(path).Save(full);
  SettingsStore store(path);
  UserSettings mine = store.Load();
  int n = 0;
  for (auto _ : state) {
    RememberConnect(mine, "rfc2217://lab:" + std::to_string(2000 + n++ % 40) + ":9600");
    benchmark::DoNotOptimize(store.Save(mine));
  }
}
BENCHMARK(BM_SaveMergedWithAFullFile)->Unit(benchmark::kMillisecond);

}  // namespace

QUORVEL_BENCHMARK_MAIN();
