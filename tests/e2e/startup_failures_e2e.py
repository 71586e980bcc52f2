"""Each start-up step that can fail here ends the real process with its sentence on
standard error and a failure status, before any window serves commands.

usage: xvfb-run -a python3 tests/e2e/startup_failures_e2e.py <yarno binary>
"""

import os
import subprocess
import sys
import tempfile


def blocker_file(home):
    open(os.path.join(home, "blocker"), "w").close()
    return os.path.join(home, "blocker")


def data_folder_with(entry, as_dir):
    def arrange(home):
        folder = os.path.join(home, "yarno")
        os.makedirs(folder)
        path = os.path.join(folder, entry)
        if as_dir:
            os.makedirs(path)
        else:
            open(path, "w").close()
        return home
    return arrange


CASES = [
    ("data folder under a file", blocker_file, "Yarno could not create local data."),
    ("card-media is a file", data_folder_with("card-media", False), "Yarno could not create local card media storage."),
    ("translation-models is a file", data_folder_with("translation-models", False),
     "Yarno could not create local translation storage."),
    ("database path is a folder", data_folder_with("yarno.sqlite3", True), "Yarno could not open local data."),
]


def main():
    binary = os.path.abspath(sys.argv[1])
    failed = 0
    for name, arrange, sentence in CASES:
        with tempfile.TemporaryDirectory(prefix="yarno-start-") as home:
            env = dict(os.environ, XDG_DATA_HOME=arrange(home))
            run = subprocess.run([binary], env=env, capture_output=True, text=True, timeout=60)
            if run.returncode == 0 or sentence not in run.stderr:
                failed += 1
                print(f"FAIL {name}: status {run.returncode}, stderr {run.stderr!r}")
    # Without a display the start fails with its sentence and a line that names the cause.
    with tempfile.TemporaryDirectory(prefix="yarno-start-") as home:
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["XDG_DATA_HOME"] = home
        run = subprocess.run([binary], env=env, capture_output=True, text=True, timeout=60)
        if run.returncode == 0 or "Yarno failed to build" not in run.stderr or "graphical session" not in run.stderr:
            failed += 1
            print(f"FAIL no display: status {run.returncode}, stderr {run.stderr!r}")
    print(f"{len(CASES) + 1 - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
