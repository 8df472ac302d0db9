"""scripts/control-reference: docs/control-file.md is what the examples' control files and the
set-up's checks give, and a line of a control file reads as its value and its comment."""
import contextlib
import importlib.machinery
import importlib.util
import io
import os
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "control-reference")
loader = importlib.machinery.SourceFileLoader("control_reference", SCRIPT)
spec = importlib.util.spec_from_loader("control_reference", loader)
reference = importlib.util.module_from_spec(spec)
loader.exec_module(reference)


def check():
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        status = reference.main(["--check"])
    return status, out.getvalue()


class Document(unittest.TestCase):
    def test_the_checked_in_reference_is_current(self):
        status, output = check()
        self.assertEqual(status, 0, output)

    def test_a_stale_reference_names_its_first_stale_line(self):
        text = reference.document().split("\n")
        at = text.index("### `[groundwater_flow]`") + 7  # the section's second line
        text[at] = text[at].replace("above 0 min", "above 1 min")
        with tempfile.TemporaryDirectory() as folder:
            stale = os.path.join(folder, "control-file.md")
            with open(stale, "w", encoding="utf-8") as f:
                f.write("\n".join(text))
            kept, reference.DOCUMENT = reference.DOCUMENT, stale
            try:
                status, output = check()
            finally:
                reference.DOCUMENT = kept
        self.assertEqual(status, 1, output)
        self.assertIn("from line %d:" % (at + 1), output)
        self.assertIn("above 1 min", output)

    def test_every_section_of_the_examples_is_listed(self):
        seen, order = reference.sections()
        text = reference.document()
        for section in order:
            if section not in reference.METEO_SAME:
                self.assertIn("### `%s`" % section, text)
        # The glaciers only the alpine example has, the surface routing only its variant.
        self.assertEqual(seen["[ice_firn]"][0], "examples/alpine/alpine.ctl")
        self.assertEqual(seen["[SurfaceRoutingModel]"][0], "examples/basin/surface.ctl")


class Lines(unittest.TestCase):
    def test_value_and_comment(self):
        cases = [
            ("200      maxiter in", ("200", "maxiter in")),
            ("precipitation.tab 2001   statistics table and code",
             ("precipitation.tab 2001", "statistics table and code")),
            ("melt_from_snowcover Name of the snow melt", ("melt_from_snowcover",
                                                           "Name of the snow melt")),
            ("1.2 1.2 1.2", ("1.2 1.2 1.2", "")),
            ("WriteAsciiGrids = 0", ("WriteAsciiGrids = 0", "key = value line")),
            ("4", ("4", "")),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                self.assertEqual(reference.value_and_comment(line), expected)

    def test_checked_range(self):
        cases = [
            ("[groundwater_flow]", "sor-parameter in: 1 Gauss-Seidel", "below 2"),
            ("[snow_model]", "C1 for (methods 2, 3, 4, 12 to 14)", ""),  # not a method line
            ("[temperature_min]", "maximum distance of a station [m]", "above 0 [m]"),
            ("[routing_model]", "time interval [min]", "above 0 min"),
        ]
        for section, comment, expected in cases:
            with self.subTest(section=section, comment=comment):
                found = reference.checked_range(section, comment)
                self.assertTrue(found.startswith(expected) and (expected or not found), found)


if __name__ == "__main__":
    unittest.main()
