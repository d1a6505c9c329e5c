#!/usr/bin/env python3
"""Checks a packaged FMI 3.0 Co-Simulation FMU the way a strict importer would:
archive layout, the modelDescription.xml rules of the FMI 3.0 schema that matter
for this model, and that the packaged library loads and carries the stated
instantiation token. Exit status 0 when every check passes."""
import ctypes
import os
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

PLATFORM = "x86_64-linux"
ROOT_ORDER = ["ModelExchange", "CoSimulation", "ScheduledExecution", "UnitDefinitions",
              "TypeDefinitions", "LogCategories", "DefaultExperiment", "Annotations",
              "ModelVariables", "ModelStructure"]
VARIABLE_TYPES = {"Float32", "Float64", "Int8", "UInt8", "Int16", "UInt16", "Int32", "UInt32",
                  "Int64", "UInt64", "Boolean", "String", "Binary", "Clock", "Enumeration"}
CAUSALITY_VARIABILITY = {
    "parameter": {"fixed", "tunable"},
    "calculatedParameter": {"fixed", "tunable"},
    "structuralParameter": {"fixed", "tunable"},
    "input": {"discrete", "continuous"},
    "output": {"constant", "discrete", "continuous"},
    "local": {"constant", "fixed", "tunable", "discrete", "continuous"},
    "independent": {"continuous"},
}
BOOLEAN_CAPABILITIES = [
    "needsExecutionTool", "canBeInstantiatedOnlyOncePerProcess", "canGetAndSetFMUState",
    "canSerializeFMUState", "providesDirectionalDerivatives", "providesAdjointDerivatives",
    "providesPerElementDependencies", "canHandleVariableCommunicationStepSize",
    "providesIntermediateUpdate", "mightReturnEarlyFromDoStep",
    "canReturnEarlyAfterIntermediateUpdate", "hasEventMode", "providesEvaluateDiscreteStates"]

errors = []


def check(condition, message):
    if not condition:
        errors.append(message)


def default_initial(causality, variability):
    if causality in ("parameter", "structuralParameter") or variability == "constant":
        return "exact"
    if causality == "calculatedParameter":
        return "calculated"
    if causality in ("output", "local"):
        return "calculated"
    return None  # input, independent: no initial attribute


