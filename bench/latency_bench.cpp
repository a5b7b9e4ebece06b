// SPDX-License-Identifier: MIT
// Key to visible echo, Quorvel beside xterm, under a private Xvfb; then idle CPU and wake-ups.
//
// A key goes in with XTest; the peer (a pseudo-terminal that echoes each byte at once) sends it
// back; the cell where the echo lands is read back with XGetImage every 100 us until it shows
// the glyph. Samples go round Quorvel and two xterms (its default bitmap font, and an Xft font),
// each after a random pause. The peer streams either a row redrawn in place or whole lines that
// scroll as a board prints them; each load runs with only the sampled terminal's peer streaming,
// and with every peer streaming at once. --scale 2 runs Quorvel with QT_SCALE_FACTOR=2 and the
// xterms with fonts twice the size.
//   latency_bench [--quorvel PATH] [--samples N] [--idle-span S] [--no-xterm] [--scale 1|2]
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
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }
void SleepMs(double ms) { std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(ms * 1000))); }

struct Options {
  std::string Quorvel;
  int Samples = 200;  // per load, both terminals together
  int IdleSpan = 30;  // seconds measured once a minute has passed; 0: no idle figures
  bool Xterm = true;
  int Scale = 1;
};

// The loads the keys are typed under: the peer's stream in bytes a second (-1: as fast as the
// line takes them).
struct Load {
  const char* Name;
  double Rate;
};
constexpr Load Loads[] = {{"silent line", 0},
                          {"stream 11.5 kB/s (115200 baud)", 11520},
                          {"stream 1 MB/s", 1e6},
                          {"stream at full speed", -1}};

// What the peer streams, behind a saved cursor so that the stream never moves the cell where the
// next echo lands (row 1). Echoes go in only between whole units.
enum class StreamKind { InPlace, Lines };

// A run of digits drawn over row 20: nothing scrolls, each frame repaints one row.
std::string InPlaceUnit(int n) {
  std::string u =
      "\x1b"
      "7\x1b[20;1H";
  for (int i = 0; i < 24; ++i) u += static_cast<char>('0' + (n + i) % 10);
  return u +
         "\x1b"
         "8";
}

// A board's output: 79 letters and a line feed at the bottom of a region of rows 2-23, which
// scrolls the region by a line.
std::string LineUnit(int n) {
  std::string u =
      "\x1b"
      "7\x1b[2;23r\x1b[23;1H";
  for (int i = 0; i < 79; ++i) u += static_cast<char>('a' + (n + i) % 26);
  return u +
         "\n\x1b"
         "8";
}

std::string StreamUnit(StreamKind kind, int n) { return kind == StreamKind::Lines ? LineUnit(n) : InPlaceUnit(n); }

// The echo peer: every byte read from `in` is written back to `out` at once; meanwhile it streams
// at the rate last read from `control` (bytes a second as decimal text, a space and the kind of
// stream, 0 in place or 1 lines, and a newline; 0 silent, -1 as fast as the line takes). Runs
// inside xterm and on the master of Quorvel's pty alike.
void PeerLoop(int in, int out, int control) {
  fcntl(out, F_SETFL, fcntl(out, F_GETFL) | O_NONBLOCK);
  StreamKind kind = StreamKind::InPlace;
  size_t unitSize = StreamUnit(kind, 0).size();
  double rate = 0;
  std::string ctl, pending, echo;  // pending: whole units not yet written (its head may be partly out)
  size_t headLeft = 0;             // bytes of pending's first unit still to go before a boundary
  double owed = 0;                 // units due by the rate, not yet queued
  int units = 0;
  auto last = Clock::now();
  char buf[4096];
  for (;;) {
    const bool wantOut = !echo.empty() || !pending.empty() || rate < 0;
    const auto outEvents = static_cast<short>(wantOut ? POLLOUT : 0);
    pollfd p[3] = {
        {in, static_cast<short>(POLLIN | (in == out ? outEvents : 0)), 0}, {control, POLLIN, 0}, {out, outEvents, 0}};
    if (poll(p, in == out ? 2 : 3, rate != 0 ? 1 : 100) < 0 && errno != EINTR) return;
    if (in == out) p[2].revents = p[0].revents & POLLOUT;
    if (p[1].revents & (POLLIN | POLLHUP)) {
      const ssize_t n = ::read(control, buf, sizeof buf);
      if (n <= 0) return;
      ctl.append(buf, static_cast<size_t>(n));
      for (size_t nl; (nl = ctl.find('\n')) != std::string::npos; ctl.erase(0, nl + 1)) {
        std::istringstream fields(ctl.substr(0, nl));
        int k = 0;
        fields >> rate >> k;
        // Only the rest of a unit already begun stays; what follows is of the kind asked for.
        pending.resize(headLeft);
        kind = k == 1 ? StreamKind::Lines : StreamKind::InPlace;
        unitSize = StreamUnit(kind, 0).size();
        owed = 0;
        last = Clock::now();
      }
    }
    if (p[0].revents & POLLIN) {
      const ssize_t n = ::read(in, buf, sizeof buf);
      if (n == 0) return;
      if (n > 0) echo.append(buf, static_cast<size_t>(n));
    }
    if (p[0].revents & (POLLHUP | POLLERR) && !(p[0].revents & POLLIN)) return;
    // Units owed by the clock (or, at full speed, enough to keep the line full).
    if (rate > 0) {
      const auto now = Clock::now();
      owed += std::chrono::duration<double>(now - last).count() * rate / static_cast<double>(unitSize);
      last = now;
      for (; owed >= 1; owed -= 1) pending += StreamUnit(kind, units++);
    } else if (rate < 0 && pending.size() < 4096) {
      while (pending.size() < 16384) pending += StreamUnit(kind, units++);
    }
    // What goes out: the rest of a unit already begun, then the echo, then more units.
    for (;;) {
      if (rate == 0 && headLeft == 0) pending.clear();
      std::string_view next;
      bool isEcho = false;
      if (headLeft > 0) next = std::string_view(pending).substr(0, headLeft);
      else if (!echo.empty()) next = echo, isEcho = true;
      else if (!pending.empty()) next = std::string_view(pending).substr(0, std::min(pending.size(), size_t{4096}));
      else break;
      const ssize_t n = ::write(out, next.data(), next.size());
      if (n <= 0) break;
      const auto done = static_cast<size_t>(n);
      if (isEcho) {
        echo.erase(0, done);
        continue;
      }
      pending.erase(0, done);
      headLeft = headLeft > 0 ? headLeft - std::min(headLeft, done) : (unitSize - done % unitSize) % unitSize;
    }
  }
}

