#!/usr/bin/env python3
"""The figures of the benchmark scripts, from a hyperfine JSON export.

Commands are named by their place in the export, from 0. Every figure is
printed on one line, words separated by blanks, for `read` in bash.

  stats.py times JSON I               mean, standard deviation, min and median of command I (s)
  stats.py pooled JSON NAME           median, mean and min of every run of the commands named NAME (s),
                                      for a command given several times to take turns with others
  stats.py ratio JSON I J             I over J: ratio of the means, of the minimums, of the medians
  stats.py apart JSON I J N           (I - J) / N in microseconds: of the minimums, of the medians
  stats.py apart-pooled JSON A B N    the same for the pooled runs of the commands named A and B
  stats.py verdict VALUE TARGET       MET when VALUE is at most TARGET, else MISSED
  stats.py quotient A B               A / B, two decimals
  stats.py per SECONDS N              SECONDS / N in microseconds
  stats.py rate BYTES SECONDS         MiB per second
  stats.py mib KIB                    KiB as MiB
  stats.py against JSON NAME REF TARGET BYTES LINES RSS RSS_REF
                                      the pooled runs of NAME against those of REF on a file of
                                      BYTES and LINES: medians, means and fastest runs (ms, ms a
                                      MiB, ns a line), the ratio of the medians against TARGET,
                                      peak memory (KiB) against 8 MiB, then "verdict MET" or
                                      "verdict MISSED"
"""
import json
import statistics
import sys


def results(path):
    return json.load(open(path))["results"]


def times(path, i):
    r = results(path)[int(i)]
    print("%.6f %.6f %.6f %.6f" % (r["mean"], r["stddev"] or 0.0, r["min"], r["median"]))


def pooled(path, name):
    runs = [t for r in results(path) if r["command"] == name for t in r["times"]]
    print("%.6f %.6f %.6f" % (statistics.median(runs), statistics.fmean(runs), min(runs)))


def apart_pooled(path, a, b, n):
    def runs(name):
        return [t for r in results(path) if r["command"] == name for t in r["times"]]
    ta, tb, n = runs(a), runs(b), float(n)
    print("%.1f %.1f" % ((min(ta) - min(tb)) / n * 1e6,
                         (statistics.median(ta) - statistics.median(tb)) / n * 1e6))


def ratio(path, i, j):
    a, b = results(path)[int(i)], results(path)[int(j)]
    print("%.2f %.2f %.2f" % (a["mean"] / b["mean"], a["min"] / b["min"], a["median"] / b["median"]))


def apart(path, i, j, n):
    a, b = results(path)[int(i)], results(path)[int(j)]
    n = float(n)
    print("%.1f %.1f" % ((a["min"] - b["min"]) / n * 1e6, (a["median"] - b["median"]) / n * 1e6))


def verdict(value, target):
    print("MET" if float(value) <= float(target) else "MISSED")


def quotient(a, b):
    print("%.2f" % (float(a) / float(b)))


def per(seconds, n):
    print("%.1f" % (float(seconds) / float(n) * 1e6))


def rate(size, seconds):
    print("%.0f" % (float(size) / 1048576 / float(seconds)))


def mib(kib):
    print("%.2f" % (float(kib) / 1024))


def against(path, name, ref, target, size, lines, rss, rss_ref):
    def runs(command):
        return [t for r in results(path) if r["command"] == command for t in r["times"]]
    mib, lines, target = int(size) / 1048576, int(lines), float(target)
    figures = {}
    for command in (name, ref):
        t = runs(command)
        figures[command] = (statistics.median(t), statistics.fmean(t), min(t))
        med, mean, least = figures[command]
        print("  %-16s median %.1f ms, mean %.1f ms, fastest %.1f ms (%.3f ms a MiB, %.1f ns a line)"
              % (command + ":", med * 1e3, mean * 1e3, least * 1e3, med * 1e3 / mib, med / lines * 1e9))
    (t_med, t_mean, t_min), (r_med, r_mean, r_min) = figures[name], figures[ref]
    speed_met = t_med / r_med <= target
    memory_met = int(rss) < 8 * 1024
    print("  ratio %s / %s: median %.2f, mean %.2f, fastest %.2f (target at most %g): %s"
          % (name, ref, t_med / r_med, t_mean / r_mean, t_min / r_min, target,
             "MET" if speed_met else "MISSED"))
    print("  peak memory: %s %.2f MiB, %s %.2f MiB (target under 8 MiB): %s"
          % (name, int(rss) / 1024, ref, int(rss_ref) / 1024, "MET" if memory_met else "MISSED"))
    print("verdict", "MET" if speed_met and memory_met else "MISSED")


COMMANDS = {"times": times, "pooled": pooled, "ratio": ratio, "apart": apart, "apart-pooled": apart_pooled, "verdict": verdict, "quotient": quotient, "per": per, "rate": rate, "mib": mib, "against": against}

if __name__ == "__main__":
    if len(sys.argv) < 2 or sys.argv[1] not in COMMANDS:
        sys.exit(__doc__)
    COMMANDS[sys.argv[1]](*sys.argv[2:])
