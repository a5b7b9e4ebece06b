// SPDX-License-Identifier: MIT
// Win32Serial on COM ports. The line cases need a far end: under wine, run the program through
// tests/support/wine_com_peer.py (a pseudo-terminal behind COM1 and COM12, its termios and bytes
// on a loopback socket); without it they are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "io/serial/mode_text.h"
#include "io/serial/system_serial.h"
#include "io/serial/win32_device_watch.h"
#include "io/serial/win32_port_list.h"
#include "io/serial/win32_serial.h"

// After the interface, as in the adapter: these names are macros there.
#include <winsock2.h>
#include <ws2tcpip.h>
#undef CreateFile
#undef FormatMessage
#undef BuildCommDCB

namespace quorvel {
namespace {

using Clock = std::chrono::steady_clock;

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // The bytes are read as unsigned, since a negative char shifted right would index before the
  // table. A4 gives "a4".
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  // Two digits make one byte. An odd digit at the end is dropped, and stoi throws on a pair that
  // does not start with a hex digit.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::vector<std::string> Split(const std::string& text, char by) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  // Empty parts are left out, so a doubled or trailing separator does not make a port with no
  // name.
  for (std::string part; std::getline(in, part, by);)
    if (!part.empty()) parts.push_back(part);
  return parts;
}

// The far end of the line, asked over the loopback.
class Peer {
 public:
  bool Connect(const std::string& where) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
    // The port number follows the last colon. What stands before it must be a numeric IPv4
    // address, because inet_pton looks up no names.
    const size_t colon = where.rfind(':');
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(std::stoi(where.substr(colon + 1))));
    inet_pton(AF_INET, where.substr(0, colon).c_str(), &address.sin_addr);
    socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Winsock takes this limit as a DWORD of milliseconds. A far end that stays silent for 20
    // seconds ends the recv in Ask, so the wait given to Receive has to stay below that.
    DWORD limit = 20000;
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    return socket_ != INVALID_SOCKET && connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Peer() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
  }
  std::string Ask(const std::string& request) {
    // The protocol is one line out and one line back. The reply is read byte by byte up to its
    // newline, so nothing of a later reply is taken. On a time-out or a closed connection the
    // caller gets what had come, which may be empty.
    const std::string line = request + "\n";
    send(socket_, line.data(), static_cast<int>(line.size()), 0);
    std::string reply;
    char c = 0;
    while (recv(socket_, &c, 1, 0) == 1 && c != '\n') reply.push_back(c);
    return reply;
  }
  std::string Termios() { return Ask("termios"); }
  // The bytes travel as hex, so a newline or a NUL among them cannot break the line protocol.
  // Waiting for "ok" keeps requests and replies in step.
  void Send(const std::string& bytes) { EXPECT_EQ(Ask("send " + Hex(bytes)), "ok"); }
  std::string Receive(size_t n, int ms) {
    const std::string reply = Ask("recv " + std::to_string(n) + " " + std::to_string(ms));
    // A reply of another form gives an empty string, so an error at the far end looks the same as
    // no bytes in time.
    return reply.rfind("data ", 0) == 0 ? Unhex(reply.substr(5)) : std::string();
  }
  void Drain() {
    // The line counts as empty once 100 ms pass with nothing to receive.
    while (!Receive(65536, 100).empty()) {}
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
};

// Each open goes through the steps of a connect, with the time-outs a connect asks for.
int OpenConfigured(SerialApi& api, const std::string& port, const std::string& mode) {
  // The steps run in this order and stop at the first that fails. GetCommState fills the settings
  // before BuildCommDCB changes those the mode text names, so the others keep the port's own
  // values. A port that opened but could not be set up is closed again, and the caller sees one
  // kind of failure.
  const int h = api.CreateFile(port);
  if (h == InvalidPortHandle) return h;
  LineSettings s;
  const bool ok = api.SetupComm(h, 1024, 1024) && api.GetCommState(h, s) && api.BuildCommDCB(mode, s) &&
                  api.SetCommState(h, s) && api.SetCommTimeouts(h, CommTimeouts{1, 0, 1, 0, 0});
  if (ok) return h;
  api.CloseHandle(h);
  return InvalidPortHandle;
}

