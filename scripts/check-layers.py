#!/usr/bin/env python3
"""Checks the core's include rules and prints every violation it finds.

The core is layered so that a change low down never needs knowledge of what
sits above it:

    app, shell            wiring: start-up, the window shell, main
    commands              the command table and its handlers
    features              projects, conversations, service_key, site_window, deploy,
                          history, queue, settings
    process, http,        running children; the HTTP client and relay;
    pictures              pictures made ready for the web (libvips)
    site_check            what Corvane writes into a site from its record
    host, state           the window-host interface the features call; the
                          shared application state and configuration
    platform              the operating system, behind small interfaces
    base                  errors, logging, text, time

A file may include its own folder and any folder lower than it; features may
include one another, and so may the two wiring folders. The shared state
(`state/app_state.hpp` with the `state/config.hpp` it holds) sits low, so
that every layer above it reads it by the ordinary rule and it includes
nothing above `platform`. On top of that, GTK and
WebKit headers belong to `shell/gtk/` alone, and direct operating-system
calls to `platform/` alone. Tests are not checked: they set up processes and
environments on purpose.

Exits 1 and names each violation as "file:line: rule", or 0 when all hold.
"""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "core")

RANK = {
    "base": 0,
    "platform": 1,
    "host": 2, "state": 2,
    "process": 3, "http": 3, "pictures": 3, "site_check": 3,
    "projects": 4, "conversations": 4, "service_key": 4, "site_window": 4, "deploy": 4,
    "history": 4, "queue": 4, "settings": 4,
    "commands": 5,
    "app": 6, "shell": 6,
}
# Folders of one of these tiers may include each other.
PEERS = {4, 6}

INCLUDE = re.compile(r'^\s*#\s*include\s+([<"])([^>"]+)[>"]')
GUI_HEADER = re.compile(r"^(gtk|gdk|glib|gio|webkit2|webkit|JavaScriptCore|libsoup|gobject)[/-]|^(glib|gtk|gio|gobject)\.h$")
SYSTEM_HEADER = re.compile(r"^(unistd\.h|fcntl\.h|pwd\.h|signal\.h|csignal|time\.h|spawn\.h|dirent\.h|poll\.h|sys/.*|linux/.*)$")
SYSTEM_CALL = re.compile(
    r"(?<![\w.:>])(?:::|std::)?(_exit|setenv|unsetenv|getenv|secure_getenv|gmtime_r|localtime_r|fork|vfork|"
    r"execv|execve|execvp|waitpid|kill|getpid|getuid|pipe|pipe2|isatty|fsync|realpath|posix_spawn)\s*\(")


def strip_comments(line, in_block):
    out = ""
    i = 0
    while i < len(line):
        if in_block:
            end = line.find("*/", i)
            if end < 0:
                return out, True
            i = end + 2
            in_block = False
        elif line.startswith("//", i):
            break
        elif line.startswith("/*", i):
            in_block = True
            i += 2
        elif line[i] == '"':
            j = i + 1
            while j < len(line) and line[j] != '"':
                j += 2 if line[j] == "\\" else 1
            out += '""'
            i = j + 1
        else:
            out += line[i]
            i += 1
    return out, in_block


# Headers the build generates (in build/generated) and the one folder that may
# include each: they hold data compiled into the binary, not code of a layer.
GENERATED = {"window_icons.hpp": "shell/gtk/"}


def check(path, rel):
    area = rel.split("/")[0]
    rank = RANK.get(area)
    problems = []
    in_block = False
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            where = f"core/{rel}:{number}"
            m = INCLUDE.match(line)
            if m:
                kind, target = m.groups()
                if kind == '"':
                    target_area = target.split("/")[0]
                    if target in GENERATED and rel.startswith(GENERATED[target]):
                        pass
                    elif target_area not in RANK:
                        problems.append(f"{where}: include \"{target}\" is not written from the core folder")
                    elif target_area != area and RANK[target_area] >= rank and not (rank in PEERS and RANK[target_area] == rank):
                        problems.append(f"{where}: {area}/ must not include {target} (a layer at or above it)")
                else:
                    if GUI_HEADER.match(target) and not rel.startswith("shell/gtk/"):
                        problems.append(f"{where}: GTK/WebKit header <{target}> outside core/shell/gtk/")
                    if SYSTEM_HEADER.match(target) and area != "platform":
                        problems.append(f"{where}: system header <{target}> outside core/platform/")
                continue
            code, in_block = strip_comments(line, in_block)
            if area != "platform":
                for call in SYSTEM_CALL.finditer(code):
                    problems.append(f"{where}: system call {call.group(1)}() outside core/platform/")
    return problems


def main():
    problems = []
    for dirpath, _, files in os.walk(ROOT):
        for name in sorted(files):
            if not name.endswith((".cpp", ".hpp")):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, ROOT).replace(os.sep, "/")
            if rel.startswith("tests/"):
                continue
            if rel.split("/")[0] not in RANK:
                problems.append(f"core/{rel}: not in a known layer folder")
                continue
            problems.extend(check(path, rel))
    for p in sorted(problems):
        print(p)
    if problems:
        print(f"include rules: {len(problems)} violation(s)", file=sys.stderr)
        return 1
    print("include rules: all hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
