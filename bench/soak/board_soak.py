#!/usr/bin/env python3
"""Soak of `q8board --listen`: a client that polls the board's status every 20 ms and a client that sends
requests and never reads a reply take turns on the board (it serves one client at a time), while the
board's resident memory is sampled. The board must stay bounded: it stops reading a client's requests
while its replies wait unread, and keeps no history of frames.

usage: board_soak.py [BUILD_DIR] [--duration SECONDS] [--phase SECONDS] [--sample SECONDS]

Prints one line per sample (seconds, phase, resident memory, status replies the poller got, bytes the
flooder managed to send) and a verdict: the resident memory after the first minute may not grow by more
than 2 MB, and every polling phase must get replies.
"""
import argparse
import os
import select
import socket
import subprocess
import sys
import threading
import time

ESC = 0x1B
STATUS_REQUEST = bytes([ESC, ord('C'), 0x01, ESC, ord('E')])
# MR for 256 bytes of program memory at 0: the largest reply a request can get.
READ_REQUEST = bytes([ESC, ord('C'), ord('M'), ord('R'), ord('A'), 0, 0, 0, 0, ESC, ord('E')])


def resident_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def count_frames(data, state):
    """Counts complete reply frames (ESC R ... ESC E) in the bytes; `state` carries the parser across."""
    frames = 0
    for byte in data:
        if state["escape"]:
            state["escape"] = False
            if byte == ord('R'):
                state["inside"] = True
            elif byte == ord('E') and state["inside"]:
                state["inside"] = False
                frames += 1
        elif byte == ESC:
            state["escape"] = True
    return frames


def poll_status(address, seconds, counters):
    """Asks for the status every 20 ms for `seconds` and counts the replies."""
    with socket.create_connection(address, timeout=5) as client:
        client.setblocking(False)
        state = {"escape": False, "inside": False}
        end = time.monotonic() + seconds
        next_poll = time.monotonic()
        while time.monotonic() < end:
            now = time.monotonic()
            if now >= next_poll:
                client.sendall(STATUS_REQUEST)
                next_poll = now + 0.020
            ready, _, _ = select.select([client], [], [], max(0.0, next_poll - time.monotonic()))
            if ready:
                data = client.recv(65536)
                if not data:
                    break
                counters["replies"] += count_frames(data, state)


def flood(address, seconds, counters):
    """Sends read requests as fast as the board takes them for `seconds`, never reading a reply."""
    with socket.create_connection(address, timeout=5) as client:
        client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        client.setblocking(False)
        block = READ_REQUEST * 400
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            _, writable, _ = select.select([], [client], [], 0.1)
            if writable:
                try:
                    counters["flooded"] += client.send(block)
                except BlockingIOError:
                    pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--duration", type=float, default=600.0)
    parser.add_argument("--phase", type=float, default=30.0)
    parser.add_argument("--sample", type=float, default=30.0)
    options = parser.parse_args()

    board = subprocess.Popen([os.path.join(options.build, "bin", "q8board"), "--listen", "0"],
                             stdout=subprocess.PIPE, text=True)
    host, port = board.stdout.readline().strip().rsplit(":", 1)
    address = (host, int(port))
    counters = {"replies": 0, "flooded": 0, "phase": "start", "turned_away": 0}
    stop = threading.Event()
    polling_phases_without_replies = []

    def clients():
        phase = 0
        while not stop.is_set():
            phase += 1
            counters["phase"] = "poll"
            before = counters["replies"]
            try:
                poll_status(address, options.phase, counters)
            except ConnectionError:
                counters["turned_away"] += 1
            if counters["replies"] == before:
                polling_phases_without_replies.append(phase)
            if stop.is_set():
                break
            # The board notices a client's departure at its next look at the socket; a newcomer before
            # that is turned away (one client at a time), which a reset connection shows.
            time.sleep(0.5)
            counters["phase"] = "flood"
            try:
                flood(address, options.phase, counters)
            except ConnectionError:
                counters["turned_away"] += 1
            time.sleep(0.5)

    worker = threading.Thread(target=clients, daemon=True)
    start = time.monotonic()
    samples = []
    print(f"{'seconds':>8} {'phase':>6} {'resident kB':>12} {'status replies':>15} {'bytes flooded':>14}",
          flush=True)
    worker.start()
    try:
        while True:
            elapsed = time.monotonic() - start
            rss = resident_kb(board.pid)
            samples.append((elapsed, rss))
            print(f"{elapsed:8.0f} {counters['phase']:>6} {rss:12d} {counters['replies']:15d} "
                  f"{counters['flooded']:14d}", flush=True)
            if elapsed >= options.duration:
                break
            time.sleep(min(options.sample, options.duration - elapsed))
    finally:
        stop.set()
        worker.join(timeout=options.phase + 10)
        board.terminate()
        board.wait(timeout=10)

    settled = [rss for elapsed, rss in samples if elapsed >= 60] or [samples[-1][1]]
    growth = max(settled) - settled[0]
    print(f"resident memory after the first minute: {settled[0]} kB to {max(settled)} kB (+{growth} kB); "
          f"status replies {counters['replies']}; connections turned away {counters['turned_away']}; "
          f"polling phases without a reply: "
          f"{polling_phases_without_replies or 'none'}")
    ok = growth <= 2048 and not polling_phases_without_replies
    print("bounded" if ok else "NOT BOUNDED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
