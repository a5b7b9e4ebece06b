#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A scripted Telnet / RFC 2217 server on 127.0.0.1 for the connect tests.

Prints its port on the first line, accepts one connection and plays MODE on it; it ends by
itself after LIMIT seconds (or when the client goes), so a test that dies leaves nothing behind.
Modes:
  endless_sb    IAC SB 44 101, then bytes without end and never IAC SE
  endless_nop   IAC NOP without end, as fast as the socket takes it
  trickle_nop   IAC NOP every 50 ms: always a little, never an answer
  random        random bytes without end
  silence       accepts and says nothing
  stop_reading  agrees to the COM-PORT-OPTION, then neither reads nor writes
  slow_hello    sends "hello" at once, answers the settings only after DELAY seconds
  answer        agrees and answers the settings at once, then sends "hello"
  slow_enq      as slow_hello with ENQ for "hello"; prints the ms from its answers to the ACK
  refuse_later  refuses the COM-PORT-OPTION after DELAY seconds
"""
import os
import random
import select
import socket
import sys
import time

IAC, SB, SE, NOP, WILL, WONT, DO, DONT = 255, 250, 240, 241, 251, 252, 253, 254
COM_PORT = 44


def agree(conn):
    conn.sendall(bytes([IAC, DO, 0, IAC, WILL, 0, IAC, DO, COM_PORT]))


def answer_settings(conn, received):
    """Answers each SET command the client sent with the value it asked for."""
    out = bytearray()
    i = 0
    while True:
        i = received.find(bytes([IAC, SB, COM_PORT]), i)
        if i < 0 or i + 4 > len(received):
            break
        end = received.find(bytes([IAC, SE]), i + 4)
        if end < 0:
            break
        command, value = received[i + 3], received[i + 4:end]
        if 1 <= command <= 4:
            out += bytes([IAC, SB, COM_PORT, command + 100]) + value + bytes([IAC, SE])
        i = end + 2
    if out:
        conn.sendall(bytes(out))
    return received.count(bytes([IAC, SB, COM_PORT, 4]))


def read_some(conn, buffer, wait):
    ready, _, _ = select.select([conn], [], [], wait)
    if not ready:
        return True
    data = conn.recv(65536)
    if not data:
        return False
    buffer += data
    return True


def main():
    mode = sys.argv[1]
    limit = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    delay = float(sys.argv[3]) if len(sys.argv) > 3 else 1.5
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    listener.settimeout(limit)
    try:
        conn, _ = listener.accept()
    except socket.timeout:
        return
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    end = time.monotonic() + limit
    received = bytearray()
    try:
        if mode in ("endless_sb", "endless_nop", "random"):
            head = bytes([IAC, SB, COM_PORT, 101]) if mode == "endless_sb" else b""
            conn.sendall(head)
            chunk = bytes([IAC, NOP]) * 8192
            rng = random.Random(7)
            while time.monotonic() < end:
                if mode == "endless_sb":
                    chunk = bytes(rng.randrange(0, 255) for _ in range(4096))
                elif mode == "random":
                    chunk = bytes(rng.randrange(0, 256) for _ in range(4096))
                conn.sendall(chunk)
        elif mode == "trickle_nop":
            while time.monotonic() < end:
                conn.sendall(bytes([IAC, NOP]))
                time.sleep(0.05)
        elif mode in ("silence", "stop_reading"):
            if mode == "stop_reading":
                agree(conn)
            time.sleep(max(0.0, end - time.monotonic()))
        elif mode == "refuse_later":
            time.sleep(delay)
            conn.sendall(bytes([IAC, DONT, COM_PORT]))
            while time.monotonic() < end and read_some(conn, received, 0.5):
                pass
        elif mode in ("slow_hello", "answer", "slow_enq"):
            if mode in ("slow_hello", "slow_enq"):
                conn.sendall(b"\x05" if mode == "slow_enq" else b"hello\r\n")
                time.sleep(delay)
            agree(conn)
            answered = 0
            while answered < 1 and time.monotonic() < end:
                if not read_some(conn, received, 0.1):
                    return
                answered = answer_settings(conn, bytes(received))
            answered_at = time.monotonic()
            if mode == "answer":
                conn.sendall(b"hello\r\n")
            while time.monotonic() < end and read_some(conn, received, 0.05):
                if mode == "slow_enq" and b"\x06" in received:
                    print("ack", int((time.monotonic() - answered_at) * 1000), flush=True)
                    break
    except (BrokenPipeError, ConnectionResetError):
        pass
    finally:
        conn.close()


if __name__ == "__main__":
    main()
