#!/usr/bin/env python3
"""Tests of check_layering.py on small source trees of its own."""
import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layering  # noqa: E402

TABLE = "low:\nmid: low\nmid/sub: low mid\ntop: mid\n"


class CheckLayeringTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.src = os.path.join(self.dir.name, "src")
        self.write("low/a.h", "#pragma once\n")
        self.write("mid/b.h", '#include "low/a.h"\n')
        self.write("mid/sub/c.cpp", '#include "mid/b.h"\n#include "low/a.h"\n#include <vector>\n')
        self.write("top/d.cpp", '#include "mid/b.h"\n#include "generated.h"\n')
        self.table = self.write_table(TABLE)

    def tearDown(self):
        self.dir.cleanup()

    def write(self, rel, text):
        path = os.path.join(self.src, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def write_table(self, text):
        path = os.path.join(self.dir.name, "layering.txt")
        with open(path, "w") as f:
            f.write(text)
        return path

    def run_check(self):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            status = check_layering.main(["check_layering.py", self.src, self.table])
        return status, out.getvalue()

    def test_declared_includes_pass(self):
        self.assertEqual(self.run_check(), (0, ""))

    def test_include_of_an_undeclared_module_fails_naming_the_line(self):
        # low is reached only through mid: top must declare it to include it.
        self.write("top/e.h", '#pragma once\n#include "low/a.h"\n')
        status, out = self.run_check()
        self.assertEqual(status, 1)
        self.assertIn("top/e.h:2: low/a.h belongs to low, which top does not declare", out)

    def test_upward_include_from_a_sub_module_fails(self):
        self.write("mid/sub/f.cpp", '#include "top/g.h"\n')
        self.write("top/g.h", "")
        status, out = self.run_check()
        self.assertEqual(status, 1)
        self.assertIn("mid/sub/f.cpp:1: top/g.h belongs to top", out)

    def test_test_only_headers_are_for_tests_only(self):
        self.write("low/testing/fake.h", '#include "top/g.h"\n')  # test support may reach anywhere
        self.write("low/a_test.cpp", '#include "low/testing/fake.h"\n#include "top/g.h"\n')
        self.write("top/g.h", "")
        self.assertEqual(self.run_check(), (0, ""))
        self.write("mid/b.cpp", '#include "low/testing/fake.h"\n')
        status, out = self.run_check()
        self.assertEqual(status, 1)
        self.assertIn("mid/b.cpp:1: low/testing/fake.h is test-only", out)

    def test_undeclared_folder_and_circle_and_unknown_dependency_fail(self):
        self.write("stray/h.cpp", "")
        self.table = self.write_table("low: top\nmid: low nowhere\nmid/sub: low mid\ntop: mid\n")
        status, out = self.run_check()
        self.assertEqual(status, 1)
        self.assertIn("stray/h.cpp: folder stray is not a declared module", out)
        self.assertIn("mid: declares nowhere, which is not a module", out)
        self.assertIn("go round in a circle", out)


if __name__ == "__main__":
    unittest.main()
