"""scripts/example-figures: the READMEs' quoted figures against the stored runs, and what a
figure that moved looks like."""
import contextlib
import gzip
import importlib.machinery
import importlib.util
import io
import os
import shutil
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "example-figures")
loader = importlib.machinery.SourceFileLoader("example_figures", SCRIPT)
spec = importlib.util.spec_from_loader("example_figures", loader)
figures_script = importlib.util.module_from_spec(spec)
loader.exec_module(figures_script)

ALPINE_REFERENCE = os.path.join(HERE, "..", "..", "examples", "alpine", "reference")
BASIN_REFERENCE = os.path.join(HERE, "..", "..", "examples", "basin", "reference")


def run_script(*arguments):
    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        status = figures_script.main(list(arguments))
    return status, out.getvalue() + err.getvalue()


def copy_with_one_line_edited(reference, run, table, pick, edit):
    """Copies the stored run of reference into run, with one line of its gzipped table edited:
    pick(lines) gives the line's index, edit(fields) changes its tab-separated fields."""
    for name in os.listdir(reference):
        shutil.copyfile(os.path.join(reference, name), os.path.join(run, name))
    path = os.path.join(run, table)
    with gzip.open(path, "rt") as f:
        lines = f.read().split("\n")
    line = pick(lines)
    fields = lines[line].split("\t")
    edit(fields)
    lines[line] = "\t".join(fields)
    with gzip.open(path, "wt") as f:
        f.write("\n".join(lines))


def line_starting(prefix):
    return lambda lines: next(k for k, line in enumerate(lines) if line.startswith(prefix))


class ReadmesAgreeWithTheStoredRuns(unittest.TestCase):
    def test_every_quoted_figure_is_the_runs(self):
        status, output = run_script("--check")
        self.assertEqual(status, 0, output)
        self.assertIn("examples/basin/README.md: 0 of", output)
        self.assertIn("examples/alpine/README.md: 0 of", output)

    def test_a_figure_that_moved_in_the_run_is_named(self):
        # The alpine run's ice melt, a day of it doubled: the README's ice melt no longer holds.
        with tempfile.TemporaryDirectory() as run:
            def wettest(lines):
                return max(range(3, len(lines) - 1), key=lambda k: float(lines[k].split("\t")[-1]))

            def doubled(fields):
                fields[-1] = "%.5f" % (2.0 * float(fields[-1]) + 100.0)

            copy_with_one_line_edited(ALPINE_REFERENCE, run, "qice.tab.gz", wettest, doubled)
            status, output = run_script("--check", "--alpine", run)
        self.assertEqual(status, 1, output)
        moved = [line for line in output.splitlines() if "the run gives" in line]
        self.assertEqual(len(moved), 1, output)
        self.assertTrue(moved[0].startswith("examples/alpine/README.md:"), output)
        self.assertIn("figure ice_melt reads", moved[0])

    def test_a_day_the_town_went_short_is_counted(self):
        # The dam lake's supply of one autumn day cut by a thousandth: the README's count of the days
        # the town went short, and nothing else, no longer holds.
        with tempfile.TemporaryDirectory() as run:
            def supply_cut(fields):
                fields[28] = "%g" % (0.999 * float(fields[28]))

            copy_with_one_line_edited(BASIN_REFERENCE, run, "reservoir_68.txt.gz",
                                      line_starting("2015\t10\t15\t"), supply_cut)
            status, output = run_script("--check", "--basin", run)
        self.assertEqual(status, 1, output)
        moved = [line for line in output.splitlines() if "the run gives" in line]
        self.assertEqual(len(moved), 1, output)
        self.assertIn("figure supply_short_days reads", moved[0])

    def test_the_largest_storm_is_the_runs_wettest_day(self):
        # 7 June 2013 made the wettest day of the run: the storm's table and the sentences
        # around it move to the days around it, which the README does not quote.
        with tempfile.TemporaryDirectory() as run:
            def storm(fields):
                fields[-1] = "%.3f" % (float(fields[-1]) + 100.0)

            copy_with_one_line_edited(BASIN_REFERENCE, run, "precipitation.tab.gz",
                                      line_starting("2013\t 6\t 7\t"), storm)
            status, output = run_script("--check", "--basin", run)
            with tempfile.TemporaryDirectory() as scratch:
                storm = figures_script.routing_figures(figures_script.unpacked(run, scratch))
        self.assertEqual(status, 1, output)
        moved = {line.split("figure ")[1].split(" ")[0] for line in output.splitlines()
                 if "the run gives" in line}
        self.assertTrue({"storm_table", "storm_day", "storm_dam_in"} <= moved, output)
        self.assertEqual(storm["storm_day"], "7 June 2013")
        rows = storm["storm_table"].splitlines()[2:]
        self.assertEqual([r.split(" | ")[0] for r in (rows[0], rows[4], rows[-1])],
                         ["| 3 June 2013", "| 7 June 2013", "| 11 June 2013"])


