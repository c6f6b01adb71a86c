"""What the X tests share: a private Xvfb, openbox, test windows, REXX
programs run against the package, a connection to look at windows with,
and a stand-in window manager made of properties only.

Every wait is bounded; a helper that cannot get what it waits for raises
HarnessError, so a test fails rather than hangs."""
import atexit
import glob
import os
import select
import shutil
import subprocess
import tempfile
import time

from Xlib import X, Xatom, display as xdisplay, error as xerror, protocol

HERE = os.path.dirname(os.path.abspath(__file__))
REXX_LIBRARY_DIR = os.path.join(HERE, '..', 'rexx', 'lib')
# Loads the package as the REXX tests do.
REXX_PROLOGUE = ("options noext_commands_as_funcs\n"
                 "call rxfuncadd 'korvan', 'korvan', 'korvan'\n"
                 "call korvan\n")


class HarnessError(Exception):
    """Something a test needs did not come about in time."""


def read_line(fd, limit):
    """One line from a pipe's descriptor within limit seconds, without the
    newline; None if the line did not come (the writer ended or was slow)."""
    data = b''
    deadline = time.monotonic() + limit
    while not data.endswith(b'\n'):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            return None
        chunk = os.read(fd, 64)
        if not chunk:
            return None
        data += chunk
    return data[:-1].decode()


def start_xvfb(screen='1024x768x24'):
    """A fresh server on a free display (-displayfd), no TCP: its process
    and its display name."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ['Xvfb', '-displayfd', str(write_end), '-screen', '0', screen, '-nolisten', 'tcp'],
        pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    os.close(write_end)
    try:
        number = read_line(read_end, 20)
    finally:
        os.close(read_end)
    if not number:
        stop(server)
        raise HarnessError('Xvfb did not start')
    return server, ':' + number.strip()


def stop(process, limit=5):
    """Ends a process this harness started: terminate, wait, then kill."""
    if process is None:
        return
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            process.kill()
    process.wait()


def display_environment(display, extras=None):
    """The environment with DISPLAY set (removed for None) and the extras
    applied; an extra of None removes that variable."""
    environment = dict(os.environ)
    environment.pop('DISPLAY', None)
    if display is not None:
        environment['DISPLAY'] = display
    for name, value in (extras or {}).items():
        if value is None:
            environment.pop(name, None)
        else:
            environment[name] = value
    return environment


def start_openbox(display, limit=10):
    """openbox on the display, returned once it counts as an EWMH window
    manager (see Session.window_manager)."""
    process = subprocess.Popen(['openbox', '--sm-disable'], env=display_environment(display),
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    session = Session(display)
    try:
        deadline = time.monotonic() + limit
        while session.window_manager() is None:
            if process.poll() is not None or time.monotonic() > deadline:
                stop(process)
                raise HarnessError('openbox did not start')
            time.sleep(0.02)
        # openbox names its check window before it has finished starting,
        # and a window mapped meanwhile may never be managed: probe until
        # one is.
        while not _probe_managed(session.display):
            if process.poll() is not None or time.monotonic() > deadline:
                stop(process)
                raise HarnessError('openbox manages no window')
    finally:
        session.close_connection()
    return process


def _probe_managed(connection, limit=1.0):
    """Whether a window mapped now is shown (MapNotify) within the limit."""
    root = connection.screen().root
    probe = root.create_window(0, 0, 10, 10, 0, X.CopyFromParent,
                               event_mask=X.StructureNotifyMask)
    probe.set_wm_class('harness-probe', 'Harness-probe')
    probe.map()
    connection.flush()
    deadline = time.monotonic() + limit
    shown = False
    while not shown and time.monotonic() < deadline:
        while connection.pending_events():
            event = connection.next_event()
            shown = shown or (event.type == X.MapNotify and event.window == probe)
        if not shown:
            time.sleep(0.01)
    probe.destroy()
    connection.sync()
    return shown


def spawn_testwin(testwin_path, display, *args, limit=10):
    """Starts the test window program with these options: its process and
    the window id it printed once its window was shown."""
    process = subprocess.Popen([testwin_path, *args], env=display_environment(display),
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, bufsize=0)
    line = read_line(process.stdout.fileno(), limit)
    if not line:
        stop(process)
        raise HarnessError(f'testwin {args!r} did not show its window')
    return process, int(line)


class _PrivatePackage:
    """A copy of the package library per process, with its own instance
    name, removed at exit with the shared objects of that instance, as
    tests/run_rexx_test.sh does for the REXX tests."""

    def __init__(self):
        self.scratch = None
        self.copied = {}
        self.instance = f'x11test-{os.getpid()}'

    def folder(self):
        if self.scratch is None:
            self.scratch = tempfile.mkdtemp(prefix='korvan-x11-')
            os.mkdir(os.path.join(self.scratch, 'work'))
            atexit.register(self.remove)
        return self.scratch

    def directory(self, library):
        self.folder()
        if library not in self.copied:
            folder = os.path.join(self.scratch, f'lib{len(self.copied)}')
            os.mkdir(folder)
            shutil.copy(library, os.path.join(folder, 'libkorvan.so'))
            self.copied[library] = folder
        return self.copied[library]

    def work(self):
        return os.path.join(self.scratch, 'work')

    def remove(self):
        shutil.rmtree(self.scratch, ignore_errors=True)
        for name in glob.glob(f'/dev/shm/korvan-{os.getuid()}-{self.instance}-*'):
            os.unlink(name)


_package = _PrivatePackage()


def scratch_file(name):
    """A path in this process's scratch folder, removed at exit."""
    return os.path.join(_package.folder(), name)


