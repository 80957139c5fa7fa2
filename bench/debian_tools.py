"""Brings the command-line tools a benchmark compares against from Debian's packages."""
import os
import shutil
import subprocess
import sys


def ensure_tools(needed):
    """needed: {tool on PATH (or its absolute path): Debian package}. Installs the packages of
    the missing tools (as root), or ends the run naming them."""
    missing = sorted({pkg for tool, pkg in needed.items() if shutil.which(tool) is None})
    if not missing:
        return
    if os.geteuid() != 0:
        sys.exit(f"missing tools; install the packages: {' '.join(missing)}")
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "update", "-qq"], check=True, env=env)
    subprocess.run(["apt-get", "install", "-y", "-qq", *missing], check=True, env=env)