class Markers(unittest.TestCase):
    FIGURES = {"ratio": "0.67", "table": "| a |\n|---|\n| 1 |"}

    def test_differences(self):
        cases = [
            # (README text, (line, name) of each figure that differs)
            ("Q/P is <!--fig:ratio-->0.67<!--/fig--> here.", []),
            ("x\nQ/P is <!--fig:ratio-->0.70<!--/fig--> here.", [(2, "ratio")]),
            ("<!--fig:table-->\n| a |\n|---|\n| 1 |\n<!--/fig-->", []),
            ("<!--fig:table-->\n| a |\n|---|\n| 2 |\n<!--/fig-->\n<!--fig:ratio-->0.6<!--/fig-->",
             [(1, "table"), (6, "ratio")]),
            ("a figure may break a line: <!--fig:ratio-->0.\n67<!--/fig-->", [(1, "ratio")]),
            ("no figure at all", []),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                found = figures_script.differences(text, self.FIGURES)
                self.assertEqual([(line, name) for line, name, _, _ in found], expected)

    def test_bad_markers_are_refused(self):
        cases = [
            ("<!--fig:nothing-->1<!--/fig-->", "line 1: no figure is named nothing"),
            ("a\n<!--fig:ratio-->0.67 and no end", "line 2: figure ratio has no end marker"),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                with self.assertRaises(figures_script.FigureError) as caught:
                    figures_script.differences(text, self.FIGURES)
                self.assertIn(message, str(caught.exception))
                with self.assertRaises(figures_script.FigureError):
                    figures_script.written(text, self.FIGURES)

    def test_write_puts_the_runs_figures_in_and_keeps_the_rest(self):
        text = ("Q/P <!--fig:ratio-->0.5<!--/fig-->, again <!--fig:ratio-->0.67<!--/fig-->.\n\n"
                "<!--fig:table-->\n| a |\n|---|\n| 9 |\n| 8 |\n<!--/fig-->\nend\n")
        new = figures_script.written(text, self.FIGURES)
        self.assertEqual(new, "Q/P <!--fig:ratio-->0.67<!--/fig-->, again "
                              "<!--fig:ratio-->0.67<!--/fig-->.\n\n<!--fig:table-->\n| a |\n"
                              "|---|\n| 1 |\n<!--/fig-->\nend\n")
        self.assertEqual(figures_script.differences(new, self.FIGURES), [])


class Words(unittest.TestCase):
    def test_days(self):
        cases = [
            ([(2012, 1, 22)], "22 January 2012"),
            ([(2015, 12, 1), (2015, 12, 2)], "1 and 2 December 2015"),
            ([(2012, 1, 24), (2012, 1, 22), (2012, 1, 23)], "22 to 24 January 2012"),
            ([(2013, 1, 30), (2013, 1, 31), (2013, 2, 1)], "30 January to 1 February 2013"),
            ([(2013, 12, 31), (2014, 1, 1)], "31 December 2013 to 1 January 2014"),
            ([(2013, 12, 17), (2014, 2, 10), (2014, 2, 11)],
             "17 December 2013, 10 and 11 February 2014"),
        ]
        for days, expected in cases:
            with self.subTest(days=days):
                self.assertEqual(figures_script.days_text(days), expected)


class BaseFlowIndex(unittest.TestCase):
    def test_hydrographs_worked_by_hand(self):
        # 30 days of 1 m3/s; a storm of 5, 3 and 2 m3/s on days 12 to 14. Every 5-day minimum
        # is 1 and a turning point; the base flow runs at 1 from day 5 to day 20: 15 of the
        # 15 + 4 + 2 + 1 m3/s-days that flowed there.
        steady = [1.0] * 30
        storm = steady[:12] + [5.0, 3.0, 2.0] + steady[15:]
        # A slow recession (halving in 100 days) is all base flow: each 5-day minimum is a
        # turning point, and the straight line between two lies above the convex flow. One
        # halving in 5 days has no turning point at all (each minimum is below 0.9 of the one
        # before), and no index.
        recession = [8.0 * 0.5 ** (d / 100.0) for d in range(30)]
        cases = [(steady, 1.0), (storm, 15.0 / 22.0), (recession, 1.0)]
        for flows, expected in cases:
            with self.subTest(flows=flows[:15]):
                self.assertAlmostEqual(figures_script.base_flow_index(flows), expected, places=12)

    def test_too_short_a_record_is_refused(self):
        with self.assertRaises(figures_script.FigureError):
            figures_script.base_flow_index([1.0] * 12)
        with self.assertRaises(figures_script.FigureError):
            figures_script.base_flow_index([8.0 * 0.5 ** (d / 5.0) for d in range(30)])


if __name__ == "__main__":
    unittest.main()
