#!/usr/bin/env python3
"""Generates the driver's register-map classes from the data files.

usage: regmapgen.py -o OUTDIR [--include-prefix PREFIX] FILE.regmap...

Writes OUTDIR/<map>.h and OUTDIR/<map>.cpp for each data file (format in
FORMAT.md beside this script). Fails with a message naming the file and line
on any inconsistency, an id clash, or a `checkid` that does not hold.
"""

import argparse
import os
import re
import sys

ACCESS = {"ro": "kAccessReadOnly", "wo": "kAccessWriteOnly",
          "rw": "kAccessReadWrite", "split": "kAccessSplit"}
VALUE_TYPES = {"uchar": "unsigned char", "bool": "bool", "u16": "uint16_t",
               "u32": "uint32_t", "u64": "uint64_t"}
MAP_KEYS = ("map", "class", "namespace", "enumNamespace", "statusFile",
            "accessor", "version", "oldest")

ACCESSOR_KINDS = ("bus", "window", "instruction", "writeOnly")
PLAIN = "-"
PLAIN_CLASS = "tPlainRegister"
VERSION_FORM = re.compile(r"^\d+\.\d+\.\d+[dabf]\d+$")

OP_GET, OP_SET, OP_READ, OP_FLUSH, OP_REFRESH = 1, 2, 4, 8, 16
WHOLE = 0x80000000
READ_SIDE = 0x40000000


class GenError(Exception):
    pass


def reverse6(value):
    out = 0
    for i in range(6):
        if value & (1 << i):
            out |= 1 << (5 - i)
    return out


def field_id(offset, lsb, read_only):
    return (READ_SIDE if read_only else 0) | (reverse6(lsb) << 24) | offset


def whole_id(offset, read_side):
    return WHOLE | (READ_SIDE if read_side else 0) | offset


def field_type(width):
    if width == 1:
        return 0
    if width <= 8:
        return 1
    if width <= 16:
        return 2
    if width <= 32:
        return 3
    return 4


def number(text, where):
    try:
        return int(text, 0)
    except ValueError:
        raise GenError(f"{where}: not a number: {text}")


FIELD_FLAGS = ("takesBit0",)


class Field:
    def __init__(self, lsb, width, accessor=None, value_type=None, flags=()):
        self.lsb = lsb
        self.width = width
        self.accessor = accessor
        self.value_type = value_type
        self.flags = tuple(flags)

    @property
    def one_if_non_zero(self):
        """A one-bit field takes 1 for any non-zero value unless flagged takesBit0."""
        return self.width == 1 and "takesBit0" not in self.flags

    @property
    def mask(self):
        return ((1 << self.width) - 1) << self.lsb

    @property
    def msb(self):
        return self.lsb + self.width - 1

    def bits(self):
        return f"{self.msb}:{self.lsb}" if self.width > 1 else f"{self.lsb}"

    def same(self, other):
        return (self.lsb, self.width, self.accessor, self.value_type, self.flags) == (
            other.lsb, other.width, other.accessor, other.value_type, other.flags)


class Group:
    """The ids of one register address that share bits 31 and 30."""

    def __init__(self, reg_index=None, layout=None, register_ops=0, accepted=(0, 0, 0),
                 fields=()):
        self.reg_index = reg_index
        self.layout = layout
        self.register_ops = register_ops
        self.accepted = list(accepted)
        self.field_ends = sum(1 << f.msb for f in fields)
        self.one_if_non_zero = sum(1 << f.lsb for f in fields if f.one_if_non_zero)


def side_groups(reg_index, layout, whole_ops, register_ops, fields, get, set_, read, width):
    """The field group and the whole-register group of one side of a register."""
    lsbs = sum(1 << f.lsb for f in fields)
    field_group = Group(reg_index, layout, register_ops,
                        (lsbs if get else 0, lsbs if set_ else 0,
                         sum(1 << f.lsb for f in fields if f.lsb in read)), fields)
    # The whole register is one field at lsb 0 that runs to its top bit.
    whole_group = Group(reg_index, layout, register_ops,
                        tuple(1 if whole_ops & op else 0 for op in (OP_GET, OP_SET, OP_READ)),
                        [Field(0, width)])
    whole_group.one_if_non_zero = 0
    return field_group, whole_group


