// Instantiation token (guid) of tarvane_2: the library carries it as data and the
// packaged modelDescription.xml states it (the build reads it from this line).
#pragma once
#define TARVANE2_INSTANTIATION_TOKEN "{12c0c5f2-9b1c-4be4-8a26-bda064085acc}"
