#!/usr/bin/env python3
"""Draws the scale series that run_bench.py wrote as a PNG.

    plot_series.py [SERIES.json [OUT.png]]   (default .cache/bench/series.json
                                              and series.png beside it)

Left: seconds of each pass against files, log-log, one line per contender
per pass (colour: contender, line and marker: pass), with a grey line
proportional to the files through the engine's full and no-change passes
at the smallest size. Right: the catalogue's listing against the snapshots.
Needs matplotlib (Debian's python3-matplotlib, so run it with /usr/bin/python3).
"""

import json
import os
import statistics
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.lines import Line2D  # noqa: E402
from matplotlib.ticker import FuncFormatter  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT = os.path.join(os.path.dirname(HERE), ".cache", "bench", "series.json")

CONTENDERS = [("engine", "engine (bench_backup)", "#d62728"), ("naive", "naive CopyFileA mirror", "#1f77b4"),
              ("rsync", "native rsync -a", "#2ca02c"), ("lists", "list-both-trees floor", "#7f7f7f")]
BAND = "#f5c77e"
PASSES = [("full", "full", "-", "o"), ("changed", "5% changed", "--", "s"), ("nochange", "no change", ":", "^")]


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def thousands(x, _):
    return "{:,.0f}".format(x) if x >= 1 else "{:g}".format(x)


def main():
    source = sys.argv[1] if len(sys.argv) > 1 else DEFAULT
    target = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(source), "series.png")
    with open(source) as f:
        data = json.load(f)
    sizes = data["sizes"]
    catalogue = data.get("catalogue") or {}

    fig, (ax, cx) = plt.subplots(1, 2, figsize=(13, 7.2), gridspec_kw={"width_ratios": [1.6, 1]})
    files = [s["files"] for s in sizes]
    notes = []
    for who, label, colour in CONTENDERS:
        for kind, _, style, marker in PASSES:
            xs, ys = [], []
            for s in sizes:
                v = median(s["times"].get("%s/%s" % (kind, who), []))
                if v is not None:
                    xs.append(s["files"])
                    ys.append(v)
                elif "%s/%s" % (kind, who) in s["left_out"]:
                    notes.append("%s, %s pass at %s files: left out (%s)" % (
                        label, kind.replace("changed", "5% changed").replace("nochange", "no change"),
                        "{:,}".format(s["files"]), s["left_out"]["%s/%s" % (kind, who)]))
            if xs:
                ax.plot(xs, ys, linestyle=style, marker=marker, color=colour, linewidth=1.8, markersize=6)
    for kind in ("full", "nochange"):
        base = median(sizes[0]["times"].get("%s/engine" % kind, [])) if sizes else None
        if base:
            ax.plot([files[0], files[-1]], [base, base * files[-1] / files[0]], color=BAND, linewidth=7,
                    alpha=0.6, zorder=0, solid_capstyle="round")
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xticks(files)
    ax.xaxis.set_major_formatter(FuncFormatter(thousands))
    ax.xaxis.set_minor_formatter(FuncFormatter(lambda x, _: ""))
    ax.yaxis.set_major_formatter(FuncFormatter(thousands))
    ax.set_xlabel("files in the installation")
    ax.set_ylabel("seconds per pass (median)")
    ax.set_title("Backup passes against the installation's size")
    ax.grid(True, which="major", alpha=0.35)
    ax.grid(True, which="minor", alpha=0.12)
    handles = [Line2D([], [], color=c, linewidth=2.5, label=l) for _, l, c in CONTENDERS]
    handles += [Line2D([], [], color="black", linestyle=st, marker=m, label=l) for _, l, st, m in PASSES]
    handles.append(Line2D([], [], color=BAND, linewidth=7, alpha=0.6, label="proportional to files from the\nengine's full and no-change at %s" % "{:,}".format(files[0])
                          if files else "proportional to files"))
    ax.legend(handles=handles, loc="upper center", bbox_to_anchor=(0.5, -0.11), ncol=3, fontsize=9, frameon=False)
    if notes:
        ax.text(0.99, 0.01, "\n".join(notes), transform=ax.transAxes, ha="right", va="bottom", fontsize=8.5,
                color="#1f77b4", bbox=dict(facecolor="white", edgecolor="#cccccc", alpha=0.9))

    counts = sorted(int(n) for n in catalogue)
    if counts:
        product = [median([r["product_s"] for r in catalogue[str(n)]]) for n in counts]
        straight = [median([r["straight_s"] for r in catalogue[str(n)]]) for n in counts]
        cx.plot(counts, product, color="#d62728", marker="o", linewidth=1.8, label="product (ListSnapshots)")
        cx.plot(counts, straight, color="#9467bd", marker="s", linestyle="--", linewidth=1.8,
                label="repeated selection (scaled)")
        cx.plot([counts[0], counts[-1]], [product[0], product[0] * counts[-1] / counts[0]], color=BAND,
                linewidth=7, alpha=0.6, zorder=0, solid_capstyle="round", label="proportional to snapshots")
        cx.set_xscale("log")
        cx.set_yscale("log")
        cx.set_xticks(counts)
        cx.xaxis.set_major_formatter(FuncFormatter(thousands))
        cx.xaxis.set_minor_formatter(FuncFormatter(lambda x, _: ""))
        cx.yaxis.set_major_formatter(FuncFormatter(thousands))
        cx.legend(loc="upper center", bbox_to_anchor=(0.5, -0.11), ncol=1, fontsize=9, frameon=False)
    cx.set_xlabel("snapshots in one LAST directory")
    cx.set_ylabel("seconds per listing (median)")
    cx.set_title("Catalogue (Daily list)")
    cx.grid(True, which="major", alpha=0.35)
    cx.grid(True, which="minor", alpha=0.12)

    fig.tight_layout()
    fig.savefig(target, dpi=110)
    print("series picture: " + target)


if __name__ == "__main__":
    main()
