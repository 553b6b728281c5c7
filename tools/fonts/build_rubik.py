"""Build one variable Rubik (wght 300..900) from the seven upright static masters.

Usage: build_rubik.py STATIC_DIR OUT.ttf
STATIC_DIR is the @expo-google-fonts/rubik package folder (300Light/Rubik_300Light.ttf, ...).
"""
import copy
import sys
from pathlib import Path

from fontTools import varLib
from fontTools.designspaceLib import (AxisDescriptor, DesignSpaceDocument, InstanceDescriptor, RuleDescriptor,
                                      SourceDescriptor)
from fontTools.otlLib.builder import buildStatTable
from fontTools.ttLib import TTFont

WEIGHTS = [(300, "Light"), (400, "Regular"), (500, "Medium"), (600, "SemiBold"), (700, "Bold"),
           (800, "ExtraBold"), (900, "Black")]
# The heavier statics swap these glyphs for their alternates; the lighter ones lack the alternates.
SWAPS = [("Euro", "Euro.BRACKET.varAlt01"), ("uni20B4", "uni20B4.BRACKET.varAlt01"), ("yen", "yen.BRACKET.varAlt01")]
SWAP_FROM = 500


def load_masters(static_dir):
    masters = {}
    for weight, style in WEIGHTS:
        path = Path(static_dir) / f"{weight}{style}" / f"Rubik_{weight}{style}.ttf"
        masters[weight] = TTFont(path)
    return masters


def add_missing_alternates(masters):
    donor = masters[SWAP_FROM]
    for weight, font in masters.items():
        order = font.getGlyphOrder()
        missing = [alt for _, alt in SWAPS if alt not in order]
        if not missing:
            continue
        glyf, hmtx = font["glyf"], font["hmtx"]
        for alt in missing:
            glyph = copy.deepcopy(donor["glyf"][alt])
            glyf.glyphs[alt] = glyph
            hmtx.metrics[alt] = donor["hmtx"].metrics[alt]
            order.append(alt)
        font.setGlyphOrder(order)
        glyf.setGlyphOrder(order)
        font["maxp"].numGlyphs = len(order)
        if "GDEF" in font and font["GDEF"].table.GlyphClassDef is not None:
            classes = font["GDEF"].table.GlyphClassDef.classDefs
            for alt in missing:
                classes[alt] = 1
    # All masters must now share the donor's glyph order.
    ref = donor.getGlyphOrder()
    for weight, font in masters.items():
        if font.getGlyphOrder() != ref:
            raise SystemExit(f"glyph order of {weight} differs from {SWAP_FROM}")


def share_gsub(masters):
    base = masters[WEIGHTS[0][0]]["GSUB"]
    for weight, font in masters.items():
        if weight != WEIGHTS[0][0]:
            font["GSUB"] = copy.deepcopy(base)


def designspace(masters):
    doc = DesignSpaceDocument()
    axis = AxisDescriptor()
    axis.tag, axis.name = "wght", "Weight"
    axis.minimum, axis.default, axis.maximum = 300, 300, 900
    doc.addAxis(axis)
    for weight, style in WEIGHTS:
        src = SourceDescriptor()
        src.font = masters[weight]
        src.name = f"Rubik {style}"
        src.familyName, src.styleName = "Rubik", style
        src.location = {"Weight": weight}
        doc.addSource(src)
        inst = InstanceDescriptor()
        inst.familyName, inst.styleName = "Rubik", style
        inst.postScriptFontName = f"Rubik-{style}"
        inst.location = {"Weight": weight}
        doc.addInstance(inst)
    rule = RuleDescriptor()
    rule.name = "heavy currency alternates"
    rule.conditionSets = [[{"name": "Weight", "minimum": SWAP_FROM, "maximum": 900}]]
    rule.subs = list(SWAPS)
    doc.addRule(rule)
    doc.rulesProcessingLast = False
    return doc


def set_names(font):
    name = font["name"]
    for rec in list(name.names):
        if rec.nameID in (1, 2, 3, 4, 6, 16, 17, 25):
            name.removeNames(nameID=rec.nameID)
    version = "Version 2.300"
    for name_id, text in [(1, "Rubik"), (2, "Regular"), (3, "2.300;Rubik-Light"), (4, "Rubik Light"),
                          (6, "Rubik-Light"), (16, "Rubik"), (17, "Light"), (25, "Rubik")]:
        name.setName(text, name_id, 3, 1, 0x409)
    name.setName(version, 5, 3, 1, 0x409)


def set_stat(font):
    # The masters' STAT describes one static style; describe the whole axis instead.
    values = [{"value": w, "name": style} for w, style in WEIGHTS]
    for value in values:
        if value["value"] == 400:
            value.update(flags=0x2, linkedValue=700)
    buildStatTable(font, [{"tag": "wght", "name": "Weight", "values": values}])


def main():
    static_dir, out = sys.argv[1], sys.argv[2]
    masters = load_masters(static_dir)
    add_missing_alternates(masters)
    share_gsub(masters)
    font, _, _ = varLib.build(designspace(masters))
    set_names(font)
    set_stat(font)
    font.save(out)


if __name__ == "__main__":
    main()
