#!/usr/bin/env python3
"""Checks that the library code under src/ includes only what its module declares.

A module is a folder under src/ holding library code; CMakeLists.txt declares each one with the
modules it may use (tessen_module), and writes that table into the build folder, one module a
line: "module: dependency dependency ...". A library file of a module (any .cpp or .h that is
not a *_test.cpp and not below a testing/ folder) may include, with quotes and a path,
  - headers of its own module,
  - headers of the modules it declares (only those: a module used through another one is
    declared too, so that each library's link line says everything it reaches for),
and never a header below a testing/ folder, which only the test programs see.
The declared graph must have no circle, and every folder with code must be declared.

Includes are not the only edges between modules: a member function defined in one module for a
class another module's header declares ties the two at link time without an include line that
says so. So a library file may define "Foo::..." (a definition starting a line, outside any
class body) only when Foo is declared (class or struct with a body) by a header of its own
module, or by no header at all.

Usage: check_layering.py SRC_DIR LAYERING_FILE [--graph]
  --graph prints the modules' include edges as they are in the code, instead of checking.
Exits 1 and names each offending line when the code breaks the layering.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
# A class or struct with a body ("struct Foo;" only names it): template and attribute forms too.
CLASS = re.compile(r'^\s*(?:template\s*<[^>]*>\s*)?(?:class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)'
                   r'(?:\s+final)?\s*(?::[^;{]*)?\{')
# What precedes a definition's parameter list: "... Foo::Bar", "Foo<T>::~Foo", "Foo::operator=".
QUALIFIED = re.compile(r'((?:\w+(?:<[^<>()]*>)?::)+)(~?\w+|operator\W*)\s*$')


def read_table(path):
    table = {}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            module, _, deps = line.partition(":")
            table[module.strip()] = deps.split()
    return table


def module_of_dir(rel_dir):
    """The module a folder's code belongs to: testing/ folders belong to their parent."""
    parts = [p for p in rel_dir.split("/") if p]
    while parts and parts[-1] == "testing":
        parts.pop()
    return "/".join(parts)


def is_test_only(rel_path):
    return rel_path.endswith("_test.cpp") or "testing" in rel_path.split("/")[:-1]


def library_files(src):
    """(path, path relative to src, module) of every library .cpp and .h below src, in order."""
    for root, dirs, files in os.walk(src):
        dirs.sort()
        rel_dir = os.path.relpath(root, src).replace(os.sep, "/")
        if rel_dir == ".":
            continue
        for name in sorted(files):
            if name.endswith((".cpp", ".h")):
                yield os.path.join(root, name), f"{rel_dir}/{name}", module_of_dir(rel_dir)


def read_lines(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read().split("\n")


def declared_classes(src):
    """Class name -> {module: header} of the library headers that declare it with a body."""
    owners = {}
    for path, rel, module in library_files(src):
        if not rel.endswith(".h") or is_test_only(rel):
            continue
        for line in read_lines(path):
            match = CLASS.match(line)
            if match:
                owners.setdefault(match.group(1), {}).setdefault(module, rel)
    return owners


def defined_members(lines):
    """(line number, class, member) of each out-of-class member definition in the lines."""
    for number, line in enumerate(lines, 1):
        # Definitions at namespace scope start their line; code inside bodies is indented.
        if not line or line[0] in " \t#/}":
            continue
        head, paren, _ = line.partition("(")
        if not paren:
            continue
        match = QUALIFIED.search(head)
        if not match:
            continue
        scopes = [re.sub(r"<.*", "", part) for part in match.group(1).split("::") if part]
        yield number, scopes, match.group(2).strip()


def find_circle(table):
    state = {}

    def visit(module, trail):
        if state.get(module) == "done":
            return None
        if state.get(module) == "open":
            return trail[trail.index(module):] + [module]
        state[module] = "open"
        for dep in table.get(module, []):
            circle = visit(dep, trail + [module])
            if circle:
                return circle
        state[module] = "done"
        return None

    for module in sorted(table):
        circle = visit(module, [])
        if circle:
            return circle
    return None


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    src, table = argv[1], read_table(argv[2])
    graph_only = "--graph" in argv[3:]
    problems = []
    edges = {}

    for module, deps in sorted(table.items()):
        for dep in deps:
            if dep not in table:
                problems.append(f"{module}: declares {dep}, which is not a module")
    circle = find_circle(table)
    if circle:
        problems.append("the declared modules go round in a circle: " + " -> ".join(circle))

    owners = declared_classes(src)
    for path, rel, module in library_files(src):
        if module not in table:
            problems.append(f"{rel}: folder {module} is not a declared module")
            continue
        if is_test_only(rel):
            continue
        lines = read_lines(path)
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match or "/" not in match.group(1):
                continue
            header = match.group(1)
            target = module_of_dir(os.path.dirname(header))
            if target not in table:
                continue  # not one of ours (a system or generated header)
            if target != module:
                edges.setdefault(module, set()).add(target)
            where = f"{rel}:{number}: {header}"
            if is_test_only(header):
                problems.append(f"{where} is test-only; library code must not include it")
            elif target != module and target not in table[module]:
                problems.append(f"{where} belongs to {target}, which {module} does not declare")
        for number, scopes, member in defined_members(lines):
            # The outermost scope that one of our headers declares as a class owns the member.
            owner = next((scope for scope in scopes if scope in owners), None)
            if owner is None or module in owners[owner]:
                continue
            homes = ", ".join(f"{m} ({h})" for m, h in sorted(owners[owner].items()))
            problems.append(f"{rel}:{number}: defines {'::'.join(scopes)}::{member}, but {owner} is declared "
                            f"in {homes}; define it in the module that declares its class")

    if graph_only:
        for module in sorted(table):
            print(f"{module}: {' '.join(sorted(edges.get(module, ())))}")
        return 0
    for problem in problems:
        print(f"layering: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
