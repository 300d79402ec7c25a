#!/usr/bin/python3
"""Reads Prometheus text exposition from a file (or standard input with "-")
with the Prometheus Python client's own parser, checks what the parser lets
pass but a scrape would object to, and prints every sample as one line
"name{label="value",...} value", labels sorted and their values escaped as
the format escapes them, for the caller to compare.

Exits 1 with the reasons on standard error when the text does not parse or
breaks a rule: every family has # HELP and # TYPE (counter or gauge), every
name starts with the given prefix, counters' samples end in _total, no
family is split and no series appears twice, and the text ends with a line
feed.

  check-prometheus-text.py FILE|- [PREFIX]
"""
import sys

from prometheus_client.parser import text_string_to_metric_families


def escaped(value):
    """A label value as the format writes it, so each sample stays one line."""
    return value.replace("\\", "\\\\").replace("\"", "\\\"").replace("\n", "\\n")


def raw_problems(text):
    """What the client's parser forgives: it renames a counter's samples to
    end in _total, and takes samples whose family was never declared."""
    problems = []
    declared = {}
    for line in text.splitlines():
        words = line.split()
        if line.startswith("# HELP ") and len(words) >= 3:
            declared.setdefault(words[2], set()).add("help")
        elif line.startswith("# TYPE ") and len(words) == 4:
            declared.setdefault(words[2], set()).add("type")
            if words[3] == "counter" and not words[2].endswith("_total"):
                problems.append(f"{words[2]}: a counter without _total")
        elif line and not line.startswith("#"):
            name = line.split("{")[0].split(" ")[0]
            if declared.get(name) != {"help", "type"}:
                problems.append(f"{name}: a sample before its family's # HELP and # TYPE")
    return problems


def check(text, prefix=""):
    """The problems of the text (empty when it is sound) and its samples as
    printed lines."""
    problems = raw_problems(text)
    if not text.endswith("\n"):
        problems.append("the text does not end with a line feed")
    families = set()
    series = set()
    lines = []
    try:
        for family in text_string_to_metric_families(text):
            if family.name in families:
                problems.append(f"{family.name}: the family is split or repeated")
            families.add(family.name)
            if family.type not in ("counter", "gauge"):
                problems.append(f"{family.name}: no # TYPE (or an unexpected one: {family.type})")
            if not family.documentation:
                problems.append(f"{family.name}: no # HELP")
            for sample in family.samples:
                if not sample.name.startswith(prefix):
                    problems.append(f"{sample.name}: not under {prefix}")
                labels = ",".join(f'{k}="{escaped(v)}"' for k, v in sorted(sample.labels.items()))
                key = f"{sample.name}{{{labels}}}" if labels else sample.name
                if key in series:
                    problems.append(f"{key}: the series appears twice")
                series.add(key)
                value = int(sample.value) if sample.value.is_integer() else sample.value
                lines.append(f"{key} {value}")
    except ValueError as error:
        problems.append(f"does not parse: {error}")
    return problems, lines


def main():
    source = sys.argv[1]
    prefix = sys.argv[2] if len(sys.argv) > 2 else ""
    text = sys.stdin.read() if source == "-" else open(source, encoding="utf-8").read()
    problems, lines = check(text, prefix)
    if problems:
        sys.stderr.write("\n".join(problems) + "\n")
        return 1
    sys.stdout.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
