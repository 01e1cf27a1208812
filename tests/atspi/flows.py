#!/usr/bin/python3
"""Drives the desktop app's first run, encryption and decryption through the accessibility bus alone.

Every step is what a screen reader lets its user do: read names and states, call a control's actions (press, toggle,
activate) and set a field's text through its editable-text interface. No key or pointer event is sent. The app runs
with a home of its own on the display and session bus this script is given (tests/atspi/run.sh provides both).

    python3 tests/atspi/flows.py build/quarvel [--dump]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

try:
    import pyatspi
except ImportError:
    print("pyatspi is missing (bash scripts/install-deps.sh installs python3-pyatspi)", file=sys.stderr)
    sys.exit(77)

DEADLINE = 10.0  # seconds any one step may take to show its result


class Failure(Exception):
    pass


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def walk(node):
    """Every showing node under node, in the tree's order."""
    stack = [node]
    while stack:
        current = stack.pop()
        yield current
        try:
            children = [current.getChildAtIndex(i) for i in range(current.childCount)]
        except Exception:
            continue
        stack.extend(reversed([c for c in children if c is not None and showing(c)]))


def actions(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def dump(root, out=sys.stdout):
    def visit(node, depth):
        flags = []
        try:
            node.queryEditableText()
            flags.append("editable")
        except NotImplementedError:
            pass
        state = node.getState()
        for name, value in (("focused", pyatspi.STATE_FOCUSED), ("checked", pyatspi.STATE_CHECKED)):
            if state.contains(value):
                flags.append(name)
        if not state.contains(pyatspi.STATE_ENABLED):
            flags.append("disabled")
        print("  " * depth + f"[{node.getRoleName()}] {node.name!r} {actions(node)} {' '.join(flags)}", file=out)
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None and showing(child):
                visit(child, depth + 1)
    visit(root, 0)


class App:
    def __init__(self, binary, home):
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/config", XDG_DATA_HOME=f"{home}/data",
                   XDG_CACHE_HOME=f"{home}/cache", QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   QT_QPA_PLATFORM="xcb", LANG="C.UTF-8")
        env.pop("QT_QPA_PLATFORMTHEME", None)
        os.makedirs(f"{home}/Documents", exist_ok=True)
        self.process = subprocess.Popen([binary], env=env)
        self.root = self.wait(self._find_root, "the app on the accessibility bus")

    def _find_root(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == self.process.pid and app.childCount > 0:
                    return app
            except Exception:
                continue
        return None

    def wait(self, probe, what, deadline=DEADLINE):
        end = time.monotonic() + deadline
        while True:
            if self.process.poll() is not None:
                raise Failure(f"the app ended (code {self.process.returncode}) while waiting for {what}")
            try:
                found = probe()
            except Exception:  # a node that went away between two calls: look again
                found = None
            if found:
                return found
            if time.monotonic() > end:
                raise Failure(f"not found within {deadline} s: {what}")
            time.sleep(0.05)

    def nodes(self):
        return list(walk(self.root))

    def find(self, role, name=None, deadline=DEADLINE, contains=None):
        def probe():
            for node in walk(self.root):
                if node.getRole() != role:
                    continue
                if name is not None and node.name != name:
                    continue
                if contains is not None and contains not in node.name:
                    continue
                return node
            return None
        return self.wait(probe, f"{role} {name if name is not None else contains!r}", deadline)

    def gone(self, role, name, deadline=DEADLINE):
        def probe():
            return not any(n.getRole() == role and n.name == name for n in walk(self.root))
        self.wait(probe, f"{name!r} to go away", deadline)

    def do(self, node, action_name):
        names = actions(node)
        if action_name not in names:
            raise Failure(f"{node.getRoleName()} {node.name!r} has no action {action_name!r} (it has {names})")
        if not node.getState().contains(pyatspi.STATE_ENABLED):
            raise Failure(f"{node.getRoleName()} {node.name!r} is disabled")
        node.queryAction().doAction(names.index(action_name))

    def press(self, name, role=pyatspi.ROLE_PUSH_BUTTON, deadline=DEADLINE):
        node = self.wait(lambda: self._enabled(role, name), f"an enabled button {name!r}", deadline)
        self.do(node, "Press")
        return node

    def _enabled(self, role, name):
        for node in walk(self.root):
            if node.getRole() == role and node.name == name and node.getState().contains(pyatspi.STATE_ENABLED):
                return node
        return None

    def set_text(self, node, text):
        try:
            editable = node.queryEditableText()
        except NotImplementedError:
            raise Failure(f"{node.getRoleName()} {node.name!r} has no editable text")
        editable.setTextContents(text)
        self.wait(lambda: node.queryText().getText(0, -1) == text or node.queryText().characterCount == len(text),
                  f"the text set in {node.name!r}")

    def field(self, name):
        def probe():
            for node in walk(self.root):
                if node.name == name and node.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT,
                                                            pyatspi.ROLE_ENTRY):
                    return node
            return None
        return self.wait(probe, f"a field named {name!r}")

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


PIN = "2580"


