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

    def test_a_member_defined_outside_the_module_that_declares_its_class_fails(self):
        # low declares Thing and Tool; mid may include low, but Thing's members are low's to define.
        self.write("low/a.h", "#pragma once\nstruct Thing {\n  int Size() const;\n};\n"
                   "template <typename T>\nclass Tool : public Base<T> {\n  struct Part {\n    void Fit();\n  };\n};\n")
        self.write("low/a.cpp", '#include "low/a.h"\nint Thing::Size() const { return 1; }\n')
        self.write("mid/b.h", "#pragma once\nstruct Thing;\nclass Local;\n")
        passing = [
            ("low/more.cpp", "Thing::~Thing() = default;\n"),        # another file of its own module
            ("low/testing/fake.cpp", "void Thing::Grow() {}\n"),      # test support is not checked
            ("mid/c_test.cpp", "int Thing::Size() const { return 2; }\n"),
            ("mid/local.cpp", "class Local {\n  void Run();\n};\nvoid Local::Run() {}\n"),  # a .cpp's own class
            ("mid/call.cpp", "void Use() {\n  Thing::Make(1);\n}\nstd::string Name(const Thing& t);\n"),
            ("mid/ns.cpp", "namespace cv2 {}\nvoid cv2::Undistort(int) {}\n"),  # a namespace is no class
        ]
        for rel, text in passing:
            self.write(rel, text)
        self.assertEqual(self.run_check(), (0, ""))
        failing = [
            ("mid/d.cpp", "#include \"low/a.h\"\n\nint Thing::Size() const {\n", 3, "Thing::Size", "Thing"),
            ("mid/e.cpp", "Thing::Thing(int size)\n", 1, "Thing::Thing", "Thing"),
            ("mid/f.cpp", "bool Thing::operator==(const Thing& other) const {\n", 1, "Thing::operator==", "Thing"),
            ("top/g.h", "template <typename T>\ninline void Tool<T>::Part::Fit() {}\n", 2, "Tool::Part::Fit", "Tool"),
        ]
        for rel, text, line, member, owner in failing:
            with self.subTest(rel=rel):
                self.write(rel, text)
                status, out = self.run_check()
                self.assertEqual(status, 1)
                self.assertIn(f"{rel}:{line}: defines {member}, but {owner} is declared in low (low/a.h); "
                              "define it in the module that declares its class", out)
                os.remove(os.path.join(self.src, rel))
        self.assertEqual(self.run_check(), (0, ""))

    def test_a_class_two_modules_declare_may_be_defined_in_either(self):
        self.write("low/a.h", "struct Shared {\n};\n")
        self.write("mid/b.h", "struct Shared {\n};\n")
        self.write("mid/b.cpp", "void Shared::Go() {}\n")
        self.assertEqual(self.run_check(), (0, ""))
        self.write("top/d.cpp", "void Shared::Go() {}\n")
        status, out = self.run_check()
        self.assertEqual(status, 1)
        self.assertIn("top/d.cpp:1: defines Shared::Go, but Shared is declared in low (low/a.h), mid (mid/b.h)", out)


if __name__ == "__main__":
    unittest.main()
