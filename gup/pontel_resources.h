// The host plug-in's resources: its string table and its accelerator table.
#pragma once

#include "gup/pontel_ids.h"
#include "sdk/module.h"

const ModuleResources& PontelResources();