def start_rexx(regina, library, display, program_text, extras=None, cwd=None):
    """Starts regina on the program text, the package loaded first, with a
    private copy of the library, KORVAN_INSTANCE of this process and
    KORVAN_MESSAGEBOX=none unless the extras say otherwise. The process
    has text pipes for its standard output and error (UTF-8, other bytes
    kept as surrogate escapes)."""
    folder = _package.directory(library)
    handle, program = tempfile.mkstemp(suffix='.rex', dir=_package.scratch)
    with os.fdopen(handle, 'w') as f:
        f.write(REXX_PROLOGUE + program_text + '\n')
    environment = display_environment(display, dict(
        {'LD_LIBRARY_PATH': folder, 'KORVAN_INSTANCE': _package.instance,
         'KORVAN_MESSAGEBOX': 'none', 'REGINA_MACROS': REXX_LIBRARY_DIR}, **(extras or {})))
    return subprocess.Popen([regina, program], cwd=cwd or _package.work(), env=environment,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, encoding='utf-8', errors='surrogateescape')


def run_rexx(regina, library, display, program_text, extras=None, timeout=60, cwd=None):
    """Runs the program text as start_rexx does: (rc, stdout, stderr)."""
    process = start_rexx(regina, library, display, program_text, extras, cwd)
    try:
        output, errors = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        output, errors = process.communicate()
        raise HarnessError(f'regina ran past {timeout} s: {output!r} {errors!r}')
    return process.returncode, output, errors


