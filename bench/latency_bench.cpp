// Key to visible echo, Quorvel beside xterm, under a private Xvfb; then idle CPU and wake-ups.
//
// A key goes in with XTest; the peer (a pseudo-terminal that echoes each byte at once) sends it
// back; the cell where the echo lands is read back with XGetImage every 100 us until it shows
// the glyph. Samples alternate between the two terminals, each after a random pause.
//   latency_bench [--quorvel PATH] [--samples N] [--idle-wait S] [--idle-span S] [--no-xterm]
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }
void SleepMs(double ms) { std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(ms * 1000))); }

struct Options {
  std::string Quorvel;
  int Samples = 300;
  int IdleWait = 5;
  int IdleSpan = 30;
  bool Xterm = true;
};

// The echo peer run inside xterm: raw mode, every byte written back as it comes.
int EchoPeer() {
  termios t{};
  if (tcgetattr(0, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(0, TCSANOW, &t);
  }
  char buf[256];
  for (;;) {
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n <= 0) return 0;
    if (::write(1, buf, static_cast<size_t>(n)) < 0) return 0;
  }
}

// ---- processes ----

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  for (const std::string& e : env) putenv(strdup(e.c_str()));
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 1);
  dup2(null, 2);
  execvp(args[0], args.data());
  _exit(127);
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    SleepMs(10);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

bool OnPath(const char* tool) {
  const char* path = getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string d; std::getline(dirs, d, ':');)
    if (access((d + "/" + tool).c_str(), X_OK) == 0) return true;
  return false;
}

// Xvfb on a display number it picks itself.
struct Xvfb {
  pid_t Pid = -1;
  std::string Display;
  bool Start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    Pid = fork();
    if (Pid == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1600x1000x24", nullptr);
      _exit(127);
    }
    close(fds[1]);
    char buf[32] = {};
    pollfd p{fds[0], POLLIN, 0};
    const bool ready = poll(&p, 1, 10000) == 1 && read(fds[0], buf, sizeof buf - 1) > 0;
    close(fds[0]);
    if (!ready) return false;
    Display = ":" + std::string(buf, strcspn(buf, "\n"));
    return true;
  }
  ~Xvfb() { Stop(Pid); }
};

// The master side of a pseudo-terminal, echoing each byte at once from a thread of its own.
struct EchoPty {
  int Master = -1, Slave = -1;
  std::string Path;
  std::atomic<bool> Quit{false};
  std::thread Echo;
  bool Open() {
    char name[128] = {};
    if (openpty(&Master, &Slave, name, nullptr, nullptr) != 0) return false;
    Path = name;
    Echo = std::thread([this] {
      char buf[256];
      while (!Quit) {
        pollfd p{Master, POLLIN, 0};
        if (poll(&p, 1, 100) != 1) continue;
        const ssize_t n = ::read(Master, buf, sizeof buf);
        if (n > 0 && ::write(Master, buf, static_cast<size_t>(n)) < 0) break;
        if (n <= 0) SleepMs(1);
      }
    });
    return true;
  }
  ~EchoPty() {
    Quit = true;
    if (Echo.joinable()) Echo.join();
    if (Master >= 0) close(Master);
    if (Slave >= 0) close(Slave);
  }
};

// ---- X ----

struct Terminal {
  std::string Name;
  Window Win = 0;
  int X = 0, Y = 0;  // where the first cell starts, in root coordinates
  int CellW = 0, CellH = 0;
  int Col = 1, Row = 1;  // where the next echo lands
  char Glyph = 'x';
  std::string Ref[2];  // the settled cell with x and with o (index: glyph is o)
  std::vector<double> Samples;
  pid_t Pid = -1;
};

Window FindWindow(Display* dpy, Window w, const std::function<bool(Display*, Window)>& match) {
  if (match(dpy, w)) return w;
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = FindWindow(dpy, children[i], match);
  if (children) XFree(children);
  return found;
}

