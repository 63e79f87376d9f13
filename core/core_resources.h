// The core module's resources: its dialogs and strings.
#pragma once

#include "core/core_ids.h"
#include "sdk/module.h"

const ModuleResources& CoreResources();