// Reads until n bytes came or the time is up, as the pump would tick by tick.
std::string ReadFor(SerialApi& api, int h, size_t n, int ms) {
  std::string got;
  // The deadline is there for a line that stays silent; a failed read ends the loop sooner. The
  // result may be longer than n, because each read asks for a full buffer.
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  uint8_t buffer[4096];
  while (got.size() < n && Clock::now() < end) {
    uint32_t count = 0;
    if (!api.ReadFile(h, buffer, sizeof buffer, count)) break;
    got.append(reinterpret_cast<const char*>(buffer), count);
    if (count == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return got;
}

// Each test gets a new Win32Serial and a new connection to the far end, but the line behind the
// port is the same for all of them. Bytes one test leaves there would reach the next.
class Win32SerialLine : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* peer = std::getenv("QUORVEL_COM_PEER");
    const char* ports = std::getenv("QUORVEL_COM_PORTS");
    // A skip or a fatal failure in SetUp keeps the test's body from running, so the tests can use
    // Ports[0] and Far without asking again.
    if (peer == nullptr || ports == nullptr) GTEST_SKIP() << "no far end: run through tests/support/wine_com_peer.py";
    Ports = Split(ports, ',');
    ASSERT_TRUE(Far.Connect(peer));
    // Clears what an earlier test left on the line.
    Far.Drain();
  }
  int Open(const std::string& mode = "baud=9600 parity=n data=8 stop=1") {
    const int h = OpenConfigured(Api, Ports[0], mode);
    // An ASSERT cannot stand in a function that returns a value, so this records the failure with
    // the system's text and the caller asserts on the handle.
    EXPECT_NE(h, InvalidPortHandle) << Ports[0] << ": " << Api.FormatMessage(Api.GetLastError());
    return h;
  }

  Win32Serial Api;
  Peer Far;
  std::vector<std::string> Ports;
};

TEST(Win32Serial, TheDevicePathAlwaysHasTheDevicePrefix) {
  const struct {
    std::string Name;
    std::wstring Path;
  } cases[] = {
      {"COM1", L"\\\\.\\COM1"},
      {"COM12", L"\\\\.\\COM12"},
      {"\\\\.\\COM3", L"\\\\.\\COM3"},
      {"CNCA0", L"\\\\.\\CNCA0"},
      {"Ger\xC3\xA4t\xE2\x86\x92", L"\\\\.\\Ger\u00E4t\u2192"},
  };
  // Windows opens COM10 and above just through this prefix, and a name that already has it does
  // not get a second one. The last case checks the step from UTF-8 to UTF-16: C3 A4 becomes
  // U+00E4, and E2 86 92 becomes U+2192.
  for (const auto& c : cases) EXPECT_EQ(Win32DevicePath(c.Name), c.Path) << c.Name;
}

TEST(Win32Serial, APortNameOpensThroughTheDevicePrefixAndAFilePathNot) {
  Win32Serial api;
  const std::pair<std::string, std::string> cases[] = {
      {"COM1", "\\\\.\\COM1"},
      {"COM12", "\\\\.\\COM12"},
      {"\\\\.\\COM3", "\\\\.\\COM3"},
      {"CNCA0", "\\\\.\\CNCA0"},
      {"", ""},
      {"C:\\boot.ini", ""},
      {"..\\COM1", ""},
      {"/dev/ttyS0", ""},
      {"COM1:", ""},
  };
  // Plain names get the prefix. A name with a folder, a drive or a colon in it gives an empty
  // path, as does an empty name.
  for (const auto& [name, path] : cases) EXPECT_EQ(api.DevicePath(name), path) << name;
}

