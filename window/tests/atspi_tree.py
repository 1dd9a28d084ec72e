"""Reads the running window's accessibility tree over AT-SPI and checks it:
a frame holding the prompt, the memo named by it, and the group of buttons;
no scroll bar and no empty label anywhere. Waits up to 60 s for the window."""
import sys
import time

import pyatspi

PROMPT = "Текст на проверку Рус/Англиский"


def find_window():
    for _ in range(600):
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "ruseng" and app.childCount:
                return app.getChildAtIndex(0)
        time.sleep(0.1)
    sys.exit("the window did not reach the accessibility bus")


def relations(node):
    return {r.getRelationType() for r in node.getRelationSet()}


def everything(node):
    yield node
    for i in range(node.childCount):
        yield from everything(node.getChildAtIndex(i))


def main():
    window = find_window()
    children = [window.getChildAtIndex(i) for i in range(window.childCount)]
    seen = [(c.getRoleName(), c.name) for c in children]
    expected = [("label", PROMPT), ("text", PROMPT), ("panel", "Команды")]
    failures = []
    if (window.getRoleName(), window.name) != ("frame", "RUS/ENG"):
        failures.append(f"window: {window.getRoleName()} {window.name!r}")
    if seen != expected:
        failures.append(f"children: {seen}")
    else:
        label, memo, panel = children
        if pyatspi.RELATION_LABEL_FOR not in relations(label):
            failures.append("the prompt labels nothing")
        if pyatspi.RELATION_LABELLED_BY not in relations(memo):
            failures.append("the memo is labelled by nothing")
        if memo.description != PROMPT:
            failures.append(f"memo description {memo.description!r}")
        buttons = [(b.getRoleName(), b.name) for b in
                   (panel.getChildAtIndex(i) for i in range(panel.childCount))]
        if buttons != [("push button", "Проверка"), ("push button", "Выход")]:
            failures.append(f"buttons: {buttons}")
    for node in everything(window):
        if node.getRoleName() == "scroll bar" or (node.getRoleName() == "label" and not node.name):
            failures.append(f"in the tree: {node.getRoleName()} {node.name!r}")
    for failure in failures:
        print("FAIL:", failure)
    print("accessibility tree:", "as expected" if not failures else "wrong")
    return 1 if failures else 0


sys.exit(main())
