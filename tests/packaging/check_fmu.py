#!/usr/bin/env python3
"""Checks a packaged FMI 3.0 or FMI 2.0 Co-Simulation FMU the way a strict importer
would: archive layout, the modelDescription.xml rules of the FMI 3.0 schema (FMI
2.0: fmi2_rules.py) that matter for this model, and that the packaged library
loads, answers its version and carries the stated instantiation token (FMI 2.0:
guid). Exit status 0 when every check passes."""
import ctypes
import os
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

import description_rules as rules
import fmi2_rules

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
    rules.check_root(root, check, "3.0", "instantiationToken", ROOT_ORDER)
    identifier = rules.check_cosimulation(root, check, BOOLEAN_CAPABILITIES,
                                          ("ModelExchange", "ScheduledExecution"))
    units = {u.get("name") for u in root.iter("Unit")}

    variables = list(root.find("ModelVariables"))
    names, references = set(), {}
    independents = 0
    for v in variables:
        name = v.get("name")
        check(v.tag in VARIABLE_TYPES, "%s: unknown variable type %s" % (name, v.tag))
        vr = rules.check_identity(v, names, references, check)
        if vr is None:
            continue
        references[vr] = v
        causality = v.get("causality", "local")
        variability = v.get("variability", "continuous" if v.tag in ("Float32", "Float64") else "discrete")
        check(variability in CAUSALITY_VARIABILITY.get(causality, set()),
              "%s: causality %s with variability %s" % (name, causality, variability))
        if variability == "continuous":
            check(v.tag in ("Float32", "Float64"), "%s: only floats can be continuous" % name)
        if causality == "independent":
            check(v.tag == "Float64" and v.get("initial") is None,
                  "%s: the independent variable is a Float64 without initial" % name)
        initial = v.get("initial", default_initial(causality, variability))
        independents += rules.check_start(name, causality, initial, v,
                                          v.tag in ("Float32", "Float64"), units, check)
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
    return identifier


def check_library(path, token, fmi_version):
    data = open(path, "rb").read()
    check(token.encode() in data, "the library does not carry the instantiation token %s" % token)
    library = ctypes.CDLL(path, mode=os.RTLD_NOW | os.RTLD_LOCAL)
    prefix = "fmi3" if fmi_version == "3.0" else "fmi2"
    version = getattr(library, prefix + "GetVersion")
    version.restype = ctypes.c_char_p
    check(version() == fmi_version.encode(), "%sGetVersion does not answer %s" % (prefix, fmi_version))
    if fmi_version == "2.0":
        platform = library.fmi2GetTypesPlatform
        platform.restype = ctypes.c_char_p
        check(platform() == b"default", "fmi2GetTypesPlatform does not answer default")


def main(fmu):
    check(zipfile.is_zipfile(fmu), "%s is not a zip archive" % fmu)
    with zipfile.ZipFile(fmu) as archive, tempfile.TemporaryDirectory() as folder:
        names = archive.namelist()
        check("modelDescription.xml" in names, "modelDescription.xml missing")
        archive.extractall(folder)
        root = ET.parse(os.path.join(folder, "modelDescription.xml")).getroot()
        fmi_version = root.get("fmiVersion")
        if fmi_version == "2.0":
            identifier, token = fmi2_rules.check_model_description(root, check)
            platform = "linux64"
        else:
            identifier = check_model_description(root)
            token, platform = root.get("instantiationToken", ""), PLATFORM
        library = "binaries/%s/%s.so" % (platform, identifier)
        check(library in names, "%s missing" % library)
        if library in names:
            check_library(os.path.join(folder, library), token, fmi_version)
    for message in errors:
        print("FAIL:", message)
    print("%s: %s" % (fmu, "ok" if not errors else "%d problems" % len(errors)))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
