#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The far end of a COM port under wine: a pseudo-terminal the port names are mapped to.

  wine_com_peer.py [--com COM1] [--com COM12 ...] -- wine test_win32_serial.exe [args]

Maps each COM name to one pseudo-terminal's slave (through a link, in the registry's
HKLM\\Software\\Wine\\Ports, which wine reads when it starts: the running wineserver of
WINEPREFIX is ended first), runs the command with QUORVEL_COM_PEER=127.0.0.1:PORT and
QUORVEL_COM_PORTS=COM1,COM12 in its environment, and answers on PORT, one line per request:
  termios           the line as the slave's termios has it: speed= stop= crtscts= ixon=
  send HEX          writes the bytes to the line                      -> ok
  recv N MS         reads up to N bytes, waiting at most MS ms for them -> data HEX
  hangup            closes the line (a fresh one is behind the names) -> ok
The mappings are removed at the end; the command's exit status is this script's.
"""
import argparse
import os
import pty
import select
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time

SPEEDS = {getattr(termios, n): int(n[1:]) for n in dir(termios) if n[0] == "B" and n[1:].isdigit()}


class Line:
    def __init__(self, folder):
        self.link = os.path.join(folder, "com-line")
        self.master = -1
        self.fresh()

    def fresh(self):
        if self.master >= 0:
            os.close(self.master)
        self.master, slave = pty.openpty()
        name = os.ttyname(slave)
        os.close(slave)
        if os.path.lexists(self.link):
            os.unlink(self.link)
        os.symlink(name, self.link)

    def termios(self):
        # On Linux a master's TCGETS answers with its slave's settings.
        # Its data bits and parity are not told: a pseudo-terminal holds them at 8 and none.
        iflag, _, cflag, _, ispeed, _, _ = termios.tcgetattr(self.master)
        return "speed=%d stop=%d crtscts=%d ixon=%d" % (
            SPEEDS.get(ispeed, 0), 2 if cflag & termios.CSTOPB else 1,
            1 if cflag & termios.CRTSCTS else 0, 1 if iflag & termios.IXON else 0)

    def recv(self, n, ms):
        data = b""
        end = time.monotonic() + ms / 1000.0
        while len(data) < n:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.master], [], [], left)[0]:
                break
            try:
                data += os.read(self.master, n - len(data))
            except OSError:
                break
        return data


def serve(server, line, lock):
    while True:
        try:
            conn, _ = server.accept()
        except OSError:
            return
        threading.Thread(target=answer, args=(conn, line, lock), daemon=True).start()


def answer(conn, line, lock):
    with conn, conn.makefile("rwb", buffering=0) as stream:
        for request in stream:
            words = request.decode().split()
            with lock:
                if words == ["termios"]:
                    reply = line.termios()
                elif len(words) == 2 and words[0] == "send":
                    os.write(line.master, bytes.fromhex(words[1]))
                    reply = "ok"
                elif len(words) == 3 and words[0] == "recv":
                    reply = "data " + line.recv(int(words[1]), int(words[2])).hex()
                elif words == ["hangup"]:
                    line.fresh()
                    reply = "ok"
                else:
                    reply = "what?"
            stream.write((reply + "\n").encode())


def reg(*args):
    subprocess.run(["wine", "reg"] + list(args), check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--com", action="append", default=[])
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    names = args.com or ["COM1"]
    with tempfile.TemporaryDirectory(prefix="quorvel-com-") as folder:
        line = Line(folder)
        for name in names:
            reg("add", r"HKLM\Software\Wine\Ports", "/v", name, "/t", "REG_SZ", "/d", line.link, "/f")
        subprocess.run(["wineserver", "-k"], check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(4)
        threading.Thread(target=serve, args=(server, line, threading.Lock()), daemon=True).start()
        env = dict(os.environ, QUORVEL_COM_PEER="127.0.0.1:%d" % server.getsockname()[1],
                   QUORVEL_COM_PORTS=",".join(names))
        try:
            status = subprocess.run(command, env=env, check=False).returncode
        finally:
            server.close()
            for name in names:
                reg("delete", r"HKLM\Software\Wine\Ports", "/v", name, "/f")
    return status


if __name__ == "__main__":
    sys.exit(main())
