"""scripts/check-reference: what agrees with a reference and what is a change."""
import importlib.machinery
import importlib.util
import io
import contextlib
import os
import struct
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "check-reference")
loader = importlib.machinery.SourceFileLoader("check_reference", SCRIPT)
spec = importlib.util.spec_from_loader("check_reference", loader)
checker = importlib.util.module_from_spec(spec)
loader.exec_module(checker)

TOLERANCES = """a.tab table 0 1
p.txt table 1e-6 0
*.xml ignore
* grid 0 0
"""
TABLE = "YY\tMM\tDD\tHH\tbasin\n2012\t 1\t 1\t24\t3.10188\n2012\t 1\t 2\t24\t4.5e-05\n"
POINTS = "YY\tP\n2012\t100.0\n"


def grid(cells, ncols=2):
    header = [ncols, len(cells) // ncols, 0, 0, 100, -9999, len(cells), min(cells), max(cells),
              sum(cells), sum(cells) / len(cells), 0]
    return struct.pack("<%dd" % (12 + len(cells)), *(header + cells))


CELLS = [1.5, -9999.0, 2.25, 0.1]


class CheckReference(unittest.TestCase):
    def run_case(self, change):
        """Stores a reference, changes a copy of the output by change(files), and checks it."""
        with tempfile.TemporaryDirectory() as top:
            out, ref = os.path.join(top, "out"), os.path.join(top, "ref")
            os.mkdir(out)
            os.mkdir(ref)
            with open(os.path.join(ref, "tolerances"), "w") as f:
                f.write(TOLERANCES)
            files = {"a.tab": TABLE.encode(), "p.txt": POINTS.encode(), "g.sum": grid(CELLS),
                     "run.xml": b"<a/>"}
            for name, data in files.items():
                with open(os.path.join(out, name), "wb") as f:
                    f.write(data)
            with contextlib.redirect_stdout(io.StringIO()):
                checker.store(out, ref)
            self.assertFalse(os.path.exists(os.path.join(ref, "run.xml.gz")))
            change(files)
            for name in os.listdir(out):
                os.remove(os.path.join(out, name))
            for name, data in files.items():
                with open(os.path.join(out, name), "wb") as f:
                    f.write(data)
            report = io.StringIO()
            with contextlib.redirect_stdout(report):
                status = checker.check(out, ref)
            return status, report.getvalue()

    def test_cases(self):
        def replace(name, old, new):
            def change(files):
                files[name] = files[name].replace(old.encode(), new.encode())
            return change

        def cells(values):
            def change(files):
                files["g.sum"] = grid(values)
            return change

        def remove(name):
            return lambda files: files.pop(name)

        def add(name):
            return lambda files: files.update({name: b"new"})

        cases = [
            ("unchanged", lambda files: None, 0),
            ("a diagnostics file of its own", replace("run.xml", "a", "b"), 0),
            ("last digit one unit off", replace("a.tab", "3.10188", "3.10189"), 0),
            ("last digit two units off", replace("a.tab", "3.10188", "3.10190"), 1),
            ("the same number printed otherwise", replace("a.tab", "4.5e-05", "0.000045"), 0),
            ("a word changed", replace("a.tab", "basin", "mean"), 1),
            ("a line lost", replace("a.tab", "2012\t 1\t 2\t24\t4.5e-05\n", ""), 1),
            ("within the relative tolerance", replace("p.txt", "100.0", "100.00001"), 0),
            ("beyond the relative tolerance", replace("p.txt", "100.0", "100.001"), 1),
            ("a cell one bit off", cells([1.5, -9999.0, 2.2500000000000004, 0.1]), 1),
            ("a missing cell given a value", cells([1.5, 0.0, 2.25, 0.1]), 1),
            ("a grid of another size", cells(CELLS + [1.0, 2.0]), 1),
            ("a result lost", remove("g.sum"), 1),
            ("a result more", add("h.sum"), 1),
        ]
        for what, change, expected in cases:
            with self.subTest(what):
                status, report = self.run_case(change)
                self.assertEqual(status, expected, report)


if __name__ == "__main__":
    unittest.main()
