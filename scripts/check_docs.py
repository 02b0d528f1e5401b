#!/usr/bin/env python3
"""Checks that the figures the documents quote from a run are what a run prints.

It runs the commands the documents mark (the README's calibration walkthrough among them) and a
few runs of its own with the built program in a temporary folder, then compares every quoted
figure with what the run printed. Markers are HTML comments, invisible when rendered:

  <!-- docs: run NAME [cd=DIR] -->
      before a code block: its command lines run, in order, as run NAME from the temporary folder
      (or DIR below it), which holds build/tessen and examples/ like the checkout; out/demo/ is
      there too. Each tessen command is a step, named RUN/OP, OP being the operation without its
      slash, with -left or -right when it is given an eye, and #2, #3 ... when the name repeats;
      a run of one tessen command is also the step RUN. Lines of the block that are not commands
      (they start with none of the command words below) are output, compared as `output RUN`.
  <!-- docs: output STEP [after=/RE/] [vary=/RE/] [tol=TOL] -->
      before a code block quoted from STEP's console: each line (blank lines and lines that start
      with "..." aside) is looked for in the transcript, in order, after the first match of
      `after` if given; text must match with every number free ("..." inside a line matches
      anything), then the numbers are compared. Numbers that the groups of `vary` capture in the
      quoted line are machine-dependent and compared within TOL (every number, without `vary`).
  <!-- docs: figure SOURCE /DOC-RE/ VALUE... [tol=TOL] -->
      figures in the prose that follows (to the end of the paragraph): the groups of DOC-RE, found
      there (a blank in DOC-RE matches any blanks and line breaks), are compared in order with the values: /RE/ (its groups, in the first match in
      SOURCE's transcript; DOC-RE itself when no value is given), @maxrss_mib, @cpu_s, @wall_s
      (the step's peak memory in MiB, processor and wall time in seconds) or a JSON key path
      (a.b.c, `*` giving the largest of the members) in SOURCE = STEP:FILE.json, the file
      relative to the step's folder.
  <!-- docs: measured "COMMAND" -->
      the paragraph or block that follows quotes a benchmark or a slow test, not checked here; the
      script lists it, and COMMAND must name a script of the checkout or a program the build makes.
  <!-- docs: example -->
      the block that follows is an illustration, not the output of a run.

Numbers compare exactly, a quoted number with fewer decimals than the printed one being the
printed one rounded. TOL is a relative one (5%), an absolute one (0.01) or a factor (x3). A
mismatch prints `file:line: quoted X, measured Y` and the exit status is 1. With --update the
quoted figures are rewritten from the run instead (a figure within its tolerance is kept), and the
pictures in docs/ are made again from the same run.
"""
import argparse
import decimal
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOCS = ["README.md", "docs/capture-guide.md", "docs/hmd-file.md", "docs/architecture.md"]
COMMAND_WORDS = ("build/tessen", "../build/tessen", "tessen ", "mkdir ", "cp ", "cd ", "font=", "#", "scripts/",
                 ".ci/", "cmake ", "ctest ", "$ ")
MARKER = re.compile(r"^\s*<!--\s*docs:\s*(.*?)\s*-->")  # a marker is a line of its own
NUMBER = r"-?\d+(?:,\d{3})*(?:\.\d+)?(?:[eE][-+]?\d+)?"
FREE_NUMBER = re.compile(r"(?<![\w.])" + NUMBER + r"(?![\w])")


class Failure(Exception):
    """A marker or a run the script cannot use; reported as one line, exit status 1."""


# ---------------------------------------------------------------------------------------------
# Markers
# ---------------------------------------------------------------------------------------------

