#!/usr/bin/env python3
"""Tests of check_docs.py on a small document and fake transcripts (nothing is run)."""
import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_docs  # noqa: E402

TRANSCRIPT = """Version:  tessen  1000

CHANNEL:  red
Dot threshold (auto): 8 (background noise σ 0.2, dot peaks ~77)
CHANNEL:  green
Dot threshold (auto): 10 (background noise σ 0.2, dot peaks ~99)
Calibration solve with ( 1031, 1024, 1017 ) points.
solved, final cost (RMSE)=0.017123
Overall RMS reprojection error: 0.013 px over 20 views of 9x6 corners (12.0 s)
    red            1031 / 1031             0      0.024      0.063       0.006
"""

DOCUMENT = """# A walkthrough

<!-- docs: output calib -->
    Calibration solve with ( 1034, 1027, 1022 ) points.
    solved, final cost (RMSE)=0.051507

<!-- docs: output calib vary=/\\(([0-9.]+) s\\)/ tol=x3 -->
    Overall RMS reprojection error: 0.013 px over 20 views of 9x6 corners (25.0 s)
    red            1031 / 1031             0      0.024      0.063       0.006

<!-- docs: output calib after=/CHANNEL:  green/ -->
    Dot threshold (auto): 21 (background noise σ 1.1, dot peaks ~205)

<!-- docs: figure calib /threshold ([0-9]+) \\(σ ([0-9.]+)\\)/ /green\\nDot threshold \\(auto\\): ([0-9]+) \\(background noise σ ([0-9.]+)/ -->
<!-- docs: figure calib:report.json /RMS of ([0-9.]+) px/ channels.green.rms -->
Green chose threshold 10 (σ 0.2), and the fit
has an RMS of 0.0734 px.

<!-- docs: figure calib /about ([0-9,]+) dots/ /solve with \\( ([0-9]+),/ tol=1% -->
About about 1,030 dots are seen.

<!-- docs: measured "scripts/check_docs.sh" -->
A benchmark says 4.4 s.
"""


class CheckDocsTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.doc = os.path.join(self.dir.name, "doc.md")
        self.write(DOCUMENT)
        with open(os.path.join(self.dir.name, "report.json"), "w") as f:
            f.write('{"channels": {"green": {"rms": 0.024249}}}')
        self.runner = check_docs.Runner.__new__(check_docs.Runner)
        self.runner.steps = {"calib": check_docs.Step("calib", self.dir.name, TRANSCRIPT)}

    def tearDown(self):
        self.dir.cleanup()

    def write(self, text):
        with open(self.doc, "w", encoding="utf-8") as f:
            f.write(text)

    def check(self):
        documents = check_docs.load_documents([self.doc])
        result = check_docs.Result()
        check_docs.check_documents(documents, self.runner, result)
        return documents, result

    def test_every_stale_figure_is_named_with_its_line_quoted_and_measured_value(self):
        _, result = self.check()
        self.assertEqual([m.split("doc.md:")[1] for m in result.mismatches], [
            "4: quoted 1034, measured 1031",
            "4: quoted 1027, measured 1024",
            "4: quoted 1022, measured 1017",
            "5: quoted 0.051507, measured 0.017123",
            "12: quoted 21, measured 10",
            "12: quoted 1.1, measured 0.2",
            "12: quoted 205, measured 99",
            "17: quoted 0.0734, measured 0.0242",
        ])

    def test_update_rewrites_the_stale_figures_and_the_check_then_passes(self):
        documents, result = self.check()
        with contextlib.redirect_stdout(io.StringIO()):
            check_docs.write_edits(documents, result)
        with open(self.doc, encoding="utf-8") as f:
            text = f.read()
        self.assertIn("    Calibration solve with ( 1031, 1024, 1017 ) points.\n"
                      "    solved, final cost (RMSE)=0.017123\n", text)
        self.assertIn("    Dot threshold (auto): 10 (background noise σ 0.2, dot peaks ~99)\n", text)
        self.assertIn("has an RMS of 0.0242 px.", text)
        # Within its tolerance a machine-dependent figure is kept as quoted.
        self.assertIn("(25.0 s)", text)
        self.assertIn("about 1,030 dots", text)
        self.assertEqual(self.check()[1].mismatches, [])

    def test_tolerances_and_rounding(self):
        cases = [  # quoted, measured, tolerance, same
            ("0.07", "0.068", None, True),
            ("0.0734", "0.073412", None, True),
            ("2.95", "2.945", None, True),  # the printed figure rounded half up
            ("0.073", "0.068", None, False),
            ("1,030", "1030", None, True),
            ("7.5e-08", "7.5e-08", None, True),
            ("12.4", "30.0", "x3", True),
            ("12.4", "40.0", "x3", False),
            ("171", "180", "10%", True),
            ("171", "190", "10%", False),
            ("0.5", "0.55", "0.1", True),
            ("GOOD", "POOR", None, False),
        ]
        for quoted, measured, tol, expected in cases:
            with self.subTest(quoted=quoted, measured=measured, tol=tol):
                self.assertEqual(check_docs.same(quoted, measured, tol), expected)
        self.assertEqual(check_docs.formatted("1,030", "1124", True), "1,120")
        self.assertEqual(check_docs.formatted("0.19", "0.06331"), "0.06")
        self.assertEqual(check_docs.formatted("118", "117.615"), "118")

    def test_a_quoted_line_the_run_did_not_print_is_an_error(self):
        self.write("<!-- docs: output calib -->\n    Calibration refused.\n")
        _, result = self.check()
        self.assertEqual(len(result.mismatches), 1)
        self.assertIn("doc.md:2: quoted line not printed by the run: Calibration refused.", result.mismatches[0])

    def test_a_measured_marker_must_name_a_command_of_the_checkout(self):
        self.write('<!-- docs: measured "build/no_such_bench" -->\nIt takes 3 s.\n')
        _, result = self.check()
        self.assertEqual(len(result.mismatches), 1)
        self.assertIn("names no script or built program", result.mismatches[0])

    def test_figures_without_a_marker_are_named(self):
        self.write("Intro.\n\n    build/tessen /exportmesh h.json m.json\n    max 0.348 px, RMS 0.112 px.\n\n"
                   "Measured by `build/calibration_test --gtest_filter='SlowCameraCalibration*'`: 0.04 px.\n\n"
                   "<!-- docs: example -->\n    Frame 1/60 ( 1.43 s ): wrote it.\n\n"
                   "A plain paragraph with 3 px.\n")
        documents, result = self.check()
        check_docs.unmarked(documents, result)
        self.assertEqual([m.split("doc.md:")[1].split(":")[0] for m in result.mismatches], ["3", "6"])

    def test_run_blocks_split_commands_from_output_and_name_their_steps(self):
        block = ["    mkdir -p calib && cd calib",
                 "    # 1. A comment.",
                 "    ../build/tessen /calibrate p.json capture camera work \\",
                 "        calibrated.json left",
                 "    build/tessen /quiet /predistort h.json in.png out.png 800",
                 "    Wrote outputimage ( out.png )."]
        commands, output = check_docs.command_lines(block)
        self.assertEqual(commands, ["mkdir -p calib && cd calib",
                                    "../build/tessen /calibrate p.json capture camera work calibrated.json left",
                                    "build/tessen /quiet /predistort h.json in.png out.png 800"])
        self.assertEqual(output, [(5, "    Wrote outputimage ( out.png ).")])
        self.assertEqual(check_docs.step_name(commands[1], []), "calibrate-left")
        self.assertEqual(check_docs.step_name(commands[2], []), "predistort")
        self.assertEqual(check_docs.step_name("build/tessen /exportmesh h.json m.json", ["exportmesh"]),
                         "exportmesh#2")


if __name__ == "__main__":
    unittest.main()
