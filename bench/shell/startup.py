#!/usr/bin/env python3
"""Start-up and memory of selmora against the bare WebKitGTK floor program.

Interleaved runs under a private Xvfb + openbox. For each run: exec -> load finished,
exec -> page script ran (both reported by the programs on the monotonic clock), then,
after the page has settled, PSS summed over the program and every process below it
(the WebKit helpers) from /proc/<pid>/smaps_rollup. Prints medians and ratios.

BENCH_BEFORE=<another build folder> adds that build's program to the same interleaved runs,
so a change is measured against the program before it and the floor in one session.
"""
import os, signal, statistics, subprocess, sys, tempfile, time

build = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else "build")
runs = int(os.environ.get("BENCH_RUNS", "5"))
settle = float(os.environ.get("BENCH_SETTLE_SECONDS", "3"))
programs = {
    "selmora": os.path.join(build, "shell", "selmora-instrumented"),
    "floor": os.path.join(build, "shell", "selmora-webkit-floor"),
}
if os.environ.get("BENCH_BEFORE"):
    programs["before"] = os.path.join(os.path.realpath(os.environ["BENCH_BEFORE"]), "shell", "selmora-instrumented")


def free_display():
    for n in range(150, 300):
        if not os.path.exists(f"/tmp/.X{n}-lock") and not os.path.exists(f"/tmp/.X11-unix/X{n}"):
            return f":{n}"
    raise SystemExit("bench: no free X display")


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def pss_kib(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def run_once(program, env):
    start = time.monotonic()
    proc = subprocess.Popen([program], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
    stamps = {}
    deadline = start + 120
    while len(stamps) < 2 and time.monotonic() < deadline:
        line = proc.stdout.readline()
        if not line:
            break
        parts = line.split()
        if len(parts) == 3 and parts[0] == "selmora-test:" and parts[1] in ("load-finished", "page-ran"):
            stamps.setdefault(parts[1], int(parts[2]) / 1e6 - start)
    time.sleep(settle)
    pss = pss_kib(descendants(proc.pid))
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    if len(stamps) < 2:
        raise SystemExit(f"bench: {os.path.basename(program)} did not report both stamps: {stamps}")
    return stamps["load-finished"], stamps["page-ran"], pss


def main():
    for name, program in programs.items():
        if not os.access(program, os.X_OK):
            raise SystemExit(f"bench: {program} is not built")
    display = free_display()
    started = []
    with tempfile.TemporaryDirectory(prefix="selmora-bench.") as home:
        xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(xvfb)
        try:
            env = dict(os.environ, DISPLAY=display, HOME=home, XDG_DATA_HOME=f"{home}/data",
                       XDG_CACHE_HOME=f"{home}/cache", XDG_CONFIG_HOME=f"{home}/config",
                       WEBKIT_DISABLE_COMPOSITING_MODE="1")
            env.pop("SELMORA_TEST_SCRIPT", None)
            for _ in range(100):
                if subprocess.run(["xdpyinfo"], env=env, capture_output=True).returncode == 0:
                    break
                time.sleep(0.1)
            started.append(subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            time.sleep(1)
            results = {name: [] for name in programs}
            for program in programs.values():  # warm the disk cache for each
                run_once(program, env)
            for i in range(runs):
                for name, program in programs.items():
                    results[name].append(run_once(program, env))
                    load, ran, pss = results[name][-1]
                    print(f"  run {i + 1} {name:8} load {load * 1000:7.0f} ms  page-ran {ran * 1000:7.0f} ms"
                          f"  PSS {pss / 1024:7.1f} MiB", flush=True)
        finally:
            for p in reversed(started):
                p.terminate()
                p.wait()

    def median(name, index):
        return statistics.median(r[index] for r in results[name])

    print(f"\nstart-up and memory, median of {runs} interleaved runs (target: ratio <= 1.15)")
    print(f"  load average {' '.join(f'{x:.1f}' for x in os.getloadavg())} on {os.cpu_count()} cores")
    for index, label, unit, scale in ((0, "exec -> load finished", "ms", 1000), (1, "exec -> page script ran", "ms", 1000),
                                      (2, "PSS, program + WebKit processes", "MiB", 1 / 1024)):
        f = median("floor", index)
        line = f"  {label:34} floor {f * scale:8.1f} {unit}"
        for name in (n for n in programs if n != "floor"):
            s = median(name, index)
            line += f"  {name} {s * scale:8.1f} {unit} ratio {s / f:5.2f}"
        print(line)


if __name__ == "__main__":
    main()
