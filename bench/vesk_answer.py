#!/usr/bin/env python3
"""How long a helper server takes to answer one client while another does something hostile.

For each bad input a private server starts with one session (its pane running cat) and a client
attached to it in a pty of its own, whose output is read and thrown away. A second client then
asks display-message -p over and over, one helper process per ask, while the input runs:

  conns     10,000 connections to the socket opened and closed in a loop
  stall     a client that sends half a message's header and then waits
  alt       a pane program writing ESC[?1049h a million times
  messages  show-messages (the attached client's prefix ~) with 1000 messages of 2000 characters
            in a window 10000 columns wide
  copy      copy mode in a window asked for at 10000x10000, keys that redraw the whole view

Prints, per input and binary, the number of answers, the 99th percentile and the slowest answer
in milliseconds. Binaries given alternate round by round.

usage: vesk_answer.py -vesk A [-vesk B ...] [-rounds 1] [-inputs conns,stall,alt,messages,copy]
"""
import argparse
import fcntl
import os
import pty
import select
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time


def run(vesk, sock, *args, check=True):
    return subprocess.run([vesk, "-S", sock, "-f", "/dev/null", *args], capture_output=True,
                          text=True, check=check).stdout


def wait_for(what, probe, limit=60.0):
    end = time.monotonic() + limit
    last = None
    while time.monotonic() < end:
        last = probe()
        if last:
            return
        time.sleep(0.05)
    raise RuntimeError(f"timed out waiting for {what}; last saw {last!r}")


class Attached:
    """A client attached in a pty; its output is drained until it ends."""

    def __init__(self, vesk, sock):
        pid, fd = pty.fork()
        if pid == 0:
            os.environ["TERM"] = "xterm-256color"
            os.execv(vesk, [vesk, "-S", sock, "attach-session", "-t", "keep"])
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 200, 0, 0))
        self.pid, self.fd = pid, fd
        self.done = False
        self.thread = threading.Thread(target=self._drain, daemon=True)
        self.thread.start()

    def _drain(self):
        while not self.done:
            r, _, _ = select.select([self.fd], [], [], 0.05)
            if r:
                try:
                    if not os.read(self.fd, 1 << 16):
                        return
                except OSError:
                    return

    def send(self, data):
        os.write(self.fd, data)

    def close(self):
        self.done = True
        self.thread.join()
        try:
            os.kill(self.pid, 9)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


class Asker:
    """Asks display-message -p in a loop and keeps each answer's wall time."""

    def __init__(self, vesk, sock):
        self.vesk, self.sock = vesk, sock
        self.times = []
        self.failed = 0
        self.done = False
        self.thread = threading.Thread(target=self._ask, daemon=True)
        self.thread.start()

    def _ask(self):
        while not self.done:
            start = time.monotonic()
            r = subprocess.run([self.vesk, "-S", self.sock, "display-message", "-p", "x"],
                               capture_output=True, text=True)
            self.times.append(time.monotonic() - start)
            if r.returncode != 0 or r.stdout != "x\n":
                self.failed += 1

    def stop(self):
        self.done = True
        self.thread.join()


def input_conns(vesk, sock, client, tmp):
    for _ in range(10000):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(sock)
        s.close()


def input_stall(vesk, sock, client, tmp):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(sock)
    s.send(b"\x64\x00\x00\x00\x20\x00")  # six bytes of a sixteen-byte header
    time.sleep(3)
    s.close()


def input_alt(vesk, sock, client, tmp):
    done = os.path.join(tmp, "alt-done")
    prog = f"python3 -c 'import sys; sys.stdout.write(\"\\033[?1049h\" * 1000000)'; touch {done}; cat"
    run(vesk, sock, "respawn-pane", "-k", "-t", "keep:0.0", prog)
    wait_for("the pane program to finish writing", lambda: os.path.exists(done), 300)
    time.sleep(0.5)


def input_messages(vesk, sock, client, tmp):
    conf = os.path.join(tmp, "messages.conf")
    with open(conf, "w") as f:
        for i in range(1000):
            f.write(f"display-message -d 1 '{i:04d}{'y' * 1996}'\n")
    run(vesk, sock, "source-file", conf)
    run(vesk, sock, "resize-window", "-t", "keep:0", "-x", "10000", "-y", "200")
    time.sleep(0.3)
    client.send(b"\x02~")
    wait_for("view mode", lambda: run(vesk, sock, "display-message", "-p", "-t", "keep:0.0",
                                      "#{pane_mode}").strip() == "view-mode")
    client.send(b"q")
    time.sleep(0.3)


def input_copy(vesk, sock, client, tmp):
    run(vesk, sock, "resize-window", "-t", "keep:0", "-x", "10000", "-y", "10000")
    done = os.path.join(tmp, "copy-done")
    prog = f"python3 -c 'print((\"w\" * 9000 + chr(10)) * 400, end=\"\")'; touch {done}; cat"
    run(vesk, sock, "respawn-pane", "-k", "-t", "keep:0.0", prog)
    wait_for("the pane program to write its lines", lambda: os.path.exists(done))
    run(vesk, sock, "copy-mode", "-t", "keep:0.0")
    for _ in range(10):
        for cmd in ("page-up", "history-top", "history-bottom", "cursor-up", "scroll-down"):
            run(vesk, sock, "send-keys", "-t", "keep:0.0", "-X", cmd)
    run(vesk, sock, "send-keys", "-t", "keep:0.0", "-X", "cancel")


INPUTS = {"conns": input_conns, "stall": input_stall, "alt": input_alt,
          "messages": input_messages, "copy": input_copy}


def one(vesk, name):
    tmp = tempfile.mkdtemp(prefix="vesk-answer-")
    os.chmod(tmp, 0o700)
    sock = os.path.join(tmp, "s")
    run(vesk, sock, "new-session", "-d", "-s", "keep", "-x", "200", "-y", "50", "cat")
    client = Attached(vesk, sock)
    wait_for("the client to attach",
             lambda: run(vesk, sock, "list-clients", "-F", "x").strip() == "x")
    asker = Asker(vesk, sock)
    time.sleep(0.3)
    INPUTS[name](vesk, sock, client, tmp)
    asker.stop()
    client.close()
    run(vesk, sock, "kill-server", check=False)
    times = sorted(asker.times)
    p99 = times[min(len(times) - 1, int(len(times) * 0.99))]
    return len(times), asker.failed, p99 * 1000, times[-1] * 1000


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("-vesk", action="append", required=True)
    ap.add_argument("-rounds", type=int, default=1)
    ap.add_argument("-inputs", default=",".join(INPUTS))
    a = ap.parse_args()
    print(f"{'input':9} {'binary':50} {'answers':>7} {'failed':>6} {'p99 ms':>8} {'max ms':>8}")
    for name in a.inputs.split(","):
        for r in range(a.rounds):
            for vesk in a.vesk:
                n, failed, p99, worst = one(vesk, name)
                print(f"{name:9} {vesk[-50:]:50} {n:7} {failed:6} {p99:8.1f} {worst:8.1f}",
                      flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