bool NameStarts(Display* dpy, Window w, const char* prefix) {
  char* name = nullptr;
  if (!XFetchName(dpy, w, &name) || !name) return false;
  const bool yes = strncmp(name, prefix, strlen(prefix)) == 0;
  XFree(name);
  XWindowAttributes a;
  return yes && XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

Window WaitWindow(Display* dpy, const char* prefix, double ms) {
  const auto start = Clock::now();
  while (MsSince(start) < ms) {
    const Window w =
        FindWindow(dpy, DefaultRootWindow(dpy), [prefix](Display* d, Window x) { return NameStarts(d, x, prefix); });
    if (w) return w;
    SleepMs(50);
  }
  return 0;
}

void Origin(Display* dpy, Window w, int& x, int& y) {
  Window child;
  XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
}

std::string Grab(Display* dpy, int x, int y, int w, int h) {
  XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                          AllPlanes, ZPixmap);
  if (!img) return {};
  std::string px;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      const unsigned long p = XGetPixel(img, i, j) & 0xFFFFFF;
      px.append(reinterpret_cast<const char*>(&p), 3);
    }
  XDestroyImage(img);
  return px;
}

std::string Cell(Display* dpy, const Terminal& t, int col, int row) {
  return Grab(dpy, t.X + t.CellW * (col - 1), t.Y + t.CellH * (row - 1), t.CellW, t.CellH);
}

