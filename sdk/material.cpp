/*
 * The base material getters return stored values whatever sub-material number or face side is
 * asked.
 */
#include "sdk/material.h"

Color Mtl::GetDiffuse(int, bool) const { return diffuse; }
float Mtl::GetXParency(int, bool) const { return transparency; }