def parse_bits(text, where):
    if ":" in text:
        msb, lsb = (number(t, where) for t in text.split(":", 1))
    else:
        msb = lsb = number(text, where)
    if lsb < 0 or msb < lsb or msb > 63:
        raise GenError(f"{where}: bad bit range {text}")
    return lsb, msb - lsb + 1


class NestedClass:
    def __init__(self, name, access, self_clear, write, read, where, width=32):
        self.name = name
        self.access = access
        self.self_clear = self_clear
        self.write = write
        self.read = read
        self.where = where
        self.width = width


class Register:
    def __init__(self, member, cls, offset, reset, where, layout_class=None):
        self.member = member
        self.cls = cls              # C++ type of the member
        self.layout_class = layout_class or cls   # key of its layouts
        self.offset = offset
        self.reset = reset
        self.where = where
        self.array = None           # (name, count) for an element of an array


class MapModel:
    def __init__(self, path):
        self.path = path
        self.props = {}
        self.start_dirty = 0
        self.free_version = 0
        self.enums = []            # (name, bits, [(enumerator, value)])
        self.classes = {}          # name -> NestedClass
        self.class_order = []
        self.registers = []
        self.checks = []           # (id, member, selector, where)


def parse_fields(tokens, where, enums):
    fields = []
    for tok in tokens:
        accessor = value_type = None
        if "=" in tok:
            bits, named = tok.split("=", 1)
            if not named.endswith(")") or "(" not in named:
                raise GenError(f"{where}: named field needs name(type): {tok}")
            accessor, value_type = named[:-1].split("(", 1)
            if not (accessor.startswith("write") or accessor.startswith("set") or
                    accessor.startswith("read")):
                raise GenError(f"{where}: accessor names start with write, set or read: "
                               f"{accessor}")
            if value_type not in VALUE_TYPES and value_type not in enums:
                raise GenError(f"{where}: unknown value type {value_type}")
        else:
            bits = tok
        flags = []
        if "[" in bits:
            bits, _, rest = bits.partition("[")
            if not rest.endswith("]"):
                raise GenError(f"{where}: field flags are written [flag,...]: {tok}")
            flags = rest[:-1].split(",")
            for flag in flags:
                if flag not in FIELD_FLAGS:
                    raise GenError(f"{where}: unknown field flag {flag}")
        lsb, width = parse_bits(bits, where)
        if "takesBit0" in flags and width != 1:
            raise GenError(f"{where}: takesBit0 is for one-bit fields: {tok}")
        fields.append(Field(lsb, width, accessor, value_type, flags))
    return fields


