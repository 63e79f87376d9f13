/*
 * Answers the host's questions about the plug-in's one class: its identity, names loaded from the
 * module's resources, and one action table built anew at each request. Create returns a new
 * OrvaneGUP as its GUP base.
 */
#include "gup/orvane_class_desc.h"

#include "gup/orvane_gup.h"
#include "gup/pontel_module.h"
#include "gup/pontel_resources.h"

int OrvaneClassDesc::IsPublic() { return 1; }

void* OrvaneClassDesc::Create(bool) { return static_cast<GUP*>(new (std::nothrow) OrvaneGUP()); }

const wchar_t* OrvaneClassDesc::ClassName() { return LoadResourceText(IDS_CLASS_NAME); }

SClass_ID OrvaneClassDesc::SuperClassID() { return GUP_CLASS_ID; }

Class_ID OrvaneClassDesc::ClassID() { return ORVANE_GUP_CLASS_ID; }

const wchar_t* OrvaneClassDesc::Category() { return LoadResourceText(IDS_CATEGORY); }

int OrvaneClassDesc::NumActionTables() { return 1; }

ActionTable* OrvaneClassDesc::GetActionTable(int) { return BuildActionTable(); }
