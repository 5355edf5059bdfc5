"""Reading what the recording browser stand-ins in tests/tools/fake-browser/ were asked to do."""
import os

DIR = os.path.dirname(os.path.abspath(__file__))


def read_log(path):
    """The recorded starts, oldest first, as (program name, [arguments]); empty when none."""
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    return [(r[0], r[1:]) for r in rows]


def bin_dir(tmp, names):
    """A folder in `tmp` holding only the named stand-ins (links to the recording script)."""
    d = os.path.join(tmp, "bin")
    os.makedirs(d, exist_ok=True)
    for name in names:
        os.symlink(os.path.join(DIR, "chromium"), os.path.join(d, name))
    return d
