"""The modelDescription.xml rules of the FMI 2.0 schema and text that matter for a
Co-Simulation FMU of this model: element order, capability flags, the causality,
variability, initial and start combinations, unique names and value references,
units, and a ModelStructure that lists every output (by 1-based index)."""
import description_rules as rules

ROOT_ORDER = ["ModelExchange", "CoSimulation", "UnitDefinitions", "TypeDefinitions",
              "LogCategories", "DefaultExperiment", "VendorAnnotations", "ModelVariables",
              "ModelStructure"]
TYPES = {"Real", "Integer", "Boolean", "String", "Enumeration"}
BOOLEAN_CAPABILITIES = [
    "needsExecutionTool", "canHandleVariableCommunicationStepSize", "canInterpolateInputs",
    "canRunAsynchronuously", "canBeInstantiatedOnlyOncePerProcess",
    "canNotUseMemoryManagementFunctions", "canGetAndSetFMUstate", "canSerializeFMUstate",
    "providesDirectionalDerivative"]
# (causality, variability) -> the initial values allowed, the default first; None:
# the combination has no initial attribute (inputs, the independent variable).
INITIAL = {
    ("parameter", "fixed"): ["exact", "approx"],
    ("parameter", "tunable"): ["exact", "approx"],
    ("calculatedParameter", "fixed"): ["calculated", "approx"],
    ("calculatedParameter", "tunable"): ["calculated", "approx"],
    ("input", "discrete"): None,
    ("input", "continuous"): None,
    ("output", "constant"): ["exact"],
    ("output", "discrete"): ["calculated", "exact", "approx"],
    ("output", "continuous"): ["calculated", "exact", "approx"],
    ("local", "constant"): ["exact"],
    ("local", "fixed"): ["calculated", "approx"],
    ("local", "tunable"): ["calculated", "approx"],
    ("local", "discrete"): ["calculated", "exact", "approx"],
    ("local", "continuous"): ["calculated", "exact", "approx"],
    ("independent", "continuous"): None,
}


def is_c_identifier(text):
    return bool(text) and (text[0].isalpha() or text[0] == "_") and \
        all(ch.isalnum() or ch == "_" for ch in text)


def check_model_description(root, check):
    """Checks root against the rules; returns the modelIdentifier and the guid."""
    rules.check_root(root, check, "2.0", "guid", ROOT_ORDER)
    check(root.get("numberOfEventIndicators", "0").isdigit(),
          "numberOfEventIndicators is not a count")
    identifier = rules.check_cosimulation(root, check, BOOLEAN_CAPABILITIES, ("ModelExchange",))
    for element in root.findall("CoSimulation"):
        check(is_c_identifier(element.get("modelIdentifier")), "modelIdentifier is not a C identifier")
        check(element.get("maxOutputDerivativeOrder", "0").isdigit(),
              "maxOutputDerivativeOrder is not a count")
        known = set(BOOLEAN_CAPABILITIES) | {"modelIdentifier", "maxOutputDerivativeOrder"}
        for name in element.attrib:
            check(name in known, "CoSimulation has an attribute FMI 2.0 does not know: %s" % name)
    units = {u.get("name") for u in root.iter("Unit")}

    variables = list(root.find("ModelVariables"))
    names, references = set(), set()
    independents = 0
    for v in variables:
        name = v.get("name")
        check(v.tag == "ScalarVariable", "%s: not a ScalarVariable" % name)
        typed = [child for child in v if child.tag in TYPES]
        check(len(typed) == 1, "%s: exactly one type element expected" % name)
        vr = rules.check_identity(v, names, references, check)
        if vr is not None:
            references.add(vr)
        if not typed:
            continue
        kind = typed[0]
        causality = v.get("causality", "local")
        variability = v.get("variability", "continuous")
        check((causality, variability) in INITIAL,
              "%s: causality %s with variability %s" % (name, causality, variability))
        if variability == "continuous":
            check(kind.tag == "Real", "%s: only Real variables can be continuous" % name)
        allowed = INITIAL.get((causality, variability))
        initial = v.get("initial")
        if allowed is None:
            check(initial is None, "%s: no initial attribute allowed" % name)
        else:
            check(initial is None or initial in allowed, "%s: initial %s not allowed" % (name, initial))
            initial = initial or allowed[0]
        independents += rules.check_start(name, causality, initial, kind, kind.tag == "Real",
                                          units, check)
    check(independents <= 1, "more than one independent variable")

    structure = root.find("ModelStructure")
    indices = range(1, len(variables) + 1)

    def listed(section):
        element = structure.find(section)
        return [] if element is None else element.findall("Unknown")

    outputs = [i for i in indices if variables[i - 1].get("causality") == "output"]
    output_list = [int(u.get("index", "0")) for u in listed("Outputs")]
    check(output_list == outputs,
          "ModelStructure/Outputs %s differ from the outputs %s" % (output_list, outputs))
    initial_unknowns = [int(u.get("index", "0")) for u in listed("InitialUnknowns")]
    check(initial_unknowns == sorted(initial_unknowns), "InitialUnknowns not in ascending order")
    for i in outputs:
        v = variables[i - 1]
        initial = v.get("initial") or (INITIAL.get(("output", v.get("variability", "continuous")))
                                       or ["exact"])[0]
        if initial in ("approx", "calculated"):
            check(i in initial_unknowns, "output %s missing among the InitialUnknowns" % v.get("name"))
    for section in ("Outputs", "Derivatives", "InitialUnknowns"):
        for unknown in listed(section):
            check(int(unknown.get("index", "0")) in indices,
                  "%s names unknown index %s" % (section, unknown.get("index")))
            for dependency in (unknown.get("dependencies") or "").split():
                check(dependency.isdigit() and int(dependency) in indices,
                      "%s: unknown dependency %s" % (section, dependency))
    return identifier, root.get("guid", "")
