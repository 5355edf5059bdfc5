"""Builds a fake root folder holding a machine's kernel sensor files (sys/class/hwmon, the
devices they link to, proc/stat, proc/meminfo) from a fixture's tree.txt, for the programs to
read as "hwmon:ROOT"."""
import os
import re

FIXTURES = os.environ.get("ZH_FIXTURES_DIR",
                          os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))

_NUMBER = re.compile(r"(?<=/)hwmon(\d+)(?=/|$)")


def machine(name):
    return os.path.join(FIXTURES, "hwmon", name, "tree.txt")


def entries(tree_file):
    """(kind, path, value) of every line: kind "file" with its content, or "link" with its target."""
    out = []
    with open(tree_file, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            if " -> " in line:
                path, target = line.split(" -> ", 1)
                out.append(("link", path, target))
            else:
                path, content = line.split(" = ", 1)
                out.append(("file", path, content.replace("\\n", "\n").replace("\\t", "\t")))
    return out


def build(tree_file, root, renumber=None):
    """Writes the tree under `root`. `renumber` maps hwmon numbers to others ({0: 7}), as the
    kernel may hand them out in another order after a reboot."""
    renumber = renumber or {}

    def moved(p):
        return _NUMBER.sub(lambda m: "hwmon%d" % renumber.get(int(m.group(1)), int(m.group(1))), p)

    for kind, path, value in entries(tree_file):
        full = os.path.join(root, moved(path))
        os.makedirs(os.path.dirname(full), exist_ok=True)
        if kind == "link":
            if os.path.lexists(full):
                os.remove(full)
            os.symlink(moved(value), full)
        else:
            with open(full, "w", encoding="utf-8") as f:
                f.write(value if value.endswith("\n") else value + "\n")
    return root


def device_dir(root, hwmon_number):
    """The real folder behind sys/class/hwmon/hwmonN."""
    return os.path.realpath(os.path.join(root, "sys", "class", "hwmon", "hwmon%d" % hwmon_number))


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read().strip()


def write(path, value):
    with open(path, "w", encoding="utf-8") as f:
        f.write("%s\n" % value)
