#!/usr/bin/env python3
# Writes the seed corpus of fuzz_help_userprefs (fuzz/corpus/help_userprefs/):
# user files in the input form of fuzz/dict_builder.h (extended actions),
# over the target's vocabulary. Run from the source tree's root.
import os

WORDS = ["Bookmarks", "Entry Name", "Document Name", "Document Path", "Node Number",
         "Link Underline", "Popup Underline", "Click Count", "Link Color", "Popup Color",
         "Underline", "Type", "vfsPath", "Version", "PathType",
         "VolName", "Elems", "Flags", "vcolorClass", "vcolorComponent1",
         "vcolorComponent2", "vcolorComponent3", "vcolorDeltaType", "vcolorDelta1", "vcolorDelta2",
         "vcolorDelta3", "vcolorRGBDelta", "vcolorMaxDotDither", "vcolorSpec", "vcolorComponent4",
         "Alpha Guide", "Beta Notes", "alpha.vhs", "alpha.vhd", "beta.vhd",
         "junk.vhd", "gone.vhd", "Preferences", "Intro", ""]
W = {w: i for i, w in enumerate(WORDS)}


def integer(tag, value):  # 5: four bytes
    return bytes([5, W[tag]]) + (value & 0xFFFFFFFF).to_bytes(4, "big")


def string(tag, text):  # 16: a length byte and the characters
    data = text.encode()
    return bytes([16, W[tag], len(data)]) + data


def tag_value(tag, word):  # 8
    return bytes([8, W[tag], W[word]])


def strings(tag, texts):  # 20
    out = bytes([20, W[tag], len(texts)])
    for t in texts:
        out += bytes([len(t)]) + t.encode()
    return out


def ints(tag, values):  # 9
    out = bytes([9, W[tag], len(values)])
    for v in values:
        out += (v & 0xFFFF).to_bytes(2, "big")
    return out


def dictionary(tag, body):  # 10 ... 13
    return bytes([10, W[tag]]) + body + bytes([13])


def dicts(tag, bodies):  # 21, 22 between elements, 23 out
    assert len(bodies) in (1, 3, 5, 7)
    out = bytes([21, W[tag], len(bodies)])
    for i, body in enumerate(bodies):
        if i:
            out += bytes([22])
        out += body
    return out + bytes([23])


# A stored path naming the file by its volume name (the target keeps a
# path's volume name, when it has no elements, as the file's name in its
# folder); with `elements`, by "Elems" and "Flags" instead, which this
# input form can only give as integers: a path the reader refuses.
def path(leaf=None, path_type=2, version=1, elements=False):
    body = tag_value("Type", "vfsPath") + integer("Version", version) + integer("PathType", path_type)
    if leaf is not None and elements:
        body += strings("Elems", ["tmp", leaf]) + ints("Flags", [0, 0])
    elif leaf is not None:
        body += string("VolName", leaf)
    return dictionary("Document Path", body)


def bookmark(entry, document, leaf, node):
    return string("Entry Name", entry) + string("Document Name", document) + path(leaf) + integer("Node Number", node)


def colour(tag, r, g, b, model=0):
    return dictionary(tag, integer("vcolorClass", model) + integer("vcolorComponent1", r) +
                      integer("vcolorComponent2", g) + integer("vcolorComponent3", b))


SEEDS = {
    "empty": b"",
    "settings": integer("Link Underline", 0) + integer("Popup Underline", 1) + integer("Click Count", 2) +
    colour("Link Color", 0, 0, 65535) + colour("Popup Color", 0, 32768, 0),
    "three-bookmarks": dicts("Bookmarks", [
        bookmark("Intro", "Alpha Guide", "alpha.vhs", 0),
        bookmark("Welcome", "Beta Notes", "beta.vhd", 0),
        bookmark("Reference", "Alpha Guide", "alpha.vhd", 3)]),
    "seven-bookmarks": dicts("Bookmarks", [
        bookmark("Intro", "Alpha Guide", "alpha.vhs", 0),
        bookmark("Setup", "Alpha Guide", "alpha.vhs", 1),
        bookmark("Printing", "Alpha Guide", "alpha.vhs", 2),
        bookmark("Reference", "Alpha Guide", "alpha.vhs", 3),
        bookmark("Welcome", "Beta Notes", "alpha.vhs", 0),
        bookmark("Welcome", "Beta Notes", "beta.vhd", 0),
        bookmark("Intro", "Alpha Guide", "alpha.vhd", 0)]) + integer("Click Count", 3),
    "gone-and-stale": dicts("Bookmarks", [
        bookmark("Gamma", "Gamma Notes", "gone.vhd", 0),
        bookmark("Junk", "Beta Notes", "junk.vhd", 0),
        bookmark("Far", "Alpha Guide", "alpha.vhs", 99),
        bookmark("Before", "Alpha Guide", "alpha.vhs", -5),
        bookmark("Root", "Beta Notes", None, 0)]),
    "malformed-elements": dicts("Bookmarks", [
        string("Document Name", "Alpha Guide") + path("alpha.vhs") + integer("Node Number", 0),
        string("Entry Name", "No path") + string("Document Name", "Alpha Guide") + integer("Node Number", 0),
        string("Entry Name", "Node text") + string("Document Name", "Alpha Guide") + path("alpha.vhs") +
        string("Node Number", "1"),
        string("Entry Name", "Old path") + string("Document Name", "Alpha Guide") + path("alpha.vhs", version=2) +
        integer("Node Number", 0),
        string("Entry Name", "Integer flags") + string("Document Name", "Alpha Guide") +
        path("alpha.vhs", elements=True) + integer("Node Number", 0),
        integer("Entry Name", 5) + string("Document Name", "Alpha Guide") + path("alpha.vhs") +
        integer("Node Number", 0),
        string("Entry Name", "Whole") + string("Document Name", "Alpha Guide") + path("alpha.vhs") +
        integer("Node Number", 1)]),
    "bookmarks-not-array": integer("Bookmarks", 7) + integer("Click Count", 1),
    "bookmarks-strings": strings("Bookmarks", ["Intro", "Setup"]),
    "bookmarks-dictionary": dictionary("Bookmarks", bookmark("Intro", "Alpha Guide", "alpha.vhs", 0)),
    "out-of-range": integer("Link Underline", 3) + integer("Popup Underline", -1) + integer("Click Count", 4) +
    colour("Link Color", 1, 2, 3, model=7) + dictionary("Popup Color", integer("vcolorDeltaType", 5)) +
    integer("Underline", 0),
    "underline-only": tag_value("Underline", "vfsPath") + integer("Click Count", 0),
}

here = os.path.join("fuzz", "corpus", "help_userprefs")
os.makedirs(here, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(here, name), "wb") as out:
        out.write(data)
