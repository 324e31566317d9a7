#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The framework's operations, and the call line's keys, are listed once:
in call_lines/language.h's table. The build reads the operations'
functions from it through this script, and every other list of them is
held to it here, so that one that differs fails: the end-to-end
vocabulary's operations, the calls it writes and its input keys; the
VELK_* functions that each file given declares (orvano.h) or defines (each
library); and the default device's lines, one for each operation.

operations.py functions LANGUAGE_H
    each operation's library function, a line each, in the table's order
operations.py check LANGUAGE_H VOCABULARY_DIR DEFAULT_DEVICE FILE...
"""

import re
import sys

from report import Report

MACRO = re.compile(r"^#define ORVANO_OPERATIONS\(X\)(?:.*\\\n)*.*$", re.M)
OPERATION = re.compile(r'\bX\((op\w+), "([a-z]+)", (VELK_\w+)\)')
OPERATION_ENTRY = re.compile(r"\bX\(")
KEY_TABLE = re.compile(r"^constexpr KeyInfo keys\[keyTotal\] = \{$(.*?)^\};$", re.M | re.S)
KEY_ENTRY = re.compile(r"^\s*\{key", re.M)
KEY = re.compile(r'^\s*\{key\w+, "([a-z]+)", (everyOperation|operations\(([^)]*)\)), (true|false), Form::\w+,', re.M)
# A function of the framework, where a line declares or defines it.
FUNCTION = re.compile(r"^(?:ORVANO_API\s+)?VELK_RESULT\s+(VELK_\w+)\s*\(", re.M)
# A call line's keys: a word and '=' after a blank.
LINE_KEY = re.compile(r"(?:^| )(\w+)=")


def read_table(language_h):
    """The table's operations, [(word, function)], and its keys, {name:
    (the words of the operations that take it, whether it is an input)}."""
    with open(language_h, encoding="utf-8") as f:
        text = f.read()
    macro, key_table = MACRO.search(text), KEY_TABLE.search(text)
    if not macro or not key_table:
        sys.exit(f"{language_h}: no ORVANO_OPERATIONS table or no key table")
    found = OPERATION.findall(macro[0])
    words = {operation: word for operation, word, _ in found}
    keys = {}
    for name, taking, listed, is_input in KEY.findall(key_table[1]):
        taken = words.values() if taking == "everyOperation" else [words[o.strip()] for o in listed.split(",")]
        keys[name] = (set(taken), is_input == "true")
    # An entry written some other way would go unread, and go unchecked.
    if (not found or len(found) != len(OPERATION_ENTRY.findall(macro[0]))
            or len(keys) != len(KEY_ENTRY.findall(key_table[1]))):
        sys.exit(f"{language_h}: cannot read every operation and key of its table")
    return [(word, function) for _, word, function in found], keys


def check_calls(report, keys, operations):
    """Each operation's call as the vocabulary writes it: its word, every
    input the operation takes before '->', and out-values of its own after."""
    for operation in operations:
        line = operation.call()
        before, _, after = line.partition(" -> ")
        word = before.split(" ")[0]
        taken = sorted(name for name, (taking, is_input) in keys.items() if is_input and operation.word in taking)
        inputs = differences(sorted(LINE_KEY.findall(before)), taken)
        foreign = [name for name in LINE_KEY.findall(after)
                   if name not in keys or keys[name][1] or operation.word not in keys[name][0]]
        faults = [f"its word is {word}" if word != operation.word else "", f"inputs: {inputs}" if inputs else "",
                  f"it gives {', '.join(foreign)}, no out-value of {operation.word}" if foreign else ""]
        report.check(not any(faults), f"vocabulary: the call of {operation.word}, {line!r}: "
                     + "; ".join(fault for fault in faults if fault), f"vocabulary: the call of {operation.word}")


def differences(listed, table):
    """How a list differs from the table's: what it lacks, what it has
    besides, a name twice, or another order; empty when it is alike."""
    said = []
    if lacking := [name for name in table if name not in listed]:
        said.append("lacks " + ", ".join(lacking))
    if besides := [name for name in listed if name not in table]:
        said.append("has " + ", ".join(besides) + " besides")
    if len(set(listed)) != len(listed):
        said.append("names one twice")
    if not said and listed != table:
        said.append("lists them in another order")
    return "; ".join(said)


def check(language_h, vocabulary_dir, default_device, files):
    operations, keys = read_table(language_h)
    sys.path.insert(0, vocabulary_dir)
    import vocabulary

    report = Report()
    named = [f"{word} ({function})" for word, function in operations]
    fault = differences([f"{o.word} ({o.function})" for o in vocabulary.OPERATIONS], named)
    report.check(not fault, f"vocabulary: OPERATIONS {fault}",
                 f"vocabulary: the {len(operations)} operations, in order")
    if not fault:
        check_calls(report, keys, vocabulary.OPERATIONS)
    fault = differences(sorted(vocabulary.INPUT_KEYS), sorted(name for name, (_, is_input) in keys.items() if is_input))
    report.check(not fault, f"vocabulary: INPUT_KEYS {fault}", "vocabulary: the input keys")
    with open(default_device, encoding="utf-8") as f:
        answered = {line.split()[0] for line in f if line.strip() and not line.lstrip().startswith("#")}
    unanswered = [word for word, _ in operations if word not in answered]
    report.check(not unanswered, f"{default_device}: no line answers {', '.join(unanswered)}",
                 f"{default_device}: a line for each operation")
    functions = sorted(function for _, function in operations)
    for path in files:
        with open(path, encoding="utf-8") as f:
            fault = differences(sorted(FUNCTION.findall(f.read())), functions)
        report.check(not fault, f"{path}: {fault}", f"{path}: the {len(functions)} operations")
    return report.finish()


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "functions":
        print("\n".join(function for _, function in read_table(sys.argv[2])[0]))
        return 0
    if len(sys.argv) >= 6 and sys.argv[1] == "check":
        return check(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:])
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
