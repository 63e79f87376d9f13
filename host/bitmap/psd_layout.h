// The structure of a PSD (or PSB) file checked before OpenImageIO reads it. Its PSD reader trusts
// the file: it allocates what a layer's header declares (gigabytes for a few changed bytes) and
// reads as many colour channels as the colour mode has, whatever the header's channel count says,
// past its buffers. Private to the image loading of host/bitmap/oiio_images.cpp.
#pragma once

#include <cstdio>

// True when every section, resource, layer record, channel and tagged block of file lies inside
// the file and inside the part that holds it, the header's counts are the format's own (1 to 56
// channels, at least those of the colour mode, a depth of 1, 8, 16 or 32 bits, a known mode) and
// the composite's data, raw or run-length, is all there. Leaves the file at its start.
bool PsdLayoutFits(FILE* file);
