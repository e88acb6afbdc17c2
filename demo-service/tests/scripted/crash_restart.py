#!/usr/bin/env python3
"""The real binary on a real file: what a restart and a kill -9 keep.

1. Register and verify an account, save risk limits, stop with SIGTERM, start again: the account
   signs in and the limits are there.
2. Save risk limits in a loop (200 saves) and kill -9 the service part-way through: after a start
   on the same file, the newest save that was answered 2xx (or a later one) is there, and the file
   passes PRAGMA integrity_check.
Usage: crash_restart.py <selmora-demo-service>
"""
import json
import os
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

binary = sys.argv[1]
folder = tempfile.mkdtemp(prefix="selmora-crash-")
data = os.path.join(folder, "data", "demo-service.sqlite3")
key_file = os.path.join(folder, "config", "selmora-trading-bot", "demo-service.sqlite3.key")
PRO, PRO_PASSWORD = "pro@demo.selmora.test", "pro-demo-password"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start():
    port = free_port()
    process = subprocess.Popen([binary, "--port", str(port), "--data", data, "--no-request-log",
                                "--pbkdf2-iterations", "1000", "--key-file", key_file],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return process, port
        except OSError:
            if process.poll() is not None:
                sys.exit("the service did not start: " + process.stderr.read().decode())
            time.sleep(0.05)
    sys.exit("the service did not answer")


def call(port, method, path, body=None, headers=None):
    request = urllib.request.Request(f"http://127.0.0.1:{port}{path}", method=method,
                                     data=None if body is None else json.dumps(body).encode(),
                                     headers={"Content-Type": "application/json", **(headers or {})})
    try:
        with urllib.request.urlopen(request, timeout=10) as answer:
            text = answer.read()
            return answer.status, json.loads(text) if text else None
    except urllib.error.HTTPError as error:
        return error.code, json.loads(error.read() or b"null")


def sign_in(port, email, password):
    status, session = call(port, "POST", "/api/v1/auth/login", {"email": email, "password": password})
    assert status == 200, (status, session)
    return session["access_token"]


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


# 1. An ordinary restart.
process, port = start()
email, password = "restart.user@test.example", "restart-user-password"
assert call(port, "POST", "/api/v1/auth/register",
            {"email": email, "password": password, "accepted_terms": "2026-01"})[0] == 201
outbox = call(port, "GET", f"/api/v1/dev/outbox?to={email}")[1]
assert call(port, "POST", "/api/v1/auth/verify-email", {"token": outbox[0]["payload"]["token"]})[0] == 200
access = sign_in(port, email, password)
bearer = {"Authorization": f"Bearer {access}"}
step = call(port, "POST", "/api/v1/auth/step-up", {"password": password}, bearer)[1]["step_up_token"]
limits = call(port, "GET", "/api/v1/risk", headers=bearer)[1]
limits["max_daily_loss_pct"] = 1.5
assert call(port, "PUT", "/api/v1/risk", limits, {**bearer, "X-Step-Up": step})[0] == 200
process.send_signal(signal.SIGTERM)
process.wait(10)
process, port = start()
kept = call(port, "GET", "/api/v1/risk", headers={"Authorization": f"Bearer {sign_in(port, email, password)}"})[1]
if kept["max_daily_loss_pct"] != 1.5:
    fail(f"risk limits after a restart: {kept}")
print("restart keeps a verified account and its risk limits")

# 2. kill -9 under a bounded write load.
access = sign_in(port, PRO, PRO_PASSWORD)
bearer = {"Authorization": f"Bearer {access}"}
step = call(port, "POST", "/api/v1/auth/step-up", {"password": PRO_PASSWORD}, bearer)[1]["step_up_token"]
limits = call(port, "GET", "/api/v1/risk", headers=bearer)[1]
acknowledged = 0


def saves():
    global acknowledged
    for i in range(1, 201):
        limits["max_order_value"] = 1000 + i
        try:
            status, _ = call(port, "PUT", "/api/v1/risk", limits, {**bearer, "X-Step-Up": step})
        except (OSError, urllib.error.URLError):
            return
        if 200 <= status < 300:
            acknowledged = i
        if i == 120:
            process.send_signal(signal.SIGKILL)


writer = threading.Thread(target=saves)
writer.start()
writer.join(60)
process.wait(10)
if acknowledged == 0:
    fail("no save was answered before the kill")
with sqlite3.connect(data) as db:
    integrity = db.execute("PRAGMA integrity_check").fetchone()[0]
if integrity != "ok":
    fail(f"integrity_check after kill -9: {integrity}")
process, port = start()
access = sign_in(port, PRO, PRO_PASSWORD)
stored = call(port, "GET", "/api/v1/risk", headers={"Authorization": f"Bearer {access}"})[1]["max_order_value"]
process.send_signal(signal.SIGTERM)
process.wait(10)
if stored < 1000 + acknowledged:
    fail(f"the last acknowledged save was {1000 + acknowledged}, the file holds {stored}")
# The sealing key lives apart from the data folder, readable by its owner only.
if os.path.exists(data + ".key"):
    fail("a key file lies beside the database")
if os.stat(key_file).st_mode & 0o777 != 0o600 or os.stat(os.path.dirname(key_file)).st_mode & 0o777 != 0o700:
    fail("the key file is not 0600 in a 0700 folder")
print(f"kill -9 after {acknowledged} acknowledged saves: the newest is there ({stored}), integrity ok")
subprocess.run(["rm", "-rf", folder])