def first_run(app):
    """Onboarding, then the lock set-up keypad: a PIN chosen, a wrong confirmation, the PIN confirmed."""
    app.press("Commencer")
    app.find(pyatspi.ROLE_LABEL, "Choisissez un PIN à 4 chiffres")
    for typed, digit in enumerate(PIN, start=1):
        app.press(digit)
        if typed < len(PIN):
            app.find(pyatspi.ROLE_FILLER, f"{typed} chiffre(s) saisi(s) sur 4")
    app.find(pyatspi.ROLE_LABEL, "Confirmez votre PIN")
    for digit in "1111":
        app.press(digit)
    app.find(pyatspi.ROLE_ALERT, "Les codes ne correspondent pas")
    app.find(pyatspi.ROLE_LABEL, "Confirmez votre PIN")
    # A digit typed by mistake is taken back with the delete key.
    app.press("9")
    app.find(pyatspi.ROLE_FILLER, "1 chiffre(s) saisi(s) sur 4")
    app.press("Effacer le dernier chiffre")
    app.find(pyatspi.ROLE_FILLER, "0 chiffre(s) saisi(s) sur 4")
    for digit in PIN:
        app.press(digit)
    app.find(pyatspi.ROLE_LABEL, "Seeds stockées")


PHRASE = " ".join(["abandon"] * 11 + ["about"])
PASSWORD = "Correct-Horse-Battery-42"
LABEL = "Coffre AT-SPI"


def tick_documents(app, ticked):
    """Ticks or unticks the Documents storage folder with the check box's own action."""
    app.press("Stockage")
    box = app.find(pyatspi.ROLE_CHECK_BOX, "Documents")
    if box.getState().contains(pyatspi.STATE_CHECKED) != ticked:
        app.do(box, "Toggle")
    app.wait(lambda: box.getState().contains(pyatspi.STATE_CHECKED) == ticked,
             f"Documents {'ticked' if ticked else 'unticked'}")


def fill_encrypt_form(app):
    app.press("Chiffrer une seed")
    app.set_text(app.field("PHRASE DE RÉCUPÉRATION"), PHRASE)
    app.find(pyatspi.ROLE_FILLER, "12 mot(s)")
    app.set_text(app.field("LIBELLÉ (facultatif)"), LABEL)
    app.set_text(app.field("MOT DE PASSE"), PASSWORD)
    # The strength shown under the password is heard too.
    app.find(pyatspi.ROLE_ALERT, "Fort")
    app.find(pyatspi.ROLE_ALERT, "Attention : Si vous perdez votre mot de passe, la seed est irrécupérable. "
             "Conservez-le en lieu sûr.")
    app.set_text(app.field("CONFIRMER LE MOT DE PASSE"), PASSWORD)
    app.press("Chiffrer avec AES-256-GCM")


def encrypt(app, home):
    """No folder ticked: the dialog that says so. Then Documents ticked, and the seed sealed into it."""
    tick_documents(app, False)
    fill_encrypt_form(app)
    app.find(pyatspi.ROLE_DIALOG, "Aucun dossier configuré")
    app.press("Compris")
    app.gone(pyatspi.ROLE_DIALOG, "Aucun dossier configuré")
    app.press("Retour")
    tick_documents(app, True)
    fill_encrypt_form(app)
    app.find(pyatspi.ROLE_LABEL, "Seed chiffrée avec succès", deadline=30)
    app.find(pyatspi.ROLE_FILLER, LABEL)
    folder = os.path.join(home, "Documents", ".quarvel")
    packets = [name for name in os.listdir(folder) if name.endswith(".json")]
    if len(packets) != 1:
        raise Failure(f"one packet expected in {folder}, found {packets}")
    with open(os.path.join(folder, packets[0]), encoding="utf-8") as packet:
        return packet.read()


def decrypt(app, packet):
    """A packet pasted and loaded, the password, Decrypt, the phrase read back, Close."""
    app.press("Retour")
    app.press("Déchiffrer une seed")
    field = app.field("PAQUET CHIFFRÉ")
    # The lines around "or" are separators, not empty frames among the controls.
    frames = [node for node in app.nodes() if node.getRole() == pyatspi.ROLE_FRAME and not node.name]
    if frames:
        raise Failure(f"{len(frames)} nameless frame(s) heard on the decrypt page")
    app.set_text(field, packet)
    app.press("Charger")
    app.find(pyatspi.ROLE_PUSH_BUTTON, "Retirer ce paquet")
    app.set_text(app.field("MOT DE PASSE"), PASSWORD)
    app.press("Déchiffrer")
    app.find(pyatspi.ROLE_ALERT, "Déchiffrement réussi", deadline=30)
    shown = app.field("PHRASE DE RÉCUPÉRATION")
    text = shown.queryText()
    words = " ".join(text.getText(0, text.characterCount).split())
    if words != PHRASE:
        raise Failure(f"the phrase read back is {words!r}")
    app.press("Fermer")
    app.gone(pyatspi.ROLE_ALERT, "Déchiffrement réussi")
    if any(PHRASE.split()[-1] in node.name for node in app.nodes()):
        raise Failure("the phrase is still heard after Close")


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    binary = sys.argv[1]
    home = tempfile.mkdtemp(prefix="quarvel-atspi.")
    app = None
    try:
        try:
            pyatspi.Registry.getDesktop(0).childCount
        except Exception as error:  # no accessibility bus or registry: nothing to drive the app with
            print(f"no accessibility bus: {error}", file=sys.stderr)
            return 77
        started = time.monotonic()
        app = App(binary, home)
        if "--dump" in sys.argv:
            time.sleep(1.5)
            dump(app.root)
            return 0
        def passed(flow):
            print(f"PASS {flow} ({time.monotonic() - started:.1f} s)", flush=True)

        first_run(app)
        passed("first run")
        packet = encrypt(app, home)
        passed("encrypt")
        decrypt(app, packet)
        passed("decrypt")
        return 0
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        if app is not None:
            dump(app.root, sys.stderr)
        return 1
    finally:
        if app is not None:
            app.close()
        if "QUARVEL_ATSPI_KEEP_HOME" in os.environ:
            print(f"home kept: {home}", file=sys.stderr)
        else:
            shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