def parse(path):
    model = MapModel(path)
    block = None   # ("register", pending dict) or ("enum", entry)
    pending = []

    def close_register():
        if not pending:
            return
        reg, access, self_clear, write, read, has_write, has_read, where, width = pending.pop()
        cls = model.classes.get(reg.layout_class)
        if access == "ro" and has_write or access in ("wo", "rw") and has_read:
            raise GenError(f"{where}: layout lines do not fit access {access}")
        if access == "split" and not (has_write and has_read):
            raise GenError(f"{where}: a split register needs write and read lines")
        if access in ("ro",) and not has_read or access in ("wo", "rw") and not has_write:
            if cls is None:
                raise GenError(f"{where}: first register of {reg.cls} needs its layout")
        if cls is None:
            cls = NestedClass(reg.layout_class, access, self_clear, write if has_write else None,
                              read if has_read else None, where, width)
            model.classes[reg.layout_class] = cls
            model.class_order.append(reg.layout_class)
        else:
            if cls.access != access or cls.self_clear != self_clear or cls.width != width:
                raise GenError(f"{where}: {reg.cls} differs from {cls.where} in access, "
                               "selfClear or width")
            for mine, theirs, present in ((write, cls.write, has_write), (read, cls.read, has_read)):
                if present and (len(mine) != len(theirs or []) or
                                not all(a.same(b) for a, b in zip(mine, theirs))):
                    raise GenError(f"{where}: {reg.cls} layout differs from {cls.where}")
        model.registers.append(reg)
        if reg.array is not None:
            # The further elements of an array, 4 address units apart.
            name, count = reg.array
            for i in range(1, count):
                element = Register(f"{name}[{i}]", reg.cls, reg.offset + 4 * i, reg.reset,
                                   reg.where, reg.layout_class)
                element.array = reg.array
                model.registers.append(element)

    with open(path, encoding="utf-8") as handle:
        lines = handle.readlines()
    for number_, raw in enumerate(lines, 1):
        where = f"{path}:{number_}"
        text = raw.split("#", 1)[0].rstrip()
        if not text.strip():
            continue
        tokens = text.split()
        continued = raw[0] in " \t"
        if continued:
            if block == "register":
                kind = tokens[0]
                if kind not in ("write", "read"):
                    raise GenError(f"{where}: expected write or read")
                entry = pending[-1]
                fields = parse_fields(tokens[1:], where, {e[0] for e in model.enums})
                if kind == "write":
                    entry[3].extend(fields)
                    entry[5] = True
                else:
                    if any(f.accessor and not f.accessor.startswith("read") or f.flags
                           for f in fields):
                        raise GenError(f"{where}: read-layout fields take only read names "
                                       "and no flags")
                    entry[4].extend(fields)
                    entry[6] = True
            elif block == "enum":
                if len(tokens) != 2:
                    raise GenError(f"{where}: enumerator line is NAME VALUE")
                model.enums[-1][2].append((tokens[0], number(tokens[1], where)))
            else:
                raise GenError(f"{where}: indented line outside a block")
            continue
        close_register()
        block = None
        key = tokens[0]
        if key in MAP_KEYS:
            if model.registers or pending:
                raise GenError(f"{where}: map directives come before the registers")
            if key == "accessor":
                if len(tokens) not in (3, 4):
                    raise GenError(f"{where}: accessor TYPE HEADER [KIND]")
                kind = tokens[3] if len(tokens) == 4 else "bus"
                if kind not in ACCESSOR_KINDS:
                    raise GenError(f"{where}: accessor kind is one of {', '.join(ACCESSOR_KINDS)}")
                model.props[key] = (tokens[1], tokens[2], kind)
            else:
                if len(tokens) != 2:
                    raise GenError(f"{where}: {key} takes one value")
                model.props[key] = tokens[1]
        elif key == "startDirty":
            model.start_dirty = number(tokens[1], where)
            if model.start_dirty not in (0, 1):
                raise GenError(f"{where}: startDirty is 0 or 1")
        elif key == "freeVersionText":
            model.free_version = number(tokens[1], where)
        elif key == "enum":
            if len(tokens) != 3:
                raise GenError(f"{where}: enum NAME BITS")
            model.enums.append((tokens[1], number(tokens[2], where), []))
            block = "enum"
        elif key == "register":
            if len(tokens) < 6:
                raise GenError(f"{where}: register MEMBER CLASS OFFSET RESET ACCESS [options]")
            member, cls, offset, reset, access = tokens[1:6]
            if access not in ACCESS:
                raise GenError(f"{where}: unknown access {access}")
            self_clear = 0
            width = 32
            for option in tokens[6:]:
                name, _, value = option.partition("=")
                if name == "selfClear":
                    self_clear = number(value, where)
                elif name == "width":
                    width = number(value, where)
                    if width not in (32, 64):
                        raise GenError(f"{where}: registers are 32 or 64 bits wide")
                else:
                    raise GenError(f"{where}: unknown option {option}")
            count = 1
            array = re.fullmatch(r"(\w+)\[(\d+)\]", member)
            if array:
                member, count = array.group(1), int(array.group(2))
                if count < 2:
                    raise GenError(f"{where}: an array has at least two elements")
            if cls == PLAIN and (array or width != 32):
                raise GenError(f"{where}: registers without a class are single 32-bit ones")
            name = f"{member}[0]" if array else member
            reg = Register(name, PLAIN_CLASS if cls == PLAIN else cls, number(offset, where),
                           number(reset, where), where, f"{PLAIN}{name}" if cls == PLAIN else cls)
            reg.array = (member, count) if array else None
            if reg.offset + 4 * (count - 1) > 0xFFFFFF or reg.reset >= (1 << width):
                raise GenError(f"{where}: offset or reset out of range")
            pending.append([reg, access, self_clear, [], [], False, False, where, width])
            block = "register"
        elif key == "checkid":
            if len(tokens) != 4:
                raise GenError(f"{where}: checkid ID MEMBER SELECTOR")
            model.checks.append((number(tokens[1], where), tokens[2], tokens[3], where))
        else:
            raise GenError(f"{where}: unknown directive {key}")
    close_register()
    for key in MAP_KEYS:
        if key not in model.props:
            raise GenError(f"{path}: missing directive {key}")
    for key in ("version", "oldest"):
        if not model.free_version and not VERSION_FORM.match(model.props[key]):
            raise GenError(f"{path}: {key} text {model.props[key]} is not a version "
                           "(freeVersionText 1 allows it)")
    return model