def tokens(text):
    """Splits a marker's words: /regex/ (up to a / before a blank or the end), "quoted", k=v, words."""
    out, i = [], 0
    while i < len(text):
        if text[i].isspace():
            i += 1
            continue
        key = ""
        m = re.match(r"(\w+)=", text[i:])
        if m and i + m.end() < len(text) and text[i + m.end()] in '/"':
            key, i = m.group(1), i + m.end()
        if text[i] == "/":
            j = i + 1
            while j < len(text) and not (text[j] == "/" and text[j - 1] != "\\" and (j + 1 == len(text) or text[j + 1].isspace())):
                j += 1
            if j >= len(text):
                raise Failure("unterminated /regex/ in marker: " + text)
            value, i = ("re", text[i + 1:j]), j + 1
        elif text[i] == '"':
            j = text.index('"', i + 1)
            value, i = ("str", text[i + 1:j]), j + 1
        else:
            j = i
            while j < len(text) and not text[j].isspace():
                j += 1
            value, i = ("word", text[i:j]), j
        if key:
            out.append(("opt", key, value))
        elif value[0] == "word" and "=" in value[1]:
            k, v = value[1].split("=", 1)
            out.append(("opt", k, ("word", v)))
        else:
            out.append(value)
    return out


class Marker:
    def __init__(self, path, line, text):
        self.path, self.line = path, line
        toks = tokens(text)
        if not toks or toks[0][0] != "word":
            raise Failure(f"{self.where()}: empty docs marker")
        self.kind = toks[0][1]
        self.opts = {t[1]: t[2][1] for t in toks if t[0] == "opt"}
        self.args = [t for t in toks[1:] if t[0] != "opt"]
        self.block = None  # (first line index, lines) of the code block or paragraph it marks

    def where(self, line=None):
        return f"{os.path.relpath(self.path, ROOT)}:{line if line is not None else self.line}"


