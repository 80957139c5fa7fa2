"""Private namespaces for runs of the real installer.

The installer writes into the roaming folder of the user of the active graphical session
when it finds one (logind's session files, else the utmp records), before it falls back
to its own APPDATA. A demo or test run must never write into a real user's folders, so it
runs in a mount namespace of its own in which those session sources are hidden; tests also
take a network namespace of their own, in which only loopback exists.
"""
import os
import shutil
import subprocess
import sys
import tempfile

MARK = "KS_PRIVATE_NAMESPACES"
LOGIND_SESSIONS = "/run/systemd/sessions"
UTMP_FILES = ("/run/utmp", "/var/run/utmp")


def _unshare_command(network):
    flags = ["-m"] + (["-n"] if network else [])
    if os.geteuid() != 0:
        flags.insert(0, "-r")  # an unprivileged user namespace, mapped to root inside
    return ["unshare", *flags]


def reexec_in_private_namespaces(network):
    """Runs this script again inside fresh namespaces, when the machine allows it.

    Returns only when already inside them, or when they cannot be had (the caller then
    checks `real_session_user_visible`)."""
    if os.environ.get(MARK) or not shutil.which("unshare"):
        return
    command = _unshare_command(network)
    if subprocess.run([*command, "true"], capture_output=True).returncode != 0:
        return
    env = dict(os.environ, **{MARK: "network" if network else "mount"})
    os.execvpe(command[0], [*command, "--", sys.executable, *sys.argv], env)


def inside_private_namespaces():
    return bool(os.environ.get(MARK))


def inside_private_network():
    return os.environ.get(MARK) == "network"


def hide_login_sessions():
    """Covers the session sources with empty ones, inside this mount namespace only."""
    if os.path.isdir(LOGIND_SESSIONS):
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "ks-no-sessions", LOGIND_SESSIONS],
                       check=True)
    empty = tempfile.NamedTemporaryFile(prefix="ks-empty-utmp-", delete=False)
    empty.close()
    for path in UTMP_FILES:
        if os.path.isfile(path) and not os.path.islink(path):
            subprocess.run(["mount", "--bind", empty.name, path], check=True)


def bring_loopback_up():
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)


def _logind_has_active_graphical_session():
    try:
        names = os.listdir(LOGIND_SESSIONS)
    except OSError:
        return None
    for name in names:
        if "." in name:
            continue
        try:
            with open(os.path.join(LOGIND_SESSIONS, name), encoding="utf-8", errors="replace") as f:
                values = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        except OSError:
            continue
        if values.get("ACTIVE") == "1" and values.get("TYPE") in ("x11", "wayland", "mir"):
            return True
    return False


def real_session_user_visible():
    """True when the installer would find a real session user and write into that user's
    folders: such a run must not happen outside the private namespaces."""
    on_logind = _logind_has_active_graphical_session()
    if on_logind is not None:
        return on_logind
    who = subprocess.run(["who"], capture_output=True, text=True) if shutil.which("who") else None
    return bool(who and any("(:" in line or " :" in line for line in who.stdout.splitlines()))
