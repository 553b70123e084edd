#!/usr/bin/env python3
"""Runs the same benchmark of two build folders in turns and prints each figure side by side.

On a shared machine the load changes from minute to minute, so an old build measured now and a
new one measured later compare two different machines. Here the two take turns within one run
(the order flips every round), and a figure is judged by the ratio of its medians.

  bench/compare_builds.py --old ../old/build-release --new build-release --rounds 5 \
      --figure 'single disk=single set on disk\\s+engine\\s+([0-9.]+)/s' --higher-is-better \
      -- bench/bench_documents --benchmark_filter=write/single

Each --figure is LABEL=REGEX, the regex's first group being the number; --higher-is-better
applies to the figures that follow it on the command line, --lower-is-better (the default) too.
The command after -- is run from each build folder; its output is kept under --log.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--old", required=True, help="build folder of the earlier commit")
    parser.add_argument("--new", required=True, help="build folder of this commit")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--log", default=None, help="folder for the output of every run")
    parser.add_argument("--timeout", type=int, default=1800, help="seconds per run")
    figures = []

    class FigureAction(argparse.Action):
        def __call__(self, parser, namespace, value, option_string=None):
            label, separator, pattern = value.partition("=")
            if not separator:
                parser.error("--figure takes LABEL=REGEX")
            figures.append((label, re.compile(pattern), namespace.higher))

    parser.set_defaults(higher=False)
    parser.add_argument("--higher-is-better", dest="higher", action="store_true")
    parser.add_argument("--lower-is-better", dest="higher", action="store_false")
    parser.add_argument("--figure", action=FigureAction, default=None)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    command = options.command[1:] if options.command[:1] == ["--"] else options.command
    if not command or not figures:
        parser.error("give at least one --figure and a command after --")
    return options, figures, command


def run_once(folder, command, timeout, log_path):
    program = os.path.join(folder, command[0])
    result = subprocess.run([program] + command[1:], cwd=folder, capture_output=True, text=True,
                            timeout=timeout)
    output = result.stdout + result.stderr
    if log_path:
        with open(log_path, "w", encoding="utf-8") as log:
            log.write(output)
    if result.returncode != 0:
        sys.exit(f"{program} failed with {result.returncode}:\n{output[-2000:]}")
    return output


def figure_values(output, figures):
    values = {}
    for label, pattern, _ in figures:
        match = pattern.search(output)
        values[label] = float(match.group(1)) if match else None
    return values


def main():
    options, figures, command = parse_arguments()
    if options.log:
        os.makedirs(options.log, exist_ok=True)
    sides = {"old": os.path.abspath(options.old), "new": os.path.abspath(options.new)}
    measured = {side: {label: [] for label, _, _ in figures} for side in sides}
    for round_number in range(options.rounds):
        order = ["old", "new"] if round_number % 2 == 0 else ["new", "old"]
        for side in order:
            log_path = (os.path.join(options.log, f"{side}-{round_number + 1}.txt")
                        if options.log else None)
            output = run_once(sides[side], command, options.timeout, log_path)
            for label, value in figure_values(output, figures).items():
                if value is not None:
                    measured[side][label].append(value)
        shown = ", ".join(
            f"{label} old {measured['old'][label][-1:]} new {measured['new'][label][-1:]}"
            for label, _, _ in figures)
        print(f"round {round_number + 1}: {shown}", flush=True)

    print(f"\n{' '.join(command)}: {options.rounds} rounds, old and new in turns")
    for label, _, higher in figures:
        old, new = measured["old"][label], measured["new"][label]
        if not old or not new:
            print(f"  {label}: not found in the output (old {len(old)}, new {len(new)} runs)")
            continue
        ratio = statistics.median(new) / statistics.median(old)
        better = "higher" if higher else "lower"
        verdict = "no slower" if (ratio >= 0.95 if higher else ratio <= 1.05) else "SLOWER"
        print(f"  {label}: old median {statistics.median(old):g} ({min(old):g}-{max(old):g}), "
              f"new median {statistics.median(new):g} ({min(new):g}-{max(new):g}); "
              f"new/old {ratio:.2f} ({better} is better, within 5%: {verdict})")


if __name__ == "__main__":
    main()
