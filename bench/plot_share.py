#!/usr/bin/env python3
"""Draws the slow share and the engine's own cost per file as one picture.

    plot_share.py SHARE.json CALLS.json OUT.png [SERIES.json] [--local FILES=SECONDS,...]

SHARE.json and CALLS.json are what run_bench.py writes for its share and
calls cases; SERIES.json (the scale series, if it ran) or --local (the full
passes of an earlier series) give local full passes of the engine beside the
ones on the drive that finds names in any case. Either of the first two may
be missing (its panel is left empty). Needs matplotlib (scripts/bench runs
this with Debian's Python).
"""

import json
import os
import statistics
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

KINDS = [("full", "full"), ("nochange", "no change"), ("changed", "5% changed")]
WHO = [("engine", "engine"), ("naive", "naive CopyFileA mirror"), ("xcopy", "xcopy"),
       ("lists", "list-both floor")]
GROUPS = [("names", ("getattr", "access")), ("opens", ("open", "create")), ("diropen", ("opendir",)),
          ("closes", ("close",)), ("writes", ("write",)), ("flushes", ("fsync",)), ("volume", ("statfs",)),
          ("changes", ("mkdir", "unlink", "rmdir", "rename", "link", "truncate", "utimens", "chmod", "chown",
                       "setxattr", "removexattr", "fallocate"))]


def load(path):
    if not path or not os.path.exists(path):
        return None
    with open(path) as f:
        return json.load(f)


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else float("nan")


def share_panel(ax, share):
    if not share:
        ax.set_axis_off()
        return
    times = share["times"]
    width = 0.2
    for i, (who, label) in enumerate(WHO):
        values = [median(times.get("%s/%s" % (kind, who), [])) for kind, _ in KINDS]
        bars = ax.bar([k + (i - 1.5) * width for k in range(len(KINDS))], values, width, label=label)
        for bar, v in zip(bars, values):
            ax.annotate("%.3g" % v, (bar.get_x() + bar.get_width() / 2, v), ha="center", va="bottom", fontsize=7)
    ax.set_xticks(range(len(KINDS)))
    ax.set_xticklabels([label for _, label in KINDS])
    ax.set_yscale("log")
    ax.set_ylabel("seconds (log)")
    ax.set_title("Slow share, %d files: %.1f ms a request, %.1f ms a flush"
                 % (share["files"], share["delay_us"] / 1000, share["flush_delay_us"] / 1000), fontsize=10)
    ax.legend(fontsize=8)


def per_file_panel(ax, calls, series, given):
    if not calls:
        ax.set_axis_off()
        return
    sizes = calls["sizes"]
    files = [s["files"] for s in sizes]
    ax.plot(files, [s["times"]["full"] / s["files"] * 1000 for s in sizes], "o-",
            label="engine, drive finding names in any case")
    local = {s["files"]: s["local_full"] for s in sizes if s.get("local_full")}
    local.update(given)
    if series:
        local.update({s["files"]: median(s["times"]["full/engine"]) for s in series["sizes"]
                      if s["times"].get("full/engine")})
    local = sorted((f, t / f * 1000) for f, t in local.items())
    if local:
        ax.plot([f for f, _ in local], [t for _, t in local], "s--", label="engine, local disk (Wine's name search)")
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlabel("files backed up")
    ax.set_ylabel("ms per copied file, full pass (log)")
    ax.set_title("Full pass: time per copied file", fontsize=10)
    ax.legend(fontsize=8)


def requests_panel(ax, calls):
    if not calls:
        ax.set_axis_off()
        return
    sizes = calls["sizes"]
    files = [s["files"] for s in sizes]
    for name, members in GROUPS:
        ax.plot(files, [sum(s["calls"]["full"].get(m, 0) for m in members) / s["files"] for s in sizes], "o-",
                label=name)
    listings = [s["calls"]["full"].get("readdir", 0) / s["files"] for s in sizes]
    ax.plot(files, listings, "x:", label="listing requests")
    ax.set_xscale("log")
    ax.set_xlabel("files backed up")
    ax.set_ylabel("requests per copied file")
    ax.set_title("Full pass: the drive's requests per copied file", fontsize=10)
    ax.legend(fontsize=7, ncol=2)


def main():
    args = sys.argv[1:]
    given = {}
    if "--local" in args:
        at = args.index("--local")
        given = {int(f): float(t) for f, t in (pair.split("=") for pair in args[at + 1].split(","))}
        del args[at:at + 2]
    if len(args) not in (3, 4):
        raise SystemExit(__doc__)
    share, calls = load(args[0]), load(args[1])
    series = load(args[3]) if len(args) == 4 else None
    fig, axes = plt.subplots(1, 3, figsize=(16, 4.8))
    share_panel(axes[0], share)
    per_file_panel(axes[1], calls, series, given)
    requests_panel(axes[2], calls)
    fig.tight_layout()
    fig.savefig(sys.argv[3], dpi=100)


if __name__ == "__main__":
    main()
