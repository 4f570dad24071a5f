#!/usr/bin/env python3
"""Whole-process benchmark of qzmc and qzsc on generated applications.

    python3 bench/run_bench.py [--runs 5] [--scales 1,10] [--build-dir build-release]
                               [--no-build] [--no-compare]

1. Builds release binaries in their own build folder (Release, no tests).
2. Generates the synthetic application at each scale (bench/gen_app.py).
3. Runs, as whole processes with the application folder as working directory:
   - qzmc over all templates and script modules (one process),
   - qzmc once per package (common files plus that package), one process
     each, summed: the way an app split into packages is built,
   - qzsc in page mode over every page sheet and the shared sheets,
   and, when the comparison tools can be installed with npm into
   <build-dir>/bench-tools, the same sheets through lightningcss and the same
   templates (in that tool's syntax) through @vue/compiler-dom.
4. Prints, per row: median wall time over the runs, MB/s of input, peak
   resident memory, the scale-10 to scale-1 ratios, our throughput as a
   multiple of the comparison tools', and PASS/MISS for each target.

A compiler that fails is reported with the head of its standard error and the
benchmark goes on. MB is 10^6 bytes throughout. Results are also written to
<build-dir>/bench/results.json.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
MB = 1e6

# Targets the report checks.
TARGET_MBPS = 100.0          # each compiler at the largest scale
TARGET_SCALING = 1.1         # time ratio <= 1.1 x input ratio (11 x from scale 1 to 10)
TARGET_MEM_FACTOR = 8.0      # peak memory <= factor * input + slack
TARGET_MEM_SLACK_MB = 20.0

COMPARE_PACKAGES = [("lightningcss", "1.33.0"), ("@vue/compiler-dom", "3.5.45")]
NPM_TIMEOUT_S = 600


def log(msg):
    print(msg, flush=True)


def stderr_head(text, lines=6, chars=800):
    head = "\n".join(text.strip().splitlines()[:lines])
    return head[:chars] if head else "(no output on stderr)"


# ---------------------------------------------------------------- processes


class RunResult:
    def __init__(self, ok, wall, maxrss_kb, rc, err, cpu=0.0):
        self.ok = ok
        self.wall = wall
        self.cpu = cpu
        self.maxrss_kb = maxrss_kb
        self.rc = rc
        self.err = err


# The peak resident memory wait4 reports for a child of this script starts at
# the script's own (the child is a copy of the Python process until it runs
# the program), about 17 MB. GNU time, a small program, runs the program in a
# child of its own and reports that child's peak alone, so the untimed
# warm-up run measures memory through it when it is installed.
TIME_BIN = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None


def run_process(args, cwd, stdout_path=None, peak_via_time=False):
    """Runs one process; wall time comes from wait4, and so does the peak
    resident memory unless `peak_via_time` and GNU time is installed."""
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    peak_file = None
    if peak_via_time and TIME_BIN:
        peak_file = os.path.join(tempfile.gettempdir(), "qz-bench-peak-%d" % os.getpid())
        args = [TIME_BIN, "-f", "%M", "-o", peak_file] + list(args)
    try:
        t0 = time.perf_counter()
        proc = subprocess.Popen(args, cwd=cwd, stdout=out, stderr=subprocess.PIPE)
        # Only messages go to stderr; reading it to the end before waiting
        # keeps a full pipe from blocking the child.
        err = proc.stderr.read()
        _, status, rusage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - t0
        proc.returncode = rc = os.waitstatus_to_exitcode(status)
        proc.stderr.close()
    except OSError as e:
        return RunResult(False, 0.0, 0, -1, str(e))
    finally:
        if stdout_path:
            out.close()
    maxrss_kb = rusage.ru_maxrss
    if peak_file:
        try:
            with open(peak_file) as fh:
                # The last line: GNU time writes a status line first when the
                # program fails.
                maxrss_kb = int(fh.read().split()[-1])
        except (OSError, ValueError, IndexError):
            pass
        finally:
            if os.path.exists(peak_file):
                os.remove(peak_file)
    return RunResult(rc == 0, wall, maxrss_kb, rc, err.decode("utf-8", "replace"),
                     rusage.ru_utime + rusage.ru_stime)


class Measure:
    """One benchmark row at one scale."""

    def __init__(self, key, in_bytes, files, name=None):
        self.key = key                # stable row name used by the report
        self.name = name or key       # displayed name
        self.in_bytes = in_bytes
        self.largest_process_bytes = in_bytes   # input of the biggest single process
        self.files = files
        self.walls = []
        self.cpus = []
        self.peak_kb = 0
        self.out_bytes = 0
        self.error = None
        self.note = ""
        self.inner_ms = None      # comparison tools: time inside their compile calls

    @property
    def ok(self):
        return self.error is None and bool(self.walls)

    @property
    def median(self):
        return statistics.median(self.walls) if self.walls else None

    @property
    def cpu_median(self):
        return statistics.median(self.cpus) if self.cpus else None

    @property
    def mbps(self):
        return self.in_bytes / MB / self.median if self.ok and self.median > 0 else None

    @property
    def peak_mb(self):
        return self.peak_kb * 1024 / MB

    def as_dict(self):
        return {"name": self.name, "in_bytes": self.in_bytes, "files": self.files,
                "walls": self.walls, "median_s": self.median, "cpus": self.cpus,
                "median_cpu_s": self.cpu_median, "mbps": self.mbps,
                "peak_mb": self.peak_mb if self.ok else None, "out_bytes": self.out_bytes,
                "error": self.error, "note": self.note, "inner_ms": self.inner_ms}


def measure(m, jobs, runs, cwd, out_paths, check=None):
    """jobs: list of argument lists run one after the other as one sample.
    One untimed warm-up sample first; then `runs` timed samples. Each sample
    starts with the outputs of the ones before it written out (sync, not
    timed): otherwise the kernel's deferred writing of earlier samples'
    outputs (22 MB per per-package sample at scale 10) lands on the later
    samples and on the other core, and the rows with many outputs measure
    that rather than the compiler."""
    for sample in range(runs + 1):
        os.sync()
        total = cpu = 0.0
        for args, out_path in zip(jobs, out_paths):
            r = run_process(args, cwd, out_path, peak_via_time=(sample == 0))
            if not r.ok:
                m.error = "%s exited with status %d:\n%s" % (
                    os.path.basename(args[0]), r.rc, stderr_head(r.err))
                if "(>10M)" in r.err:
                    m.error += ("\n(qzmc refuses to write more than 10 MiB of generated code in one run;"
                                " the per-package row measures the same app in smaller runs)")
                return m
            total += r.wall
            cpu += r.cpu
            if sample == 0 or not TIME_BIN:
                m.peak_kb = max(m.peak_kb, r.maxrss_kb)
            if sample == 0 and check:
                problem = check(out_path, r)
                if problem:
                    m.error = problem
                    return m
        if sample > 0:
            m.walls.append(total)
            m.cpus.append(cpu)
    m.out_bytes = sum(os.path.getsize(p) for p in out_paths if p and os.path.exists(p))
    return m


# ------------------------------------------------------------------- build


def build(build_dir, skip):
    """Returns {program: path or None} and a list of build problems."""
    programs = {"qzmc": os.path.join(build_dir, "qzmc"), "qzsc": os.path.join(build_dir, "qzsc")}
    problems = []
    if skip:
        for name, path in programs.items():
            if not os.path.exists(path):
                problems.append("%s: no binary at %s" % (name, path))
                programs[name] = None
        return programs, problems
    cfg = subprocess.run(["cmake", "-S", REPO, "-B", build_dir, "-G", "Ninja",
                          "-DCMAKE_BUILD_TYPE=Release", "-DQZ_BUILD_TESTS=OFF"],
                         capture_output=True, text=True)
    if cfg.returncode != 0:
        problems.append("configure failed:\n" + stderr_head(cfg.stderr + cfg.stdout, 12, 2000))
        return {k: None for k in programs}, problems
    for name in programs:
        b = subprocess.run(["cmake", "--build", build_dir, "--target", name, "-j", "2"],
                           capture_output=True, text=True)
        if b.returncode != 0:
            lines = [l for l in (b.stdout + b.stderr).splitlines() if "error" in l.lower()]
            problems.append("%s: build failed:\n%s" % (name, "\n".join(lines[:8]) or stderr_head(b.stdout, 12)))
            programs[name] = None
    return programs, problems


# ------------------------------------------------------ comparison tools


def install_tools(tools_dir):
    """Installs the comparison packages; returns (ok, message)."""
    def present():
        return all(os.path.exists(os.path.join(tools_dir, "node_modules", *name.split("/"), "package.json"))
                   for name, _ in COMPARE_PACKAGES)

    if present():
        return True, "already installed in " + tools_dir
    if not shutil.which("node") or not shutil.which("npm"):
        return False, "node or npm not found"
    os.makedirs(tools_dir, exist_ok=True)
    pkg_json = os.path.join(tools_dir, "package.json")
    if not os.path.exists(pkg_json):
        with open(pkg_json, "w") as fh:
            fh.write('{ "name": "qz-bench-tools", "private": true }\n')
    last = ""
    for packages in ([n + "@" + v for n, v in COMPARE_PACKAGES], [n for n, _ in COMPARE_PACKAGES]):
        try:
            r = subprocess.run(["npm", "install", "--prefix", tools_dir, "--no-audit", "--no-fund",
                                "--loglevel=error"] + packages,
                               capture_output=True, text=True, timeout=NPM_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            return False, "npm install timed out after %d s (no network?)" % NPM_TIMEOUT_S
        if r.returncode == 0 and present():
            return True, "installed " + " ".join(packages) + " into " + tools_dir
        last = stderr_head(r.stderr or r.stdout, 4, 400)
    return False, "npm install failed: " + last


def compare_row(name, driver, tools_dir, src_dir, manifest_path, out_path, runs, cwd, in_bytes, files):
    m = Measure(name, in_bytes, files)
    args = ["node", os.path.join(HERE, "drivers", driver), tools_dir, src_dir, manifest_path, out_path]
    stats_path = out_path + ".stats"
    measure(m, [args], runs, cwd, [stats_path])
    if m.ok:
        with open(stats_path) as fh:
            lines = [l for l in fh.read().splitlines() if l.startswith("{")]
        if lines:
            info = json.loads(lines[-1])
            m.inner_ms = info.get("ms")
            m.out_bytes = os.path.getsize(out_path) if os.path.exists(out_path) else 0
            notes = []
            if info.get("errors"):
                notes.append("%d files with errors (first: %s)" % (info["errors"], info.get("firstError", "")[:200]))
            if info.get("warnings"):
                notes.append("%d warnings" % info["warnings"])
            m.note = "; ".join(notes)
    return m


# ----------------------------------------------------------------- report


def fmt(v, form, none="-"):
    return none if v is None else format(v, form)


def print_table(rows_by_scale):
    log("")
    log("%-7s %-28s %9s %6s %10s %8s %9s %9s %10s" % (
        "scale", "row", "input MB", "files", "median s", "cpu s", "MB/s", "peak MB", "output MB"))
    for scale, rows in rows_by_scale:
        for m in rows:
            if m.ok:
                log("%-7s %-28s %9.3f %6d %10.4f %8.3f %9.1f %9.1f %10.3f" % (
                    scale, m.name, m.in_bytes / MB, m.files, m.median, m.cpu_median, m.mbps, m.peak_mb,
                    m.out_bytes / MB))
                if m.note:
                    log("        note: " + m.note)
            else:
                log("%-7s %-28s %9.3f %6d   FAILED" % (scale, m.name, m.in_bytes / MB, m.files))
                for line in (m.error or "no result").splitlines():
                    log("        | " + line)


def load_note(load_before):
    """Wall times are only as good as the machine is quiet: say so."""
    cores = os.cpu_count() or 1
    load_after = os.getloadavg()[0]
    log("\nload average (1 min): %.2f before, %.2f after, on %d cores" % (load_before, load_after, cores))
    if max(load_before, load_after) > 0.5 * cores:
        log("  WARNING: the machine was busy; wall times are inflated. The cpu s column"
            " (user + system time of the processes) is less affected.")


def verdict(ok):
    return "PASS" if ok else "MISS"


def main(argv):
    ap = argparse.ArgumentParser(description="Benchmark qzmc and qzsc on generated applications.")
    ap.add_argument("--runs", type=int, default=5, help="timed runs per row (after one warm-up run)")
    ap.add_argument("--scales", default="1,10", help="comma-separated scales (default 1,10)")
    ap.add_argument("--build-dir", default=os.path.join(REPO, "build-release"))
    ap.add_argument("--no-build", action="store_true", help="use the binaries already in --build-dir")
    ap.add_argument("--no-compare", action="store_true", help="skip the comparison tools")
    args = ap.parse_args(argv)
    scales = [int(s) for s in args.scales.split(",") if s.strip()]
    build_dir = os.path.abspath(args.build_dir)
    work = os.path.join(build_dir, "bench")
    os.makedirs(work, exist_ok=True)

    log("== build (%s)" % build_dir)
    programs, problems = build(build_dir, args.no_build)
    for p in problems:
        log("  " + p.replace("\n", "\n  "))
    for name, path in programs.items():
        log("  %s: %s" % (name, path or "not available"))

    tools_dir = os.path.join(build_dir, "bench-tools")
    compare = False
    if args.no_compare:
        log("== comparison tools: skipped (--no-compare)")
    else:
        ok, msg = install_tools(tools_dir)
        compare = ok
        log("== comparison tools: " + msg.replace("\n", "; ") + ("" if ok else " -- comparison skipped"))

    load_before = os.getloadavg()[0]
    rows_by_scale = []
    results = {"scales": {}, "build_problems": problems}
    for scale in scales:
        out_dir = os.path.join(work, "scale-%d" % scale)
        log("== generate scale %d" % scale)
        g = subprocess.run([sys.executable, os.path.join(HERE, "gen_app.py"), "--scale", str(scale),
                            "--out", out_dir], capture_output=True, text=True)
        if g.returncode != 0:
            log("  generator failed:\n" + g.stderr)
            return 2
        log("  " + g.stdout.strip())
        manifest_path = os.path.join(out_dir, "manifest.json")
        with open(manifest_path) as fh:
            man = json.load(fh)
        app = os.path.join(out_dir, "app")
        outs = os.path.join(out_dir, "out")
        os.makedirs(outs, exist_ok=True)
        rows = []

        def app_bytes(names):
            return sum(os.path.getsize(os.path.join(app, n)) for n in names)

        qzmc, qzsc = programs["qzmc"], programs["qzsc"]
        markup = man["markup"]
        m = Measure("qzmc (whole app)", app_bytes(markup), len(markup))
        if qzmc:
            log("  qzmc, whole app ...")
            out = os.path.join(outs, "qzmc-all.js")
            measure(m, [[qzmc, "-o", out] + markup], args.runs, app, [out])
        else:
            m.error = "qzmc not built"
        rows.append(m)

        jobs, job_outs, pkg_bytes, pkg_files = [], [], 0, 0
        for i, files in enumerate(man["packages"]):
            names = man["common"] + files
            out = os.path.join(outs, "qzmc-pkg%d.js" % i)
            jobs.append([qzmc, "-o", out] + names)
            job_outs.append(out)
            pkg_bytes += app_bytes(names)
            pkg_files += len(names)
        m = Measure("qzmc (per package)", pkg_bytes, pkg_files,
                    "qzmc (per package, x%d)" % len(jobs))
        m.largest_process_bytes = max(app_bytes(j[3:]) for j in jobs) if jobs else 0
        if qzmc:
            log("  qzmc, per package ...")
            measure(m, jobs, args.runs, app, job_outs)
        else:
            m.error = "qzmc not built"
        rows.append(m)

        sheets = man["style_pages"] + man["style_others"]
        m = Measure("qzsc (page mode)", man["style_bytes"], len(sheets))
        if qzsc:
            log("  qzsc, page mode ...")
            out = os.path.join(outs, "qzsc-pages.txt")

            def check_record(path, r):
                with open(path, "rb") as fh:
                    head = fh.read(64)
                if not head.startswith(b"version="):
                    return "qzsc exited 0 but wrote no page record (output starts %r)" % head[:40]
                return None
            measure(m, [[qzsc, "-o", out, "-pc", str(len(man["style_pages"]))] + sheets],
                    args.runs, app, [out], check_record)
        else:
            m.error = "qzsc not built"
        rows.append(m)

        if compare:
            log("  lightningcss ...")
            rows.append(compare_row("lightningcss (same sheets)", "css_compare.cjs", tools_dir, app,
                                    manifest_path, os.path.join(outs, "lightningcss.css"), args.runs,
                                    out_dir, man["style_bytes"], len(sheets)))
            log("  @vue/compiler-dom ...")
            rows.append(compare_row("vue compiler-dom (templates)", "template_compare.cjs", tools_dir,
                                    os.path.join(out_dir, "vue"), manifest_path,
                                    os.path.join(outs, "vue.js"), args.runs, out_dir,
                                    man["vue_bytes"], len(man["vue"])))
        rows_by_scale.append((scale, rows))
        results["scales"][str(scale)] = [r.as_dict() for r in rows]

    print_table(rows_by_scale)
    load_note(load_before)
    summary = report(rows_by_scale)
    results["summary"] = summary
    with open(os.path.join(work, "results.json"), "w") as fh:
        json.dump(results, fh, indent=1)
        fh.write("\n")
    log("\nresults: " + os.path.join(work, "results.json"))
    return 0


def report(rows_by_scale):
    by = {scale: {m.key: m for m in rows} for scale, rows in rows_by_scale}
    scales = [s for s, _ in rows_by_scale]
    lo, hi = min(scales), max(scales)
    lines = []

    def row(scale, key):
        return by.get(scale, {}).get(key)

    ours = ["qzmc (whole app)", "qzmc (per package)", "qzsc (page mode)"]
    if hi != lo:
        log("\n== scale %d / scale %d" % (hi, lo))
        for key in ours + ["lightningcss (same sheets)", "vue compiler-dom (templates)"]:
            a, b = row(lo, key), row(hi, key)
            if a and b and a.ok and b.ok:
                log("  %-30s time x%.2f for input x%.2f, peak memory x%.2f" % (
                    key, b.median / a.median, b.in_bytes / a.in_bytes, b.peak_mb / a.peak_mb))
            elif a or b:
                log("  %-30s n/a (a run failed)" % key)

    log("\n== against the comparison tools (our MB/s as a multiple of theirs)")
    pairs = [("qzsc (page mode)", "lightningcss (same sheets)"),
             ("qzmc (whole app)", "vue compiler-dom (templates)"),
             ("qzmc (per package)", "vue compiler-dom (templates)")]
    any_pair = False
    for scale in scales:
        for ours_key, theirs_key in pairs:
            a, b = row(scale, ours_key), row(scale, theirs_key)
            if not b:
                continue
            any_pair = True
            if a and a.ok and b.ok:
                inner = ""
                if b.inner_ms:
                    inner = "; vs their time inside compile calls only (%.1f MB/s): x%.2f" % (
                        b.in_bytes / MB / (b.inner_ms / 1000), a.mbps / (b.in_bytes / MB / (b.inner_ms / 1000)))
                log("  scale %-3d %-20s vs %-30s x%.2f (whole processes: %.1f vs %.1f MB/s%s)" % (
                    scale, ours_key, theirs_key, a.mbps / b.mbps, a.mbps, b.mbps, inner))
            else:
                log("  scale %-3d %-20s vs %-30s n/a (a run failed)" % (scale, ours_key, theirs_key))
    if not any_pair:
        log("  skipped")

    log("\n== targets")
    summary = []

    def target(label, ok, detail):
        state = "n/a " if ok is None else verdict(ok)
        log("  %s  %-58s %s" % (state, label, detail))
        summary.append({"target": label, "result": state.strip(), "detail": detail})

    for key in ours:
        b = row(hi, key)
        if b is None:
            continue
        if b.ok:
            target("%s >= %.0f MB/s at scale %d" % (key, TARGET_MBPS, hi), b.mbps >= TARGET_MBPS,
                   "%.1f MB/s" % b.mbps)
        else:
            target("%s >= %.0f MB/s at scale %d" % (key, TARGET_MBPS, hi), False, "run failed")
        a = row(lo, key)
        if hi != lo and a is not None:
            if a.ok and b.ok:
                # The bound follows the input the row actually grew by (the
                # generator gives about 10x; the per-package row, whose
                # packages all repeat the common files, a little more).
                ratio = b.median / a.median
                limit = TARGET_SCALING * b.in_bytes / a.in_bytes
                target("%s time(scale %d) <= %.1f x time(scale %d)" % (key, hi, limit, lo), ratio <= limit,
                       "x%.2f for input x%.2f" % (ratio, b.in_bytes / a.in_bytes))
            else:
                target("%s time(scale %d) <= %.1f x time(scale %d)" % (key, hi, TARGET_SCALING * hi / lo, lo), False,
                       "run failed")
        for scale in scales:
            m = row(scale, key)
            if m is None:
                continue
            # Per-package rows run one process per package: the bound uses
            # the input of the largest of them.
            if m.ok:
                limit = TARGET_MEM_FACTOR * m.largest_process_bytes / MB + TARGET_MEM_SLACK_MB
                target("%s peak memory <= %.0f x input + %.0f MB at scale %d" % (
                    key, TARGET_MEM_FACTOR, TARGET_MEM_SLACK_MB, scale), m.peak_mb <= limit,
                    "%.1f MB (limit %.1f MB)" % (m.peak_mb, limit))
            else:
                target("%s peak memory at scale %d" % (key, scale), False, "run failed")
    return summary


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
