#!/usr/bin/env python3
"""The demo run: installs the demo product with the real installer from a local feed.

Usage: run_demo.py BUILD_DIR

It generates the demo release, serves it with the project's feed server on loopback, and
starts the installer with "--feed-url" in a sandbox under BUILD_DIR/demo, never in the
user's own folders. On the user's display the user clicks Install; without a display (or
with KS_DEMO_HEADLESS=1) the run starts its own Xvfb and clicks Install itself. It ends
when the installer quits by itself after the installation, and says where things are.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no caches of the helper modules in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import isolation  # noqa: E402
from display import Display  # noqa: E402
from installer_run import InstallerProgram, PageDriver, Sandbox  # noqa: E402
from servers import FeedServer, TraceRecorder, make_release  # noqa: E402

MEDIA_MB = 60


def say(text):
    print(f"demo: {text}", flush=True)


def users_display():
    """The user's X display when there is one that answers, and headless runs are not asked for."""
    if os.environ.get("KS_DEMO_HEADLESS") == "1" or not os.environ.get("DISPLAY"):
        return None
    display = Display(os.environ["DISPLAY"])
    return display if display.run("xdotool", "getdisplaygeometry").returncode == 0 else None


def follow(program, shown):
    """Prints the program's new log lines; returns how many lines have been shown."""
    lines = program.output().splitlines()
    complete = lines if program.output().endswith("\n") else lines[:-1]
    for line in complete[shown:]:
        print(f"  {line}", flush=True)
    return len(complete)


def install_folder_of(program, sandbox):
    for message in program.log_messages():
        m = re.match(r"^run installer command: .* install dir: (.*)$", message)
        if m:
            return m.group(1) or sandbox.default_install_folder
    return None


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    isolation.reexec_in_private_namespaces(network=False)
    if isolation.inside_private_namespaces():
        isolation.hide_login_sessions()
    elif isolation.real_session_user_visible():
        say("this machine allows no private mount namespace (unshare -m), in which the demo hides "
            "your login session; without it the installer would write into your own folders, so "
            "the demo does not run. Run it as root or enable unprivileged user namespaces.")
        return 1

    demo = os.path.join(build, "demo")
    release = os.path.join(demo, "release")
    if not os.path.isfile(os.path.join(release, "latest.yml")):
        say(f"generating the demo release in {release}")
        make_release(release, MEDIA_MB)
    shutil.rmtree(os.path.join(demo, "sandbox"), ignore_errors=True)
    sandbox = Sandbox(os.path.join(demo, "sandbox"))

    server = FeedServer(os.path.join(build, "tools", "kestrel_feed_server"), release, demo).start()
    tracer = TraceRecorder()
    display = users_display()
    clicks_itself = display is None
    if clicks_itself:
        display = Display.xvfb()
        say(f"no display to show the window on: running under a private Xvfb ({display.name}), "
            "the demo clicks Install itself")
    feed_url = f"{server.url}/latest.yml"
    say(f"feed: {feed_url}")
    program = InstallerProgram(os.path.join(build, "kestrel_setup"), sandbox, display, feed_url,
                               env={"TRACE_URL": tracer.url}, debug=False)
    shown = 0
    try:
        page = PageDriver(program, screenshots=demo)
        page.wait_until_ready(timeout=120)
        if clicks_itself:
            display.screenshot(os.path.join(demo, "welcome.png"))
            page.click("welcome", "install")
        else:
            say("the installer's window is open: click Install (it quits by itself when done)")
        deadline = time.monotonic() + 900
        while program.proc.poll() is None:
            shown = follow(program, shown)
            if clicks_itself and ("Error" in program.reported_states() or time.monotonic() > deadline):
                display.screenshot(os.path.join(demo, "last-screen.png"))
                say("the installation did not succeed; the installer's last screen is in "
                    + os.path.join(demo, "last-screen.png"))
                program.stop()
                break
            time.sleep(0.3)
        follow(program, shown)
    except KeyboardInterrupt:
        say("interrupted")
        program.stop()
        return 130
    except AssertionError as failure:
        say(str(failure))
        program.stop()
        return 1
    finally:
        server.stop()
        tracer.close()
        if clicks_itself:
            display.close()

    code = program.proc.returncode
    installed = install_folder_of(program, sandbox)
    succeeded = code == 0 and "installer completed" in program.output()
    say(f"the installer exited with {code}" + (" after a successful installation" if succeeded else ""))
    if installed:
        say(f"installed demo: {installed}")
        launcher = os.path.join(installed, "corvane-lumora-vadadorer")
        if os.access(launcher, os.X_OK):
            said = subprocess.run([launcher], capture_output=True, text=True).stdout.strip()
            say(f"running it says: {said}")
    say(f"product data and components: {sandbox.data_folder}")
    say(f"installer log: {sandbox.log_file}")
    return 0 if succeeded else (code or 1)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    sys.exit(main())