def validate_layout(fields, where, name, width):
    last = -1
    for f in fields:
        if f.lsb <= last:
            raise GenError(f"{where}: {name} fields overlap or are not lowest bit first")
        if f.msb >= width:
            raise GenError(f"{where}: {name} field {f.bits()} lies outside {width} bits")
        last = f.msb


def build(model):
    """Computes the tables: layouts, fields and the id groups by address slot."""
    members = set()
    for reg in model.registers:
        if reg.member in members:
            raise GenError(f"{reg.where}: member {reg.member} used twice")
        members.add(reg.member)
    kind = model.props["accessor"][2]
    for cls in model.classes.values():
        if cls.width == 64 and kind != "instruction":
            raise GenError(f"{cls.where}: 64-bit registers only behind the instruction accessor")
        if kind == "writeOnly" and cls.access != "wo":
            raise GenError(f"{cls.where}: a write-only accessor serves write-only registers only")
        for layout, name in ((cls.write, "write"), (cls.read, "read")):
            if layout is not None:
                validate_layout(layout, cls.where, name, cls.width)
        for f in cls.write or []:
            if f.accessor and f.accessor.startswith("read") and cls.access != "rw":
                raise GenError(f"{cls.where}: a named read needs a readable layout")
        if cls.name.startswith(PLAIN) and any(f.accessor for f in (cls.write or []) +
                                              (cls.read or [])):
            raise GenError(f"{cls.where}: registers without a class have no named fields")
        if cls.access == "split":
            for f in cls.read:
                match = [w for w in cls.write if w.lsb == f.lsb and w.width == f.width]
                if not match:
                    raise GenError(f"{cls.where}: read field {f.bits()} of {cls.name} "
                                   "must lie at the bits of a write field")
        accessors = [f.accessor for f in (cls.write or []) if f.accessor]
        if len(accessors) != len(set(accessors)):
            raise GenError(f"{cls.where}: {cls.name} names an accessor twice")

    layouts = []       # (first field index, count, side, register index)
    fields = []        # Field
    regs = []          # dict per register
    sides = {}         # (offset, bit 30) -> (field group, whole group)

    def add_side(offset, read_side, groups, where):
        if (offset, read_side) in sides:
            raise GenError(f"{where}: ids at 0x{offset:X} with bit 30 "
                           f"{'set' if read_side else 'clear'} name two registers")
        sides[(offset, read_side)] = groups

    for index, reg in enumerate(model.registers):
        cls = model.classes[reg.layout_class]
        info = {"reg": reg, "cls": cls, "write": None, "read": None, "write_fields": [],
                "read_fields": []}
        if cls.write is not None:
            info["write"] = len(layouts)
            first = len(fields)
            for f in cls.write:
                info["write_fields"].append(len(fields))
                fields.append(f)
            layouts.append((first, len(cls.write), "write", index))
        if cls.read is not None:
            info["read"] = len(layouts)
            first = len(fields)
            for f in cls.read:
                info["read_fields"].append(len(fields))
                fields.append(f)
            layouts.append((first, len(cls.read), "read", index))
        regs.append(info)

        off = reg.offset
        acc = cls.access
        if cls.self_clear & ~sum(f.mask for f in (cls.write or [])) & ((1 << cls.width) - 1):
            raise GenError(f"{reg.where}: selfClear bits outside the write layout")
        gsr = OP_GET | OP_SET | OP_READ
        both = OP_FLUSH | OP_REFRESH
        if acc == "ro":
            add_side(off, True, side_groups(index, info["read"], OP_GET | OP_READ, OP_REFRESH,
                                            cls.read, True, False, {f.lsb for f in cls.read}, cls.width),
                     reg.where)
        elif acc == "wo":
            add_side(off, False, side_groups(index, info["write"], OP_GET | OP_SET, OP_FLUSH,
                                             cls.write, True, True, (), cls.width), reg.where)
        elif acc == "rw":
            add_side(off, False, side_groups(index, info["write"], gsr, both, cls.write,
                                             True, True, {f.lsb for f in cls.write}, cls.width),
                     reg.where)
        else:  # split: both whole ids name one shadow; field ids are the write layout's
            add_side(off, False, side_groups(index, info["write"], gsr, both, cls.write,
                                             True, True, {f.lsb for f in cls.read}, cls.width),
                     reg.where)
            add_side(off, True, side_groups(index, info["read"], gsr, both, [],
                                            False, False, (), cls.width), reg.where)

    by_member = {info["reg"].member: info for info in regs}
    for ident, member, selector, where in model.checks:
        info = by_member.get(member)
        if info is None:
            raise GenError(f"{where}: no register {member}")
        cls = info["cls"]
        if selector == "whole":
            computed = whole_id(info["reg"].offset, cls.access == "ro")
        elif selector == "wholeRead":
            if cls.read is None:
                raise GenError(f"{where}: {member} has no read side")
            computed = whole_id(info["reg"].offset, True)
        else:
            lsb, width = parse_bits(selector, where)
            layout = cls.read if cls.access == "ro" else cls.write
            if not any(f.lsb == lsb and f.width == width for f in layout):
                raise GenError(f"{where}: {member} has no field {selector}")
            computed = field_id(info["reg"].offset, lsb, cls.access == "ro")
        if computed != ident:
            raise GenError(f"{where}: id of {member} {selector} is 0x{computed:08X}, "
                           f"not 0x{ident:08X}")

    # Address slots: the largest power of two that divides every offset.
    offsets = [r.offset for r in model.registers]
    shift = 0
    while shift < 23 and all(o % (1 << (shift + 1)) == 0 for o in offsets):
        shift += 1
    slot_count = max(offsets) // (1 << shift) + 1
    # Four groups per address in the order of id bits 31-30; the first four
    # accept nothing.
    offsets = sorted({offset for offset, _ in sides})
    if slot_count > 65535 or 4 * (len(offsets) + 1) > 65535:
        raise GenError(f"{model.path}: address space too sparse for the slot index")
    empty = (Group(), Group())
    group_list = [Group() for _ in range(4)]
    slot_groups = [0] * slot_count
    for offset in offsets:
        slot_groups[offset >> shift] = len(group_list)
        write_side = sides.get((offset, False), empty)
        read_side = sides.get((offset, True), empty)
        group_list += [write_side[0], read_side[0], write_side[1], read_side[1]]
    return {"layouts": layouts, "fields": fields, "regs": regs, "groups": group_list,
            "slot_groups": slot_groups, "slot_shift": shift, "slot_count": slot_count}


