"""modelDescription.xml rules that FMI 2.0 and FMI 3.0 share. Each function
reports through check(condition, message)."""


def check_root(root, check, version, token_attribute, order):
    """The root element: version, name, token and its children in schema order."""
    check(root.tag == "fmiModelDescription", "root element is not fmiModelDescription")
    check(root.get("fmiVersion") == version, "fmiVersion is not %s" % version)
    check(bool(root.get("modelName")), "modelName missing")
    check(bool(root.get(token_attribute)), "%s missing" % token_attribute)
    tags = [child.tag for child in root]
    positions = [order.index(t) if t in order else -1 for t in tags]
    check(-1 not in positions, "unknown root children: %s" % tags)
    check(positions == sorted(positions), "root children out of schema order: %s" % tags)
    check(tags.count("ModelVariables") == 1 and tags.count("ModelStructure") == 1,
          "ModelVariables and ModelStructure must appear once")
    categories = {c.get("name") for c in root.iter("Category")}
    check(categories == set() or "Log" in categories, "log category \"Log\" not declared")


def check_cosimulation(root, check, capabilities, other_interfaces):
    """Exactly one CoSimulation element with boolean capability flags; returns its
    modelIdentifier."""
    cosim = root.findall("CoSimulation")
    check(len(cosim) == 1, "exactly one CoSimulation element expected")
    check(not any(root.findall(tag) for tag in other_interfaces), "only Co-Simulation is offered")
    for element in cosim:
        check(bool(element.get("modelIdentifier")), "modelIdentifier missing")
        for name in capabilities:
            value = element.get(name)
            check(value in (None, "true", "false"), "%s is not a boolean: %r" % (name, value))
    return cosim[0].get("modelIdentifier") if cosim else None


def check_identity(variable, names, references, check):
    """A unique name and a unique 32-bit value reference; returns the reference or None."""
    name, vr = variable.get("name"), variable.get("valueReference")
    check(bool(name), "variable without a name")
    check(name not in names, "duplicate variable name %s" % name)
    names.add(name)
    check(vr is not None and vr.isdigit() and int(vr) < 2 ** 32,
          "%s: valueReference missing or not a 32-bit unsigned number" % name)
    if vr is None or not vr.isdigit():
        return None
    check(int(vr) not in references, "%s: valueReference %s not unique" % (name, vr))
    return int(vr)


def check_start(name, causality, initial, typed, is_float, units, check):
    """Start values as causality and initial demand them, defined units, numeric
    float starts; typed is the element holding start and unit. Returns 1 for the
    independent variable, else 0."""
    has_start = typed.get("start") is not None
    independent = causality == "independent"
    if independent:
        check(is_float and not has_start,
              "%s: the independent variable is a float without start" % name)
    elif causality == "input" or initial in ("exact", "approx"):
        check(has_start, "%s: start value required" % name)
    elif initial == "calculated":
        check(not has_start, "%s: no start value allowed for initial=calculated" % name)
    if typed.get("unit") is not None:
        check(typed.get("unit") in units, "%s: unit %s not defined" % (name, typed.get("unit")))
    if has_start and is_float:
        try:
            float(typed.get("start"))
        except ValueError:
            check(False, "%s: start is not a number" % name)
    return 1 if independent else 0