def check_model_description(root):
    check(root.tag == "fmiModelDescription", "root element is not fmiModelDescription")
    check(root.get("fmiVersion") == "3.0", "fmiVersion is not 3.0")
    check(bool(root.get("modelName")), "modelName missing")
    check(bool(root.get("instantiationToken")), "instantiationToken missing")
    tags = [child.tag for child in root]
    positions = [ROOT_ORDER.index(t) if t in ROOT_ORDER else -1 for t in tags]
    check(-1 not in positions, "unknown root children: %s" % tags)
    check(positions == sorted(positions), "root children out of schema order: %s" % tags)
    check(tags.count("ModelVariables") == 1 and tags.count("ModelStructure") == 1,
          "ModelVariables and ModelStructure must appear once")

    cosim = root.findall("CoSimulation")
    check(len(cosim) == 1, "exactly one CoSimulation element expected")
    check(not root.findall("ModelExchange") and not root.findall("ScheduledExecution"),
          "only Co-Simulation is offered")
    for element in cosim:
        check(bool(element.get("modelIdentifier")), "modelIdentifier missing")
        for name in BOOLEAN_CAPABILITIES:
            value = element.get(name)
            check(value in (None, "true", "false"), "%s is not a boolean: %r" % (name, value))

    units = {u.get("name") for u in root.iter("Unit")}
    categories = {c.get("name") for c in root.iter("Category")}
    check(categories == set() or "Log" in categories, "log category \"Log\" not declared")

    variables = list(root.find("ModelVariables"))
    names, references = set(), {}
    independents = 0
    for v in variables:
        name, vr = v.get("name"), v.get("valueReference")
        check(v.tag in VARIABLE_TYPES, "%s: unknown variable type %s" % (name, v.tag))
        check(bool(name), "variable without a name")
        check(name not in names, "duplicate variable name %s" % name)
        names.add(name)
        check(vr is not None and vr.isdigit() and int(vr) < 2 ** 32,
              "%s: valueReference missing or not a 32-bit unsigned number" % name)
        if vr is None or not vr.isdigit():
            continue
        check(int(vr) not in references, "%s: valueReference %s not unique" % (name, vr))
        references[int(vr)] = v
        causality = v.get("causality", "local")
        variability = v.get("variability", "continuous" if v.tag in ("Float32", "Float64") else "discrete")
        check(variability in CAUSALITY_VARIABILITY.get(causality, set()),
              "%s: causality %s with variability %s" % (name, causality, variability))
        if variability == "continuous":
            check(v.tag in ("Float32", "Float64"), "%s: only floats can be continuous" % name)
        initial = v.get("initial", default_initial(causality, variability))
        has_start = v.get("start") is not None
        if causality == "independent":
            independents += 1
            check(v.tag == "Float64", "%s: the independent variable must be Float64" % name)
            check(not has_start and v.get("initial") is None,
                  "%s: the independent variable has no start or initial" % name)
        elif causality == "input" or initial in ("exact", "approx"):
            check(has_start, "%s: start value required" % name)
        elif initial == "calculated":
            check(not has_start, "%s: no start value allowed for initial=calculated" % name)
        if v.get("unit") is not None:
            check(v.get("unit") in units, "%s: unit %s not defined" % (name, v.get("unit")))
        if has_start and v.tag in ("Float32", "Float64"):
            try:
                float(v.get("start"))
            except ValueError:
                check(False, "%s: start is not a number" % name)
    check(independents <= 1, "more than one independent variable")
    check(independents == 1, "no independent variable")

    structure = root.find("ModelStructure")
    outputs = [int(v.get("valueReference")) for v in variables if v.get("causality") == "output"]
    listed = [int(e.get("valueReference")) for e in structure.findall("Output")]
    check(listed == outputs, "ModelStructure outputs %s differ from the outputs %s" % (listed, outputs))
    unknowns = [int(e.get("valueReference")) for e in structure.findall("InitialUnknown")]
    for vr in outputs:
        v = references[vr]
        initial = v.get("initial", default_initial("output", v.get("variability", "continuous")))
        if initial in ("approx", "calculated"):
            check(vr in unknowns, "output %s missing among the InitialUnknowns" % v.get("name"))
    for element in structure:
        vr = int(element.get("valueReference", "-1"))
        check(vr in references, "ModelStructure names unknown valueReference %d" % vr)
        for dependency in (element.get("dependencies") or "").split():
            check(int(dependency) in references, "unknown dependency %s" % dependency)
    return cosim[0].get("modelIdentifier") if cosim else None


def check_library(path, token):
    data = open(path, "rb").read()
    check(token.encode() in data, "the library does not carry the instantiation token %s" % token)
    library = ctypes.CDLL(path, mode=os.RTLD_NOW | os.RTLD_LOCAL)
    version = library.fmi3GetVersion
    version.restype = ctypes.c_char_p
    check(version() == b"3.0", "fmi3GetVersion does not answer 3.0")


def main(fmu):
    check(zipfile.is_zipfile(fmu), "%s is not a zip archive" % fmu)
    with zipfile.ZipFile(fmu) as archive, tempfile.TemporaryDirectory() as folder:
        names = archive.namelist()
        check("modelDescription.xml" in names, "modelDescription.xml missing")
        archive.extractall(folder)
        root = ET.parse(os.path.join(folder, "modelDescription.xml")).getroot()
        identifier = check_model_description(root)
        library = "binaries/%s/%s.so" % (PLATFORM, identifier)
        check(library in names, "%s missing" % library)
        if library in names:
            check_library(os.path.join(folder, library), root.get("instantiationToken", ""))
    for message in errors:
        print("FAIL:", message)
    print("%s: %s" % (fmu, "ok" if not errors else "%d problems" % len(errors)))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
