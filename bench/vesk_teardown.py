#!/usr/bin/env python3
"""How long a helper server takes to end many attached sessions at once.

Starts a private server, makes N sessions each with an attach-session client in a pty of its own,
then either (kill) ends every session with one request of chained kill-session commands, timing
until every client has exited and every shell is gone, or (hup/hup10) hangs up every client at
once (hup10: again every 10 ms until it exits, as Kavro's core does), timing until the clients
are gone and the server's CPU time stops growing. Prints wall time and the server's CPU time.

usage: vesk_teardown.py -vesk A [-vesk B ...] [-n 100] [-rounds 5] [-mode kill|hup|hup10]
Binaries given alternate round by round.
"""
import argparse
import fcntl
import os
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

CLK = os.sysconf("SC_CLK_TCK")


def cpu_ms(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) * 1000.0 / CLK
    except OSError:
        return None


def run(vesk, sock, *args):
    return subprocess.run([vesk, "-S", sock, *args], capture_output=True, text=True, check=True).stdout


def spawn_client(vesk, sock, name):
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 120, 0, 0))
    pid = os.fork()
    if pid == 0:
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        os.close(master)
        os.close(slave)
        env = dict(os.environ, TERM="xterm-256color")
        env.pop("VESK", None)
        os.execve(vesk, [vesk, "-S", sock, "attach-session", "-t", name], env)
    os.close(slave)
    os.set_blocking(master, False)
    return pid, master


def drain(masters):
    r, _, _ = select.select(list(masters), [], [], 0.002)
    for fd in r:
        try:
            while os.read(fd, 65536):
                pass
        except (BlockingIOError, OSError):
            pass


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def one_round(vesk, n, mode):
    d = tempfile.mkdtemp(prefix="vtd")
    sock = os.path.join(d, "s")
    # Plain sh shells: a login shell's start-up would swamp what is measured.
    cmds = ["start-server", ";", "set-option", "-g", "exit-empty", "off", ";", "set-option", "-g",
            "default-shell", "/bin/sh"]
    for i in range(n):
        cmds += [";", "new-session", "-d", "-s", f"s{i}", "-x", "120", "-y", "39"]
    subprocess.run([vesk, "-S", sock, "-f", "/dev/null", *cmds], check=True)
    try:
        return measure(vesk, sock, n, mode)
    finally:
        try:
            run(vesk, sock, "kill-server")
        except subprocess.CalledProcessError:
            pass


def measure(vesk, sock, n, mode):
    server = int(run(vesk, sock, "display-message", "-p", "#{pid}").strip())
    clients = {}
    for i in range(n):
        pid, fd = spawn_client(vesk, sock, f"s{i}")
        clients[pid] = fd
    masters = {fd: pid for pid, fd in clients.items()}
    deadline = time.time() + 30
    while time.time() < deadline:
        drain(masters)
        out = run(vesk, sock, "list-clients", "-F", "#{client_pid}")
        if len(out.split()) == n:
            break
    shells = [int(p) for p in run(vesk, sock, "list-panes", "-a", "-F", "#{pane_pid}").split()]
    # Let the first redraws settle.
    t_end = time.time() + 0.5
    while time.time() < t_end:
        drain(masters)
    perf = None
    if os.environ.get("VESK_TEARDOWN_PERF"):
        perf = subprocess.Popen(["perf", "record", "-q", "-g", "-F", "4000", "-p", str(server), "-o",
                                 os.environ["VESK_TEARDOWN_PERF"]], stderr=subprocess.DEVNULL)
        time.sleep(0.5)
    cpu0 = cpu_ms(server)
    t0 = time.monotonic()
    waiting = set(clients)
    if mode == "kill":
        cmds = []
        for i in range(n):
            cmds += ([";"] if cmds else []) + ["kill-session", "-t", f"s{i}"]
        subprocess.Popen([vesk, "-S", sock, *cmds], stdout=subprocess.DEVNULL)
    else:
        for pid in clients:
            os.kill(pid, signal.SIGHUP)
    last_hup = time.monotonic()
    t_clients = None
    while waiting:
        drain([clients[p] for p in waiting])
        for pid in list(waiting):
            r, _ = os.waitpid(pid, os.WNOHANG)
            if r == pid:
                waiting.discard(pid)
        if mode == "hup10" and time.monotonic() - last_hup >= 0.010:
            for pid in waiting:
                os.kill(pid, signal.SIGHUP)
            last_hup = time.monotonic()
        if time.monotonic() - t0 > 60:
            print("clients did not exit", file=sys.stderr)
            break
    t_clients = time.monotonic() - t0
    t_done = t_clients
    if mode == "kill":
        while any(alive(p) for p in shells):
            time.sleep(0.001)
        t_done = time.monotonic() - t0
    # The server is idle once its CPU time stops growing for 200 ms.
    last = cpu_ms(server)
    t_last = time.monotonic()
    while time.monotonic() - t_last < 0.2:
        time.sleep(0.02)
        now = cpu_ms(server)
        if now != last:
            last = now
            t_last = time.monotonic()
    t_idle = t_last - t0
    cpu = last - cpu0
    if perf is not None:
        perf.send_signal(signal.SIGINT)
        perf.wait()
    for fd in clients.values():
        os.close(fd)
    return t_clients, t_done, t_idle, cpu


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("-vesk", action="append", required=True)
    ap.add_argument("-n", type=int, default=100)
    ap.add_argument("-rounds", type=int, default=5)
    ap.add_argument("-mode", default="kill", choices=["kill", "hup", "hup10"])
    a = ap.parse_args()
    results = {v: [] for v in a.vesk}
    for r in range(a.rounds):
        for v in a.vesk:
            res = one_round(v, a.n, a.mode)
            results[v].append(res)
            print(f"round {r} {v}: clients gone {res[0]*1000:.0f} ms, shells gone {res[1]*1000:.0f} ms,"
                  f" server idle {res[2]*1000:.0f} ms, server cpu {res[3]:.0f} ms", flush=True)
    print(f"load {os.getloadavg()}")
    for v, rs in results.items():
        med = lambda i: sorted(x[i] for x in rs)[len(rs) // 2]
        print(f"{a.mode} n={a.n} {v}: median clients gone {med(0)*1000:.0f} ms, shells gone "
              f"{med(1)*1000:.0f} ms, server idle {med(2)*1000:.0f} ms, server cpu {med(3):.0f} ms")


if __name__ == "__main__":
    main()
