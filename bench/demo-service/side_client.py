#!/usr/bin/env python3
"""A side client's GET /api/v1/me latency while the service carries a hostile or heavy load.

Usage: side_client.py PORT TOKEN LOAD COUNT SECONDS
  LOAD slow-headers: COUNT connections that each send one header line every 3 s
  LOAD half-request: COUNT connections that send half a request and then nothing
  LOAD none:         only the side client (for wrk runs started by the caller)
Prints one line: "side p50_ms=… p99_ms=… max_ms=… calls=… timeouts=…".
"""
import socket
import sys
import threading
import time

port, token, load, count, seconds = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4]), float(sys.argv[5])
stop = threading.Event()
held = []


def hold(kind):
    try:
        s = socket.create_connection(("127.0.0.1", port), 5)
    except OSError:
        return
    held.append(s)
    try:
        if kind == "half-request":
            s.sendall(b"POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"email\":")
            stop.wait()
            return
        s.sendall(b"GET /api/v1/me HTTP/1.1\r\n")
        n = 0
        while not stop.wait(3):
            s.sendall(b"X-Slow-%d: x\r\n" % n)
            n += 1
    except OSError:
        pass


if load != "none":
    for _ in range(count):
        threading.Thread(target=hold, args=(load,), daemon=True).start()
    time.sleep(1.0)

request = f"GET /api/v1/me HTTP/1.1\r\nHost: side\r\nAuthorization: Bearer {token}\r\nConnection: close\r\n\r\n".encode()
latencies, timeouts = [], 0
end = time.monotonic() + seconds
while time.monotonic() < end:
    started = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), 5) as s:
            s.settimeout(5)
            s.sendall(request)
            data = b""
            while b"\r\n\r\n" not in data:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
            if not data.startswith(b"HTTP/1.1 200"):
                raise OSError("answer: " + data[:40].decode(errors="replace"))
        latencies.append((time.monotonic() - started) * 1000)
    except OSError:
        timeouts += 1
    time.sleep(0.02)
stop.set()
for s in held:
    try:
        s.close()
    except OSError:
        pass
latencies.sort()
pick = lambda q: latencies[min(len(latencies) - 1, int(q * len(latencies)))] if latencies else float("nan")
print(f"side p50_ms={pick(0.5):.2f} p99_ms={pick(0.99):.2f} max_ms={max(latencies, default=float('nan')):.2f} "
      f"calls={len(latencies)} timeouts={timeouts}")