def cpp_value_type(model, value_type):
    if value_type in VALUE_TYPES:
        return VALUE_TYPES[value_type]
    return f"{model.props['enumNamespace']}::{value_type}"


def counts(model, tables):
    write_layouts = [l for l in tables["layouts"] if l[2] == "write"]
    read_layouts = [l for l in tables["layouts"] if l[2] == "read"]
    writers = setters = readers = 0
    for cls in model.classes.values():
        for f in (cls.write or []) + (cls.read or []):
            if not f.accessor:
                continue
            if f.accessor.startswith("write"):
                writers += 1
            elif f.accessor.startswith("set"):
                setters += 1
            else:
                readers += 1
    return {
        "kRegisterCount": len(model.registers),
        "kWriteLayoutCount": len(write_layouts),
        "kReadLayoutCount": len(read_layouts),
        "kWriteFieldCount": sum(l[1] for l in write_layouts),
        "kReadFieldCount": sum(l[1] for l in read_layouts),
        "kWriterCount": writers,
        "kSetterCount": setters,
        "kReaderCount": readers,
        "kNamedAccessorCount": writers + setters + readers,
        "kNestedClassCount": len(nested_classes(model)),
        "kPlainRegisterCount": sum(1 for r in model.registers if r.cls == PLAIN_CLASS),
    }


