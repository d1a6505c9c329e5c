// Instantiation token of tarvane_3: the library carries it as data and the packaged
// modelDescription.xml states it (the build reads it from this line).
#pragma once
#define TARVANE3_INSTANTIATION_TOKEN "{ca5c4de0-5ffe-4385-863f-d3a00bd2e9cb}"