void Key(Display* dpy, KeySym sym) {
  KeyCode code = XKeysymToKeycode(dpy, sym);
  const bool shift = XkbKeycodeToKeysym(dpy, code, 0, 0) != sym;
  const KeyCode shiftCode = XKeysymToKeycode(dpy, XK_Shift_L);
  if (shift) XTestFakeKeyEvent(dpy, shiftCode, True, CurrentTime);
  XTestFakeKeyEvent(dpy, code, True, CurrentTime);
  XTestFakeKeyEvent(dpy, code, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(dpy, shiftCode, False, CurrentTime);
  XFlush(dpy);
}

KeySym SymFor(char c) {
  if (c == '/') return XK_slash;
  if (c == ':') return XK_colon;
  if (c == '.') return XK_period;
  return static_cast<KeySym>(static_cast<unsigned char>(c));
}

void Click(Display* dpy, int x, int y, unsigned button) {
  XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(dpy, button, True, CurrentTime);
  XTestFakeButtonEvent(dpy, button, False, CurrentTime);
  XFlush(dpy);
}

void Focus(Display* dpy, Window w) {
  XSetInputFocus(dpy, w, RevertToPointerRoot, CurrentTime);
  XSync(dpy, False);
}

// Types the glyph, waits until it has settled and keeps the cell as the picture to wait for.
bool Calibrate(Display* dpy, Terminal& t) {
  Focus(dpy, t.Win);
  SleepMs(200);
  for (int g = 0; g < 2; ++g) {
    Key(dpy, g ? XK_o : XK_x);
    SleepMs(600);
    t.Ref[g] = Cell(dpy, t, 1, 1);
    Key(dpy, XK_Return);
    SleepMs(300);
  }
  const std::string blank = Cell(dpy, t, 10, 5);
  return t.Ref[0] != t.Ref[1] && t.Ref[0] != blank && !t.Ref[0].empty();
}

// One key and the time until its echo is on screen; negative if it never shows.
double Sample(Display* dpy, Terminal& t) {
  const int g = t.Glyph == 'o';
  const std::string& want = t.Ref[g];
  Focus(dpy, t.Win);
  const auto start = Clock::now();
  Key(dpy, g ? XK_o : XK_x);
  double ms = -1;
  for (auto next = start; MsSince(start) < 1000; next += std::chrono::microseconds(100)) {
    if (Cell(dpy, t, t.Col, t.Row) == want) {
      ms = MsSince(start);
      break;
    }
    std::this_thread::sleep_until(next + std::chrono::microseconds(100));
  }
  if (++t.Col > 60) {
    Key(dpy, XK_Return);
    t.Col = 1;
    t.Glyph = t.Glyph == 'x' ? 'o' : 'x';
  }
  return ms;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

// ---- idle ----

struct Usage {
  double CpuSeconds = 0;
  long long Switches = 0;
};

Usage Read(pid_t pid) {
  Usage u;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = s.rfind(')');
  if (close != std::string::npos) {
    std::stringstream rest(s.substr(close + 2));
    std::vector<std::string> f;
    for (std::string w; rest >> w;) f.push_back(w);
    // After the name: state is field 3, utime 14 and stime 15 counting from pid as 1.
    if (f.size() > 12) u.CpuSeconds = (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = opendir(tasks.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream status(tasks + "/" + e->d_name + "/status");
      for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
          u.Switches += std::stoll(line.substr(line.find(':') + 1));
    }
    closedir(d);
  }
  return u;
}

struct Idle {
  std::string Name;
  pid_t Pid;
  Usage Before;
};

std::optional<Options> Parse(int argc, char** argv) {
  Options o;
  std::string self = argv[0];
  o.Quorvel = self.substr(0, self.rfind('/') + 1) + "quorvel";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--quorvel") o.Quorvel = value();
    else if (a == "--samples") o.Samples = std::atoi(value().c_str());
    else if (a == "--idle-wait") o.IdleWait = std::atoi(value().c_str());
    else if (a == "--idle-span") o.IdleSpan = std::atoi(value().c_str());
    else if (a == "--no-xterm") o.Xterm = false;
    else return std::nullopt;
  }
  return o;
}

bool StartQuorvel(Display* dpy, const Options& o, const std::string& display, Terminal& q, const EchoPty* pty) {
  q.Name = "quorvel";
  q.Pid = Spawn({o.Quorvel}, {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb"});
  q.Win = WaitWindow(dpy, "Quorvel", 10000);
  if (!q.Win) return false;
  SleepMs(500);
  int wx = 0, wy = 0;
  Origin(dpy, q.Win, wx, wy);
  q.X = wx;
  q.Y = wy + 16;  // below the status line
  q.CellW = 8;
  q.CellH = 12;
  if (!pty) return true;
  // CONNECT through the control panel, as a user would.
  Focus(dpy, q.Win);
  Click(dpy, wx + 320, wy + 200, 3);
  SleepMs(400);
  Click(dpy, wx + 108 + 24 + 60, wy + 46 + 16 + 20, 1);
  const Window prompt = WaitWindow(dpy, "CONNECT", 5000);
  if (!prompt) return false;
  SleepMs(300);
  Focus(dpy, prompt);
  for (char c : pty->Path + ":115200") Key(dpy, SymFor(c));
  Key(dpy, XK_Return);
  SleepMs(500);
  return true;
}

bool StartXterm(Display* dpy, const std::string& self, const std::string& display, Terminal& x) {
  x.Name = "xterm";
  x.Pid = Spawn({"xterm", "-T", "latency-xterm", "-geometry", "80x24+800+0", "-b", "0", "+sb", "-fa",
                 "DejaVu Sans Mono", "-fs", "9", "-e", self, "--echo-peer"},
                {"DISPLAY=" + display});
  x.Win = WaitWindow(dpy, "latency-xterm", 10000);
  if (!x.Win) return false;
  SleepMs(500);
  XWindowAttributes a;
  XGetWindowAttributes(dpy, x.Win, &a);
  Origin(dpy, x.Win, x.X, x.Y);
  x.CellW = a.width / 80;
  x.CellH = a.height / 24;
  return x.CellW > 0 && x.CellH > 0;
}

void Report(const Terminal& t) {
  std::vector<double> ok;
  for (double v : t.Samples)
    if (v >= 0) ok.push_back(v);
  std::printf("  %-8s median %6.2f ms   p95 %6.2f ms   (%zu samples, %zu lost)\n", t.Name.c_str(), Percentile(ok, 0.5),
              Percentile(ok, 0.95), ok.size(), t.Samples.size() - ok.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--echo-peer") return EchoPeer();
  const std::optional<Options> opts = Parse(argc, argv);
  if (!opts) {
    std::fprintf(stderr, "usage: %s [--quorvel PATH] [--samples N] [--idle-wait S] [--idle-span S] [--no-xterm]\n",
                 argv[0]);
    return 2;
  }
  const Options& o = *opts;
  // The Quorvels measured keep their settings in a folder of their own, never the user's.
  char config[] = "/tmp/quorvel-latency-config.XXXXXX";
  if (mkdtemp(config) != nullptr) setenv("XDG_CONFIG_HOME", config, 1);
  if (!OnPath("Xvfb")) {
    std::printf("latency_bench: Xvfb is not installed (tools/setup.sh installs it)\n");
    return 0;
  }
  Xvfb x;
  if (!x.Start()) {
    std::fprintf(stderr, "latency_bench: Xvfb did not start\n");
    return 1;
  }
  Display* dpy = XOpenDisplay(x.Display.c_str());
  int ev, er, maj, min;
  if (!dpy || !XTestQueryExtension(dpy, &ev, &er, &maj, &min)) {
    std::fprintf(stderr, "latency_bench: no X display with XTest\n");
    return 1;
  }
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;

  EchoPty pty;
  if (!pty.Open()) return 1;
  Terminal q, t;
  if (!StartQuorvel(dpy, o, x.Display, q, &pty) || !Calibrate(dpy, q)) {
    std::fprintf(stderr, "latency_bench: Quorvel did not start, connect to %s or echo\n", pty.Path.c_str());
    Stop(q.Pid);
    return 1;
  }
  const bool withXterm = o.Xterm && OnPath("xterm") && StartXterm(dpy, self, x.Display, t) && Calibrate(dpy, t);
  if (o.Xterm && !withXterm) std::printf("xterm not installed or not usable: Quorvel alone\n");

  std::mt19937 rng(7);
  std::uniform_real_distribution<double> pause(20.0, 70.0);
  for (int i = 0; i < o.Samples; ++i) {
    Terminal& term = (withXterm && i % 2) ? t : q;
    Focus(dpy, term.Win);
    SleepMs(pause(rng));
    term.Samples.push_back(Sample(dpy, term));
  }
  std::printf("key -> visible echo, pty echo peer, XGetImage every 100 us, alternating:\n");
  Report(q);
  if (withXterm) {
    Report(t);
    std::vector<double> a, b;
    for (double v : q.Samples)
      if (v >= 0) a.push_back(v);
    for (double v : t.Samples)
      if (v >= 0) b.push_back(v);
    const double qm = Percentile(a, 0.5), xm = Percentile(b, 0.5);
    std::printf("  quorvel / xterm: median %.2fx, p95 %.2fx; median difference %+.2f ms\n", qm / xm,
                Percentile(a, 0.95) / Percentile(b, 0.95), qm - xm);
  }

  // Idle: the connected window after the last key, a second one never connected, and xterm.
  Terminal q2;
  const bool second = StartQuorvel(dpy, o, x.Display, q2, nullptr);
  std::vector<Idle> idle = {{"quorvel, connected to a silent peer", q.Pid, {}}};
  if (second) idle.push_back({"quorvel, not connected", q2.Pid, {}});
  if (withXterm) idle.push_back({"xterm, silent peer", t.Pid, {}});
  std::printf("idle: %d s after the last key or byte, measured over %d s:\n", o.IdleWait, o.IdleSpan);
  std::fflush(stdout);
  SleepMs(o.IdleWait * 1000.0);
  for (Idle& i : idle) i.Before = Read(i.Pid);
  SleepMs(o.IdleSpan * 1000.0);
  for (const Idle& i : idle) {
    const Usage after = Read(i.Pid);
    const double cpu = 100.0 * (after.CpuSeconds - i.Before.CpuSeconds) / o.IdleSpan;
    const double wakes = static_cast<double>(after.Switches - i.Before.Switches) / o.IdleSpan;
    std::printf("  %-36s %6.3f%% of a core, %6.1f wake-ups a second\n", i.Name.c_str(), cpu, wakes);
  }
  Stop(q.Pid);
  Stop(q2.Pid);
  Stop(t.Pid);
  XCloseDisplay(dpy);
  return 0;
}