class Session:
    """A connection of the test to the server, to look at windows as xprop
    and xwininfo would. Windows are passed as ids or Xlib windows."""

    def __init__(self, name):
        self.name = name
        self.display = xdisplay.Display(name)
        self.root = self.display.screen().root
        self.atoms = {}

    def close_connection(self):
        self.display.close()

    def atom(self, name):
        if name not in self.atoms:
            self.atoms[name] = self.display.intern_atom(name)
        return self.atoms[name]

    def window(self, window):
        if isinstance(window, int):
            return self.display.create_resource_object('window', window)
        return window

    def exists(self, window):
        try:
            self.window(window).get_attributes()
            return True
        except xerror.BadWindow:
            return False

    def raw(self, window, property_name):
        """A property's bytes (format 8) or values, None when it is not set."""
        prop = self.window(window).get_full_property(self.atom(property_name), X.AnyPropertyType)
        return None if prop is None else prop.value

    def text(self, window, property_name):
        """A text property decoded as UTF-8 (bytes that are not kept as
        surrogate escapes), None when it is not set."""
        value = self.raw(window, property_name)
        if isinstance(value, bytes):
            return value.decode('utf-8', 'surrogateescape')
        return None if value is None else str(value)

    def numbers(self, window, property_name):
        """A CARDINAL or WINDOW list property, None when it is not set."""
        value = self.raw(window, property_name)
        return None if value is None else list(value)

    def set_numbers(self, window, property_name, values, kind=Xatom.WINDOW):
        self.window(window).change_property(self.atom(property_name), kind, 32, list(values))
        self.display.sync()

    def children(self, window):
        return [child.id for child in self.window(window).query_tree().children]

    def rectangle(self, window):
        """(x, y, width, height) of the window's inside on the root."""
        target = self.window(window)
        geometry = target.get_geometry()
        origin = self.root.translate_coords(target, 0, 0)
        return origin.x, origin.y, geometry.width, geometry.height

    def window_manager(self):
        """The window manager's check window by the EWMH rule (the root
        names a window that names itself), None without one."""
        try:
            listed = self.numbers(self.root, '_NET_SUPPORTING_WM_CHECK')
            if not listed:
                return None
            own = self.numbers(listed[0], '_NET_SUPPORTING_WM_CHECK')
            return listed[0] if own and own[0] == listed[0] else None
        except xerror.BadWindow:
            return None

    def run(self, *command):
        """A tool's standard output, the tool run on this display."""
        done = subprocess.run(command, env=display_environment(self.name), check=True,
                              timeout=20, stdin=subprocess.DEVNULL, capture_output=True, text=True)
        return done.stdout

    def xdotool(self, *arguments):
        return self.run('xdotool', *[str(a) for a in arguments])

    def xprop(self, window, *property_names):
        return self.run('xprop', '-id', str(self.window(window).id), *property_names)

    def close(self, window):
        """Asks the window to close, as a window manager's close button does."""
        target = self.window(window)
        event = protocol.event.ClientMessage(
            window=target, client_type=self.atom('WM_PROTOCOLS'),
            data=(32, [self.atom('WM_DELETE_WINDOW'), X.CurrentTime, 0, 0, 0]))
        target.send_event(event)
        self.display.flush()


class StandInWM:
    """A window manager of properties only: a check window naming itself,
    the root naming it, and the client lists the test gives (which may name
    destroyed windows). It manages nothing. end() destroys the check window
    and leaves the root's properties stale, as a window manager that exits
    does. The properties live as long as the session's connection."""

    def __init__(self, session, clients=()):
        self.session = session
        self.check = session.root.create_window(-100, -100, 1, 1, 0, X.CopyFromParent)
        self.ended = False
        self.check.change_property(session.atom('_NET_WM_NAME'), session.atom('UTF8_STRING'), 8,
                                   b'stand-in')
        session.set_numbers(self.check, '_NET_SUPPORTING_WM_CHECK', [self.check.id])
        session.set_numbers(session.root, '_NET_SUPPORTING_WM_CHECK', [self.check.id])
        self.set_clients(clients)

    def set_clients(self, clients):
        """Both client lists, in the order given (EWMH: bottom first)."""
        for name in ('_NET_CLIENT_LIST', '_NET_CLIENT_LIST_STACKING'):
            self.session.set_numbers(self.session.root, name, clients)

    def end(self):
        if not self.ended:
            self.check.destroy()
            self.session.display.sync()
            self.ended = True

    def remove(self):
        """Ends it and takes the root's properties away too."""
        self.end()
        for name in ('_NET_SUPPORTING_WM_CHECK', '_NET_CLIENT_LIST', '_NET_CLIENT_LIST_STACKING'):
            self.session.root.delete_property(self.session.atom(name))
        self.session.display.sync()
