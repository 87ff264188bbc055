#!/usr/bin/env python3
"""What a screen reader sees of WEZ Pet over AT-SPI, step by step.

Usage: screen_reader.py STEP...
  in:APP         the steps after it read the application named APP instead (a notification
                 daemon, say)
  press:NAME     finds the object named NAME and runs its press (or toggle) action
  shows:NAME     the object named NAME is there
  selected:NAME  the object named NAME is selected or checked
  focus:NAME     gives the object named NAME the keyboard focus, as Tab would
  centre:NAME    prints the screen point at the middle of the object named NAME, "x y"
  absent:NAME    no object is named NAME (any more)
  missing:NAME   no object is named NAME now, without waiting
  parent:NAME    prints the role and name of the object holding the object named NAME
  states:NAME    prints the role and the states of the object named NAME, "role | states"
  focused        prints the focused object, "role | name | x y width height"
  extents:NAME   prints where the object named NAME lies on the screen, "x y width height"
  text:NAME      prints the text of the object named NAME, and its value: "text | value"
  field:NAME     as text:, for the text field named NAME among objects of that name
  tree           prints every object of the app, one "role | name | states" line each

Each step waits up to 20 s for its condition (the app answers on its own frames) and prints one
line; the first step that fails prints the tree and ends with status 1.
"""
import sys
import time

import pyatspi

APP_NAMES = ["wez-pet", "WEZ Pet"]


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name in APP_NAMES:
            return app
    return None


def walk(node, depth=0):
    yield node, depth
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None:
            yield from walk(child, depth + 1)


def find(name, role=None):
    app = application()
    if app is None:
        return None
    # The tree is rebuilt on the app's side on every frame: read it afresh.
    app.clear_cache()
    for node, _ in walk(app):
        if node.name == name and (role is None or node.getRoleName() == role):
            return node
    return None


def state_names(node):
    held = node.getState()
    return [label for s, label in ((pyatspi.STATE_SELECTED, "selected"), (pyatspi.STATE_CHECKED, "checked"),
                                   (pyatspi.STATE_FOCUSED, "focused"), (pyatspi.STATE_FOCUSABLE, "focusable"),
                                   (pyatspi.STATE_SHOWING, "showing"))
            if held.contains(s)]


def print_tree():
    app = application()
    if app is None:
        print("no application named", " or ".join(APP_NAMES))
        return
    app.clear_cache()
    for node, depth in walk(app):
        print("  " * depth + f"{node.getRoleName()} | {node.name} | {' '.join(state_names(node))}")


def eventually(condition):
    deadline = time.monotonic() + 20
    while True:
        try:
            result = condition()
        except Exception:  # an object that went away between two reads
            result = None
        if result or time.monotonic() > deadline:
            return result
        time.sleep(0.1)


def press(name):
    node = eventually(lambda: find(name))
    if node is None:
        return f"no object named {name!r}"
    action = node.queryAction()
    names = [action.getName(i).lower() for i in range(action.nActions)]
    for wanted in ("press", "toggle"):
        if wanted in names:
            action.doAction(names.index(wanted))
            return None
    return f"{name!r} ({node.getRoleName()}) has no press action, only {names}"


def run_action(name, wanted):
    node = eventually(lambda: find(name))
    if node is None:
        return f"no object named {name!r}"
    action = node.queryAction()
    names = [action.getName(i).lower() for i in range(action.nActions)]
    if wanted not in names:
        return f"{name!r} ({node.getRoleName()}) has no {wanted} action, only {names}"
    action.doAction(names.index(wanted))
    return None


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return f"{box.x} {box.y} {box.width} {box.height}"


def focused_object():
    app = application()
    if app is None:
        return None
    app.clear_cache()
    for node, _ in walk(app):
        if node.getState().contains(pyatspi.STATE_FOCUSED):
            return node
    return None


def text_and_value(node):
    shown = node.queryText()
    text = shown.getText(0, shown.characterCount)
    try:
        value = f"{node.queryValue().currentValue:g}"
    except NotImplementedError:
        value = "-"
    return f"{text} | {value}"


def step(text):
    kind, _, name = text.partition(":")
    if kind == "in":
        APP_NAMES[:] = [name]
        return None if eventually(application) else f"no application named {name!r}"
    if kind == "focused":
        node = eventually(focused_object)
        if node is None:
            return "nothing is focused"
        print(f"focused: {node.getRoleName()} | {node.name} | {extents(node)}")
        return None
    if kind == "field":
        node = eventually(lambda: find(name, "text"))
        if node is None:
            return f"no text field named {name!r}"
        print(f"{text}: {text_and_value(node)}")
        return None
    if kind in ("extents", "text"):
        node = eventually(lambda: find(name))
        if node is None:
            return f"no object named {name!r}"
        print(f"{text}: {extents(node) if kind == 'extents' else text_and_value(node)}")
        return None
    if kind == "focus":
        return run_action(name, "setfocus")
    if kind == "centre":
        node = eventually(lambda: find(name))
        if node is None:
            return f"no object named {name!r}"
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        print(f"{text}: {box.x + box.width // 2} {box.y + box.height // 2}")
        return None
    if kind == "absent":
        return None if eventually(lambda: find(name) is None) else f"{name!r} is still there"
    if kind == "missing":
        return None if find(name) is None else f"{name!r} is there"
    if kind == "states":
        node = eventually(lambda: find(name))
        if node is None:
            return f"no object named {name!r}"
        print(f"{text}: {node.getRoleName()} | {' '.join(state_names(node))}")
        return None
    if kind == "parent":
        node = eventually(lambda: find(name))
        if node is None:
            return f"no object named {name!r}"
        holder = node.parent
        print(f"{text}: {holder.getRoleName()} | {holder.name}")
        return None
    if kind == "tree":
        print_tree()
        return None
    if kind == "press":
        return press(name)
    if kind == "shows":
        node = eventually(lambda: find(name))
        return None if node else f"no object named {name!r}"
    if kind == "selected":
        def chosen():
            node = find(name)
            return node if node and {"selected", "checked"} & set(state_names(node)) else None
        return None if eventually(chosen) else f"{name!r} is not selected"
    return f"unknown step {text!r}"


def main(steps):
    for text in steps:
        failure = step(text)
        if failure:
            print(f"{text}: {failure}")
            print_tree()
            return 1
        if text.startswith(("in:", "centre:", "focused", "extents:", "text:", "field:", "parent:", "states:")):
            continue
        try:
            node = find(text.partition(":")[2]) if ":" in text else None
            role = node.getRoleName() if node else "done"
        except Exception:  # the step changed the page: the object went with the old tree
            role = "done"
        print(f"{text}: {role}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