def nested_classes(model):
    return [n for n in model.class_order if not n.startswith(PLAIN)]


def register_base(model, cls):
    return f"pix::tRegister{'64' if cls.width == 64 else ''}<{model.props['class']}>"


def members(model):
    """Register members in table order, an array once: (C++ type, declarator)."""
    out = []
    for reg in model.registers:
        if reg.array is None:
            out.append((reg.cls, reg.member))
        elif reg.member.endswith("[0]"):
            out.append((reg.cls, f"{reg.array[0]}[{reg.array[1]}]"))
    return out


def source_name(model):
    return os.path.basename(model.path)


def emit_header(model, tables):
    p = model.props
    cls_name = p["class"]
    accessor_type, accessor_header, _ = p["accessor"]
    engine = f"pix::tRegMapEngine<{cls_name}, {accessor_type}>"
    out = []
    w = out.append
    w(f"// Generated by tools/regmapgen/regmapgen.py from {source_name(model)}; do not edit.")
    w("#pragma once")
    w("#include <stdint.h>")
    w("")
    w('#include "pixki/tRegMapEngine.h"')
    w(f'#include "{accessor_header}"')
    w("")
    w(f"namespace {p['namespace']} {{")
    w("")
    w(f"class {cls_name};")
    w("")
    w(f"namespace {p['enumNamespace']} {{")
    for name, bits, enumerators in model.enums:
        base = "uint8_t" if bits <= 8 else "uint32_t"
        if not enumerators:
            enumerators = [(f"k{v}", v) for v in range(1 << bits)]
        w(f"enum class {name} : {base} {{")
        for enumerator, value in enumerators:
            w(f"  {enumerator} = {value},")
        w("};")
    w(f"}}  // namespace {p['enumNamespace']}")
    w("")
    w(f"class {cls_name} : public {engine} {{")
    w(" public:")
    w("  typedef nVQKORAS100::tStatus tStatus;")
    w("")
    if any(r.cls == PLAIN_CLASS for r in model.registers):
        w("  // A register without a class of its own; its flush and refresh find")
        w("  // its entry in the table.")
        w(f"  class {PLAIN_CLASS} : public pix::tRegister<{cls_name}> {{")
        w("   public:")
        w("    void flush(tStatus& status, bool force) { owner->flushObject(*this, force, status); }")
        w("    void refresh(tStatus& status) { owner->refreshObject(*this, status); }")
        w("  };")
    for name in nested_classes(model):
        nested = model.classes[name]
        w(f"  class {name} : public {register_base(model, nested)} {{")
        w("   public:")
        w(f"    static constexpr uint64_t kSelfClearMask = 0x{nested.self_clear:X}ull;")
        w("    void flush(tStatus& status, bool force);")
        w("    void refresh(tStatus& status);")
        for f in (nested.write or []) + (nested.read or []):
            if not f.accessor:
                continue
            vt = cpp_value_type(model, f.value_type)
            if f.accessor.startswith("write"):
                w(f"    {name}& {f.accessor}({vt} value, tStatus& status, bool force);")
            elif f.accessor.startswith("set"):
                w(f"    {name}& {f.accessor}({vt} value, tStatus& status);")
            else:
                w(f"    {vt} {f.accessor}(tStatus& status);")
        w("  };")
    w("")
    w(f"  {cls_name}({accessor_type}* accessor, uint32_t base, uint32_t windowStart,")
    w(f"  {' ' * len(cls_name)} uint32_t windowSize);")
    w(f"  ~{cls_name}() override;")
    w("  // Register objects point at their map: a copy would point at the original.")
    w(f"  {cls_name}(const {cls_name}&) = delete;")
    w(f"  {cls_name}& operator=(const {cls_name}&) = delete;")
    w("")
    for key, value in counts(model, tables).items():
        w(f"  static constexpr uint32_t {key} = {value};")
    wide = any(c.width == 64 for c in model.classes.values())
    w(f"  static constexpr bool kHasWideRegisters = {'true' if wide else 'false'};")
    w("  // The id lookup's address slots (pix::tMapTable::slotGroups).")
    w(f"  static constexpr uint32_t kSlotShift = {tables['slot_shift']};")
    w(f"  static constexpr uint32_t kSlotCount = {tables['slot_count']};")
    w("  static const pix::tMapTable kTable;")
    w("")
    for cxx, declarator in members(model):
        w(f"  {cxx} {declarator};")
    w("")
    w(" private:")
    w(f"  friend class {engine};")
    w(f"  {accessor_type}* mAccessor;")
    w("  uint32_t mBase;")
    w("  uint32_t mWindowStart;")
    w("  uint32_t mWindowSize;")
    w("};")
    w("")
    for name in nested_classes(model):
        nested = model.classes[name]
        q = f"{cls_name}::{name}"
        if nested.access == "ro":
            w(f"inline void {q}::flush(tStatus& status, bool) {{ refuseRegister(status); }}")
        else:
            w(f"inline void {q}::flush(tStatus& status, bool force) {{")
            w("  owner->flushRegister(*this, kSelfClearMask, force, status);")
            w("}")
        if nested.access == "wo":
            w(f"inline void {q}::refresh(tStatus& status) {{ refuseRegister(status); }}")
        else:
            w(f"inline void {q}::refresh(tStatus& status) {{ owner->refreshRegister(*this, status); }}")
        for f in (nested.write or []) + (nested.read or []):
            if not f.accessor:
                continue
            vt = cpp_value_type(model, f.value_type)
            value = "static_cast<uint64_t>(value)"
            one_if_non_zero = "true" if f.one_if_non_zero else "false"
            if f.accessor.startswith("write"):
                w(f"inline {q}& {q}::{f.accessor}({vt} value, tStatus& status, bool force) {{")
                w(f"  mergeField(*this, 0x{f.mask:X}ull, {f.lsb}, {one_if_non_zero}, {value}, "
                  "status);")
                # The merge and the flush both do nothing once the status
                # holds an error: no guard between them.
                w("  flush(status, force);")
                w("  return *this;")
                w("}")
            elif f.accessor.startswith("set"):
                w(f"inline {q}& {q}::{f.accessor}({vt} value, tStatus& status) {{")
                w(f"  mergeField(*this, 0x{f.mask:X}ull, {f.lsb}, {one_if_non_zero}, {value}, "
                  "status);")
                w("  return *this;")
                w("}")
            else:
                # After an error: the shadow's field, without an access.
                w(f"inline {vt} {q}::{f.accessor}(tStatus& status) {{")
                w("  refresh(status);")
                w(f"  return static_cast<{vt}>((shadow & 0x{f.mask:X}ull) >> {f.lsb});")
                w("}")
    w("")
    w(f"}}  // namespace {p['namespace']}")
    return "\n".join(out) + "\n"


