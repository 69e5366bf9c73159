"""scripts/check_layers.sh on small trees: an include upward, or of a folder the order does not
name, fails and is listed by file and line; includes downward, sideways within a folder and of
the public headers from above pass."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(sys.argv.pop(1)).resolve()

# (file, the line holding the include, whether the script must name it)
CASES = [
    ("netcourier/net/CSocket.cpp", '#include "netcourier/auth/cSecSequence.h"', False),
    ("netcourier/net/CSocketProxy.cpp", '#include "netcourier/secure/clsSSL.h"', True),
    ("netcourier/request/Reply.cpp", '#include "netcourier/request/Reply.h"', False),
    ("netcourier/request/Object.h", '#include "netcourier/Netcourier.h"', False),
    ("netcourier/util/Head.cpp", '#include "netcourier/ProxyKind.h"', False),
    ("errors/Report.cpp", '#include "netcourier/ProxyKind.h"', True),
    ("netcourier/util/Timer.cpp", '  #  include "netcourier/api/Loop.h"', True),
    ("netcourier/util/Beside.cpp", '#include "Beside.h"', False),
    ("platform/net/Lookup.cpp", '#include "errors/HuntERR31.h"', True),
    ("errors/Check.cpp", '#include "platform/com/Variant.h"', False),
    ("include/netcourier/Netcourier.h", '#include "netcourier/request/Object.h"', True),
    ("netcourier/api/Late.cpp", '#include <netcourier/secure/ignored.h>', False),
    ("netcourier/secure/Channel.cpp", '#include "netcourier/stack/Filter.h"', True),
    ("netcourier/stack/Filter.cpp", '#include "platform/loop/Loop.h"', True),
]


def run(tree):
    return subprocess.run([str(SCRIPT), str(tree)], capture_output=True, text=True, check=False)


class CheckLayers(unittest.TestCase):
    def write(self, tree, cases):
        for path, include, _ in cases:
            file = tree / path
            file.parent.mkdir(parents=True, exist_ok=True)
            file.write_text("// a file\n" + include + "\nint x;\n")

    def test_lists_each_upward_include_and_nothing_else(self):
        with tempfile.TemporaryDirectory() as folder:
            tree = pathlib.Path(folder)
            self.write(tree, CASES)
            result = run(tree)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        named = sorted(line.split(":")[0] for line in result.stdout.splitlines())
        expected = sorted(path for path, _, offends in CASES if offends)
        self.assertEqual(named, expected, result.stdout)
        for line in result.stdout.splitlines():
            self.assertRegex(line, r"^[^:]+:2: ")

    def test_a_tree_that_reads_downward_passes(self):
        with tempfile.TemporaryDirectory() as folder:
            tree = pathlib.Path(folder)
            self.write(tree, [case for case in CASES if not case[2]])
            result = run(tree)
        self.assertEqual((result.returncode, result.stdout), (0, ""), result.stderr)


if __name__ == "__main__":
    unittest.main()
