"""examples/basin/make_maps.py: started from another folder, it reads and writes beside itself
and makes the maps the example holds."""
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "..", "examples", "basin")


class MakeMaps(unittest.TestCase):
    def test_runs_from_any_folder_and_gives_the_stored_maps(self):
        with tempfile.TemporaryDirectory() as top:
            # A copy of the script with its two inputs, started from a folder that holds none.
            beside = os.path.join(top, "basin")
            elsewhere = os.path.join(top, "elsewhere")
            os.makedirs(beside)
            os.makedirs(elsewhere)
            for name in ("make_maps.py", "dem.asc", "zones.asc"):
                shutil.copy(os.path.join(EXAMPLE, name), beside)
            subprocess.run([sys.executable, os.path.join(beside, "make_maps.py")], cwd=elsewhere,
                           check=True)
            self.assertEqual(os.listdir(elsewhere), [])
            for name in ("landuse.asc", "soils.asc"):
                self.assertTrue(filecmp.cmp(os.path.join(beside, name),
                                            os.path.join(EXAMPLE, name), shallow=False), name)


if __name__ == "__main__":
    unittest.main()
