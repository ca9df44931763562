#!/usr/bin/env python3
"""Makes the Debian package and tries it as a user would.

Usage: package_test.py <CPackConfig.cmake> <1 if the project builds Panoclip, else 0>

Steps: cpack -G DEB; the package's dependencies come from the binaries; unpacked into a throwaway
root it holds both programs, the desktop entry and the icon; the installed Panolot, started by an
unprivileged user on a virtual display, opens its window, closes cleanly through "Beenden" and keeps
its settings in that user's configuration folder (the installed program folder is not writable);
the installed Panoclip starts and ends through "Zurück"; the installed panolot-import and panolot-demo
answer --help in German, and panolot-import turns a small camera picture into a panorama.

Needs cpack, dpkg-deb, Xvfb and xdotool; exits with 77 (skipped) when one is missing. As root the
programs run as the user nobody; otherwise as the calling user, with the program folder made
read-only. On a failure the work folder is kept and named.
"""

import glob
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import struct
import time
import zlib

# The virtual display starts as the end-to-end tests start theirs; imported without leaving compiled files in the
# sources.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import panolot_e2e as e2e  # noqa: E402

SKIPPED = 77
MAIN_TITLE = "Farlos Panolot"
HELPER_TITLE = "Farlo's Panoclip"


class TestFailure(Exception):
    pass


def log(text):
    print(text, flush=True)


def check(condition, text):
    if not condition:
        raise TestFailure(text)


def wait_for(what, probe, timeout=20.0, interval=0.1):
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > deadline:
            raise TestFailure("timed out waiting for " + what)
        time.sleep(interval)