TEST(Win32Serial, AMissingPortFailsAtCreateFileWithTheSystemsText) {
  Win32Serial api;
  EXPECT_EQ(api.CreateFile("COM199"), InvalidPortHandle);
  const uint32_t code = api.GetLastError();
  EXPECT_EQ(code, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(api.FormatMessage(code).empty());
  const std::string hint = api.FailureHint(code);
  // The hint depends on the machine: it lists the ports present or says there are none. Either
  // form passes, but the missing port must not be in the list.
  EXPECT_TRUE(hint.rfind("ports on this machine now: ", 0) == 0 || hint == "no serial port is present now") << hint;
  EXPECT_EQ(hint.find("COM199"), std::string::npos) << hint;
}

TEST(Win32Serial, ADeviceThatIsNoSerialPortIsRefusedAtCreateFile) {
  Win32Serial api;
  // NUL is a device Windows can open, so a successful open does not prove a serial port. The
  // refusal has to come from CreateFile itself and not from a later setup step.
  EXPECT_EQ(api.CreateFile("NUL"), InvalidPortHandle);
  EXPECT_EQ(api.GetLastError(), static_cast<uint32_t>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(api.FailureHint(api.GetLastError()), "NUL is not a serial port");
}

// The system's text reaches the window as UTF-8, not in the ANSI code page: seen where the texts
// are in a language of more than ASCII (under wine: LANG=fr_FR.UTF-8).
TEST(Win32Serial, TheSystemsTextIsUtf8AndEmptyWhereThereIsNone) {
  Win32Serial api;
  // A code the system has no text for gives an empty string and not a made-up message.
  EXPECT_EQ(api.FormatMessage(0x2FFFFFFFu), "");
  const std::string text = api.FormatMessage(ERROR_ACCESS_DENIED);
  ASSERT_FALSE(text.empty());
  // ASCII text is the same bytes in UTF-8 and in the ANSI code pages, so it would prove nothing
  // about the conversion.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    GTEST_SKIP() << "the texts here are ASCII: " << text;
  // With MB_ERR_INVALID_CHARS the call returns 0 for bytes that are not valid UTF-8. The empty
  // output buffer makes it count the characters without writing them.
  EXPECT_GT(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0),
            0)
      << text;
  // The French text begins with "Accès". In UTF-8 its è is the two bytes C3 A8, where the Western
  // ANSI code page has the single byte E8.
  if (text.rfind("Acc", 0) == 0) {
    EXPECT_EQ(text.rfind("Acc\xC3\xA8s refus\xC3\xA9", 0), 0u) << text;
  }
}

TEST(Win32Serial, CallsOnAHandleItDidNotOpenFail) {
  Win32Serial api;
  uint8_t buffer[16];
  // Starting at 7 shows that the failed read itself sets the count to 0, so a caller that looks at
  // the count alone finds no bytes.
  uint32_t count = 7;
  EXPECT_FALSE(api.ReadFile(4444, buffer, sizeof buffer, count));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(api.GetLastError(), static_cast<uint32_t>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(api.WriteFile(4444, buffer, 1, count));
  LineSettings s;
  EXPECT_FALSE(api.SetCommState(4444, s));
  // These two calls return nothing to check; they have to come back without harm for a handle that
  // was not opened here.
  api.SetCommBreak(4444);
  api.CloseHandle(4444);
  EXPECT_EQ(api.OutputQueued(4444), 0u);
}

// A pseudo-terminal keeps 8 data bits and no parity whatever it is given, so what lands is the
// speed, the stop bits and the flow control.
TEST_F(Win32SerialLine, EveryOpeningStepLandsInTheLinesTermios) {
  // Handshake RTS is one of the forms wine's own BuildCommDCB refuses (its SetCommState refuses
  // handshake DTR and toggled RTS, which Windows takes).
  const struct {
    const char* Mode;
    const char* Termios;
  } cases[] = {
      {"baud=9600 parity=n data=8 stop=1", "speed=9600 stop=1 crtscts=0 ixon=0"},
      {"baud=115200 parity=e data=7 stop=2", "speed=115200 stop=2 crtscts=0 ixon=0"},
      {"baud=19200 parity=o data=8 stop=1 octs=on rts=hs", "speed=19200 stop=1 crtscts=1 ixon=0"},
      {"baud=38400 parity=n data=8 stop=1 xon=on", "speed=38400 stop=1 crtscts=0 ixon=1"},
      {"baud=1200 parity=n data=8 stop=2 octs=on", "speed=1200 stop=2 crtscts=1 ixon=0"},
      {"baud=57600 stop=1 rts=hs", "speed=57600 stop=1 crtscts=1 ixon=0"},
  };
  for (const auto& c : cases) {
    // Each case opens the port anew, so it also has to undo what the case before it set, such as
    // the crtscts=1 left before the xon=on case.
    const int h = Open(c.Mode);
    ASSERT_NE(h, InvalidPortHandle) << c.Mode;
    EXPECT_EQ(Far.Termios(), c.Termios) << c.Mode;
    LineSettings back, asked;
    ASSERT_TRUE(Api.GetCommState(h, back));
    // The text is parsed a second time into fresh settings, to compare with what the driver
    // reports. Parity and data bits are left out of the comparison because the pseudo-terminal
    // does not keep them.
    ASSERT_TRUE(ParseModeText(c.Mode, asked));
    EXPECT_EQ(back.BaudRate, asked.BaudRate) << c.Mode;
    EXPECT_EQ(back.StopBits, asked.StopBits) << c.Mode;
    EXPECT_EQ(back.XonXoff, asked.XonXoff) << c.Mode;
    Api.CloseHandle(h);
  }
}

TEST_F(Win32SerialLine, BytesTravelUnchangedBothWays) {
  const int h = Open();
  ASSERT_NE(h, InvalidPortHandle);
  std::string every;
  // All 256 values include NUL, CR, LF and the XON and XOFF characters, which a line not set to
  // raw bytes would change or swallow.
  for (int i = 0; i < 256; ++i) every.push_back(static_cast<char>(i));
  uint32_t written = 0;
  ASSERT_TRUE(Api.WriteFile(h, reinterpret_cast<const uint8_t*>(every.data()), 256, written));
  EXPECT_EQ(written, 256u);
  EXPECT_EQ(Far.Receive(256, 5000), every);
  // NUL bytes and what follows them in the same read arrive too.
  const std::string back = std::string("a\0b\0\0c", 6) + every;
  // These are 262 bytes: six with NULs among them, then the 256 values.
  Far.Send(back);
  EXPECT_EQ(ReadFor(Api, h, back.size(), 5000), back);
  Api.CloseHandle(h);
}

// A read asked for less than the driver brought keeps the rest for the next, in order.
TEST_F(Win32SerialLine, ReadsSmallerThanWhatCameKeepTheRestInOrder) {
  const int h = Open();
  ASSERT_NE(h, InvalidPortHandle);
  std::string sent;
  for (int i = 0; i < 100; ++i) sent.push_back(static_cast<char>('0' + i % 10));
  Far.Send(sent);
  std::string got;
  bool held = false;
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (got.size() < sent.size() && Clock::now() < end) {
    // Seven does not divide the 100 bytes sent: if each read is filled, there are 14 of them and a
    // last one of two bytes.
    uint8_t buffer[7];
    uint32_t count = 0;
    ASSERT_TRUE(Api.ReadFile(h, buffer, sizeof buffer, count));
    ASSERT_LE(count, sizeof buffer);
    got.append(reinterpret_cast<const char*>(buffer), count);
    // The bytes may reach the driver in several lots, so a single full read need not leave any
    // behind. One time that HoldsBytes says yes while more is due is enough.
    if (count == sizeof buffer && got.size() < sent.size()) held = held || Api.HoldsBytes(h);
    if (count == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(got, sent);
  EXPECT_TRUE(held) << "bytes read off the line before they were asked for must be announced";
  EXPECT_FALSE(Api.HoldsBytes(h));
  Api.CloseHandle(h);
}

TEST_F(Win32SerialLine, AnIdleReadReturnsAtOnceWithNothing) {
  const int h = Open();
  ASSERT_NE(h, InvalidPortHandle);
  uint8_t buffer[4096];
  const auto start = Clock::now();
  for (int i = 0; i < 50; ++i) {
    // The count starts at 99 to show that a read with nothing to give writes a 0 into it.
    uint32_t count = 99;
    ASSERT_TRUE(Api.ReadFile(h, buffer, sizeof buffer, count));
    EXPECT_EQ(count, 0u);
  }
  // Fifty reads that each waited for the line's 1 ms time-out would still pass; a read that
  // waited for a byte would never come back.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  // After fifty empty reads the port must still take in bytes, so an idle read may not leave it
  // stuck.
  Far.Send("late");
  EXPECT_EQ(ReadFor(Api, h, 4, 5000), "late");
  Api.CloseHandle(h);
}

// A far end that does not read fills the line: the write in flight is held, the next call takes
// nothing and returns, and every byte arrives in order once the far end reads.
TEST_F(Win32SerialLine, AWriteNeverWaitsForTheLine) {
  const int h = Open();
  ASSERT_NE(h, InvalidPortHandle);
  std::string chunk(65536, '\0');
  // Steps of 7 through 26 letters use each letter before repeating. A chunk ends 16 places into
  // the pattern, so the next one does not carry on smoothly, and lost or swapped bytes show.
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>('a' + (i * 7) % 26);
  std::string sent;
  bool refused = false;
  for (int i = 0; i < 8 && !refused; ++i) {
    uint32_t written = 0;
    const auto start = Clock::now();
    // A full line is not an error: the call succeeds and reports 0 bytes written. Eight chunks of
    // 64 KiB are the most that is offered before the test gives up on filling the line.
    ASSERT_TRUE(Api.WriteFile(h, reinterpret_cast<const uint8_t*>(chunk.data()), 65536, written));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    // What the port accepted counts as sent, and the rest of a chunk is not offered again. The far
    // end must later receive just these accepted parts, joined in order.
    sent += chunk.substr(0, written);
    refused = written == 0;
  }
  ASSERT_TRUE(refused) << "the line took 512 KiB unread";
  EXPECT_GT(Api.OutputQueued(h), 0u);
  EXPECT_TRUE(Api.HoldsBytes(h));
  std::string got;
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (got.size() < sent.size() && Clock::now() < end) got += Far.Receive(sent.size() - got.size(), 200);
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent) << "bytes lost or out of order";
  // The far end can have all the bytes a moment before the port notices that its write is
  // finished, so this allows about two seconds for HoldsBytes to turn false.
  for (int i = 0; i < 200 && Api.HoldsBytes(h); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(Api.HoldsBytes(h));
  EXPECT_EQ(Api.OutputQueued(h), 0u);
  Api.CloseHandle(h);
}

TEST_F(Win32SerialLine, BreakOnAndOffLeaveTheLineWorking) {
  const int h = Open();
  ASSERT_NE(h, InvalidPortHandle);
  // The break is set and cleared at once. What matters here is that bytes pass in both directions
  // afterwards.
  Api.SetCommBreak(h);
  Api.ClearCommBreak(h);
  uint32_t written = 0;
  ASSERT_TRUE(Api.WriteFile(h, reinterpret_cast<const uint8_t*>("after"), 5, written));
  EXPECT_EQ(Far.Receive(5, 5000), "after");
  Far.Send("back");
  EXPECT_EQ(ReadFor(Api, h, 4, 5000), "back");
  Api.CloseHandle(h);
}

TEST_F(Win32SerialLine, ClosingEndsAWriteInFlightAndThePortOpensAgain) {
  int h = Open();
  ASSERT_NE(h, InvalidPortHandle);
  const std::string chunk(65536, 'x');
  uint32_t written = 0;
  // The far end reads nothing, so these chunks leave a write unfinished. The count is not checked,
  // since later calls may take nothing.
  for (int i = 0; i < 8; ++i)
    ASSERT_TRUE(Api.WriteFile(h, reinterpret_cast<const uint8_t*>(chunk.data()), 65536, written));
  const auto start = Clock::now();
  Api.CloseHandle(h);
  // Closing has to give up the unfinished write; waiting for it would take until the far end
  // reads, which it does not do before the close.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  Far.Drain();
  h = Open();
  ASSERT_NE(h, InvalidPortHandle);
  // The second drain takes bytes of the old write that arrived after the first, so that "again" is
  // the first thing the far end sees.
  Far.Drain();
  ASSERT_TRUE(Api.WriteFile(h, reinterpret_cast<const uint8_t*>("again"), 5, written));
  EXPECT_EQ(Far.Receive(5, 5000), "again");
  Api.CloseHandle(h);
}

TEST_F(Win32SerialLine, PortsFromCom10UpOpenThroughTheDevicePrefix) {
  std::optional<std::string> high;
  // COM1 to COM9 have four characters, so a longer name is taken to be COM10 or above. If there
  // are several, the last one is used.
  for (const std::string& p : Ports)
    if (p.size() > 4) high = p;
  if (!high) GTEST_SKIP() << "no COM10 or above mapped";
  const int h = OpenConfigured(Api, *high, "baud=9600 parity=n data=8 stop=1");
  ASSERT_NE(h, InvalidPortHandle) << Api.FormatMessage(Api.GetLastError());
  uint32_t written = 0;
  ASSERT_TRUE(Api.WriteFile(h, reinterpret_cast<const uint8_t*>("twelve"), 6, written));
  EXPECT_EQ(Far.Receive(6, 5000), "twelve");
  Api.CloseHandle(h);
}

TEST_F(Win32SerialLine, TheMappedPortsAreListedAndFoundAgainByName) {
  const std::vector<PortChoice> listed = ListLocalPorts();
  std::vector<std::string> names;
  for (const PortChoice& c : listed) names.push_back(c.Path);
  // The places found must not go down from one port to the next, so the list in QUORVEL_COM_PORTS
  // has to name its ports in counted order.
  size_t last = 0;
  for (const std::string& p : Ports) {
    const auto it = std::find(names.begin(), names.end(), p);
    ASSERT_NE(it, names.end()) << p;
    EXPECT_GE(static_cast<size_t>(it - names.begin()), last) << "COM2 is counted before COM10";
    last = static_cast<size_t>(it - names.begin());
  }
  std::unique_ptr<DeviceWatch> watch = MakeDeviceWatch();
  std::string lower = Ports[0];
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The prefix and the lower case both go, so a port typed in any of these ways is kept and found
  // under one name. A port that is not present resolves to an empty string.
  EXPECT_EQ(watch->StableName("\\\\.\\" + lower), Ports[0]);
  EXPECT_EQ(watch->Resolve(lower), Ports[0]);
  EXPECT_EQ(watch->Resolve(Ports[0]), Ports[0]);
  EXPECT_EQ(watch->Resolve("COM198"), "");
  // Nothing to wait on: the caller looks again now and then.
  EXPECT_FALSE(watch->Watch(Ports[0]));
  EXPECT_EQ(watch->Descriptor(), -1);
  const std::vector<PluggedPort> devices = ListLocalDevices();
  // Both lists describe the same ports, so neither may leave out one that the other has.
  EXPECT_EQ(devices.size(), listed.size());
}

// Last: the far end goes, and the next read fails with a code that says the port is gone.
TEST_F(Win32SerialLine, TheFarEndClosingFailsTheNextReadAsAPortGone) {
  const int h = Open();
  ASSERT_NE(h, InvalidPortHandle);
  ASSERT_EQ(Far.Ask("hangup"), "ok");
  uint8_t buffer[64];
  uint32_t count = 0;
  bool failed = false;
  const auto end = Clock::now() + std::chrono::seconds(5);
  // The hang-up may take a moment to reach the driver, and reads before that can still succeed
  // with no bytes.
  while (!failed && Clock::now() < end) {
    failed = !Api.ReadFile(h, buffer, sizeof buffer, count);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(failed);
  // The code is fetched before another call on the port can replace it, and while the handle is
  // still open.
  const uint32_t code = Api.GetLastError();
  EXPECT_TRUE(Api.IsPortGone(code)) << code << " " << Api.FormatMessage(code);
  EXPECT_FALSE(Api.FormatMessage(code).empty());
  Api.CloseHandle(h);
  // The fresh line behind the name opens.
  const int again = Open();
  EXPECT_NE(again, InvalidPortHandle);
  Api.CloseHandle(again);
}

}  // namespace
}  // namespace quorvel
