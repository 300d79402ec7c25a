#!/usr/bin/python3
"""Runs maplink-demo with --metrics and reads its metrics file in a loop
while the demo replaces it once a second: every read must be one whole text
that the Prometheus client's parser takes (checked by
check-prometheus-text.py), with every family of the last one, and the reads
must see the figures move.

  demo-metrics-file.py MAPLINK_DEMO CHECK_PROMETHEUS_TEXT
"""
import importlib.util
import os
import subprocess
import sys
import tempfile
import time

RUN_SECONDS = 4
READ_BOUND_SECONDS = 40


def load_checker(path):
    spec = importlib.util.spec_from_file_location("check_prometheus_text", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def families(lines):
    return {line.split("{")[0].split(" ")[0] for line in lines}


def main():
    demo, checker_path = sys.argv[1], sys.argv[2]
    checker = load_checker(checker_path)
    with tempfile.TemporaryDirectory(prefix="maplink-metrics-") as folder:
        path = os.path.join(folder, "maplink.prom")
        process = subprocess.Popen(
            [demo, "--seconds", str(RUN_SECONDS), "--rate", "500", "--metrics", path],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        reads = []
        deadline = time.monotonic() + READ_BOUND_SECONDS
        while process.poll() is None and time.monotonic() < deadline:
            try:
                with open(path, encoding="utf-8") as file:
                    reads.append(file.read())
            except FileNotFoundError:
                pass
        if process.poll() is None:
            process.kill()
        output = process.communicate()[0]
        leftovers = sorted(set(os.listdir(folder)) - {"maplink.prom"})

    failures = []
    if process.returncode != 0:
        failures.append(f"the demo failed ({process.returncode}):\n{output}")
    if leftovers:
        failures.append(f"left beside the metrics file: {leftovers}")
    if len(reads) < 2:
        failures.append(f"only {len(reads)} reads of the metrics file")
    else:
        expected = families(checker.check(reads[-1], "maplink_")[1])
        sent_bytes = set()
        checked = set()
        for number, text in enumerate(reads):
            if text in checked:
                continue
            checked.add(text)
            problems, lines = checker.check(text, "maplink_")
            missing = expected - families(lines)
            if problems or missing:
                failures.append(f"read {number} of {len(reads)}: {problems} missing {sorted(missing)}:\n{text}")
                break
            sent_bytes.update(line for line in lines if line.startswith("maplink_sent_bytes_total "))
        if len(sent_bytes) < 2:
            failures.append(f"the reads never saw the file replaced: {sorted(sent_bytes)}")
        print(f"{len(reads)} reads, {len(checked)} different texts checked, "
              f"{len(sent_bytes)} versions of the sent bytes")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
