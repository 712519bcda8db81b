#!/usr/bin/env python3
"""Times a benchmark's two sides as whole processes, to check the ratio it prints from outside.

Each round runs the anchor's command, then the project's, each a process of its own started
without a shell, and reads the kernel's accounting of it: CPU seconds (user plus system, of the
process and the children it waited for) and wall seconds, divided by the operations a run makes
(--anchor-count / --project-count); with --peak, the largest resident size too. With
--anchor-base / --project-base, the same commands doing none of the measured work run as well
and their medians are taken off, so a side's figure is the work alone, not the process's start
and set-up. Prints min / median / max of project/anchor, round by round.

The benchmarks' own one-side modes, for example:
  whole_process.py --anchor 'host_bench --only anchor 400 300' --anchor-count 300 \
      --project 'host_bench --only project 400 300' --project-count 300 \
      --anchor-base 'host_bench --only anchor 400 0' --project-base 'host_bench --only project 400 0'
  (under one xvfb-run); bench_chooser --only icu|group|search|keys NAMES REPEAT;
  bench_runloop --only SIDE REPEAT; net_bench --serve, then --bare-get / --client-calls /
  --client-download against its addresses (curl for the download); picker_bench --make-album N,
  then --only SIDE FOLDER; media_bench --make-clip FILE, then --only bare|client IN OUT
  (gst-launch-1.0 with the anchor's pipeline as a second anchor); app_cold_start_bench
  --serve-home DIR, then kelvo_bare_gtk_text_start against
  'env KELVO_HOME=DIR KELVO_SETTINGS=DIR/settings.json kelvo --exit-on-screen LoginViewController2 --quit-after 30'.
"""

import argparse
import os
import shlex
import statistics
import subprocess
import sys
import time


def run(command):
    """CPU and wall seconds and peak resident bytes of one whole process."""
    start = time.monotonic()
    child = subprocess.Popen(shlex.split(command), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"{command!r} ended with {child.returncode}")
    return usage.ru_utime + usage.ru_stime, wall, usage.ru_maxrss * 1024


def spread(values):
    return min(values), statistics.median(values), max(values)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--anchor", required=True)
    parser.add_argument("--project", required=True)
    parser.add_argument("--anchor-base")
    parser.add_argument("--project-base")
    parser.add_argument("--anchor-count", type=float, default=1, help="operations one anchor run makes")
    parser.add_argument("--project-count", type=float, default=1, help="operations one project run makes")
    parser.add_argument("--label", default="project/anchor")
    parser.add_argument("--peak", action="store_true", help="also the ratio of peak resident memory (set-up not taken off)")
    args = parser.parse_args()
    rounds = max(5, args.rounds)
    with_base = bool(args.anchor_base and args.project_base)
    figures = {"anchor": [], "project": [], "anchor_base": [], "project_base": []}
    run(args.anchor)  # warm: page cache, fonts
    run(args.project)
    for _ in range(rounds):
        figures["anchor"].append(run(args.anchor))
        figures["project"].append(run(args.project))
        if with_base:
            figures["anchor_base"].append(run(args.anchor_base))
            figures["project_base"].append(run(args.project_base))
    load = os.getloadavg()[0]
    for index, name in ((0, "cpu"), (1, "wall")):
        if name == "wall" and args.peak:
            peaks = [(p[2] / a[2]) for a, p in zip(figures["anchor"], figures["project"])]
            low, mid, high = spread(peaks)
            print(f"{args.label} peak memory: anchor {statistics.median(f[2] for f in figures['anchor']) / 2**20:.1f} MiB,"
                  f" project {statistics.median(f[2] for f in figures['project']) / 2**20:.1f} MiB;"
                  f" ratio min {low:.3f} median {mid:.3f} max {high:.3f}")
        a_base = statistics.median(f[index] for f in figures["anchor_base"]) if with_base else 0
        p_base = statistics.median(f[index] for f in figures["project_base"]) if with_base else 0
        anchor = [(f[index] - a_base) / args.anchor_count for f in figures["anchor"]]
        project = [(f[index] - p_base) / args.project_count for f in figures["project"]]
        ratios = [p / a for a, p in zip(anchor, project) if a > 0]
        low, mid, high = spread(ratios)
        print(f"{args.label} {name}: anchor {statistics.median(anchor):.6f} s, project {statistics.median(project):.6f} s"
              f"{' (set-up taken off: %.4f / %.4f s)' % (a_base, p_base) if with_base else ''};"
              f" ratio min {low:.3f} median {mid:.3f} max {high:.3f} ({rounds} rounds, load {load:.2f})")


if __name__ == "__main__":
    main()