def read_markers(path):
    """The markers of a markdown file, each with the block or paragraph that follows it."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    markers = []
    i = 0
    while i < len(lines):
        m = MARKER.search(lines[i])
        if not m:
            i += 1
            continue
        markers.append(Marker(path, i + 1, m.group(1)))
        i += 1
    for marker in markers:
        marker.block = following_block(lines, marker.line)
    return lines, markers


def following_block(lines, marker_line):
    """(index of its first line, its lines) of the code block or paragraph after a marker line."""
    i = marker_line  # index of the line after the marker
    while i < len(lines) and (not lines[i].strip() or MARKER.search(lines[i])):
        i += 1
    start = i
    if i < len(lines) and lines[i].lstrip().startswith("```"):
        i += 1
        while i < len(lines) and not lines[i].lstrip().startswith("```"):
            i += 1
        return start + 1, lines[start + 1:i]
    indent = len(lines[i]) - len(lines[i].lstrip()) if i < len(lines) else 0
    if indent >= 4 and not lines[start].lstrip().startswith(("-", "|")):
        end = i
        while end < len(lines) and (not lines[end].strip() or len(lines[end]) - len(lines[end].lstrip()) >= indent):
            end += 1
        while end > start and not lines[end - 1].strip():
            end -= 1
        return start, lines[start:end]
    end = i
    while end < len(lines) and lines[end].strip():
        end += 1
    return start, lines[start:end]


def block_indent(block_lines):
    return min((len(l) - len(l.lstrip()) for l in block_lines if l.strip()), default=0)


# ---------------------------------------------------------------------------------------------
# Runs
# ---------------------------------------------------------------------------------------------

class Step:
    def __init__(self, name, cwd, output, rusage=None, wall=0.0):
        self.name, self.cwd, self.output = name, cwd, output
        self.maxrss_mib = rusage.ru_maxrss / 1024.0 if rusage else 0.0
        self.cpu_s = rusage.ru_utime + rusage.ru_stime if rusage else 0.0
        self.wall_s = wall


def command_lines(block_lines):
    """The commands of a run block (continuation lines joined) and its other, output lines."""
    indent = block_indent(block_lines)
    commands, output, pending = [], [], ""
    for number, raw in enumerate(block_lines):
        line = raw[indent:].rstrip()
        if pending:
            pending += " " + line.strip()
        elif line.startswith(COMMAND_WORDS):
            pending = line
        else:
            if line.strip():
                output.append((number, raw))
            continue
        if pending.endswith("\\"):
            pending = pending[:-1].rstrip()
            continue
        if not pending.startswith("#"):
            commands.append(pending.split(" #")[0].rstrip().removeprefix("$ "))
        pending = ""
    return commands, output


# Switches that only set values for an operation; a step is named after the operation.
SETTING_SWITCHES = {"/quiet", "/chromatic", "/hmdconfig-velmoradefaults", "/bgcolor", "/bgcolorpixel",
                    "/interpolation", "/hmdconfig", "/v2", "/terminalimages"}


def step_name(command, taken):
    words = shlex.split(command)
    op = next((w[1:].lower() for w in words[1:] if w.startswith("/") and w.lower() not in SETTING_SWITCHES), "run")
    eye = next((w for w in words if w in ("left", "right")), None)
    name = op + (f"-{eye}" if eye else "")
    count = sum(1 for t in taken if t == name or t.startswith(name + "#"))
    return name if count == 0 else f"{name}#{count + 1}"


class Runner:
    """Runs commands in the temporary folder and keeps every step's transcript."""

    def __init__(self, workdir, binary, verbose, reuse=False):
        self.workdir, self.binary, self.verbose = workdir, binary, verbose
        self.steps = {}
        self.env = dict(os.environ, LC_ALL="C")
        if reuse:
            self.load()
            return
        os.makedirs(os.path.join(workdir, "build"))
        os.symlink(binary, os.path.join(workdir, "build", "tessen"))
        os.symlink(os.path.join(ROOT, "examples"), os.path.join(workdir, "examples"))
        os.makedirs(os.path.join(workdir, "out", "demo"))

    def run(self, run_name, commands, cd="."):
        """Runs a run's commands in order: shell text, or (step name, shell text), or a function."""
        cwd = os.path.normpath(os.path.join(self.workdir, cd))
        tessen_steps = []
        for command in commands:
            if callable(command):
                command(cwd)
                continue
            name = None
            if isinstance(command, tuple):
                name, command = command
            for part in command.split(" && "):
                part = part.strip()
                if part.startswith("cd "):
                    cwd = os.path.normpath(os.path.join(cwd, part[3:].strip()))
                    continue
                if part.startswith("font="):
                    self.env["font"] = subprocess.run(["bash", "-c", "echo " + part[5:]], capture_output=True,
                                                      text=True, env=self.env).stdout.strip()
                    continue
                is_tessen = "build/tessen" in part.split(" ")[0]
                step = self.execute(part, cwd)
                if is_tessen or name:
                    full = f"{run_name}/{name or step_name(part, [s.split('/', 1)[1] for s in tessen_steps])}"
                    step.name = full
                    self.steps[full] = step
                    tessen_steps.append(full)
        if len(tessen_steps) == 1:
            self.steps[run_name] = self.steps[tessen_steps[0]]

    def execute(self, command, cwd):
        if self.verbose:
            print(f"  [{os.path.relpath(cwd, self.workdir)}] {command}", flush=True)
        started = time.monotonic()
        proc = subprocess.Popen(["bash", "-c", command], cwd=cwd, env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        output = proc.stdout.read().decode("utf-8", "replace")
        _, status, rusage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        wall = time.monotonic() - started
        if proc.returncode != 0:
            tail = "\n".join(output.rstrip().split("\n")[-8:])
            raise Failure(f"command failed (exit status {proc.returncode}) in "
                          f"{os.path.relpath(cwd, self.workdir)}: {command}\n{tail}")
        return Step(command, cwd, output, rusage, wall)

    def save(self):
        """Keeps the transcripts beside the runs, for --reuse."""
        steps = {name: dict(vars(step), cwd=os.path.relpath(step.cwd, self.workdir)) for name, step in self.steps.items()}
        with open(os.path.join(self.workdir, "steps.json"), "w", encoding="utf-8") as f:
            json.dump(steps, f, indent=1)

    def load(self):
        with open(os.path.join(self.workdir, "steps.json"), encoding="utf-8") as f:
            for name, fields in json.load(f).items():
                step = Step(fields["name"], os.path.join(self.workdir, fields["cwd"]), fields["output"])
                step.maxrss_mib, step.cpu_s, step.wall_s = fields["maxrss_mib"], fields["cpu_s"], fields["wall_s"]
                self.steps[name] = step

    def step(self, name, marker):
        if name not in self.steps:
            raise Failure(f"{marker.where()}: no run step named {name} (steps: {', '.join(sorted(self.steps))})")
        return self.steps[name]


def edit_json(path, change):
    """Rewrites a JSON file (comments allowed) after change(document)."""
    def apply(cwd):
        full = os.path.join(cwd, path[0])
        with open(full, encoding="utf-8") as f:
            text = re.sub(r"^\s*//.*$", "", f.read(), flags=re.M)
        document = json.loads(text)
        change(document)
        with open(os.path.join(cwd, path[1]), "w", encoding="utf-8") as f:
            json.dump(document, f, indent=3)
    return apply


def set_members(**members):
    return lambda document: document.update(members)


def set_green_c0(value):
    def change(document):
        document["tracking_to_eye_transform"][0]["distortion"]["coeffs"][0] = value
    return change


# Runs of the script's own, for figures whose commands the documents do not show as they run
# them; they come after the documents' runs (the calibration ones reuse the walkthrough's folder).
EXTRA_RUNS = [
    ("mesh-sizes", ".", [
        ("exportmesh-21", "build/tessen /exportmesh examples/hmd/example_hmd.json out/mesh_21.json 21 21"),
        ("exportmesh-41", "build/tessen /exportmesh examples/hmd/example_hmd.json out/mesh_41.json 41 41"),
        ("exportmesh-51", "build/tessen /exportmesh examples/hmd/example_hmd.json out/mesh_51.json 51 51"),
        ("exportmesh-52", "build/tessen /exportmesh examples/hmd/example_hmd.json out/mesh_52.json 52 52"),
    ]),
    ("memory", ".", [
        ("scanout", "build/tessen /hmdconfig-velmoradefaults /predistort examples/hmd/example_hmd.json "
                    "examples/images/test_card.png out/scanout.png 800"),
        ("chromatic-scanout", "build/tessen /hmdconfig-velmoradefaults /chromatic /predistort "
                              "examples/hmd/example_hmd.json examples/images/test_card.png out/chromatic_scanout.png 800"),
    ]),
    ("compare-c0", ".", [
        edit_json(("examples/hmd/example_hmd.json", "out/c0_0175.json"), set_green_c0(-0.175)),
        "build/tessen /comparehmd examples/hmd/example_hmd.json out/c0_0175.json left out/c0_0175.png 850",
    ]),
    ("cross-validation", "calib", [
        edit_json(("../examples/calibration/params.json", "params_cross_validate.json"), set_members(cross_validate=True)),
        "cp headset.json cross_validated.json",
        "../build/tessen /calibrate params_cross_validate.json capture_left camera work_cross_validate "
        "cross_validated.json left",
    ]),
    ("true-camera", "calib", [
        "cp headset.json true_camera.json",
        ("calibrate-left", "../build/tessen /calibrate ../examples/calibration/params.json capture_left "
                           "../examples/calibration work_true_camera true_camera.json left"),
        ("comparehmd", "../build/tessen /comparehmd true_camera.json calibrated.json left compare_cameras.png"),
    ]),
    ("noisy", "calib", [
        edit_json(("../examples/calibration/params.json", "params_noisy.json"),
                  set_members(realism={"read_noise_sigma": 4})),
        edit_json(("params_noisy.json", "params_noisy_fixed.json"), set_members(dot_brightness_threshold=12)),
        ("simulatecapture", "../build/tessen /simulatecapture params_noisy.json dot_pattern.json "
                            "../examples/calibration/camera.json headset.json left capture_noisy"),
        "cp headset.json noisy_auto.json && cp headset.json noisy_fixed.json",
        ("calibrate-auto", "../build/tessen /calibrate params_noisy.json capture_noisy camera work_noisy_auto "
                           "noisy_auto.json left"),
        ("calibrate-fixed", "../build/tessen /calibrate params_noisy_fixed.json capture_noisy camera "
                            "work_noisy_fixed noisy_fixed.json left"),
    ]),
]

# The pictures in docs/, made in --update mode from the runs: (file, how it is made).
PICTURES = [
    ("docs/calibration_report_residuals_green.png", ("copy", "calib/work/report/left/residuals_green.png")),
    ("docs/calibration_report_uncertainty_green.png", ("copy", "calib/work/report/left/uncertainty_green.png")),
    # The report page as a browser shows it (Debian's chromium, which scripts/setup.sh installs).
    ("docs/calibration_report_page.png",
     ("run", "calib", 'chromium --headless --disable-gpu --no-sandbox --hide-scrollbars '
      '--user-data-dir="$PWD/.chromium-profile" --window-size=1100,1500 --screenshot="$PWD/report_page.png" '
      '"file://$PWD/work/report/left/index.html" 2>/dev/null', "calib/report_page.png")),
    ("docs/compare_hmd_walkthrough.jpg",
     ("run", "calib", "../build/tessen /comparehmd headset.json calibrated.json left compare_left.jpg",
      "calib/compare_left.jpg")),
]


# ---------------------------------------------------------------------------------------------
# Comparison
# ---------------------------------------------------------------------------------------------

def decimals(text):
    return len(text.split(".")[1]) if "." in text and "e" not in text.lower() else 0


def rounded(measured, places):
    """The printed number rounded to `places` decimals, both ways a half may go."""
    value = decimal.Decimal(measured.replace(",", ""))
    quantum = decimal.Decimal(1).scaleb(-places)
    return {str(value.quantize(quantum, rounding=r)) for r in (decimal.ROUND_HALF_UP, decimal.ROUND_HALF_EVEN)}


def within(quoted, measured, tol):
    q, m = float(quoted.replace(",", "")), float(str(measured).replace(",", ""))
    if tol.startswith("x"):
        factor = float(tol[1:])
        return q > 0 and m > 0 and 1 / factor <= m / q <= factor
    if tol.endswith("%"):
        return abs(m - q) <= abs(q) * float(tol[:-1]) / 100
    return abs(m - q) <= float(tol)


def same(quoted, measured, tol=None):
    measured = str(measured)
    if tol:
        return within(quoted, measured, tol)
    q = quoted.replace(",", "")
    if q == measured.replace(",", ""):
        return True
    try:
        if "e" in q.lower() or "e" in measured.lower():
            return float(q) == float(measured)
        return q in rounded(measured, decimals(q))
    except (ValueError, decimal.InvalidOperation):
        return False


def formatted(quoted, measured, approximate=False):
    """The measured number written as the quoted one is: its decimals, its thousands commas, and for
    an approximate whole number (about 1,030) its trailing zeros."""
    measured = str(measured)
    try:
        value = decimal.Decimal(measured.replace(",", ""))
    except decimal.InvalidOperation:
        return measured  # a word, such as a verdict
    if re.search(r"[eE]", quoted):
        return measured
    places = decimals(quoted)
    digits = quoted.replace(",", "").lstrip("-")
    if approximate and places == 0 and digits.rstrip("0") and digits != "0":
        places = -(len(digits) - len(digits.rstrip("0")))
    text = value.quantize(decimal.Decimal(1).scaleb(-max(places, 0)), rounding=decimal.ROUND_HALF_UP)
    if places < 0:
        text = (value.scaleb(places).quantize(decimal.Decimal(1), rounding=decimal.ROUND_HALF_UP)).scaleb(-places)
        text = text.quantize(decimal.Decimal(1))
    text = str(text)
    if "," in quoted:
        whole, _, frac = text.partition(".")
        text = f"{int(whole):,}" + (f".{frac}" if frac else "")
    return text


class Result:
    def __init__(self):
        self.mismatches = []  # (file, line number, message)
        self.edits = {}  # file -> {line index: new text}
        self.measured_elsewhere = []
        self.checked = 0

    def mismatch(self, marker, line, quoted, measured):
        self.mismatches.append(f"{marker.where(line)}: quoted {quoted}, measured {measured}")

    def problem(self, marker, line, text):
        self.mismatches.append(f"{marker.where(line)}: {text}")


def line_pattern(quoted_line):
    """A regex for a quoted console line with its numbers free; ... matches anything."""
    parts, numbers, pos = [], [], 0
    for m in FREE_NUMBER.finditer(quoted_line):
        parts.append(literal(quoted_line[pos:m.start()]))
        parts.append("(" + NUMBER + ")")
        numbers.append(m)
        pos = m.end()
    parts.append(literal(quoted_line[pos:]))
    return re.compile(r"\s*" + "".join(parts).strip() + r"\s*$"), numbers


def literal(text):
    pieces = text.split("...")
    return ".*?".join(r"\s+".join(re.escape(w) for w in re.split(r"\s+", p)) for p in pieces)


def check_output(marker, step_output, quoted, result, file_lines):
    """Compares the quoted lines [(line index, text)] with a step's transcript."""
    transcript = step_output.split("\n")
    position = 0
    if "after" in marker.opts:
        rx = re.compile(marker.opts["after"], re.M)
        hit = next((k for k, l in enumerate(transcript) if rx.search(l)), None)
        if hit is None:
            result.problem(marker, marker.line, f"/{marker.opts['after']}/ not printed by the run")
            return
        position = hit
    vary = re.compile(marker.opts["vary"]) if "vary" in marker.opts else None
    tol = marker.opts.get("tol")
    for index, text in quoted:
        stripped = text.strip()
        if not stripped or stripped.startswith("..."):
            continue
        pattern, numbers = line_pattern(stripped)
        found = None
        for k in range(position, len(transcript)):
            m = pattern.match(transcript[k])
            if m:
                found = (k, m)
                break
        if found is None:
            result.problem(marker, index + 1, f"quoted line not printed by the run: {stripped}")
            continue
        k, m = found
        position = k + 1
        loose = set()
        if vary:
            for vm in vary.finditer(stripped):
                loose.update(vm.span(g) for g in range(1, (vm.lastindex or 0) + 1))
        offset = text.index(stripped)
        new_text, shift, whole_line = text, 0, "..." not in stripped
        for n, number in enumerate(numbers):
            q, measured = number.group(0), m.group(n + 1)
            is_loose = number.span() in loose if vary else bool(tol)
            result.checked += 1
            if same(q, measured, tol if is_loose else None):
                if is_loose or decimals(q) != decimals(measured):
                    whole_line = False
                continue
            result.mismatch(marker, index + 1, q, measured)
            replacement = formatted(q, measured)
            if is_loose or decimals(q) != decimals(measured):
                whole_line = False
            s, e = offset + number.start() + shift, offset + number.end() + shift
            new_text = new_text[:s] + replacement + new_text[e:]
            shift += len(replacement) - len(q)
        if new_text != text:
            if whole_line:
                new_text = " " * block_indent([l for _, l in quoted]) + transcript[k].rstrip()
            file_lines[index] = new_text
            result.edits.setdefault(marker.path, {})[index] = new_text


def json_value(document, path):
    values = [document]
    for key in path.split("."):
        nxt = []
        for v in values:
            if key == "*":
                nxt.extend(v.values() if isinstance(v, dict) else v)
            elif isinstance(v, list):
                nxt.append(v[int(key)])
            else:
                nxt.append(v[key])
        values = nxt
    return repr(max(values)) if len(values) > 1 else repr(values[0])


def figure_values(marker, runner):
    """The measured values a figure marker names, in order."""
    if len(marker.args) < 2 or marker.args[1][0] != "re":
        raise Failure(f"{marker.where()}: a figure marker is: figure SOURCE /DOC-RE/ VALUE...")
    source = marker.args[0][1]
    step_name, _, json_file = source.partition(":")
    step = runner.step(step_name, marker)
    values_wanted = marker.args[2:] or [marker.args[1]]
    document = None
    values = []
    for kind, wanted in values_wanted:
        if kind == "re":
            m = re.search(wanted, step.output, re.M)
            if not m:
                raise Failure(f"{marker.where()}: /{wanted}/ not printed by {step_name}")
            values.extend(m.groups())
        elif wanted.startswith("@"):
            values.append(f"{getattr(step, wanted[1:]):.6g}")
        else:
            if document is None:
                if not json_file:
                    raise Failure(f"{marker.where()}: the key {wanted} needs a SOURCE of STEP:FILE.json")
                with open(os.path.join(step.cwd, json_file), encoding="utf-8") as f:
                    document = json.load(f)
            values.append(json_value(document, wanted))
    return values


def check_figure(marker, values, result, file_lines):
    start, block = marker.block
    block = file_lines[start:start + len(block)]  # as other markers of the paragraph left it
    doc_re = re.compile(marker.args[1][1].replace(" ", r"\s+"))  # prose wraps anywhere
    text = "\n".join(block)
    m = doc_re.search(text)
    if not m:
        result.problem(marker, marker.line, f"/{marker.args[1][1]}/ not found in the paragraph below")
        return
    if (m.lastindex or 0) != len(values):
        raise Failure(f"{marker.where()}: {m.lastindex or 0} figures quoted, {len(values)} values measured")
    tol = marker.opts.get("tol")
    new_text = text
    stale = []
    for g in range(len(values), 0, -1):  # from the last, so that earlier spans stay put
        quoted, measured = m.group(g), values[g - 1]
        result.checked += 1
        if same(quoted, measured, tol):
            continue
        line = start + text.count("\n", 0, m.start(g)) + 1
        stale.append((line, quoted, formatted(quoted, measured, bool(tol))))
        new_text = new_text[:m.start(g)] + stale[-1][2] + new_text[m.end(g):]
    for line, quoted, measured in reversed(stale):
        result.mismatch(marker, line, quoted, measured)
    if new_text != text:
        for k, line in enumerate(new_text.split("\n")):
            if file_lines[start + k] != line:
                file_lines[start + k] = line
                result.edits.setdefault(marker.path, {})[start + k] = line


def program_exists(command):
    """True when a measured marker's command starts with a checkout script or a built program."""
    first = shlex.split(command)[0]
    if first.startswith("scripts/") or first.startswith("bench/") or first.startswith("fuzz/"):
        return os.path.isfile(os.path.join(ROOT, first))
    if first.startswith("build/"):
        name = first.split("/", 1)[1]
        if os.path.isfile(os.path.join(ROOT, "bench", name + ".cpp")):
            return True
        with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
            cmake = f.read()
        return name == "tessen" or re.search(r"\b" + re.escape(name) + r"\b", cmake) is not None
    return False


def check_documents(documents, runner, result):
    """Compares every marker of the documents with the runs; fills result."""
    for path, (file_lines, markers) in documents.items():
        for marker in markers:
            start, block = marker.block
            if marker.kind == "run":
                _, output = command_lines(block)
                if output:
                    step = runner.step(marker.args[0][1], marker)
                    check_output(marker, step.output, [(start + n, t) for n, t in output], result, file_lines)
            elif marker.kind == "output":
                step = runner.step(marker.args[0][1], marker)
                check_output(marker, step.output, [(start + n, t) for n, t in enumerate(block)], result, file_lines)
            elif marker.kind == "figure":
                try:
                    values = figure_values(marker, runner)
                except Failure as failure:
                    result.mismatches.append(str(failure))
                    continue
                check_figure(marker, values, result, file_lines)
            elif marker.kind == "measured":
                command = marker.args[0][1] if marker.args else ""
                if not command or not program_exists(command):
                    result.problem(marker, marker.line, f"measured by a command that names no script or built "
                                                        f"program: \"{command}\"")
                result.measured_elsewhere.append(f"{marker.where()}: {command}")
            elif marker.kind != "example":
                raise Failure(f"{marker.where()}: unknown docs marker kind {marker.kind}")


def run_documents(documents, runner):
    """Runs every run block of the documents in document order, then the script's own runs."""
    for path, (_, markers) in documents.items():
        for marker in markers:
            if marker.kind == "run":
                commands, _ = command_lines(marker.block[1])
                runner.run(marker.args[0][1], commands, marker.opts.get("cd", "."))
    for name, cd, commands in EXTRA_RUNS:
        runner.run(name, commands, cd)


BENCHMARK_WORDS = re.compile(r"--gtest_filter=\W*\*?Slow|\bbench/|_bench\b|scripts/bench_|/usr/bin/time")
FIGURE_WITH_UNIT = re.compile(r"(?<![\w.])\d+(?:\.\d+)?\s?(?:px|s|ms|MB|MiB|%)(?!\w)")


def unmarked(documents, result):
    """Paragraphs that quote figures of a benchmark or a slow test, and console blocks with
    figures, that carry no marker: each must say where its figures come from."""
    for path, (file_lines, markers) in documents.items():
        marked = {m.block[0] for m in markers}
        in_fence, i = False, 0
        while i < len(file_lines):
            line = file_lines[i]
            if line.lstrip().startswith("```"):
                in_fence = not in_fence
            if in_fence or not line.strip() or MARKER.search(line) or (i > 0 and file_lines[i - 1].strip()):
                i += 1
                continue
            start, block = following_block(file_lines, i - 1) if i > 0 else (i, [line])
            text = "\n".join(block)
            code = block_indent(block) >= 4 and not block[0].lstrip().startswith(("-", "|", "*"))
            if code:
                commands, output = command_lines(block)
                needs = any(FIGURE_WITH_UNIT.search(t) for _, t in output)
            else:
                needs = BENCHMARK_WORDS.search(text) and FIGURE_WITH_UNIT.search(text)
            if needs and start not in marked:
                kind = "a console block" if code else "a paragraph quoting a benchmark or slow test"
                result.mismatches.append(f"{os.path.relpath(path, ROOT)}:{start + 1}: {kind} with figures and no "
                                         f"docs marker (output, figure, measured or example)")
            i = start + max(len(block), 1)


def check_pictures(result):
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    for picture, _ in PICTURES:
        if not os.path.isfile(os.path.join(ROOT, picture)):
            result.mismatches.append(f"{picture}: missing (scripts/check_docs.sh --update makes it)")
        if f"]({picture})" not in readme:
            result.mismatches.append(f"{picture}: not shown by README.md")


def make_pictures(runner):
    for picture, how in PICTURES:
        if how[0] == "run":
            runner.execute(how[2], os.path.join(runner.workdir, how[1]))
            source = how[3]
        else:
            source = how[1]
        shutil.copyfile(os.path.join(runner.workdir, source), os.path.join(ROOT, picture))
        print(f"check_docs: made {picture}")


def write_edits(documents, result):
    for path, edits in result.edits.items():
        file_lines = documents[path][0]
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(file_lines))
        print(f"check_docs: updated {len(edits)} line(s) of {os.path.relpath(path, ROOT)}")