def run(args, **kwargs):
    result = subprocess.run(args, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise TestFailure("%s failed (%d):\n%s%s" % (" ".join(args), result.returncode, result.stdout, result.stderr))
    return result.stdout


def make_package(config, work):
    out = os.path.join(work, "package")
    run(["cpack", "-G", "DEB", "--config", config, "-B", out])
    packages = glob.glob(os.path.join(out, "*.deb"))
    check(len(packages) == 1, "cpack made %d packages: %s" % (len(packages), packages))
    log("package " + os.path.basename(packages[0]))
    return packages[0]


def check_control(package):
    depends = run(["dpkg-deb", "--field", package, "Depends"])
    log("Depends: " + depends.strip())
    # From the binaries (dpkg-shlibdeps): the C library and Qt's widget library, with versions.
    for library in ("libc6 (>=", "libqt6widgets6 (>=", "libstdc++6 (>="):
        check(library in depends, "the dependencies lack " + library)
    check("qt6-qpa-plugins" in depends, "the dependencies lack the Qt platform plugins")


def unpack(package, work, with_helper):
    root = os.path.join(work, "root")
    run(["dpkg-deb", "-x", package, root])
    expected = ["usr/bin/Panolot", "usr/share/applications/panolot.desktop",
                "usr/share/icons/hicolor/scalable/apps/panolot.svg"]
    expected += ["usr/share/icons/hicolor/%dx%d/apps/panolot.png" % (s, s) for s in (16, 24, 32, 48, 64, 128, 256)]
    programs = ["Panolot", "panolot-import", "panolot-demo"] + (["Panoclip"] if with_helper else [])
    expected += ["usr/bin/" + program for program in programs]
    for path in expected:
        check(os.path.isfile(os.path.join(root, path)), "the package lacks /" + path)
    for program in programs:
        check(os.access(os.path.join(root, "usr/bin", program), os.X_OK), program + " is not executable")
    if shutil.which("desktop-file-validate"):
        run(["desktop-file-validate", os.path.join(root, "usr/share/applications/panolot.desktop")])
    return root


class Desktop:
    """A virtual display, and a user to run the installed programs as."""

    def __init__(self, work):
        self.work = work
        self.processes = []
        self.as_root = os.geteuid() == 0
        self.home = os.path.join(work, "home")
        runtime = os.path.join(work, "runtime")
        os.makedirs(self.home)
        os.makedirs(runtime, mode=0o700)
        if self.as_root:
            user = pwd.getpwnam("nobody")
            self.uid, self.gid = user.pw_uid, user.pw_gid
            os.chown(self.home, self.uid, self.gid)
            os.chown(runtime, self.uid, self.gid)
        try:
            self.display = self.start_display()
        except BaseException:
            self.stop()
            raise
        self.env = {"PATH": "/usr/bin:/bin", "HOME": self.home, "XDG_RUNTIME_DIR": runtime, "DISPLAY": self.display,
                    "LC_ALL": "de_DE.UTF-8", "LANG": "de_DE.UTF-8"}
        # A sanitized build's programs keep the sanitizers' settings (the suppressions of system libraries' leaks).
        for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "ASAN_SYMBOLIZER_PATH"):
            if name in os.environ:
                self.env[name] = os.environ[name]

    def start_display(self):
        """Starts Xvfb as the user the programs run as, on a display number the server picks itself (-displayfd:
        other X servers of the machine, other tests' among them, hold numbers of their own), and waits until it
        takes that user's connections. Fails, with the server's own output, when it does not come up."""
        log_path = os.path.join(self.work, "xvfb.log")

        def failure(what):
            output = open(log_path, errors="replace").read().strip()
            return "the virtual display did not come up: %s%s" % (what, "; Xvfb said:\n" + output if output else "")

        try:
            with open(log_path, "wb") as xvfb_log:
                # Any local client may connect, so that the unprivileged user's programs reach the display.
                xvfb, display = e2e.start_xvfb((1280, 1024), ("-nolisten", "tcp", "-ac"), stdin=subprocess.DEVNULL,
                                               stderr=xvfb_log, preexec_fn=self.as_user())
        except e2e.TestFailure as error:
            raise TestFailure(failure(str(error)))
        self.processes.append(xvfb)
        probe = {"DISPLAY": display, "PATH": "/usr/bin:/bin"}

        def answers():
            check(xvfb.poll() is None, failure("Xvfb on %s ended with %s" % (display, xvfb.returncode)))
            return subprocess.run(["xdotool", "getdisplaygeometry"], env=probe, capture_output=True, timeout=30,
                                  preexec_fn=self.as_user()).returncode == 0

        deadline = time.monotonic() + 20
        while not answers():
            if time.monotonic() > deadline:
                raise TestFailure(failure("%s takes no connections of the user the programs run as" % display))
            time.sleep(0.1)
        log("display " + display)
        return display

    def as_user(self):
        """What makes a child process run as the unprivileged user (nothing when not root)."""
        if not self.as_root:
            return None
        uid, gid = self.uid, self.gid

        def preexec():
            os.setgroups([])
            os.setgid(gid)
            os.setuid(uid)
        return preexec

    def start(self, program, log_name):
        output = open(os.path.join(self.work, log_name), "wb")
        process = subprocess.Popen([program], cwd=self.home, env=self.env, stdout=output,
                                   stderr=subprocess.STDOUT, preexec_fn=self.as_user())
        self.processes.append(process)
        return process

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, capture_output=True,
                              text=True, timeout=30).stdout

    def xdotool_ok(self, *args):
        return subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, capture_output=True,
                              timeout=30).returncode == 0

    def window(self, title):
        ids = self.xdotool("search", "--onlyvisible", "--name", title).split()
        return ids[0] if ids else None

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


def try_panolot(desktop, root):
    program = os.path.join(root, "usr/bin/Panolot")
    panolot = desktop.start(program, "panolot.log")
    window = wait_for("the main window", lambda: desktop.window(MAIN_TITLE) or panolot.poll() is not None)
    check(panolot.poll() is None, "Panolot ended at start with %s" % panolot.returncode)
    log("Panolot shows its window")
    # "Beenden" from the "Datei" menu, by keyboard; then the save prompt is cancelled, as a user who
    # did not want to save would. On a busy machine the first keys may come before the window takes
    # them: the menu is asked for again while neither a dialog nor the end has come.
    def choose_beenden():
        desktop.xdotool("windowfocus", "--sync", window)
        desktop.xdotool("key", "--delay", "80", "alt+d")
        time.sleep(0.5)
        desktop.xdotool("key", "--delay", "80", "Up", "Return")
        return time.monotonic()

    asked = [choose_beenden()]

    def ended():
        if panolot.poll() is not None:
            return True
        dialog = False
        for other in desktop.xdotool("search", "--onlyvisible", "--name", ".").split():
            if other != window and desktop.xdotool("getwindowname", other).strip():
                dialog = True
                desktop.xdotool("windowfocus", other)
                desktop.xdotool("key", "Escape")
        if not dialog and time.monotonic() - asked[0] > 8:
            asked[0] = choose_beenden()
        return False

    wait_for("Panolot to end", ended, timeout=30, interval=0.5)
    check(panolot.returncode == 0, "Panolot ended with %s" % panolot.returncode)
    log("Panolot closed cleanly")
    check(not os.path.exists(os.path.join(root, "usr/bin/Panolot.ini")),
          "Panolot wrote its settings into the installed program folder")
    settings = glob.glob(os.path.join(desktop.home, ".config", "**", "Panolot.ini"), recursive=True)
    check(settings, "Panolot kept no settings file in the user's configuration folder (%s)" %
          sorted(os.path.relpath(p, desktop.home) for p in glob.glob(desktop.home + "/**", recursive=True)))
    log("settings in " + os.path.relpath(settings[0], desktop.home))