// The echo peer run inside xterm: raw mode, steered through the named pipe it is given.
int EchoPeer(const char* controlPath) {
  termios t{};
  if (tcgetattr(0, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(0, TCSANOW, &t);
  }
  const int control = open(controlPath, O_RDONLY | O_NONBLOCK);
  if (control < 0) return 1;
  PeerLoop(0, 1, control);
  return 0;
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
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "2800x1800x24", nullptr);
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

// The master side of Quorvel's pseudo-terminal, played by the peer loop on a thread of its own.
struct EchoPty {
  int Master = -1, Slave = -1;
  int Control[2] = {-1, -1};
  std::string Path;
  std::thread Echo;
  bool Open() {
    char name[128] = {};
    if (openpty(&Master, &Slave, name, nullptr, nullptr) != 0 || pipe(Control) != 0) return false;
    Path = name;
    Echo = std::thread([this] { PeerLoop(Master, Master, Control[0]); });
    return true;
  }
  ~EchoPty() {
    if (Control[1] >= 0) close(Control[1]);  // the loop ends at the end of its control pipe
    if (Echo.joinable()) Echo.join();
    for (int fd : {Master, Slave, Control[0]})
      if (fd >= 0) close(fd);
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
  int Control = -1;  // where the peer's stream rate is set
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

// CPU time from the scheduler's own account (nanoseconds on the CPU, per thread), not the 10 ms
// ticks of /proc/PID/stat; wake-ups as context switches, all threads together.
Usage Read(pid_t pid) {
  Usage u;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = opendir(tasks.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream sched(tasks + "/" + e->d_name + "/schedstat");
      double ns = 0;
      if (sched >> ns) u.CpuSeconds += ns / 1e9;
      std::ifstream status(tasks + "/" + e->d_name + "/status");
      for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
          u.Switches += std::stoll(line.substr(line.find(':') + 1));
    }
    closedir(d);
  }
  return u;
}

std::optional<Options> Parse(int argc, char** argv) {
  Options o;
  std::string self = argv[0];
  o.Quorvel = self.substr(0, self.rfind('/') + 1) + "quorvel";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--quorvel") o.Quorvel = value();
    else if (a == "--samples") o.Samples = std::atoi(value().c_str());
    else if (a == "--idle-span") o.IdleSpan = std::atoi(value().c_str());
    else if (a == "--no-xterm") o.Xterm = false;
    else if (a == "--scale") o.Scale = std::atoi(value().c_str());
    else return std::nullopt;
  }
  if (o.Scale != 1 && o.Scale != 2) return std::nullopt;
  return o;
}

bool StartQuorvel(Display* dpy, const Options& o, const std::string& display, Terminal& q, const EchoPty* pty) {
  q.Name = "quorvel";
  q.Pid =
      Spawn({o.Quorvel}, {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "QT_SCALE_FACTOR=" + std::to_string(o.Scale)});
  q.Win = WaitWindow(dpy, "Quorvel", 10000);
  if (!q.Win) return false;
  SleepMs(500);
  int wx = 0, wy = 0;
  Origin(dpy, q.Win, wx, wy);
  const int k = o.Scale;
  q.X = wx;
  q.Y = wy + 16 * k;  // below the status line
  q.CellW = 8 * k;
  q.CellH = 12 * k;
  if (!pty) return true;
  // CONNECT through the control panel, as a user would.
  Focus(dpy, q.Win);
  Click(dpy, wx + 320 * k, wy + 200 * k, 3);
  SleepMs(400);
  Click(dpy, wx + (108 + 24 + 60) * k, wy + (46 + 16 + 20) * k, 1);
  const Window prompt = WaitWindow(dpy, "CONNECT", 5000);
  if (!prompt) return false;
  SleepMs(300);
  Focus(dpy, prompt);
  for (char c : pty->Path + ":115200") Key(dpy, SymFor(c));
  Key(dpy, XK_Return);
  SleepMs(500);
  return true;
}

// xterm runs the same peer; it takes its stream rate from a named pipe this program holds open.
// Its font: the default bitmap one (6x13; 12x24 at twice the size) or DejaVu Sans Mono by Xft.
bool StartXterm(Display* dpy, const Options& o, const std::string& self, const std::string& display, bool xft,
                int place, Terminal& x) {
  x.Name = xft ? "xterm-xft" : "xterm-bitmap";
  const std::string title = "latency-" + x.Name;
  const std::string fifo = "/tmp/latency_bench." + std::to_string(getpid()) + "." + x.Name + ".rate";
  unlink(fifo.c_str());
  if (mkfifo(fifo.c_str(), 0600) != 0) return false;
  x.Control = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  const int right = 700 * o.Scale, down = 420 * o.Scale * place;
  std::vector<std::string> argv = {
      "xterm", "-T", title, "-geometry", "80x24+" + std::to_string(right) + "+" + std::to_string(down),
      "-b",    "0",  "+sb"};
  if (xft) argv.insert(argv.end(), {"-fa", "DejaVu Sans Mono", "-fs", std::to_string(9 * o.Scale)});
  else if (o.Scale != 1) argv.insert(argv.end(), {"-fn", "12x24"});
  argv.insert(argv.end(), {"-e", self, "--echo-peer", fifo});
  x.Pid = Spawn(argv, {"DISPLAY=" + display});
  x.Win = WaitWindow(dpy, title.c_str(), 10000);
  SleepMs(500);
  unlink(fifo.c_str());  // both ends are open by now
  if (!x.Win || x.Control < 0) return false;
  XWindowAttributes a;
  XGetWindowAttributes(dpy, x.Win, &a);
  Origin(dpy, x.Win, x.X, x.Y);
  x.CellW = a.width / 80;
  x.CellH = a.height / 24;
  return x.CellW > 0 && x.CellH > 0;
}

void SetRate(const Terminal& t, double rate, StreamKind kind) {
  const std::string line = std::to_string(rate) + " " + (kind == StreamKind::Lines ? "1" : "0") + "\n";
  if (t.Control >= 0 && ::write(t.Control, line.data(), line.size()) < 0) std::perror("latency_bench: rate");
}

std::vector<double> Shown(const std::vector<double>& samples) {
  std::vector<double> ok;
  for (double v : samples)
    if (v >= 0) ok.push_back(v);
  return ok;
}

void Report(const Terminal& t) {
  const std::vector<double> ok = Shown(t.Samples);
  std::printf("    %-13s median %6.2f ms   p95 %6.2f ms   (%zu samples, %zu lost)\n", t.Name.c_str(),
              Percentile(ok, 0.5), Percentile(ok, 0.95), ok.size(), t.Samples.size() - ok.size());
}

// Each sample types into one terminal, the terminals in turn; alone, only its own peer streams,
// so that a flood into one never loads another's samples; together, every peer streams.
void MeasureLoad(Display* dpy, const Options& o, const Load& load, StreamKind kind, bool together,
                 std::vector<Terminal*> terms, std::mt19937& rng) {
  std::uniform_real_distribution<double> pause(20.0, 70.0);
  for (Terminal* term : terms) term->Samples.clear();
  for (int i = 0; i < o.Samples; ++i) {
    Terminal& term = *terms[static_cast<size_t>(i) % terms.size()];
    Focus(dpy, term.Win);
    for (Terminal* t : terms)
      if (t == &term || together) SetRate(*t, load.Rate, kind);
    SleepMs(pause(rng));
    term.Samples.push_back(Sample(dpy, term));
    for (Terminal* t : terms)
      if (t == &term || together) SetRate(*t, 0, kind);
    if (load.Rate != 0) SleepMs(load.Rate < 0 ? 150 : 30);  // the backlog drains before the next turn
  }
  const char* what = load.Rate == 0 ? "" : kind == StreamKind::Lines ? ", scrolling lines" : ", a row in place";
  std::printf("  %s%s%s:\n", load.Name, what, load.Rate == 0 ? "" : together ? ", every peer streaming" : ", alone");
  for (const Terminal* term : terms) Report(*term);
  const std::vector<double> q = Shown(terms[0]->Samples);
  for (size_t j = 1; j < terms.size(); ++j) {
    const std::vector<double> x = Shown(terms[j]->Samples);
    const double qm = Percentile(q, 0.5), xm = Percentile(x, 0.5), qp = Percentile(q, 0.95), xp = Percentile(x, 0.95);
    std::printf("    quorvel / %-13s median %.2fx (%+.2f ms), p95 %.2fx (%+.2f ms)\n", terms[j]->Name.c_str(), qm / xm,
                qm - xm, qp / xp, qp - xp);
  }
  std::fflush(stdout);
}

struct Idle {
  std::string Name;
  pid_t Pid;
  Usage Before;
};

// CPU and wake-ups of each process between two moments after the last key or byte.
void MeasureIdle(std::vector<Idle>& idle, Clock::time_point quietSince, double fromS, double toS) {
  SleepMs(fromS * 1000.0 - MsSince(quietSince));
  for (Idle& i : idle) i.Before = Read(i.Pid);
  SleepMs(toS * 1000.0 - MsSince(quietSince));
  const double span = toS - fromS;
  std::printf("  from %.0f s to %.0f s after the last key or byte:\n", fromS, toS);
  for (const Idle& i : idle) {
    const Usage after = Read(i.Pid);
    const double cpu = 100.0 * (after.CpuSeconds - i.Before.CpuSeconds) / span;
    const double wakes = static_cast<double>(after.Switches - i.Before.Switches) / span;
    std::printf("    %-36s %7.4f%% of a core, %6.1f wake-ups a second\n", i.Name.c_str(), cpu, wakes);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--echo-peer") return EchoPeer(argv[2]);
  const std::optional<Options> opts = Parse(argc, argv);
  if (!opts) {
    std::fprintf(stderr, "usage: %s [--quorvel PATH] [--samples N] [--idle-span S] [--no-xterm] [--scale 1|2]\n",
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
  Terminal q, bitmap, xft;
  q.Control = pty.Control[1];
  if (!StartQuorvel(dpy, o, x.Display, q, &pty) || !Calibrate(dpy, q)) {
    std::fprintf(stderr, "latency_bench: Quorvel did not start, connect to %s or echo\n", pty.Path.c_str());
    Stop(q.Pid);
    return 1;
  }
  std::vector<Terminal*> terms = {&q};
  if (o.Xterm && OnPath("xterm")) {
    if (StartXterm(dpy, o, self, x.Display, false, 0, bitmap) && Calibrate(dpy, bitmap)) terms.push_back(&bitmap);
    if (StartXterm(dpy, o, self, x.Display, true, 1, xft) && Calibrate(dpy, xft)) terms.push_back(&xft);
  }
  if (o.Xterm && terms.size() < 3) std::printf("xterm not installed or not usable with both fonts\n");

  std::mt19937 rng(7);
  std::printf("key -> visible echo at %dx scale, pty echo peer, XGetImage every 100 us, %d samples a load, in turn:\n",
              o.Scale, o.Samples);
  for (const Load& load : Loads) {
    if (load.Rate == 0) {
      MeasureLoad(dpy, o, load, StreamKind::InPlace, false, terms, rng);
      continue;
    }
    for (StreamKind kind : {StreamKind::Lines, StreamKind::InPlace})
      for (bool together : {false, true}) MeasureLoad(dpy, o, load, kind, together, terms, rng);
  }
  const Clock::time_point quietSince = Clock::now();

  if (o.IdleSpan > 0) {
    // Idle: the connected window after the last key, a second one never connected, and xterm.
    Terminal q2;
    const bool second = StartQuorvel(dpy, o, x.Display, q2, nullptr);
    std::vector<Idle> idle = {{"quorvel, connected to a silent peer", q.Pid, {}}};
    if (second) idle.push_back({"quorvel, not connected", q2.Pid, {}});
    for (size_t j = 1; j < terms.size(); ++j) idle.push_back({terms[j]->Name + ", silent peer", terms[j]->Pid, {}});
    std::printf("idle (CPU from the scheduler's nanosecond account):\n");
    MeasureIdle(idle, quietSince, 3, 58);
    MeasureIdle(idle, quietSince, 62, 62 + o.IdleSpan);
    Stop(q2.Pid);
  }
  Stop(q.Pid);
  Stop(bitmap.Pid);
  Stop(xft.Pid);
  XCloseDisplay(dpy);
  return 0;
}
