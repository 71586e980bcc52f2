"""Two starts of the real app on one data folder: the second says the app is already
running and stops before touching the folder; the first keeps running with its player
session files in place and answers the second's request to come to the front.

usage: xvfb-run -a python3 tests/e2e/single_instance_e2e.py <yarno binary>
"""

import os
import subprocess
import sys
import tempfile
import time

SESSION_FILE = "yarno-playback-0190f3a2-7c1d-7b3e-9a4f-1b2c3d4e5f60.state"


def wait_for(predicate, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


def main():
    binary = os.path.abspath(sys.argv[1])
    failures = []
    with tempfile.TemporaryDirectory(prefix="yarno-instance-") as home:
        folder = os.path.join(home, "yarno")
        env = dict(os.environ, XDG_DATA_HOME=home)
        first = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            # Up once it answers a raise request: its own start-up sweep is over by then.
            raise_request = os.path.join(folder, "yarno.raise")
            up = wait_for(lambda: os.path.exists(os.path.join(folder, "yarno.sqlite3")), 60)
            if up:
                open(raise_request, "w").close()
                up = wait_for(lambda: not os.path.exists(raise_request), 60)
            if not up:
                failures.append("the first instance never came up")
            else:
                # What a playing episode keeps in the folder, which a start-up sweeps as leftovers.
                open(os.path.join(folder, SESSION_FILE), "w").close()
                second = subprocess.run([binary], env=env, capture_output=True, text=True, timeout=60)
                if second.returncode == 0 or "Yarno is already running." not in second.stderr:
                    failures.append(f"second instance: status {second.returncode}, stderr {second.stderr!r}")
                if not os.path.exists(os.path.join(folder, SESSION_FILE)):
                    failures.append("the second instance deleted the running session's file")
                if not wait_for(lambda: not os.path.exists(raise_request), 10):
                    failures.append("the first instance did not answer the request to come to the front")
                if wait_for(lambda: first.poll() is not None, 2):
                    failures.append(f"the first instance ended: status {first.returncode}")
        finally:
            first.terminate()
            try:
                first.wait(timeout=10)
            except subprocess.TimeoutExpired:
                first.kill()
    for failure in failures:
        print(f"FAIL {failure}")
    print("passed" if not failures else f"{len(failures)} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