def try_panoclip(desktop, root):
    program = os.path.join(root, "usr/bin/Panoclip")
    panoclip = desktop.start(program, "panoclip.log")
    window = wait_for("the Panoclip window", lambda: desktop.window(HELPER_TITLE) or panoclip.poll() is not None)
    check(panoclip.poll() is None, "Panoclip ended at start with %s" % panoclip.returncode)
    log("Panoclip shows its window")
    # "Zurück" ends it: the button at 104, 120 (51 x 25) of its client area.
    def ended():
        if panoclip.poll() is not None:
            return True
        desktop.xdotool("mousemove", "--window", window, 129, 132, "click", 1)
        return False

    wait_for("Panoclip to end", ended, timeout=30, interval=3)
    check(panoclip.returncode == 0, "Panoclip ended with %s" % panoclip.returncode)
    log("Panoclip closed through Zurück")


def small_sphere_png(path, width=128, height=64):
    """Writes a small equirectangular picture (2:1) as an RGB PNG."""
    rows = b"".join(b"\0" + bytes(v for x in range(width) for v in (x * 2 % 256, y * 4 % 256, 90))
                    for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as png:
        png.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def try_tools(desktop, root):
    """The installed command-line tools, as the user runs them: their German help, and a camera picture
    turned into a panorama by the installed importer."""
    def run_tool(*args):
        return subprocess.run([os.path.join(root, "usr/bin", args[0])] + list(args[1:]), cwd=desktop.home,
                              env=desktop.env, capture_output=True, text=True, timeout=120,
                              preexec_fn=desktop.as_user())
    for tool in ("panolot-import", "panolot-demo"):
        shown = run_tool(tool, "--help")
        check(shown.returncode == 0 and shown.stdout.startswith("Aufruf: " + tool),
              "%s --help ended with %d: %s%s" % (tool, shown.returncode, shown.stdout, shown.stderr))
    camera = os.path.join(desktop.home, "kamera.png")
    small_sphere_png(camera)
    if desktop.as_root:
        os.chown(camera, desktop.uid, desktop.gid)
    pano = os.path.join(desktop.home, "pano.bmp")
    converted = run_tool("panolot-import", "-q", camera, pano)
    check(converted.returncode == 0, "the installed panolot-import failed (%d): %s" %
          (converted.returncode, converted.stderr))
    check(os.path.getsize(pano) == 54 + 3 * 8160 * 3060, "the installed panolot-import wrote %d bytes" %
          os.path.getsize(pano))
    log("panolot-import and panolot-demo run from the package")


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    config, with_helper = sys.argv[1], sys.argv[2] == "1"
    missing = [tool for tool in ("cpack", "dpkg-deb", "dpkg-shlibdeps", "Xvfb", "xdotool") if not shutil.which(tool)]
    if missing:
        log("skipped: missing " + " ".join(missing))
        return SKIPPED
    work = tempfile.mkdtemp(prefix="panolot-package-")
    # The unprivileged user must reach the unpacked programs and its home inside the work folder.
    os.chmod(work, 0o755)
    desktop = None
    try:
        package = make_package(config, work)
        check_control(package)
        root = unpack(package, work, with_helper)
        if os.geteuid() != 0:
            os.chmod(os.path.join(root, "usr/bin"), 0o555)
        desktop = Desktop(work)
        try_panolot(desktop, root)
        if with_helper:
            try_panoclip(desktop, root)
        else:
            log("this build has no Panoclip; its start is not tried")
        try_tools(desktop, root)
    except TestFailure as failure:
        log("FAILED: %s" % failure)
        log("work folder kept: " + work)
        for name in ("panolot.log", "panoclip.log"):
            path = os.path.join(work, name)
            if os.path.exists(path):
                log("--- " + name + "\n" + open(path, errors="replace").read())
        return 1
    finally:
        if desktop:
            desktop.stop()
    shutil.rmtree(work, ignore_errors=True)
    log("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