def load_documents(paths):
    return {p: read_markers(p) for p in paths}


def main(argv):
    parser = argparse.ArgumentParser(description="Checks the figures the documents quote from a run.")
    parser.add_argument("--update", action="store_true", help="rewrite the quoted figures and the pictures")
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "tessen"))
    parser.add_argument("--keep", help="run in this (new) folder and keep it, transcripts included")
    parser.add_argument("--reuse", help="compare with the transcripts a --keep run left in this folder, "
                                        "without running anything")
    parser.add_argument("--verbose", action="store_true", help="print each command as it runs")
    parser.add_argument("documents", nargs="*", help="markdown files (default: README.md and docs/*.md)")
    args = parser.parse_args(argv[1:])
    paths = [os.path.abspath(p) for p in args.documents] or \
        [os.path.join(ROOT, p) for p in DOCS if os.path.exists(os.path.join(ROOT, p))]
    try:
        documents = load_documents(paths)
        cleanup = None
        if args.reuse:
            workdir = os.path.abspath(args.reuse)
        elif args.keep:
            os.makedirs(args.keep)
            workdir = os.path.abspath(args.keep)
        else:
            cleanup = tempfile.TemporaryDirectory(prefix="tessen-docs-")
            workdir = cleanup.name
        started = time.monotonic()
        runner = Runner(workdir, os.path.abspath(args.binary), args.verbose, reuse=bool(args.reuse))
        if not args.reuse:
            run_documents(documents, runner)
            runner.save()
        result = Result()
        check_documents(documents, runner, result)
        unmarked(documents, result)
        check_pictures(result)
        if args.update:
            write_edits(documents, result)
            make_pictures(runner)
        if cleanup:
            cleanup.cleanup()
    except Failure as failure:
        print(f"check_docs: {failure}")
        return 1
    for line in result.measured_elsewhere:
        print(f"not checked here, measured by a benchmark or slow test: {line}")
    print(f"check_docs: {result.checked} quoted figures compared with {len(runner.steps)} run steps "
          f"in {time.monotonic() - started:.0f} s")
    if args.update:
        return 0
    for line in result.mismatches:
        print(line)
    if result.mismatches:
        print(f"check_docs: {len(result.mismatches)} problems; scripts/check_docs.sh --update rewrites the "
              f"figures that differ from the run")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