def emit_source(model, tables, include_prefix):
    p = model.props
    cls_name = p["class"]
    accessor_type, _, _ = p["accessor"]
    out = []
    w = out.append
    w(f"// Generated by tools/regmapgen/regmapgen.py from {source_name(model)}; do not edit.")
    w(f'#include "{include_prefix}{p["map"]}.h"')
    w("")
    w("#include <stddef.h>")
    w("")
    w(f"namespace {p['namespace']} {{")
    w("namespace {")
    w("")
    w("// Register objects are found through their offsets in the map; every")
    w("// base is non-virtual, which g++ lays out at fixed offsets.")
    w("#pragma GCC diagnostic push")
    w('#pragma GCC diagnostic ignored "-Winvalid-offsetof"')
    w("const pix::tRegisterInfo kRegisters[] = {")
    for info in tables["regs"]:
        reg = info["reg"]
        cls = info["cls"]
        wl = "pix::kNoLayout" if info["write"] is None else str(info["write"])
        rl = "pix::kNoLayout" if info["read"] is None else str(info["read"])
        w(f"    {{0x{reg.reset:X}, 0x{cls.self_clear:X}, 0x{reg.offset:03X}, "
          f"offsetof({cls_name}, {reg.member}), {wl}, {rl}, pix::{ACCESS[cls.access]}, "
          f"{cls.width}}},")
    w("};")
    w("")
    w("// Four id groups per register address (field ids with bit 30 clear, then")
    w("// set; whole-register ids likewise); the first four accept nothing.")
    w("// Columns: lsbs taken by get, set, read; field ends; one-if-non-zero bits;")
    w("// member; register; layout; register ops.")
    w("const pix::tIdGroup kGroups[] = {")
    for group in tables["groups"]:
        if group.reg_index is None:
            w("    {{0, 0, 0}, 0, 0, 0, 0, pix::kNoLayout, 0},")
            continue
        member = model.registers[group.reg_index].member
        layout = "pix::kNoLayout" if group.layout is None else str(group.layout)
        lsbs = ", ".join(f"0x{m:X}" for m in group.accepted)
        w(f"    {{{{{lsbs}}}, 0x{group.field_ends:X}, 0x{group.one_if_non_zero:X}, "
          f"offsetof({cls_name}, {member}), {group.reg_index}, {layout}, "
          f"0x{group.register_ops:02X}}},")
    w("};")
    w("#pragma GCC diagnostic pop")
    w("")
    w("const pix::tLayoutInfo kLayouts[] = {")
    for first, count, side, reg_index in tables["layouts"]:
        w(f"    {{{first}, {count}}},  // {model.registers[reg_index].member} {side}")
    w("};")
    w("")
    w("const pix::tFieldInfo kFields[] = {")
    for f in tables["fields"]:
        w(f"    {{0x{f.mask:X}ull, {f.lsb}, {f.width}, {field_type(f.width)}}},")
    w("};")
    w("")
    w("const uint16_t kSlotGroups[] = {")
    slots = tables["slot_groups"]
    for i in range(0, len(slots), 12):
        w("    " + " ".join(f"{v}," for v in slots[i:i + 12]))
    w("};")
    w("")
    w("}  // namespace")
    w("")
    w(f"const pix::tMapTable {cls_name}::kTable = {{")
    w(f"    kRegisters, {len(tables['regs'])}, kLayouts, kFields,")
    w(f"    kGroups, {len(tables['groups'])}, kSlotGroups,")
    w(f'    "{p["statusFile"]}", "{p["version"]}", "{p["oldest"]}", {model.start_dirty}}};')
    w("")
    w(f"{cls_name}::{cls_name}({accessor_type}* accessor, uint32_t base,")
    w(f"{' ' * (2 * len(cls_name) + 3)}uint32_t windowStart, uint32_t windowSize)")
    w("    : mAccessor(accessor), mBase(base), mWindowStart(windowStart), mWindowSize(windowSize) {")
    w("  reinitialize();")
    w("}")
    w("")
    w(f"{cls_name}::~{cls_name}() {{}}")
    w("")
    w(f"}}  // namespace {p['namespace']}")
    w("")
    w(f"template class pix::tRegMapEngine<{p['namespace']}::{cls_name}, {accessor_type}>;")
    return "\n".join(out) + "\n"


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-o", "--out", required=True, help="output directory")
    parser.add_argument("--include-prefix", default="zorvikRegMaps/",
                        help="path of the generated header as the source includes it")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args(argv)
    try:
        os.makedirs(args.out, exist_ok=True)
        for path in args.files:
            model = parse(path)
            tables = build(model)
            name = model.props["map"]
            for suffix, text in ((".h", emit_header(model, tables)),
                                 (".cpp", emit_source(model, tables, args.include_prefix))):
                with open(os.path.join(args.out, name + suffix), "w", encoding="utf-8") as out:
                    out.write(text)
    except (GenError, OSError) as error:
        print(f"regmapgen: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
